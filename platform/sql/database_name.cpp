/*
 * Maps a page's database name to a file inside the application data folder, or to the error text
 * the page sees. resolve_database_name first checks the text: the prefix, an empty path,
 * ":memory:", NUL, URI forms and "..". It then places the path under the absolute data folder,
 * checks it lexically, resolves the links of its existing part with resolve_existing_prefix and
 * checks it again. Last, own_file_at tests it against the list that program_files builds, and
 * SQLite's side files and existing folders are refused.
 */
#include "platform/sql/database_name.h"

#include <cctype>
#include <optional>
#include <system_error>

#include "base/echo.h"
#include "base/path_within.h"
#include "platform/data_folder.h"

namespace nimbo::platform::sql {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "sqlite:";
constexpr std::string_view kMemoryPath = ":memory:";
// The files SQLite keeps beside a database "x.db": "x.db-journal", "x.db-wal", "x.db-shm".
constexpr std::string_view kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// The name passes through echo before it is quoted; the long-name test expects it cut to 200
// characters and an ellipsis.
Error name_error(std::string_view name, std::string_view problem) {
  return Error{"invalid database name \"" + echo(name) + "\": " + std::string(problem)};
}

// Each byte is cast to unsigned char before tolower, which needs that for bytes above 127, so
// "FILE:" matches "file:".
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// True only when the relative path from base is ".", that is, when `path` is the folder itself and
// not something below it.
bool names_folder_itself(const fs::path& path, const fs::path& base) {
  return is_within(path, base) && path.lexically_relative(base) == ".";
}

// `path` (absolute, lexically normal, without "..") with every symbolic link of
// its longest existing prefix resolved. The rest does not exist yet and is
// appended as written. A prefix that exists but cannot be resolved (a dangling
// or looping link) is an error: nobody can tell where it would lead.
std::optional<fs::path> resolve_existing_prefix(const fs::path& path) {
  // The loop walks back from the full path one component at a time until symlink_status finds
  // something. Example: for "/d/new/deeper/x.db" where only "/d" exists, existing stops at 2 ("/"
  // and "d").
  std::vector<fs::path> parts(path.begin(), path.end());
  size_t existing = parts.size();
  fs::path prefix;
  for (const auto& part : parts) prefix /= part;
  while (existing > 0) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing here and then
    // fails in canonical.
    auto status = fs::symlink_status(prefix, ec);
    if (!ec && status.type() != fs::file_type::not_found) break;
    --existing;
    prefix = prefix.parent_path();
  }
  std::error_code ec;
  // canonical resolves every link of the existing part, and a loop makes it fail. When nothing
  // exists at all, the root stands in.
  fs::path resolved = existing > 0 ? fs::canonical(prefix, ec) : fs::path("/");
  if (ec) return std::nullopt;
  // The components that do not exist yet are appended as written.
  for (size_t i = existing; i < parts.size(); ++i) resolved /= parts[i];
  return resolved;
}

// The own file that `resolved` is or lies in, by its written and its resolved path.
const OwnFile* own_file_at(const fs::path& resolved, const std::vector<OwnFile>& own_files) {
  // Each own file is matched twice, by its written absolute path and by that path with links
  // resolved, so a link that leads to an own file is caught as well.
  for (const auto& own : own_files) {
    std::error_code ec;
    const fs::path written = fs::absolute(own.path, ec).lexically_normal();
    if (ec) continue;
    if (is_within(resolved, written)) return &own;
    if (auto real = resolve_existing_prefix(written); real && is_within(resolved, *real)) return &own;
  }
  return nullptr;
}

}  // namespace

// The own files sit under data_dir by fixed names; the cache is added only when a folder is given.
std::vector<OwnFile> program_files(const fs::path& data_dir, const fs::path& cache_dir) {
  std::vector<OwnFile> files{
      {data_dir / kCatalogFile, "the application catalog"},
      {data_dir / kProfileFolder, "the web view's profile"},
      {data_dir / kSessionCopyFile, "the remembered session"},
      {data_dir / kSessionCopyTempFile, "the remembered session"},
  };
  if (!cache_dir.empty()) files.push_back({cache_dir, "the web view's cache"});
  return files;
}

