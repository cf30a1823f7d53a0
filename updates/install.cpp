#include "updates/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/echo.h"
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

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;
using Writer = std::unique_ptr<archive, WriteDeleter>;

// The reader's or the writer's text; it may quote an entry's name, so it is cut as echoes are.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? echo(text) : "the archive cannot be read";
}

// The archive is read through its central directory, both times: each
// entry is found where the directory says and with the sizes it declares
// there. Read front to back instead, an archive can show one reader more
// entries, or other ones, than it showed the one before (a data descriptor
// looked for in the data, a size told only after the bytes), so an archive
// without a central directory is refused.
Result<Reader> open_archive(std::span<const std::uint8_t> bytes) {
  Reader reader(archive_read_new());
  if (!reader) return make_error("the archive reader could not be started");
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return make_error("the archive cannot be read: it has no central directory, or a damaged one");
  }
  return reader;
}

// An archive of no entries, only its end record, is not taken by the
// directory's reader; read front to back it ends at once.
bool empty_archive(std::span<const std::uint8_t> bytes) {
  const Reader reader(archive_read_new());
  if (!reader) return false;
  archive_read_support_format_zip_streamable(reader.get());
  archive_entry* entry = nullptr;
  return archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) == ARCHIVE_OK &&
         archive_read_next_header(reader.get(), &entry) == ARCHIVE_EOF;
}

// The reader takes the whole central directory in at the first entry, some
// hundred bytes of memory and a few microseconds for each of its records.
// Every record begins with this signature, so the archive holds no more
// records than the signature occurs in it: past a few times the entry limit
// (an installer may carry ZIP data of its own) the archive is refused
// before the reader sees it.
std::uint64_t directory_signatures(std::span<const std::uint8_t> bytes, std::uint64_t enough) {
  std::uint64_t found = 0;
  const auto* at = bytes.data();
  const auto* const end = bytes.data() + bytes.size();
  while (found < enough && end - at >= 4) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, 0x50, static_cast<std::size_t>(end - at - 3)));
    if (at == nullptr) break;
    if (at[1] == 0x4B && at[2] == 0x01 && at[3] == 0x02) {
      ++found;
      at += 4;
    } else {
      ++at;
    }
  }
  return found;
}

// Why an entry may not be extracted, or nothing.
std::optional<std::string> refusal(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  const std::string name = raw != nullptr ? raw : "";
  const std::string quoted = "the archive entry `" + echo(name) + "`";
  if (name.empty()) return "the archive holds an entry without a name";
  if (name.front() == '/') return quoted + " has an absolute path";
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return quoted + " leaves the folder (\"..\")";
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
      archive_entry_filetype(entry) == AE_IFLNK) {
    return quoted + " is a link";
  }
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) return quoted + " is neither a file nor a folder";
  return std::nullopt;
}

// The reader names the compression method it decodes an entry with at the
// end of the archive's format name: "ZIP 2.0 (deflation)".
std::string method_name(archive* a) {
  const char* raw = archive_format_name(a);
  const std::string_view format = raw != nullptr ? raw : "";
  const std::size_t open = format.rfind('(');
  const std::size_t close = format.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "";
  return std::string(format.substr(open + 1, close - open - 1));
}

// Methods whose decoders need little memory (stored, Deflate's 32 KiB
// window, bzip2's few megabytes), and LZMA, whose properties tell ahead
// what it takes. Others are refused, XZ among them: its dictionaries are
// told block by block inside the stream.
constexpr std::string_view kLzma = "lzma";
constexpr std::string_view kMethods[] = {"uncompressed", "deflation", "bzip", kLzma};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }

// Whether a local header of an LZMA entry (method 14) ends at `data`, the
// reader's place once it has read an entry's header: then the bytes there
// are the ones its decoder starts from.
bool lzma_header_ends_at(std::span<const std::uint8_t> bytes, std::uint64_t data) {
  constexpr std::uint64_t kFixed = 30;  // the local header without its name and extra field
  if (data < kFixed || data > bytes.size()) return false;
  const std::uint64_t lowest = data >= kFixed + 2 * 0xFFFF ? data - kFixed - 2 * 0xFFFF : 0;
  for (std::uint64_t at = data - kFixed + 1; at-- > lowest;) {
    const std::uint8_t* p = bytes.data() + at;
    if (le32(p) == 0x04034b50 && le16(p + 8) == 14 && at + kFixed + le16(p + 26) + le16(p + 28) == data) return true;
  }
  return false;
}

