#include "shell/catalog/catalog.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "shell/catalog/app_entry.h"
#include "platform/data_folder.h"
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
  const std::filesystem::path path = data_dir / platform::kCatalogFile;

  if (!platform::something_stands_at(path)) {
    (void)platform::create_private_folders(data_dir);  // a folder that cannot be made shows as the catalog's absence
    // Written whole and only where nothing stands by then: no partial file is
    // ever seen under the catalog's name, and nothing already there (a file,
    // a symbolic link) is replaced or written through. A failure shows as the
    // catalog's absence.
    if (!platform::something_stands_at(path)) (void)platform::create_file_once(path, kBuiltInCatalog);
  }
  if (!platform::something_stands_at(path)) return Json::array();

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
