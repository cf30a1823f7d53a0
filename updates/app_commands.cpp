#include "updates/app_commands.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/app.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "updates/commands.h"
#include "updates/curl_http.h"
#include "updates/installer_runner.h"

namespace nimbo::updates {

namespace {

// Set once the task posted to the main thread has run, or has been dropped
// without running (the loop is gone).
class Finished {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  void wait_for(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// Runs `task` on the main thread and waits for it; a loop that is already
// gone (the task is dropped) or a stuck one does not hold the caller forever.
void on_main_thread(platform::App& app, std::function<void()> task) {
  struct Mark {
    explicit Mark(std::shared_ptr<Finished> f) : finished(std::move(f)) {}
    ~Mark() { finished->set(); }
    std::shared_ptr<Finished> finished;
  };
  auto finished = std::make_shared<Finished>();
  app.post([mark = std::make_shared<Mark>(finished), task = std::move(task)] {
    task();
    mark->finished->set();
  });
  finished->wait_for(std::chrono::seconds(10));
}

void set_windows_visible(platform::App& app, bool visible) {
  on_main_thread(app, [&app, visible] {
    for (const config::WindowSettings& w : app.app_description().windows) {
      if (app.host().has_window(w.label)) (void)app.host().set_visible(w.label, visible);
    }
  });
}

}  // namespace

platform::CommandTable commands(UpdateSettings settings, std::shared_ptr<PendingUpdate> pending) {
  auto fixed = std::make_shared<const UpdateSettings>(std::move(settings));
  // A task row: the body over the settings and the pending update.
  const auto task = [&](Result<Json> (*body)(UpdateContext&)) -> platform::CommandBody {
    return [fixed, pending, body](platform::Invocation& inv) -> Result<Json> {
      return run_update_command(*inv.app, *fixed, *pending, body);
    };
  };
  return {
      {"updater_configured", platform::RunsOn::MainThread,
       [](platform::Invocation&) -> Result<Json> { return updater_configured(); }},
      {"check_for_update", platform::RunsOn::RuntimeTask, task(&check_for_update)},
      {"download_pending_update", platform::RunsOn::RuntimeTask, task(&download_pending_update)},
      {"install_pending_update", platform::RunsOn::RuntimeTask, task(&install_pending_update)},
  };
}

Result<Json> run_update_command(platform::App& app, const UpdateSettings& settings, PendingUpdate& pending,
                                Result<Json> (*body)(UpdateContext&)) {
  std::unique_ptr<HttpClient> http = make_curl_client(settings.ca_file);
  MinisignCheck signature;
  SteadyClock clock;
  RunnerLauncher launcher(settings.installer_runner);

  UpdateContext context{
      .settings = settings,
      .program_args = process_arguments(),
      .pending = pending,
      .emit = [&app](std::string_view event, std::string_view payload) {
        app.emit_json_text(std::string(event), std::string(payload));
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
  // What installs killed in earlier runs left goes before the run's first
  // update command (the page's check at sign-in) does anything.
  remove_leftovers_once(context);
  return body(context);
}

}  // namespace nimbo::updates
