#include "updates/app_commands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/host.h"
#include "platform/invocation.h"
#include "platform/os_error.h"
#include "platform/process_launch.h"
#include "updates/curl_http.h"

namespace nimbo::updates {

namespace {

// Runs `task` on the main thread and waits for it; a loop that is already
// gone (the task is dropped) or a stuck one does not hold the caller forever.
void on_main_thread(platform::App& app, std::function<void()> task) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  app.post([done, task = std::move(task)] {
    task();
    done->set_value();
  });
  done.reset();
  try {
    finished.wait_for(std::chrono::seconds(10));
  } catch (const std::future_error&) {
  }
}

void set_windows_visible(platform::App& app, bool visible) {
  on_main_thread(app, [&app, visible] {
    for (const config::WindowSettings& w : app.app_spec().windows) {
      if (app.host().has_window(w.label)) (void)app.host().set_visible(w.label, visible);
    }
  });
}

// A task row: the body over the application's pending update.
platform::CommandBody task_body(Result<Json> (*body)(UpdateContext&)) {
  return [body](platform::Invocation& inv) -> Result<Json> {
    platform::App& app = *inv.app;
    return run_update_command(app, *app.state<PendingUpdate>(), body);
  };
}

}  // namespace

platform::CommandTable commands() {
  return {
      {"updater_configured", platform::RunsOn::MainThread,
       [](platform::Invocation&) -> Result<Json> { return updater_configured(); }},
      {"check_for_update", platform::RunsOn::RuntimeTask, task_body(&check_for_update)},
      {"download_pending_update", platform::RunsOn::RuntimeTask, task_body(&download_pending_update)},
      {"install_pending_update", platform::RunsOn::RuntimeTask, task_body(&install_pending_update)},
  };
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Status RunnerLauncher::launch(const std::string& program, const std::string& parameters) {
  if (runner_.empty()) {
    return make_error("the installer cannot be started: no installer runner is set (NIMBO_INSTALLER_RUNNER)");
  }
  const std::string failed = "the installer runner `" + runner_ + "` cannot be started: ";
  if (runner_.find('/') != std::string::npos && ::access(runner_.c_str(), X_OK) != 0) {
    return make_error(failed + platform::os_error_text(errno));
  }
  const std::vector<std::string> args = {program, parameters};
  Result<int> started = platform::spawn_detached(runner_, args);
  if (!started) return make_error(failed + started.error());
  return ok_status();
}

Result<Json> run_update_command(platform::App& app, PendingUpdate& pending, Result<Json> (*body)(UpdateContext&)) {
  const std::shared_ptr<config::DeploymentSettings> settings = app.state<config::DeploymentSettings>();
  const std::shared_ptr<config::UpdaterSettings> updater = app.state<config::UpdaterSettings>();
  std::unique_ptr<HttpClient> http = make_curl_client(settings->update_ca_file);
  MinisignCheck signature;
  SteadyClock clock;
  RunnerLauncher launcher(settings->installer_runner);

  UpdateContext context{
      .settings = *settings,
      .updater = *updater,
      .product_name = app.app_spec().product_name,
      .version = app.app_spec().version,
      .program_args = process_arguments(),
      .pending = pending,
      .emit = [&app](std::string_view event, std::string_view payload) {
        app.emit(std::string(event), Json::parse(payload));
      },
      .http = *http,
      .signature = signature,
      .clock = clock,
      .launcher = launcher,
      .install =
          InstallHooks{
              .before_exit = [&app] { set_windows_visible(app, false); },
              .after_failed_launch = [&app] { set_windows_visible(app, true); },
              .temp_root = {},
              .getenv = [](const char* name) { return std::getenv(name); },
          },
      .exit =
          [&app](int code) {
            // The event loop ends in order (the web engine writes what the
            // page stored), then the process exits with `code`. This task
            // gives no answer: it waits here until the process has ended.
            app.post([&app, code] { app.request_exit(code); });
            std::mutex m;
            std::condition_variable never;
            std::unique_lock lock(m);
            never.wait(lock, [] { return false; });
          },
  };
  return body(context);
}

}  // namespace nimbo::updates
