#include "shell/catalog/commands.h"

#include "platform/app.h"
#include "platform/args.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "shell/catalog/catalog.h"
#include "shell/catalog/launch.h"

namespace nimbo::shell::catalog {

namespace {

using platform::Invocation;

// "app" is the application that received the call: its data folder holds the catalog.
Result<Json> read_catalog_command(Invocation& inv) { return read_catalog(inv.app->data_dir()); }

Result<Json> launch_app_command(Invocation& inv) {
  Result<std::string> path = platform::read_arg<std::string>(inv, "path");
  if (!path) return path.failure();
  Status started = launch_catalog_app(inv.app->data_dir(), path.value());
  if (!started) return started.failure();
  return Json(nullptr);
}

}  // namespace

platform::CommandTable commands() {
  return {
      {"read_catalog", platform::RunsOn::MainThread, read_catalog_command},
      {"launch_app", platform::RunsOn::RuntimeTask, launch_app_command},
  };
}

}  // namespace nimbo::shell::catalog
