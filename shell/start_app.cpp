#include "shell/start_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config/access/access_rules.h"
#include "config/deployment_settings.h"
#include "base/fault.h"
#include "platform/services/services.h"
#include "platform/startup.h"
#include "shell/catalog/commands.h"
#include "shell/session/commands.h"
#include "updates/app_commands.h"
#include "updates/pending_update.h"

namespace nimbo::shell {

namespace {

constexpr char kContextThreadName[] = "app-context";
// How long the end of the program waits for an install to clean up after itself.
constexpr std::chrono::seconds kInstallStopLimit{10};
// How long it waits for the remembered session's copy to be written or removed.
constexpr std::chrono::seconds kSessionCopyLimit{10};

std::string here(int line) { return std::string("shell/start_app.cpp:") + std::to_string(line); }

}  // namespace

updates::UpdateSettings update_settings(const config::AppContext& context) {
  const config::UpdaterSettings updater = context.configuration.updater();
  return updates::UpdateSettings{
      .feed = context.settings.update_manifest_url,
      .ca_file = context.settings.update_ca_file,
      .installer_runner = context.settings.installer_runner,
      .pubkey = context.settings.updater_pubkey,  // read once, at start; its text is the configuration's
      .install_mode = updater.windows_install_mode,
      .product_name = context.identity.name,
      .version = context.identity.version,
  };
}

std::vector<platform::CommandTable> app_command_tables(const config::AppContext& context,
                                                       std::shared_ptr<updates::PendingUpdate> pending,
                                                       std::shared_ptr<platform::SerialExecutor> session_copies) {
  return {
      catalog::commands(),
      session::commands(std::move(session_copies)),
      updates::commands(update_settings(context), std::move(pending)),
  };
}

platform::AppDescription app_description_from_context(config::AppContext& context) {
  platform::AppDescription app_description;
  app_description.identifier = context.configuration.identifier;
  app_description.product_name = context.identity.name;
  app_description.version = context.configuration.version;
  app_description.platform_version = NIMBO_PLATFORM_VERSION;
  app_description.api_base_url = context.settings.api_base_url;
  for (const config::WindowSettings& w : context.configuration.app.windows) {
    if (w.create) app_description.windows.push_back(w);
  }
  app_description.window_icon = context.default_window_icon;
  if (context.assets) app_description.assets = *context.assets;
  // The rules are read-only from here on; every check reads the one copy.
  auto rules = std::make_shared<const config::access::AccessRules>(std::move(context.access_rules));
  app_description.access = [rules](const platform::AccessRequest& request) -> Status {
    config::access::AccessDecision d = config::access::check_access(*rules, request);
    if (d.allowed) return ok_status();
    return make_error(std::move(d.refusal));
  };
  return app_description;
}

void start_app_with(StartupParts parts) {
  platform::AppBuilder builder;
  builder.service(platform::make_sql_service());
  builder.service(platform::make_child_process_service());
  builder.service(platform::make_fs_service());
  builder.service(platform::make_process_service());
  auto pending = std::make_shared<updates::PendingUpdate>();
  auto session_copies = std::make_shared<platform::SerialExecutor>("session-copy");

  nimbo::AssetTable assets = parts.assets();

  std::optional<config::AppContext> context;
  Result<platform::ThreadEnd> end =
      platform::run_thread_and_wait(kContextThreadName, platform::kContextThreadStack,
                                    [&] { context.emplace(parts.build_context(std::move(assets))); });
  if (!end) throw InternalFault("unable to create thread with 8MiB stack: " + end.error(), here(__LINE__));
  if (end.value() == platform::ThreadEnd::Faulted || !context) {
    platform::exit_start_up_failure("the generated application context failed during its creation");
  }

  // Each subsystem's rows, handed what they read from the context.
  for (platform::CommandTable& table : app_command_tables(*context, pending, session_copies)) builder.commands(std::move(table));

  Result<std::unique_ptr<platform::App>> app =
      std::move(builder).build(app_description_from_context(*context), parts.make_host);
  if (!app) throw InternalFault("an error occurred while running the application: " + app.error(), here(__LINE__));

  const int code = app.value()->run();
  // An install still writing its folder stops and removes it before the process ends.
  (void)pending->installs().stop_all(kInstallStopLimit);
  // A sign-out just before the end removes the copy before the process ends.
  session_copies->finish();
  (void)session_copies->join_until(std::chrono::steady_clock::now() + kSessionCopyLimit);
  std::fflush(nullptr);
  // The one place the process ends after it ran. Worker threads may still
  // hold tasks (a network wait); the process ends without waiting for them.
  std::_Exit(code);
}

}  // namespace nimbo::shell
