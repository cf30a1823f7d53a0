// The program's start-up: the services in their order, the shared pending update,
// the application context built on a thread of its own, the command tables
// over what the context holds, then the application built and run.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "config/app_context.h"
#include "platform/app.h"
#include "base/asset_table.h"
#include "platform/commands.h"
#include "platform/serial_executor.h"
#include "updates/update_settings.h"

namespace nimbo::updates {
class PendingUpdate;
}

namespace nimbo::shell {

// What start-up is made of; tests replace parts of it.
struct StartupParts {
  std::function<nimbo::AssetTable()> assets;
  std::function<config::AppContext(nimbo::AssetTable)> build_context;
  platform::HostFactoryFor make_host;
};

// The embedded page, the generated context and the Qt WebEngine host.
StartupParts default_startup_parts();

// What the update commands read, from the context.
updates::UpdateSettings update_settings(const config::AppContext& context);

// The application's own commands: every subsystem's table, one line each,
// each handed what it needs from the context, the shared pending update and
// the executor on which the remembered session's copy is written.
std::vector<platform::CommandTable> app_command_tables(const config::AppContext& context,
                                                       std::shared_ptr<updates::PendingUpdate> pending,
                                                       std::shared_ptr<platform::SerialExecutor> session_copies);

// The application description, taken from the context as it stands.
platform::AppDescription app_description_from_context(config::AppContext& context);

// Runs the program and ends the process: exit code 0 after the window
// closed or a termination signal, 101 for a failure while the application is
// built or its window set up. Never returns.
[[noreturn]] void start_app_with(StartupParts parts);
[[noreturn]] void start_app();

// The executable's main function: start_app inside the main thread's fault frame.
int program_entry();

}  // namespace nimbo::shell