// An LZMA entry's data begins with the properties its decoder is set up
// from: a version (2 bytes), their size (2 bytes: 5), the lc/lp/pb byte and
// the dictionary's size (4 bytes, little-endian). The decoder takes the
// whole dictionary at once, whatever the entry unpacks to.
std::optional<std::string> lzma_refusal(std::span<const std::uint8_t> bytes, std::uint64_t data,
                                        const std::string& quoted, std::uint64_t max_dictionary) {
  constexpr std::uint64_t kProperties = 9;
  if (!lzma_header_ends_at(bytes, data) || bytes.size() - data < kProperties) {
    return quoted + " has LZMA properties that cannot be read";
  }
  const std::uint8_t* p = bytes.data() + data;
  if (le16(p + 2) != 5) return quoted + " has LZMA properties that cannot be read";
  const std::uint32_t dictionary = le32(p + 5);
  if (dictionary > max_dictionary) {
    return quoted + " needs an LZMA dictionary of " + std::to_string(dictionary) + " bytes, more than the limit of " +
           std::to_string(max_dictionary) + " bytes";
  }
  return std::nullopt;
}

// What the first reading approved of an entry; the second must meet the same.
struct ApprovedEntry {
  std::string name;
  unsigned type = 0;
  std::uint64_t size = 0;  // as declared in the central directory
  std::string method;
  la_int64_t data = 0;  // where the entry's data begins
};

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const StopAsked& stop) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return make_error(platform::os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop()) {
      ::close(fd);
      return make_error(std::string(kInstallStopped));
    }
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kWritePiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return make_error(platform::os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return make_error(platform::os_error_text(errno));
  return ok_status();
}

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

// The folder of one install, locked by this process (the lock goes with the
// descriptor, also when the process is killed) and marked unfinished.
struct InstallFolder {
  std::filesystem::path path;
  Descriptor lock;
};

