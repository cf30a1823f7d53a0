#include "updates/install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "base/echo.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace nimbo::updates {

namespace {

// Files are written this much at a time, so that a stop is seen between pieces.
constexpr std::size_t kWritePiece = std::size_t{4} << 20;

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (const std::uint8_t b : prefix) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

// The installer's switches of one install mode, NSIS and msiexec.
struct ModeArgs {
  std::vector<std::string_view> nsis;
  std::string_view msi;
};

const ModeArgs& mode_args(config::InstallMode mode) {
  static const ModeArgs kBasicUi = {{}, "/qb+"};
  static const ModeArgs kQuiet = {{"/S", "/R"}, "/quiet"};
  static const ModeArgs kPassive = {{"/P", "/R"}, "/passive"};
  switch (mode) {
    case config::InstallMode::BasicUi:
      return kBasicUi;
    case config::InstallMode::Quiet:
      return kQuiet;
    case config::InstallMode::Passive:
      break;
  }
  return kPassive;
}

Error stopped() { return make_error(std::string(kInstallStopped)); }
Error os_failure(int error_number) { return make_error(platform::os_error_text(error_number)); }

// Writes `bytes` to `fd` a piece at a time, asking between pieces whether to stop.
Status write_pieces(int fd, std::span<const std::uint8_t> bytes, const StopAsked& stop) {
  for (std::size_t done = 0; done < bytes.size();) {
    if (stop()) return stopped();
    const std::size_t piece = std::min(bytes.size() - done, kWritePiece);
    if (!platform::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()) + done, piece))) {
      return os_failure(errno);
    }
    done += piece;
  }
  return ok_status();
}

// An installer package is written as a program; what an archive unpacks, as the user's files.
constexpr mode_t kInstallerMode = 0700;
constexpr mode_t kUnpackedMode = 0600;

// A new file in `folder` (none may be there yet, nor a link), then its bytes.
Status write_file(int folder, const std::filesystem::path& name, mode_t mode, const std::function<Status(int)>& write) {
  platform::UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (file.get() < 0) return os_failure(errno);
  if (Status written = write(file.get()); !written) return written;
  // A failed write may show only at the close.
  if (::close(file.release()) != 0) return os_failure(errno);
  return ok_status();
}

// The folder `name` in `parent`, made unless it is there; opened without following a link.
Status open_folder(int parent, const std::filesystem::path& name, std::optional<platform::UniqueFd>& opened) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
  opened.emplace(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened->get() < 0) return os_failure(errno);
  return ok_status();
}

// Writes one approved entry under `root`: the folders on its way, then the
// folder itself or the file with the bytes the archive unpacks.
Status write_entry(const ZipArchive& archive, std::size_t index, int root, const StopAsked& stop) {
  const ZipEntry& entry = archive.entries()[index];
  if (entry.path.empty()) return ok_status();  // "./": the folder itself
  std::optional<platform::UniqueFd> folder;
  int at = root;
  const std::filesystem::path last = entry.path.filename();
  for (const std::filesystem::path& part : entry.path.parent_path()) {
    std::optional<platform::UniqueFd> next;
    if (Status s = open_folder(at, part, next); !s) return s;
    folder.emplace(next->release());
    at = folder->get();
  }
  if (entry.folder) {
    std::optional<platform::UniqueFd> made;
    return open_folder(at, last, made);
  }
  return write_file(at, last, kUnpackedMode, [&](int fd) {
    return archive.unpack(index, [&](std::span<const std::uint8_t> piece) { return write_pieces(fd, piece, stop); });
  });
}

// Lies in an install's folder from its creation until the launch: what a
// killed install left can be told from a launched one's folder by it.
constexpr char kUnfinishedMark[] = ".unfinished";
constexpr std::string_view kFolderInfix = "-updater-";
constexpr std::size_t kRandomPart = 6;  // mkdtemp's characters

bool random_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "{app}-{version}-updater-" and mkdtemp's 6 characters.
bool install_folder_name(std::string_view name, std::string_view app_name) {
  if (!name.starts_with(app_name) || !name.substr(app_name.size()).starts_with('-')) return false;
  const std::size_t fixed = app_name.size() + 1 + kFolderInfix.size() + kRandomPart;
  if (name.size() <= fixed) return false;  // the version is not empty
  const std::string_view tail = name.substr(name.size() - kRandomPart);
  return name.substr(name.size() - kRandomPart - kFolderInfix.size(), kFolderInfix.size()) == kFolderInfix &&
         std::all_of(tail.begin(), tail.end(), random_character);
}


