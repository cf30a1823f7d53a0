#include "shell/start_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config/access/access_rules.h"
#include "platform/fault.h"
#include "platform/services/services.h"
#include "platform/startup.h"
#include "updates/commands.h"

namespace nimbo::shell {

namespace {

constexpr char kContextThreadName[] = "app-context";

std::string here(int line) { return std::string("shell/start_app.cpp:") + std::to_string(line); }

platform::WindowSpec window_spec(const config::WindowSettings& w, const config::WindowIcon& icon) {
  platform::WindowSpec s;
  s.label = w.label;
  s.title = w.title;
  if (const auto* app_path = std::get_if<config::AppPath>(&w.url)) {
    s.url = platform::app_url(app_path->path);
  } else {
    s.url = std::get<config::ExternalUrl>(w.url).url.to_string();
  }
  s.width = w.width;
  s.height = w.height;
  s.min_width = w.min_width;
  s.min_height = w.min_height;
  s.max_width = w.max_width;
  s.max_height = w.max_height;
  s.x = w.x;
  s.y = w.y;
  s.center = w.center;
  s.resizable = w.resizable;
  s.maximizable = w.maximizable;
  s.minimizable = w.minimizable;
  s.closable = w.closable;
  s.decorations = w.decorations;
  s.maximized = w.maximized;
  s.fullscreen = w.fullscreen;
  s.visible = w.visible;
  s.focus = w.focus;
  s.always_on_top = w.always_on_top;
  s.devtools = w.devtools;
  s.icon = platform::WindowIcon{static_cast<int>(icon.width), static_cast<int>(icon.height), icon.rgba};
  return s;
}

}  // namespace

platform::AppSpec app_spec_from_context(config::AppContext context) {
  platform::AppSpec app_spec;
  app_spec.identifier = context.configuration.identifier;
  app_spec.product_name = context.identity.name;
  app_spec.version = context.configuration.version;
  app_spec.platform_version = NIMBO_PLATFORM_VERSION;
  app_spec.api_base_url = context.settings.api_base_url;
  for (const config::WindowSettings& w : context.configuration.app.windows) {
    if (w.create) app_spec.windows.push_back(window_spec(w, context.default_window_icon));
  }
  if (context.assets) app_spec.assets = *context.assets;
  // The rules are read-only from here on; every check reads the one copy.
  auto rules = std::make_shared<const config::access::AccessRules>(std::move(context.access_rules));
  app_spec.access = [rules](const platform::AccessQuery& q) {
    config::access::AccessDecision d = config::access::check_access(
        *rules, config::access::AccessRequest{q.key, q.window_label, q.webview_label, q.own_page, q.page_url});
    platform::AccessVerdict v;
    v.allowed = d.allowed;
    v.refusal = std::move(d.refusal);
    if (d.allowed) v.grants = std::move(d.grants);
    return v;
  };
  return app_spec;
}

void start_app_with(StartupParts parts) {
  platform::AppBuilder builder;
  builder.plugin(platform::make_sql_service());
  builder.plugin(platform::make_child_process_service());
  builder.plugin(platform::make_fs_service());
  builder.plugin(platform::make_process_service());
  builder.plugin(platform::make_updater_service());
  builder.manage(std::make_shared<updates::PendingUpdate>());
  builder.invoke_handler(make_dispatcher(std::move(parts.commands)));

  platform::AssetTable assets = parts.assets();

  std::optional<config::AppContext> context;
  Result<platform::ThreadEnd> end =
      platform::run_thread_and_wait(kContextThreadName, platform::kContextThreadStack,
                                    [&] { context.emplace(parts.build_context(std::move(assets))); });
  if (!end) throw InternalFault("unable to create thread with 8MiB stack: " + end.error(), here(__LINE__));
  if (end.value() == platform::ThreadEnd::Faulted || !context) {
    platform::exit_start_up_failure("the generated application context failed during its creation");
  }
  // The update commands ask for the deployment settings and the configuration's updater settings by type.
  builder.manage(std::make_shared<config::DeploymentSettings>(context->settings));
  builder.manage(std::make_shared<config::UpdaterSettings>(
      updates::updater_settings_from_json(context->configuration.updater_settings())));

  Result<std::unique_ptr<platform::App>> app =
      std::move(builder).build(app_spec_from_context(std::move(*context)), parts.make_host);
  if (!app) throw InternalFault("an error occurred while running the application: " + app.error(), here(__LINE__));

  const int code = app.value()->run();
  std::fflush(nullptr);
  // Worker threads may still hold tasks (a network wait); the process ends without waiting for them.
  std::_Exit(code);
}

}  // namespace nimbo::shell
