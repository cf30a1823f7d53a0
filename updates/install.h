// The install operation: the package kind told by its first bytes, the
// package written into a new private temporary folder (a ZIP archive
// extracted there, refusing unsafe entries before anything is written), the
// installer's argument list and parameter text, then the launch.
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

// How much a ZIP package may unpack to. A real installer package holds one
// installer of some hundred megabytes and a few small files; anything far
// past that would only fill the temporary folder.
struct ZipLimits {
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;  // 1 GiB, the files' sizes together
  std::uint64_t max_entries = 10'000;                         // files and folders
  // The LZMA decoder takes its whole dictionary at once: 64 MiB is the
  // largest that the usual compressors' strongest settings choose.
  std::uint64_t max_lzma_dictionary = std::uint64_t{64} << 20;
};

// Extracts a ZIP archive held in memory into `folder`. The archive is read
// through its central directory (one without is refused), twice. The first
// reading looks at every entry: an absolute path, a ".." part, a link,
// anything but a file or a folder, an encrypted entry, a compression method
// other than stored, Deflate, bzip2 or LZMA, an LZMA dictionary past
// `limits`, more entries than `limits` allows or declared sizes past its
// total refuse the whole archive before anything is written. The second
// reading writes, and fails at an entry other than the one approved at its
// place or at more bytes than an entry declared (what it wrote stays; the
// install removes its folder). Asked to stop, it stops within a few
// megabytes with kInstallStopped.
// Asked between entries and between pieces of a few megabytes; true: stop.
using StopAsked = std::function<bool()>;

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
