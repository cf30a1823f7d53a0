// Which file a database name of the page stands for.
//
// Databases are named "sqlite:" followed by a path. A relative path resolves
// against the application data folder; an absolute one must lie inside it.
// Nothing the page sends can reach a file outside that folder: "..", paths
// that leave it directly or through a symbolic link, URI-style names
// ("file:…", "…?mode=…") and embedded NUL characters are refused. Inside the
// folder the program's own files (the catalog, the web view's profile and
// cache: see OwnFile) and the journal files that SQLite keeps beside a
// database ("-journal", "-wal", "-shm") are refused as well: opened as a
// database, any of them would be overwritten. "sqlite::memory:" names a
// private in-memory database.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nimbo::platform::sql {

// A file or folder of the program that no database name may reach: the path
// itself and everything below it.
struct OwnFile {
  std::filesystem::path path;
  std::string what;  // named in the refusal: "the application catalog"
};

// The program's own files below `data_dir` and in `cache_dir` (empty: none):
// the catalog, the web view's profile folder, the remembered session's copy
// and its temporary file (platform/data_folder.h), and the web view's cache
// folder.
std::vector<OwnFile> program_files(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir);

// The file a database name stands for inside `data_dir`, with every symbolic
// link of its existing part resolved; the path ":memory:" for
// "sqlite::memory:". Refusals carry the text the page sees. Reads the file
// system (to follow links) but changes nothing.
Result<std::filesystem::path> resolve_database_name(std::string_view name, const std::filesystem::path& data_dir,
                                                    const std::vector<OwnFile>& own_files = {});

}  // namespace nimbo::platform::sql