// Makes the folder of one install under `root`, mode 0700, named by
// `prefix` and a random part.
Result<std::filesystem::path> make_install_folder(const std::filesystem::path& root, const std::string& prefix) {
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 and a random part of 6 characters.
  if (::mkdtemp(pattern.data()) == nullptr) return os_failure(errno);
  return std::filesystem::path(pattern);
}

// Locks the install's folder by its open descriptor `folder` (the lock goes
// with the descriptor, also when the process is killed) and marks it unfinished.
Status lock_and_mark(int folder) {
  if (folder < 0) return os_failure(errno);
  // Locked before it is marked: a look for leftovers that comes between the
  // two finds the folder unmarked and leaves it.
  while (::flock(folder, LOCK_EX) != 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  const platform::UniqueFd mark(
      ::openat(folder, kUnfinishedMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (mark.get() < 0) return os_failure(errno);
  return ok_status();
}

}  // namespace

std::optional<PackageKind> package_kind(std::span<const std::uint8_t> b) {
  if (starts_with_bytes(b, {0x50, 0x4B, 0x03, 0x04}) || starts_with_bytes(b, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with_bytes(b, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with_bytes(b, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
    return PackageKind::Zip;
  }
  if (starts_with_bytes(b, {0x4D, 0x5A})) return PackageKind::Nsis;
  if (starts_with_bytes(b, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::Msi;
  return std::nullopt;
}

std::string escape_nsis_argument(std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  if (quote) {
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::string escape_msi_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string doubled;
  for (const char c : arg) {
    if (c == '"') {
      doubled += "\"\"\"\"";
    } else {
      doubled += c;
    }
  }
  std::string head;
  if (arg.front() == '-') {
    if (const std::size_t eq = doubled.find('='); eq != std::string::npos) {
      head = doubled.substr(0, eq + 1);
      doubled.erase(0, eq + 1);
    }
  }
  return head + "\"\"" + doubled + "\"\"";
}

std::vector<std::string> installer_arguments(InstallerKind kind, config::InstallMode install_mode,
                                             const std::filesystem::path& installer,
                                             const std::vector<std::string>& current_args,
                                             const std::vector<std::string>& installer_args) {
  const ModeArgs& mode = mode_args(install_mode);
  std::vector<std::string> args;
  if (kind == InstallerKind::Nsis) {
    for (std::string_view m : mode.nsis) args.emplace_back(m);
    args.emplace_back("/UPDATE");
    args.emplace_back("/ARGS");
    for (const std::string& a : current_args) args.push_back(escape_nsis_argument(a));
    args.insert(args.end(), installer_args.begin(), installer_args.end());
    return args;
  }
  args.emplace_back("/i");
  args.push_back("\"" + installer.string() + "\"");
  args.emplace_back(mode.msi);
  args.emplace_back("/promptrestart");
  args.insert(args.end(), installer_args.begin(), installer_args.end());
  args.emplace_back("AUTOLAUNCHAPP=True");
  std::string launch_args;
  for (std::size_t i = 0; i < current_args.size(); ++i) {
    if (i > 0) launch_args += ' ';
    launch_args += escape_msi_argument(current_args[i]);
  }
  args.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
  return args;
}

std::string parameter_text(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  return text;
}


Status extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                   const ZipLimits& limits, const StopAsked& stop_asked) {
  const StopAsked stop = [&stop_asked] { return stop_asked && stop_asked(); };
  // Every entry is read and checked first; nothing is written while one is refused.
  Result<ZipArchive> archive = ZipArchive::read(bytes, limits);
  if (!archive) return archive.failure();
  for (const ZipEntry& entry : archive.value().entries()) {
    if (!entry.path.empty() && *entry.path.begin() == kUnfinishedMark) {
      return make_error("the archive entry `" + echo(entry.name) + "` lies where the install keeps its own mark (`" +
                        kUnfinishedMark + "`)");
    }
  }
  const platform::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return os_failure(errno);
  for (std::size_t i = 0; i < archive.value().entries().size(); ++i) {
    if (stop()) return stopped();
    if (Status written = write_entry(archive.value(), i, root.get(), stop); !written) return written;
  }
  return ok_status();
}

Result<std::pair<std::filesystem::path, InstallerKind>> find_installer(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".exe") return std::pair{path, InstallerKind::Nsis};
    if (path.extension() == ".msi") return std::pair{path, InstallerKind::Msi};
  }
  if (ec) return make_error(platform::os_error_text(ec.value()));
  return make_error("binary for the current target not found in the archive");
}

namespace {

// `folder` is open as `folder_fd`.
Status install_into(const FoundUpdate& update, std::span<const std::uint8_t> package, PackageKind kind,
                    const std::filesystem::path& folder, int folder_fd, Launcher& launcher,
                    const InstallHooks& hooks, const StopAsked& stop) {
  std::filesystem::path installer;
  InstallerKind installer_kind = InstallerKind::Nsis;
  if (kind == PackageKind::Zip) {
    if (Status s = extract_zip(package, folder, hooks.zip_limits, stop); !s) return s;
    Result<std::pair<std::filesystem::path, InstallerKind>> found = find_installer(folder);
    if (!found) return make_error(found.error());
    installer = found.value().first;
    installer_kind = found.value().second;
  } else {
    installer_kind = kind == PackageKind::Msi ? InstallerKind::Msi : InstallerKind::Nsis;
    installer = folder / (update.app_name + "-" + update.version.to_string() + "-installer" +
                          (installer_kind == InstallerKind::Msi ? ".msi" : ".exe"));
    const auto write = [&](int fd) { return write_pieces(fd, package, stop); };
    if (Status s = write_file(folder_fd, installer.filename(), kInstallerMode, write); !s) return s;
  }
  std::vector<std::string> current_args;
  if (update.program_args.size() > 1) {
    current_args.assign(update.program_args.begin() + 1, update.program_args.end());
  }
  const std::string parameters = parameter_text(
      installer_arguments(installer_kind, update.install_mode, installer, current_args, update.installer_args));

  if (stop()) return make_error(std::string(kInstallStopped));
  if (hooks.before_exit) hooks.before_exit();

  std::string program = installer.string();
  if (installer_kind == InstallerKind::Msi) {
    const char* root = hooks.getenv ? hooks.getenv("SYSTEMROOT") : nullptr;
    program = root != nullptr ? std::string(root) + "\\System32\\msiexec.exe" : "msiexec.exe";
  }
  // The program began to end while the window was being hidden: nothing is started.
  if (stop()) {
    if (hooks.after_failed_launch) hooks.after_failed_launch();
    return make_error(std::string(kInstallStopped));
  }
  // From here on the folder is the installer's: it stays, and no look for leftovers may take it.
  if (::unlink((folder / kUnfinishedMark).c_str()) != 0) {
    const int err = errno;
    if (hooks.after_failed_launch) hooks.after_failed_launch();
    return make_error(platform::os_error_text(err));
  }
  if (Status started = launcher.launch(program, parameters); !started) {
    if (hooks.after_failed_launch) hooks.after_failed_launch();
    return started;
  }
  return ok_status();
}

}  // namespace

Result<std::filesystem::path> install_root(const InstallHooks& hooks) {
  if (!hooks.temp_root.empty()) return hooks.temp_root;
  std::error_code ec;
  std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  return root;
}

Status install_update(const FoundUpdate& update, std::span<const std::uint8_t> package, Launcher& launcher,
                      const InstallHooks& hooks) {
  const std::optional<PackageKind> kind = package_kind(package);
  if (!kind) return make_error("invalid updater binary format");

  // Counted as under way until its folder has gone again or its installer runs.
  const InstallsUnderWay::Ticket ticket(hooks.installs);
  const StopAsked stop = [&ticket] { return ticket.stop().stop_requested(); };
  if (stop()) return make_error(std::string(kInstallStopped));
  Result<std::filesystem::path> root = install_root(hooks);
  if (!root) return make_error(root.error());
  remove_leftover_folders(root.value(), update.app_name);
  Result<std::filesystem::path> folder =
      make_install_folder(root.value(), update.app_name + "-" + update.version.to_string() + "-updater-");
  if (!folder) return folder.failure();
  // Held until the install ends: the lock goes with it.
  const platform::UniqueFd lock(::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Status done = lock_and_mark(lock.get());
  if (done) done = install_into(update, package, *kind, folder.value(), lock.get(), launcher, hooks, stop);
  if (!done) {
    // Nothing runs from it: the folder goes again.
    std::error_code ignored;
    std::filesystem::remove_all(folder.value(), ignored);
  }
  return done;
}

void remove_leftover_folders(const std::filesystem::path& root, std::string_view app_name) {
  std::vector<std::filesystem::path> named;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (install_folder_name(it->path().filename().string(), app_name)) named.push_back(it->path());
  }
  for (const std::filesystem::path& path : named) {
    const platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) continue;  // gone, a link or not a folder
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // An install under way holds the lock; a killed one's went with its process.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat mark {};
    if (::fstatat(folder.get(), kUnfinishedMark, &mark, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(mark.st_mode)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace nimbo::updates
