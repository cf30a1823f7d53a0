// dispatch_command: the handler of the application's own six commands. The
// router calls it on the main thread for every command whose key names no
// service. read_catalog and updater_configured run at once on the main
// thread; launch_app, check_for_update, download_pending_update and
// install_pending_update run as detached tasks on the runtime, which read
// their arguments there. A name that is not one of the six, or whose body is
// not part of this build, is not handled (the router answers "Command {} not
// found").
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/app.h"
#include "platform/invocation.h"
#include "platform/json.h"
#include "platform/result.h"
#include "updates/pending_update.h"

namespace nimbo::shell {

// The bodies of the six commands; an empty one means the command is not built.
struct AppCommands {
  std::function<Result<Json>(const std::filesystem::path& data_dir)> read_catalog;
  std::function<Status(std::string_view path)> launch_app;
  std::function<Json()> updater_configured;
  using UpdateBody = std::function<Result<Json>(platform::App& app, updates::PendingUpdate& pending)>;
  UpdateBody check_for_update;
  UpdateBody download_pending_update;
  UpdateBody install_pending_update;
};

// The bodies that this build contains.
AppCommands built_in_app_commands();

// True when handled: answered (synchronous commands) or left to its task.
bool dispatch_command(platform::Invocation& invocation, const AppCommands& commands);

// dispatch_command over the given bodies, as the builder's command handler.
platform::CommandHandler make_dispatcher(AppCommands commands);

}  // namespace nimbo::shell
