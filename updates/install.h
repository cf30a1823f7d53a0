// The install operation: the package kind told by its first bytes, the
// package written into a new private temporary folder (a ZIP archive
// extracted there as ZipArchive reads it), the installer's argument list and
// parameter text, then the launch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/deployment_settings.h"
#include "updates/launcher.h"
#include "updates/pending_update.h"
#include "updates/zip_archive.h"

namespace nimbo::updates {

enum class PackageKind { Zip, Nsis, Msi };

// The kind by the first bytes; nothing for anything else.
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> bytes);

// The installer kinds a ZIP archive may hold at its top level.
enum class InstallerKind { Nsis, Msi };

// Argument quoting for an NSIS installer (rule N) and for msiexec (rule M).
std::string escape_nsis_argument(std::string_view argument);
std::string escape_msi_argument(std::string_view argument);

// The installer's arguments. `current_args` are the running program's
// arguments without the program path.
std::vector<std::string> installer_arguments(InstallerKind kind, config::InstallMode install_mode,
                                             const std::filesystem::path& installer,
                                             const std::vector<std::string>& current_args,
                                             const std::vector<std::string>& installer_args);

// The arguments joined by single blanks.
std::string parameter_text(const std::vector<std::string>& arguments);

// Asked between entries and between pieces of a few megabytes; true: stop.
using StopAsked = std::function<bool()>;

// Extracts a ZIP archive held in memory into `folder`: the entries that
// ZipArchive::read lists and approves (anything it refuses is refused
// before anything is written), each written under its place there as the
// archive unpacks it. An entry that unpacks to more or fewer bytes than it
// declares fails the extraction at that entry (what it wrote stays; the
// install removes its folder). Asked to stop, it stops within a few
// megabytes with kInstallStopped.
Status extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                   const ZipLimits& limits = {}, const StopAsked& stop_asked = {});

// The error of an install stopped because the program ends.
inline constexpr std::string_view kInstallStopped = "the install was stopped: the program is ending";

// The first top-level entry of `folder`, as the file system lists it, whose
// extension is exactly "exe" or exactly "msi".
Result<std::pair<std::filesystem::path, InstallerKind>> find_installer(const std::filesystem::path& folder);

// What the install needs around the launch.
struct InstallHooks {
  std::function<void()> before_exit;      // hides the windows
  std::function<void()> after_failed_launch;  // shows them again
  std::filesystem::path temp_root;        // empty: the system's temporary folder
  std::function<const char*(const char*)> getenv;  // SYSTEMROOT
  ZipLimits zip_limits{};                          // for a ZIP package
  InstallsUnderWay* installs = nullptr;            // the run's, which the end of the program stops
};

// The temporary folder that installs write into: `hooks.temp_root`, or the system's.
Result<std::filesystem::path> install_root(const InstallHooks& hooks);

// Writes the package and launches the installer. Success means the
// installer has been started; the caller then ends the program. Until the
// launch the folder is marked unfinished and locked by this process; a
// failure, or the end of the program before the launch, removes it. Each
// install first removes what installs killed in earlier runs left (see
// remove_leftover_folders).
Status install_update(const FoundUpdate& update, std::span<const std::uint8_t> package, Launcher& launcher,
                      const InstallHooks& hooks);

// Removes from `root` the folders of installs of `app_name` that a killed
// process left unfinished: named as an install names its folder, this
// user's own (not a link), still marked unfinished and locked by no running
// install. A folder whose installer was launched is not marked and stays.
void remove_leftover_folders(const std::filesystem::path& root, std::string_view app_name);

}  // namespace nimbo::updates
