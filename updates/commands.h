// The four update commands as plain functions over an explicit context: the
// update settings (checked where they entered), the shared PendingUpdate,
// the event emitter and the seams (HTTP, signature check, clock, launcher).
// Nothing here knows the router; app_commands.h makes the command rows. The
// check is in check.cpp, the download with its progress events in
// download.cpp, the install in install_command.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "updates/http.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/pending_update.h"
#include "updates/update_settings.h"

namespace nimbo::updates {

inline constexpr std::string_view kProgressEvent = "app-update-download-progress";
inline constexpr std::string_view kFinishedEvent = "app-update-download-finished";
inline constexpr std::string_view kNoPendingUpdate = "no pending update";

struct UpdateContext {
  const UpdateSettings& settings;          // the feed, the release key, the install mode, the running version
  std::vector<std::string> program_args;  // as the process was started, program path first
  PendingUpdate& pending;
  // Sends an event to every listener with its payload, already written as JSON text.
  std::function<void(std::string_view event, std::string_view payload_json)> emit;
  HttpClient& http;
  SignatureCheck& signature;
  Clock& clock;
  Launcher& launcher;
  InstallHooks install;
  std::function<void(int code)> exit;  // ends the program once the installer runs
  TransferLimits feed_limits = updates::feed_limits();
  TransferLimits package_limits = updates::package_limits();
};

// The update service's product token, sent as User-Agent.
std::string user_agent();

// true, always.
Json updater_configured();

// UpdateInfo or null.
Result<Json> check_for_update(UpdateContext& context);
// null.
Result<Json> download_pending_update(UpdateContext& context);
// Ends the program through `context.exit` once the installer has started;
// answers null only when that returns (tests).
Result<Json> install_pending_update(UpdateContext& context);

// The installs' first look, once a run before its first update command:
// removes what installs killed in earlier runs left in the install root
// (remove_leftover_folders). Each install looks again before it writes.
void remove_leftovers_once(UpdateContext& context);

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<float> percent;
};

// min(D / T * 100, 100) in 32-bit floats; nothing when the total is unknown or 0.
std::optional<float> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// The event name and the payload as compact JSON ("percent" as the shortest
// text that reads back as the same 32-bit float).
std::pair<std::string, std::string> make_progress_event(std::string_view event, const DownloadProgress& progress);

}  // namespace nimbo::updates
