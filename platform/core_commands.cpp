/*
 * Builds the platform's own service commands for the app, event, path and window services, with
 * every row running on the main thread. Each body is wrapped so that it gets the context of the
 * application that received the call, read through context_of at call time; window rows also
 * resolve and check the target label first. Bodies read their arguments through read_arg, return
 * the first failure unchanged, and answer null for actions that only report success.
 */
#include "platform/core_commands.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/args.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "platform/paths.h"

namespace nimbo::platform {

namespace {

// Turns a host status into the answer: its failure, or null on success.
Result<Json> done(const Status& s) {
  if (!s) return s.failure();
  return Json(nullptr);
}

// A row's body, given the context of the application that received the call.
using ContextBody = Result<Json> (*)(const CoreContext& context, Invocation& inv);

CommandBody in_context(const CoreContextOf& context_of, ContextBody body) {
  // The context is fetched on each call, not when the table is built, so each call sees the
  // application that received it.
  return [context_of, body](Invocation& inv) { return body(context_of(inv), inv); };
}

// ---- event ------------------------------------------------------------------

Result<std::string> event_name(const Invocation& inv) {
  Result<std::string> name = read_arg<std::string>(inv, "event");
  // The name is checked only after a successful read; a read failure is returned as is, with its
  // missing-key or type message.
  if (name && !is_valid_event_name(name.value())) {
    return make_error(invalid_args_text(
        "event", inv.command(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return name;
}

Result<Json> listen(const CoreContext& context, Invocation& inv) {
  Result<std::string> event = event_name(inv);
  if (!event) return event.failure();
  Result<std::uint32_t> handler = read_arg<std::uint32_t>(inv, "handler");
  if (!handler) return handler.failure();
  // The answer is the id the context gives for this listener, which is tied to the caller's window
  // and document.
  return Json(context.listen(inv.window_label, inv.document, std::move(event).value(), handler.value()));
}

Result<Json> unlisten(const CoreContext& context, Invocation& inv) {
  Result<std::string> event = event_name(inv);
  if (!event) return event.failure();
  Result<std::uint32_t> id = read_arg<std::uint32_t>(inv, "eventId");
  if (!id) return id.failure();
  context.unlisten(event.value(), id.value());
  return Json(nullptr);
}

Result<Json> emit(const CoreContext& context, Invocation& inv) {
  Result<std::string> event = event_name(inv);
  if (!event) return event.failure();
  Result<std::optional<Json>> payload = read_optional_arg<Json>(inv, "payload");
  if (!payload) return payload.failure();
  // An absent or null payload is emitted as null.
  context.emit(std::move(event).value(), payload.value().value_or(nullptr));
  return Json(nullptr);
}

// ---- path -------------------------------------------------------------------

Result<Json> resolve_directory(const CoreContext& context, Invocation& inv) {
  Result<std::uint16_t> directory = read_arg<std::uint16_t>(inv, "directory");
  if (!directory) return directory.failure();
  Result<std::optional<std::string>> below = read_optional_arg<std::string>(inv, "path");
  if (!below) return below.failure();
  Result<std::filesystem::path> dir = resolve_base_directory(directory.value(), context.description.identifier);
  if (!dir) return dir.failure();
  std::filesystem::path p = dir.value();
  // A missing or empty path leaves the base directory alone; otherwise it is appended and then
  // normalised, so a path of a/../b ends as the base plus b.
  if (below.value() && !below.value()->empty()) p /= *below.value();
  return Json(p.lexically_normal().string());
}

Result<Json> join(Invocation& inv) {
  Result<std::vector<std::string>> paths = read_arg<std::vector<std::string>>(inv, "paths");
  if (!paths) return paths.failure();
  std::filesystem::path joined;
  for (const std::string& piece : paths.value()) {
    // Empty pieces are skipped; by std::filesystem rules an absolute piece replaces what came
    // before, so [a, /b] joins to /b.
    if (!piece.empty()) joined /= piece;
  }
  std::string text = joined.lexically_normal().string();
  // An empty list, or one made only of empty pieces, normalises to an empty path and is answered
  // as '.'.
  if (text.empty()) text = ".";
  return Json(text);
}

// ---- window -----------------------------------------------------------------

// A window command's body, given the label of an existing window.
using WindowBody = Result<Json> (*)(const CoreContext& context, const std::string& label);

// The label names the window; without one, the caller's own window.
CommandBody on_window(const CoreContextOf& context_of, WindowBody body) {
  return [context_of, body](Invocation& inv) -> Result<Json> {
    Result<std::optional<std::string>> given = read_optional_arg<std::string>(inv, "label");
    if (!given) return given.failure();
    // With no label argument, or a null one, the window that sent the call is the target.
    const std::string label = given.value().value_or(inv.window_label);
    const CoreContext context = context_of(inv);
    // A label the host has no window for fails before the body runs.
    if (!context.host.has_window(label)) return make_error("window not found");
    return body(context, label);
  };
}

const config::WindowSettings* window_settings(const AppDescription& description, std::string_view label) {
  for (const config::WindowSettings& w : description.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<Json> internal_toggle_maximize(const CoreContext& context, const std::string& label) {
  // The drag region's double press: only a window that may be resized and maximised toggles.
  const config::WindowSettings* found = window_settings(context.description, label);
  // A window missing from the configured settings toggles too; one that is listed but not both
  // resizable and maximizable is left as is and still answers null.
  if (found == nullptr || (found->resizable && found->maximizable)) return done(context.host.toggle_maximize(label));
  return Json(nullptr);
}

Result<Json> is_maximized(const CoreContext& context, const std::string& label) {
  Result<bool> m = context.host.is_maximized(label);
  if (!m) return m.failure();
  return Json(m.value());
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Checked byte by byte against ASCII letters, digits and - / : _, so any non-ASCII byte fails;
  // the empty name fails too.
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                    ch == '/' || ch == ':' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

CommandTable core_commands(CoreContextOf context_of) {
  constexpr RunsOn main = RunsOn::MainThread;
  // The helpers take context_of by reference only while the table is built; in_context and
  // on_window copy it into each body.
  const auto row = [&](ContextBody body) { return in_context(context_of, body); };
  const auto window_row = [&](WindowBody body) { return on_window(context_of, body); };
  return {
      {"plugin:app|version", main,
       row([](const CoreContext& c, Invocation&) -> Result<Json> { return Json(c.description.version); })},
      {"plugin:app|name", main,
       row([](const CoreContext& c, Invocation&) -> Result<Json> { return Json(c.description.product_name); })},
      {"plugin:app|identifier", main,
       row([](const CoreContext& c, Invocation&) -> Result<Json> { return Json(c.description.identifier); })},
      {"plugin:app|tether_version", main,
       row([](const CoreContext& c, Invocation&) -> Result<Json> {
         // Joins the platform version with the host's engine version; e.g. 1.2 and X give "1.2
         // (X)".
         return Json(c.description.platform_version + " (" + c.host.engine_version() + ")");
       })},
      {"plugin:event|listen", main, row(listen)},
      {"plugin:event|unlisten", main, row(unlisten)},
      {"plugin:event|emit", main, row(emit)},
      {"plugin:path|resolve_directory", main, row(resolve_directory)},
      {"plugin:path|join", main, join},
      {"plugin:window|minimize", main,
       window_row([](const CoreContext& c, const std::string& label) { return done(c.host.minimize(label)); })},
      {"plugin:window|toggle_maximize", main,
       window_row([](const CoreContext& c, const std::string& label) { return done(c.host.toggle_maximize(label)); })},
      {"plugin:window|internal_toggle_maximize", main, window_row(internal_toggle_maximize)},
      {"plugin:window|is_maximized", main, window_row(is_maximized)},
      {"plugin:window|close", main,
       window_row([](const CoreContext& c, const std::string& label) { return done(c.host.close(label)); })},
      {"plugin:window|start_dragging", main,
       window_row([](const CoreContext& c, const std::string& label) { return done(c.host.start_dragging(label)); })},
  };
}

}  // namespace nimbo::platform
