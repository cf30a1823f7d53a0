// The update commands inside the running application: their command table,
// the context built from the application's managed state, the real seams
// (libcurl, the minisign check, the steady clock, the installer runner) and
// the window and exit hooks of the platform.
#pragma once

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/commands.h"
#include "base/json.h"
#include "base/result.h"
#include "updates/commands.h"

namespace nimbo::updates {

// The four rows: updater_configured at once on the main thread; the check,
// the download and the install as runtime tasks (network and process work).
platform::CommandTable commands();

// Runs one command body for `app`. The application manages the deployment
// settings (config::DeploymentSettings) and the updater settings
// (config::UpdaterSettings) besides `pending`.
Result<Json> run_update_command(platform::App& app, PendingUpdate& pending, Result<Json> (*body)(UpdateContext&));

// The running process's arguments, program path first (/proc/self/cmdline).
std::vector<std::string> process_arguments();

// Starts `runner` with the installer program and its parameter text; a
// runner that is not set, not executable or cannot start is an error.
class RunnerLauncher final : public Launcher {
 public:
  explicit RunnerLauncher(std::string runner) : runner_(std::move(runner)) {}
  Status launch(const std::string& program, const std::string& parameters) override;

 private:
  std::string runner_;
};

}  // namespace nimbo::updates
