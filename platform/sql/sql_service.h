// The page's SQL service over SQLite: load, execute, select, close.
//
// Databases are named "sqlite:" followed by a path. A relative path resolves
// against the application data folder; an absolute one must lie inside it.
// Nothing the page sends can reach a file outside that folder: "..", paths
// that leave it directly or through a symbolic link, URI-style names
// ("file:…", "…?mode=…") and embedded NUL characters are refused, and SQL
// that would attach or write another database file (ATTACH, VACUUM INTO) is
// refused as well. "sqlite::memory:" opens a private in-memory database,
// shared by every load of that exact name until it is closed.
//
// Each open database has one worker thread; every statement for it runs there,
// in the order the calls arrived. A second load of the same file (by any
// spelling that resolves to it) shares the open connection. Calls return at
// once; the reply comes from the worker. Errors found before any work is
// queued (a bad name, a database that is not loaded, values that are not an
// array) are answered on the calling thread before the call returns.
//
// Values bind to "?" placeholders in order: whole numbers that fit a signed
// 64-bit integer as INTEGER, other numbers as REAL, strings as TEXT, null as
// NULL, booleans as INTEGER 0/1, arrays and objects as the TEXT of their
// compact JSON. Results come back as INTEGER → integer, REAL → number,
// TEXT → string (invalid UTF-8 replaced by U+FFFD), NULL → null and
// BLOB → array of byte values. A row with two columns of one name keeps the
// later column's value.
//
// Connections run in WAL mode with synchronous=NORMAL and a 5 s busy timeout;
// foreign keys stay at SQLite's default.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace nimbo::platform::sql {

class SqlService {
 public:
  explicit SqlService(std::filesystem::path data_dir);  // the application data folder
  ~SqlService();                                      // closes every connection (joins workers)

  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  using Reply = std::function<void(Result<Json>)>;  // called exactly once; may run on a worker thread

  // Opens the database (creating the folder, mode 0700, and the file when
  // missing) and answers the name as given, as a JSON string.
  void load(std::string db, Reply);
  // One statement; answers {"rowsAffected": n, "lastInsertId": id}.
  void execute(std::string db, std::string query, Json values, Reply);
  // One statement; answers [ {column: value, …}, … ], columns in result order.
  void select(std::string db, std::string query, Json values, Reply);
  // Closes one database (every one when nullopt) after the statements already
  // queued for it; answers true if something was closed, else false.
  void close(std::optional<std::string> db, Reply);
  // At exit, on the main thread: waits for every queued statement, then closes
  // every connection on the calling thread. The service stays usable.
  void close_all();

  struct State;  // shared with the worker threads

 private:
  std::unique_ptr<State> state_;
};

// The file a database name stands for inside `data_dir`, with every symbolic
// link of its existing part resolved; the path ":memory:" for
// "sqlite::memory:". Refusals carry the text the page sees. Reads the file
// system (to follow links) but changes nothing.
Result<std::filesystem::path> resolve_database_name(std::string_view name,
                                                    const std::filesystem::path& data_dir);

}  // namespace nimbo::platform::sql
