#include "shell/catalog/catalog.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "shell/catalog/app_entry.h"
#include "platform/files.h"
#include "platform/private_files.h"

namespace nimbo::shell {
namespace {

// The catalog written when nothing stands at the path: one entry, 162 bytes.
constexpr std::string_view kBuiltInCatalog =
    "[\n"
    "  {\n"
    "    \"id\": \"notepad\",\n"
    "    \"name\": \"Notepad\",\n"
    "    \"description\": \"Windows Notepad\",\n"
    "    \"icon\": \"\xF0\x9F\x93\x9D\",\n"
    "    \"path\": \"C:\\\\Windows\\\\System32\\\\notepad.exe\"\n"
    "  }\n"
    "]";
static_assert(kBuiltInCatalog.size() == 162);

// The largest catalog that is read: far above any list of programs.
constexpr std::size_t kCatalogLimit = 1 << 20;
constexpr const char* kTooLarge = "catalog.json is larger than 1 MiB";

// Anything whose attributes can be read counts, a folder or a symbolic link
// (even a dangling one) too.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string random_suffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (int i = 0; i < 10; ++i, bits /= 36) text += digits[bits % 36];
  return text;
}

// Writes the built-in catalog beside `path` under a temporary name, flushes it
// to disk and moves it into place only if nothing stands at `path` by then:
// no partial file is ever seen under the catalog's name, and nothing already
// there (a file, a symbolic link) is replaced or written through. Failures
// leave no temporary file behind and are otherwise silent.
void seed_catalog(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / (".catalog.json." + random_suffix() + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  platform::UniqueFd file(fd);

  bool written = platform::write_all(file.get(), kBuiltInCatalog) && ::fsync(file.get()) == 0;
  written = ::close(file.release()) == 0 && written;
  if (written) {
    // Never replaces what stands at the path. Where the file system cannot
    // rename without replacing, a hard link does the same; where it has no
    // hard links either, a plain rename after one more look.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      temp.clear();
    } else if (errno == EINVAL || errno == ENOSYS) {
      if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST && !entry_exists(path) &&
          ::rename(temp.c_str(), path.c_str()) == 0) {
        temp.clear();
      }
    }
  }
  if (!temp.empty()) ::unlink(temp.c_str());

  // Make the new name itself durable.
  platform::sync_folder(folder);
}

// The whole file, read only from a regular file of at most kCatalogLimit
// bytes (a link at the path is followed); a folder fails with the system's
// own error.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto read = platform::read_regular_file(path, kCatalogLimit, platform::Links::Follow);
  if (read) return std::move(read).value();
  switch (read.failure().refusal) {
    case platform::ReadRefusal::NotRegular:
      return make_error("catalog.json is not a regular file");
    case platform::ReadRefusal::TooLarge:
      return make_error(kTooLarge);
    default:
      return make_error(read.error());
  }
}

}  // namespace

std::string_view built_in_catalog() { return kBuiltInCatalog; }

Result<Json> read_catalog(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return Json::array();
  const std::filesystem::path path = data_dir / "catalog.json";

  if (!entry_exists(path)) {
    (void)platform::create_private_folders(data_dir);  // a folder that cannot be made shows as the catalog's absence
    if (!entry_exists(path)) seed_catalog(data_dir, path);
  }
  if (!entry_exists(path)) return Json::array();

  auto text = read_whole_file(path);
  if (!text) return make_error("read catalog: " + text.error());
  if (!is_valid_utf8(text.value())) return make_error("read catalog: stream did not contain valid UTF-8");

  auto entries = read_app_entry_list(text.value());
  if (!entries) return make_error("parse catalog: " + entries.error());

  Json answer = Json::array();
  for (const AppEntry& entry : entries.value()) answer.push_back(app_entry_json(entry));
  return answer;
}

}  // namespace nimbo::shell