Result<fs::path> resolve_database_name(std::string_view name, const fs::path& data_dir,
                                       const std::vector<OwnFile>& own_files) {
  // The prefix comparison is case-sensitive, so "SQLITE:x.db" is refused here.
  if (name.substr(0, kPrefix.size()) != kPrefix) {
    return name_error(name, "it must start with \"sqlite:\"");
  }
  std::string_view rest = name.substr(kPrefix.size());
  if (rest.empty()) return name_error(name, "the path is empty");
  // ":memory:" returns before any file-system check and never names a file.
  if (rest == kMemoryPath) return fs::path(kMemoryPath);
  if (rest.find('\0') != std::string_view::npos) {
    return name_error(name, "the path contains a NUL character");
  }
  // Any '?' is refused, not only the known URI parameters.
  if (starts_with_ci(rest, "file:") || rest.find('?') != std::string_view::npos) {
    return name_error(name, "URI-style names (\"file:\", \"?mode=\" and the like) are not accepted");
  }
  fs::path given{std::string(rest)};
  // The check runs on the text as given, before lexically_normal could fold "sub/../x.db" into
  // "x.db", so even a ".." that stays inside is refused.
  for (const auto& part : given) {
    if (part == "..") return name_error(name, "\"..\" is not allowed in a database path");
  }

  std::error_code ec;
  fs::path base = fs::absolute(data_dir, ec).lexically_normal();
  if (ec || base.empty()) return name_error(name, "the application data folder is unknown");
  // After normalising, "/d/" has an empty filename; its parent "/d" is the form that is_within and
  // lexically_relative compare against.
  if (!base.has_filename()) base = base.parent_path();  // drop a trailing separator

  auto canonical_base = resolve_existing_prefix(base);
  if (!canonical_base) {
    return name_error(name, "the application data folder cannot be resolved");
  }

  // An absolute name is kept and a relative one is joined to the folder; normalising collapses
  // "sub//x.db" and "./x.db".
  fs::path full = (given.is_absolute() ? given : base / given).lexically_normal();
  // "sub/" and "." normalise to a path that ends in a separator and so has no filename.
  if (!full.has_filename()) {
    return name_error(name, "the path names a folder, not a database file");
  }
  // Either the written or the resolved form of the folder is accepted, since an absolute name may
  // spell the folder either way.
  if (!is_within(full, base) && !is_within(full, *canonical_base)) {
    return name_error(name, "the path lies outside the application data folder");
  }
  if (names_folder_itself(full, base) || names_folder_itself(full, *canonical_base)) {
    return name_error(name, "the path names the application data folder itself");
  }

  // The lexical checks cannot see links. Resolving them and testing again against the resolved
  // folder catches a link inside the folder that leads outside.
  auto resolved = resolve_existing_prefix(full);
  if (!resolved) {
    return name_error(name, "the path goes through a symbolic link that cannot be resolved");
  }
  if (!is_within(*resolved, *canonical_base) || names_folder_itself(*resolved, *canonical_base)) {
    return name_error(name, "the path leads outside the application data folder through a symbolic link");
  }
  if (const OwnFile* own = own_file_at(*resolved, own_files)) {
    return name_error(name, "the path names " + own->what + ", one of the program's own files");
  }
  const std::string file_name = resolved->filename().string();
  // The size test lets a bare "-wal" pass: only a name with something before the suffix counts as
  // a side file.
  for (std::string_view suffix : kJournalSuffixes) {
    if (file_name.size() > suffix.size() && file_name.ends_with(suffix)) {
      return name_error(name, "the path names a journal file that SQLite keeps beside a database (\"" +
                                  std::string(suffix) + "\")");
    }
  }
  // Only an existing folder is caught here; "sub" without a slash passes the lexical check and is
  // refused at this point.
  if (fs::is_directory(*resolved, ec)) {
    return name_error(name, "the path names a folder, not a database file");
  }
  return *resolved;
}

}  // namespace nimbo::platform::sql
