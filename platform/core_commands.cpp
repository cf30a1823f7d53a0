#include "platform/core_commands.h"

#include <array>
#include <filesystem>

#include "platform/app.h"
#include "platform/args.h"
#include "platform/paths.h"

namespace nimbo::platform {

namespace {

constexpr std::array<std::string_view, 9> kCoreGroups = {"app",   "event",     "image",   "menu",  "path",
                                                         "resources", "tray", "webview", "window"};

// ---- app --------------------------------------------------------------------

bool app_command(App& app, Invocation& inv) {
  const std::string_view c = inv.command();
  const AppSpec& app_spec = app.app_spec();
  if (c == "version") {
    inv.responder.resolve(app_spec.version);
  } else if (c == "name") {
    inv.responder.resolve(app_spec.product_name);
  } else if (c == "identifier") {
    inv.responder.resolve(app_spec.identifier);
  } else if (c == "tether_version") {
    inv.responder.resolve(app_spec.platform_version + " (" + app.host().engine_version() + ")");
  } else {
    return false;
  }
  return true;
}

// ---- event ------------------------------------------------------------------

Result<std::string> event_name(const Invocation& inv) {
  Result<std::string> name = read_arg<std::string>(inv, "event");
  if (name && !is_valid_event_name(name.value())) {
    return make_error(invalid_args_text(
        "event", inv.command(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return name;
}

bool event_command(App& app, Invocation& inv) {
  const std::string_view c = inv.command();
  if (c == "listen") {
    Result<std::string> event = event_name(inv);
    if (!event) return inv.responder.reject(event.error()), true;
    Result<std::uint32_t> handler = read_arg<std::uint32_t>(inv, "handler");
    if (!handler) return inv.responder.reject(handler.error()), true;
    inv.responder.resolve(app.listen(inv.window_label, std::move(event).value(), handler.value()));
  } else if (c == "unlisten") {
    Result<std::string> event = event_name(inv);
    if (!event) return inv.responder.reject(event.error()), true;
    Result<std::uint32_t> id = read_arg<std::uint32_t>(inv, "eventId");
    if (!id) return inv.responder.reject(id.error()), true;
    app.unlisten(event.value(), id.value());
    inv.responder.resolve(nullptr);
  } else if (c == "emit") {
    Result<std::string> event = event_name(inv);
    if (!event) return inv.responder.reject(event.error()), true;
    Result<std::optional<Json>> payload = read_optional_arg<Json>(inv, "payload");
    if (!payload) return inv.responder.reject(payload.error()), true;
    app.emit(std::move(event).value(), payload.value().value_or(nullptr));
    inv.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// ---- path -------------------------------------------------------------------

bool path_command(App& app, Invocation& inv) {
  const std::string_view c = inv.command();
  if (c == "resolve_directory") {
    Result<std::uint16_t> directory = read_arg<std::uint16_t>(inv, "directory");
    if (!directory) return inv.responder.reject(directory.error()), true;
    Result<std::optional<std::string>> below = read_optional_arg<std::string>(inv, "path");
    if (!below) return inv.responder.reject(below.error()), true;
    Result<std::filesystem::path> dir = resolve_base_directory(directory.value(), app.app_spec().identifier);
    if (!dir) return inv.responder.reject(dir.error()), true;
    std::filesystem::path p = dir.value();
    if (below.value() && !below.value()->empty()) p /= *below.value();
    inv.responder.resolve(p.lexically_normal().string());
  } else if (c == "join") {
    Result<std::vector<std::string>> paths = read_arg<std::vector<std::string>>(inv, "paths");
    if (!paths) return inv.responder.reject(paths.error()), true;
    std::filesystem::path joined;
    for (const std::string& piece : paths.value()) {
      if (!piece.empty()) joined /= piece;
    }
    std::string text = joined.lexically_normal().string();
    if (text.empty()) text = ".";
    inv.responder.resolve(text);
  } else {
    return false;
  }
  return true;
}

// ---- window -----------------------------------------------------------------

const WindowSpec* window_spec(const App& app, std::string_view label) {
  for (const WindowSpec& w : app.app_spec().windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

void answer_status(Invocation& inv, const Status& s) {
  if (s) {
    inv.responder.resolve(nullptr);
  } else {
    inv.responder.reject(s.error());
  }
}

bool window_command(App& app, Invocation& inv) {
  const std::string_view c = inv.command();
  constexpr std::array<std::string_view, 6> kHandled = {"minimize", "toggle_maximize", "internal_toggle_maximize",
                                                        "is_maximized", "close", "start_dragging"};
  if (std::find(kHandled.begin(), kHandled.end(), c) == kHandled.end()) return false;

  // The label names the window; without one, the caller's own window.
  Result<std::optional<std::string>> given = read_optional_arg<std::string>(inv, "label");
  if (!given) return inv.responder.reject(given.error()), true;
  const std::string label = given.value().value_or(inv.window_label);
  Host& host = app.host();
  if (!host.has_window(label)) return inv.responder.reject("window not found"), true;

  if (c == "minimize") {
    answer_status(inv, host.minimize(label));
  } else if (c == "toggle_maximize") {
    answer_status(inv, host.toggle_maximize(label));
  } else if (c == "internal_toggle_maximize") {
    // The drag region's double press: only a window that may be resized and maximised toggles.
    const WindowSpec* found = window_spec(app, label);
    if (found == nullptr || (found->resizable && found->maximizable)) {
      answer_status(inv, host.toggle_maximize(label));
    } else {
      inv.responder.resolve(nullptr);
    }
  } else if (c == "is_maximized") {
    Result<bool> m = host.is_maximized(label);
    if (m) {
      inv.responder.resolve(m.value());
    } else {
      inv.responder.reject(m.error());
    }
  } else if (c == "close") {
    answer_status(inv, host.close(label));
  } else if (c == "start_dragging") {
    answer_status(inv, host.start_dragging(label));
  }
  return true;
}

}  // namespace

bool is_core_group(std::string_view group) {
  return std::find(kCoreGroups.begin(), kCoreGroups.end(), group) != kCoreGroups.end();
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                    ch == '/' || ch == ':' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

bool handle_core_command(App& app, std::string_view group, Invocation& inv) {
  if (group == "app") return app_command(app, inv);
  if (group == "event") return event_command(app, inv);
  if (group == "path") return path_command(app, inv);
  if (group == "window") return window_command(app, inv);
  return false;
}

}  // namespace nimbo::platform