Result<InstallFolder> make_install_folder(const std::filesystem::path& root, const std::string& prefix) {
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 and a random part of 6 characters.
  if (::mkdtemp(pattern.data()) == nullptr) return make_error(platform::os_error_text(errno));
  InstallFolder folder{pattern, Descriptor(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
  const auto failed = [&](int err) -> Result<InstallFolder> {
    std::error_code ignored;
    std::filesystem::remove_all(folder.path, ignored);
    return make_error(platform::os_error_text(err));
  };
  if (folder.lock.get() < 0) return failed(errno);
  // Locked before it is marked: a look for leftovers that comes between the
  // two finds the folder unmarked and leaves it.
  while (::flock(folder.lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failed(errno);
  }
  const int mark = ::openat(folder.lock.get(), kUnfinishedMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark < 0) return failed(errno);
  ::close(mark);
  return folder;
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
  const auto stop = [&stop_asked] { return stop_asked && stop_asked(); };
  const auto stopped = [] { return make_error(std::string(kInstallStopped)); };
  const std::string too_many =
      "the archive holds more than the limit of " + std::to_string(limits.max_entries) + " entries";
  const std::string too_large = "the archive unpacks to more than the limit of " +
                                std::to_string(limits.max_unpacked_bytes) + " bytes";
  const auto quoted = [](const std::string& name) { return "the archive entry `" + echo(name) + "`"; };

  const std::uint64_t directory_bound = 4 * limits.max_entries + 16;
  if (directory_signatures(bytes, directory_bound + 1) > directory_bound) return make_error(too_many);

  // First every entry is looked at; nothing is written while one is refused.
  std::vector<ApprovedEntry> approved;
  {
    Result<Reader> reader = open_archive(bytes);
    if (!reader) return empty_archive(bytes) ? ok_status() : make_error(reader.error());
    archive* a = reader.value().get();
    archive_entry* entry = nullptr;
    std::uint64_t declared = 0;
    for (;;) {
      const int rc = archive_read_next_header(a, &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return make_error(archive_text(a));
      if (stop()) return stopped();
      if (approved.size() >= limits.max_entries) return make_error(too_many);
      if (std::optional<std::string> why = refusal(entry)) return make_error(*why);
      const std::string name = archive_entry_pathname(entry);
      if (archive_entry_is_encrypted(entry) != 0) return make_error(quoted(name) + " is encrypted");
      const std::string method = method_name(a);
      if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) {
        return make_error(quoted(name) + " is compressed by a method that is not supported (" + echo(method) + ")");
      }
      const la_int64_t data = archive_filter_bytes(a, 0);
      if (method == kLzma) {
        if (std::optional<std::string> why =
                lzma_refusal(bytes, static_cast<std::uint64_t>(std::max<la_int64_t>(data, 0)), quoted(name),
                             limits.max_lzma_dictionary)) {
          return make_error(*why);
        }
      }
      if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) < 0) {
        return make_error(quoted(name) + " does not declare its size");
      }
      const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (size > limits.max_unpacked_bytes - declared) return make_error(too_large);
      declared += size;
      approved.push_back({name, archive_entry_filetype(entry), size, method, data});
      if (archive_read_data_skip(a) != ARCHIVE_OK) return make_error(archive_text(a));
    }
  }

  // Then the same reading again, writing: each entry must be the one
  // approved at its place, and gives no more bytes than it declared. The
  // reader checks at an entry's end that it gave all of them.
  const auto unlike = [&quoted](const std::string& name) {
    return make_error(quoted(name) + " reads differently the second time");
  };
  Result<Reader> reader = open_archive(bytes);
  if (!reader) return make_error(reader.error());
  archive* a = reader.value().get();
  Writer writer(archive_write_disk_new());
  if (!writer) return make_error("the archive writer could not be started");
  archive* w = writer.get();
  archive_write_disk_set_options(w, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                        ARCHIVE_EXTRACT_NO_OVERWRITE);
  archive_entry* entry = nullptr;
  std::size_t index = 0;
  std::uint64_t written = 0;  // the bytes that reach the disk
  for (;; ++index) {
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return make_error(archive_text(a));
    if (stop()) return stopped();
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    if (index >= approved.size()) return unlike(name);
    const ApprovedEntry& expected = approved[index];
    if (name != expected.name || archive_entry_filetype(entry) != expected.type ||
        archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) != expected.size || method_name(a) != expected.method ||
        archive_filter_bytes(a, 0) != expected.data) {
      return unlike(name);
    }
    if (std::optional<std::string> why = refusal(entry)) return make_error(*why);
    const std::string target = (folder / name).string();
    archive_entry_set_pathname(entry, target.c_str());
    // The writer would stretch a file to the size its header names, also
    // one whose bytes ran short; its size is what is written here.
    archive_entry_unset_size(entry);
    if (archive_write_header(w, entry) != ARCHIVE_OK) return make_error(archive_text(w));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t entry_bytes = 0;
    for (;;) {
      const int r = archive_read_data_block(a, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) return make_error(archive_text(a));
      if (offset < 0 || static_cast<std::uint64_t>(offset) != entry_bytes) {
        return make_error(quoted(expected.name) + " gives its bytes out of order");
      }
      if (size > expected.size - entry_bytes) {
        return make_error(quoted(expected.name) + " unpacks to more than the " + std::to_string(expected.size) +
                          " bytes it declares");
      }
      if (size > limits.max_unpacked_bytes - written) return make_error(too_large);
      entry_bytes += size;
      written += size;
      // A stored entry comes as one block of its whole size: it is written in pieces.
      for (std::size_t done = 0; done < size;) {
        if (stop()) return stopped();
        const std::size_t piece = std::min(size - done, kWritePiece);
        if (archive_write_data_block(w, static_cast<const char*>(block) + done, piece,
                                     offset + static_cast<la_int64_t>(done)) != ARCHIVE_OK) {
          return make_error(archive_text(w));
        }
        done += piece;
      }
    }
    if (archive_write_finish_entry(w) != ARCHIVE_OK) return make_error(archive_text(w));
  }
  if (index != approved.size()) return make_error("the archive reads differently the second time");
  if (archive_write_close(w) != ARCHIVE_OK) return make_error(archive_text(w));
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

Status install_into(const FoundUpdate& update, std::span<const std::uint8_t> package, PackageKind kind,
                    const std::filesystem::path& folder, Launcher& launcher, const InstallHooks& hooks,
                    const StopAsked& stop) {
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
    if (Status s = write_file(installer, package, stop); !s) return s;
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
  Result<InstallFolder> folder = make_install_folder(root.value(), update.app_name + "-" + update.version.to_string() + "-updater-");
  if (!folder) return make_error(folder.error());
  Status done = install_into(update, package, *kind, folder.value().path, launcher, hooks, stop);
  if (!done) {
    // Nothing runs from it: the folder goes again.
    std::error_code ignored;
    std::filesystem::remove_all(folder.value().path, ignored);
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
    const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
