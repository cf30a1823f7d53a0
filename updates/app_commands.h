// The update commands inside the running application: their command table
// over the settings and the shared PendingUpdate that start-up hands in, the
// context of one call (the real seams: libcurl, the minisign check, the
// steady clock, the installer runner; the window and exit hooks of the
// platform).
#pragma once

#include <memory>

#include "platform/commands.h"
#include "base/result.h"
#include "updates/update_settings.h"

namespace nimbo::platform {
class App;
}

namespace nimbo::updates {

class PendingUpdate;
struct UpdateContext;

// The four rows: updater_configured at once on the main thread; the check,
// the download and the install as runtime tasks (network and process work),
// each over `settings` and `pending`.
platform::CommandTable commands(UpdateSettings settings, std::shared_ptr<PendingUpdate> pending);

// Runs one command body for `app` over the real seams.
Result<Json> run_update_command(platform::App& app, const UpdateSettings& settings, PendingUpdate& pending,
                                Result<Json> (*body)(UpdateContext&));

}  // namespace nimbo::updates
