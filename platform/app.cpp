#include "platform/app.h"

#include <linux/close_range.h>
#include <sodium.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/command_key.h"
#include "platform/core_commands.h"
#include "platform/host.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/runtime.h"
#include "platform/serial_executor.h"

extern char** environ;

namespace nimbo::platform {

// ---- Builder ------------------------------------------------------------------

AppBuilder::AppBuilder() {
  router_.add(core_commands([](const Invocation& inv) { return inv.app->core_context(); }));
}

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
  std::erase_if(services_, [&](const std::unique_ptr<Service>& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::commands(CommandTable table) {
  router_.add(std::move(table));
  return *this;
}

std::vector<std::string> AppBuilder::service_names() const {
  std::vector<std::string> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppDescription app_description, const HostFactoryFor& make_host) && {
  for (const auto& service : services_) {
    for (const Command& row : service->commands()) {
      const CommandKey key = parse_command_key(row.key);
      if (!key.of_service || key.service != service->name()) {
        throw InternalFault("the command " + row.key + " is not one of the " + service->name() + " service",
                            "platform/app.cpp:build");
      }
    }
    router_.add(service->commands());
  }
  if (sodium_init() < 0) return make_error("the random number source could not be started");

  std::unique_ptr<App> app(new App());
  app->main_thread_ = std::this_thread::get_id();
  app->description_ = std::move(app_description);
  if (app->description_.data_dir.empty()) {
    // Without a home folder the program still runs, for this session only:
    // no data folder (the catalog is empty, no database opens, the web view
    // keeps its storage in memory). Said once, here.
    Result<std::filesystem::path> dir = app_data_directory(app->description_.identifier);
    if (dir) {
      app->data_dir_ = dir.value();
    } else {
      std::fprintf(stderr, "nimbo: %s; nothing will be kept after this session\n", dir.error().c_str());
      std::fflush(stderr);
    }
  } else {
    app->data_dir_ = app->description_.data_dir;
  }

  unsigned char key[16];
  randombytes_buf(key, sizeof key);
  char hex[sizeof key * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, key, sizeof key);
  app->run_key_ = hex;

  app->services_ = std::move(services_);
  app->router_ = std::move(router_);
  app->runtime_ = std::make_unique<Runtime>();

  Result<std::unique_ptr<Host>> host =
      make_host(HostOptions{app->description_.identifier, app->description_.product_name, app->data_dir_});
  if (!host) return make_error("the web view could not be started: " + host.error());
  app->host_ = std::move(host).value();

  for (const auto& service : app->services_) {
    Status s = service->setup(*app);
    if (!s) return make_error("the " + service->name() + " service could not be set up: " + s.error());
  }
  return app;
}

// ---- App ----------------------------------------------------------------------

App::App() = default;

App::~App() {
  {
    std::lock_guard lock(post_mutex_);
    accepting_posts_ = false;
  }
  reader_.reset();   // finishes the message it reads; what it posts is dropped
  runtime_.reset();  // finishes queued tasks; their answers are dropped
  if (host_) host_->close_all_windows();
  host_.reset();
}

std::vector<std::string> App::service_names() const {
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
    // With the umask this program was started with, which the new one keeps for its own children.
    if (const int err = spawn_with_started_umask(&pid, ec ? "/proc/self/exe" : self.c_str(), nullptr, nullptr, argv, environ);
        err != 0) {
      std::fprintf(stderr, "nimbo: the restart failed: %s\n", os_error_words(err).c_str());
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

void App::on_termination_request(int) {
  // As closing the window: the services exit and the web engine ends in order.
  restart_ = false;
  request_exit(0);
}

void App::fail_start(std::string message) {
  std::fprintf(stderr, "nimbo: %s\n", message.c_str());
  std::fflush(stderr);
  restart_ = false;
  request_exit(101);
}

void App::on_ready() {
  // A window that cannot be set up ends the program with exit code 101.
  try {
    create_windows();
  } catch (const InternalFault& f) {
    fail_start("an error occurred while setting up the window at " + f.location() + ": " + f.what());
  } catch (const std::exception& e) {
    fail_start(std::string("an error occurred while setting up the window: ") + e.what());
  }
}

void App::create_windows() {
  for (const config::WindowSettings& w : description_.windows) {
    WindowRequest request{w, description_.window_icon, start_url(w),
                          BridgeBoot{run_key_, w.label, std::string(kAppOrigin), description_.api_base_url}};
    documents_[w.label] = 0;
    Status s = host_->create_window(request);
    if (!s) {
      fail_start("an error occurred while setting up the window " + w.label + ": " + s.error());
      return;
    }
  }
}

std::optional<AssetResponse> App::on_asset_request(std::string_view url) {
  return serve_guarded("serving an embedded file", [&] { return serve_asset(description_.assets, url); });
}


}  // namespace nimbo::platform
