#include "shell/dispatch.h"

#include <memory>

#include "platform/args.h"

#if NIMBO_HAVE_CATALOG
#include "shell/catalog/catalog.h"
#include "shell/catalog/launch.h"
#endif
#if NIMBO_HAVE_UPDATES
#include "updates/app_commands.h"
#endif

namespace nimbo::shell {

namespace {

using platform::Invocation;

enum class Command { None, ReadCatalog, UpdaterConfigured, LaunchApp, CheckForUpdate, DownloadPendingUpdate, InstallPendingUpdate };

// Matches by length first: each length has one candidate, compared whole.
Command match(std::string_view name) {
  struct Candidate {
    std::string_view name;
    Command command;
  };
  Candidate c;
  switch (name.size()) {
    case 10: c = {"launch_app", Command::LaunchApp}; break;
    case 12: c = {"read_catalog", Command::ReadCatalog}; break;
    case 16: c = {"check_for_update", Command::CheckForUpdate}; break;
    case 18: c = {"updater_configured", Command::UpdaterConfigured}; break;
    case 22: c = {"install_pending_update", Command::InstallPendingUpdate}; break;
    case 23: c = {"download_pending_update", Command::DownloadPendingUpdate}; break;
    default: return Command::None;
  }
  return name == c.name ? c.command : Command::None;
}

void answer(Invocation& inv, Result<Json> result) { inv.responder.respond(std::move(result)); }

// Moves the invocation into a detached task on the runtime.
template <class Body>
void spawn(Invocation& inv, Body body) {
  platform::App& app = *inv.app;
  app.runtime().spawn([inv = std::make_shared<Invocation>(std::move(inv)), body = std::move(body)]() mutable {
    body(*inv);
  });
}

}  // namespace

AppCommands built_in_app_commands() {
  AppCommands c;
#if NIMBO_HAVE_CATALOG
  c.read_catalog = [](const std::filesystem::path& dir) { return read_catalog(dir); };
  c.launch_app = [](std::string_view path) { return launch_app(path); };
#endif
#if NIMBO_HAVE_UPDATES
  c.updater_configured = [] { return updates::updater_configured(); };
  c.check_for_update = [](platform::App& app, updates::PendingUpdate& pending) {
    return updates::run_update_command(app, pending, &updates::check_for_update);
  };
  c.download_pending_update = [](platform::App& app, updates::PendingUpdate& pending) {
    return updates::run_update_command(app, pending, &updates::download_pending_update);
  };
  c.install_pending_update = [](platform::App& app, updates::PendingUpdate& pending) {
    return updates::run_update_command(app, pending, &updates::install_pending_update);
  };
#endif
  return c;
}

bool dispatch_command(Invocation& inv, const AppCommands& commands) {
  switch (match(inv.key)) {
    case Command::None:
      return false;

    case Command::ReadCatalog:
      if (!commands.read_catalog) return false;
      answer(inv, commands.read_catalog(inv.app->data_dir()));
      return true;

    case Command::UpdaterConfigured:
      if (!commands.updater_configured) return false;
      answer(inv, commands.updater_configured());
      return true;

    case Command::LaunchApp:
      if (!commands.launch_app) return false;
      spawn(inv, [body = commands.launch_app](Invocation& task) {
        Result<std::string> path = platform::read_arg<std::string>(task, "path");
        if (!path) return task.responder.reject(path.error());
        Status started = body(path.value());
        if (!started) return task.responder.reject(started.error());
        task.responder.resolve(nullptr);
      });
      return true;

    case Command::CheckForUpdate:
    case Command::DownloadPendingUpdate:
    case Command::InstallPendingUpdate: {
      const Command which = match(inv.key);
      const AppCommands::UpdateBody& body = which == Command::CheckForUpdate ? commands.check_for_update
                                            : which == Command::DownloadPendingUpdate
                                                ? commands.download_pending_update
                                                : commands.install_pending_update;
      if (!body) return false;
      spawn(inv, [body](Invocation& task) {
        // "app" is the application that received the call, "pending" its one PendingUpdate.
        platform::App& app = *task.app;
        std::shared_ptr<updates::PendingUpdate> pending = app.state<updates::PendingUpdate>();
        answer(task, body(app, *pending));
      });
      return true;
    }
  }
  return false;
}

platform::CommandHandler make_dispatcher(AppCommands commands) {
  return [commands = std::move(commands)](Invocation& inv) { return dispatch_command(inv, commands); };
}

}  // namespace nimbo::shell
