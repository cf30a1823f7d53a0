// The parts of the real program: the embedded page, the generated context
// and the Qt WebEngine host.
#include "platform/embedded_assets.h"
#include "platform/private_files.h"
#include "platform/qt/qt_host.h"
#include "platform/startup.h"
#include "shell/start_app.h"

namespace nimbo::shell {

StartupParts default_startup_parts() {
  StartupParts parts;
  parts.assets = [] { return platform::embedded_assets(); };
  parts.build_context = [](nimbo::AssetTable assets) { return config::build_app_context(std::move(assets)); };
  parts.make_host = [](const platform::HostOptions& options) { return platform::qt::make_qt_host(options); };
  return parts;
}

void start_app() { start_app_with(default_startup_parts()); }

int program_entry() {
  // Before anything is made: what the program and the engine write is the user's alone.
  platform::narrow_umask();
  return platform::run_main_guarded([] {
    start_app();
    return 0;
  });
}

}  // namespace nimbo::shell
