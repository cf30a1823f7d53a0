// The page's SQL service over SQLite: load, execute, select, close.
//
// Names are resolved by platform/sql/database_name.h, values converted by
// platform/sql/values.h, connections opened as platform/sql/defensive.h says.
// SQL that would attach or write another database file (ATTACH, VACUUM INTO)
// is refused. "sqlite::memory:" opens a private in-memory database, shared by
// every load of that exact name until it is closed.
//
// Each open database has a serial executor (one thread of its own); every
// statement for it runs there, in the order the calls arrived. A second load
// of the same file (by any spelling that resolves to it) shares the open
// connection. Calls return at once; the reply comes from the executor's
// thread. Errors found before any work is queued (a bad name, a database that
// is not loaded, values that are not an array) are answered on the calling
// thread before the call returns.
//
// Closing a database, or the service, waits for the statements queued before
// it for at most `close_grace`; past it the running statement is interrupted
// and those still queued are refused, so a statement that never ends (a
// recursive query without a limit) holds nothing for longer.
//
// Connections run in WAL mode with synchronous=NORMAL and a 5 s busy timeout;
// foreign keys stay at SQLite's default.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/sql/database_name.h"
#include "platform/sql/values.h"

namespace nimbo::platform::sql {

class SqlService {
 public:
  struct Options {
    std::vector<OwnFile> own_files;  // refused as database names
    std::chrono::milliseconds close_grace{1000};
    AnswerBound bound;
  };

  // The application data folder; empty: there is none, and every load is refused.
  explicit SqlService(std::filesystem::path data_dir);
  SqlService(std::filesystem::path data_dir, Options options);
  ~SqlService();  // close_all()

  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  using Reply = std::function<void(Result<Json>)>;  // called exactly once; may run on another thread

  // Opens the database (creating the folder, mode 0700, and the file when
  // missing) and answers the name as given, as a JSON string.
  void load(std::string db, Reply);
  // One statement; answers {"rowsAffected": n, "lastInsertId": id}.
  void execute(std::string db, std::string query, Json values, Reply);
  // One statement; answers [ {column: value, …}, … ], columns in result order.
  void select(std::string db, std::string query, Json values, Reply);
  // Closes one database (every one when nullopt) after the statements already
  // queued for it (see close_grace); answers true if something was closed,
  // else false.
  void close(std::optional<std::string> db, Reply);
  // At exit, on the main thread: waits for every queued statement (see
  // close_grace), then closes every connection on the calling thread. The
  // service stays usable.
  void close_all();

  struct State;  // shared with the executors' threads

 private:
  std::unique_ptr<State> state_;
};

}  // namespace nimbo::platform::sql
