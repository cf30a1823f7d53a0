#include "platform/app.h"

#include <linux/close_range.h>
#include <sodium.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core_commands.h"
#include "platform/messages.h"
#include "platform/paths.h"

extern char** environ;

namespace nimbo::platform {

std::string app_url(std::string_view path) {
  std::string p(path);
  if (!p.starts_with('/')) p.insert(0, "/");
  return std::string(kAppOrigin) + p;
}

bool is_own_page(std::string_view page_url) {
  if (!page_url.starts_with(kAppOrigin)) return false;
  const std::string_view rest = page_url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void abort_on_fault(std::string_view where, std::string_view message, std::string_view location) {
  std::fprintf(stderr, "nimbo: internal fault on the main thread while %.*s at %.*s: %.*s\n",
               static_cast<int>(where.size()), where.data(), static_cast<int>(location.size()), location.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// ---- Builder ------------------------------------------------------------------

AppBuilder& AppBuilder::plugin(std::unique_ptr<Service> service) {
  std::erase_if(services_, [&](const std::unique_ptr<Service>& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

std::vector<std::string> AppBuilder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppSpec app_spec, const HostFactoryFor& make_host) && {
  if (sodium_init() < 0) return make_error("the random number source could not be started");

  std::unique_ptr<App> app(new App());
  app->main_thread_ = std::this_thread::get_id();
  app->spec_ = std::move(app_spec);
  if (app->spec_.data_dir.empty()) {
    Result<std::filesystem::path> dir = app_data_directory(app->spec_.identifier);
    if (!dir) return make_error("the application data folder cannot be found: " + dir.error());
    app->data_dir_ = dir.value();
  } else {
    app->data_dir_ = app->spec_.data_dir;
  }

  unsigned char key[16];
  randombytes_buf(key, sizeof key);
  char hex[sizeof key * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, key, sizeof key);
  app->run_key_ = hex;

  app->services_ = std::move(services_);
  app->state_ = std::move(state_);
  app->handler_ = handler_ ? std::move(handler_) : CommandHandler([](Invocation&) { return false; });
  app->runtime_ = std::make_unique<Runtime>();

  Result<std::unique_ptr<Host>> host =
      make_host(HostOptions{app->spec_.identifier, app->spec_.product_name, app->data_dir_});
  if (!host) return make_error("the web view could not be started: " + host.error());
  app->host_ = std::move(host).value();

  for (const auto& service : app->services_) {
    Status s = service->setup(*app);
    if (!s) return make_error("the " + service->name() + " service could not be set up: " + s.error());
  }
  return app;
}

// ---- App ----------------------------------------------------------------------

App::~App() {
  {
    std::lock_guard lock(post_mutex_);
    accepting_posts_ = false;
  }
  runtime_.reset();  // finishes queued tasks; their answers are dropped
  if (host_) host_->close_all_windows();
  host_.reset();
}

Service* App::plugin(std::string_view name) const {
  for (const auto& s : services_) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

std::vector<std::string> App::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

int App::run() {
  const int loop_code = host_->run(*this);
  shutdown();
  // The web engine ends in order: it writes what the page stored (web
  // storage is committed lazily) and its helper processes end, before this
  // process exits or the program starts anew.
  {
    std::lock_guard lock(post_mutex_);
    accepting_posts_ = false;
  }
  host_.reset();
  std::fflush(nullptr);
  if (restart_) {
    // Nothing of the old run (the profile's locks, open sockets) reaches the new program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    static char self_name[] = "nimbo";
    char* argv[] = {self_name, nullptr};
    pid_t pid = 0;
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (const int err = ::posix_spawn(&pid, ec ? "/proc/self/exe" : self.c_str(), nullptr, nullptr, argv, environ);
        err != 0) {
      std::fprintf(stderr, "nimbo: the restart failed: %s\n", std::strerror(err));
      return 1;
    }
    return 0;
  }
  return exit_code_ != 0 ? exit_code_ : loop_code;
}

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (const auto& s : services_) s->exit(*this);
  if (host_) host_->close_all_windows();
}

void App::post(std::function<void()> task) {
  std::lock_guard lock(post_mutex_);
  if (!accepting_posts_ || !host_) return;
  host_->post(std::move(task));
}

void App::request_exit(int code) {
  exit_code_ = code;
  if (host_) host_->quit();
}

void App::request_restart() {
  restart_ = true;
  if (host_) host_->quit();
}

void App::on_ready() {
  BridgeBoot boot;
  boot.run_key = run_key_;
  boot.origin = std::string(kAppOrigin);
  boot.api_base_url = spec_.api_base_url;
  for (const WindowSpec& w : spec_.windows) {
    boot.window_label = w.label;
    documents_[w.label] = 0;
    Status s = host_->create_window(w, boot);
    if (!s) {
      std::fprintf(stderr, "nimbo: an error occurred while setting up the window %s: %s\n", w.label.c_str(),
                   s.error().c_str());
      std::fflush(stderr);
      std::_Exit(101);
    }
  }
}

void App::on_document_created(std::string_view window_label) {
  auto it = documents_.find(window_label);
  if (it == documents_.end()) {
    documents_.emplace(std::string(window_label), 1);
  } else {
    ++it->second;
  }
  // The listeners of the old document are gone with its scripts.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

void App::on_window_resized(std::string_view, int physical_width, int physical_height) {
  emit("window-resized", Json{{"width", physical_width}, {"height", physical_height}});
}

std::optional<AssetResponse> App::on_asset_request(std::string_view url) {
  return serve_guarded("serving an embedded file", [&] { return serve_asset(spec_.assets, url); });
}

void App::on_page_message(std::string_view window_label, std::string_view page_url, std::string_view text) {
  serve_guarded("routing a command", [&] { route(window_label, page_url, text); });
}

void App::deliver_to_document(const std::string& label, std::uint64_t document, const std::string& text) {
  const auto it = documents_.find(label);
  if (!host_ || it == documents_.end() || it->second != document) return;  // that page is gone
  host_->deliver(label, text);
}

Responder App::make_responder(std::string key, std::string window_label, std::uint64_t id) {
  const auto it = documents_.find(window_label);
  const std::uint64_t document = it == documents_.end() ? 0 : it->second;
  return Responder(std::move(key), [this, label = std::move(window_label), document, id](Result<Json> answer) {
    // An answer given on the main thread goes out at once; one from another
    // thread is posted, after every event that thread posted before it.
    std::string text = reply_message(id, answer);
    if (on_main_thread()) {
      deliver_to_document(label, document, text);
      return;
    }
    post([this, label, document, text = std::move(text)] { deliver_to_document(label, document, text); });
  });
}

void App::route(std::string_view window_label, std::string_view page_url, std::string_view text) {
  const std::string label(window_label);
  Result<PageRequest> parsed = parse_page_request(text);
  if (!parsed) {
    std::fprintf(stderr, "nimbo: dropped a message from the page of window %s: %s\n", label.c_str(),
                 parsed.error().c_str());
    return;
  }
  PageRequest& request = parsed.value();
  if (!same_run_key(run_key_, request.key)) {
    std::fprintf(stderr, "nimbo: dropped command %s from window %s: wrong run key\n",
                 to_page_json(Json(request.cmd)).c_str(), label.c_str());
    return;
  }

  Invocation inv;
  inv.key = request.cmd;
  inv.app = this;
  inv.window_label = label;
  inv.webview_label = label;
  inv.responder = make_responder(request.cmd, label, request.id);

  const bool own = is_own_page(page_url);
  AccessVerdict verdict;
  if (spec_.access) {
    verdict = spec_.access(AccessQuery{inv.key, inv.window_label, inv.webview_label, own, page_url});
  } else {
    verdict.refusal = "Command " + inv.key + " not allowed by ACL";
  }
  if (!verdict.allowed) {
    inv.responder.reject(verdict.refusal.empty() ? "Command " + inv.key + " not allowed by ACL" : verdict.refusal);
    return;
  }
  inv.grants = std::move(verdict.grants);

  Result<Payload> payload = request_payload(request);
  if (!payload) {
    inv.responder.reject("invalid args for command `" + std::string(inv.command()) + "`: " + payload.error());
    return;
  }
  inv.args = std::move(payload).value();
  dispatch(inv);
}

void App::dispatch(Invocation& inv) {
  bool handled = false;
  const std::string_view key = inv.key;
  if (key.starts_with("plugin:")) {
    const std::size_t bar = key.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view group = key.substr(7, bar - 7);
      if (is_core_group(group)) {
        handled = handle_core_command(*this, group, inv);
      } else if (Service* service = plugin(group)) {
        handled = service->handle(inv);
      }
    }
  } else {
    handled = handler_(inv);
  }
  if (!handled) inv.responder.reject("Command " + inv.key + " not found");
}

void App::emit(std::string event, Json payload) {
  auto send = [this, event = std::move(event), payload = std::move(payload)] {
    for (const Listener& l : listeners_) {
      if (l.event != event) continue;
      if (!host_ || !documents_.contains(l.window_label)) continue;
      host_->deliver(l.window_label, event_message(l.handler, l.event, l.id, payload));
    }
  };
  if (on_main_thread() && !shut_down_) {
    send();
  } else {
    post(std::move(send));
  }
}

std::uint32_t App::listen(std::string_view window_label, std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_event_id_++;
  listeners_.push_back(Listener{std::move(event), id, std::string(window_label), handler});
  return id;
}

void App::unlisten(std::string_view event, std::uint32_t event_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

}  // namespace nimbo::platform

namespace nimbo::platform {

Json BridgeBoot::to_json() const {
  Json j = Json::object();
  j["runKey"] = run_key;
  j["windowLabel"] = window_label;
  j["origin"] = origin;
  j["apiBaseUrl"] = api_base_url;
  return j;
}

}  // namespace nimbo::platform
