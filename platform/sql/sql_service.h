// The page's SQL service over SQLite: load, execute, select, close.
//
// Names are resolved by platform/sql/database_name.h, values converted by
// platform/sql/values.h, connections opened as platform/sql/defensive.h says.
// SQL that would attach or write another database file (ATTACH, VACUUM INTO)
// is refused. "sqlite::memory:" opens a private in-memory database, shared by
// every load of that exact name until it is closed.
//
// Each open database has a serial executor; every statement for it runs
// there, in the order the calls arrived. The executors share a pool of
// `workers` threads (the program's own store has a thread of its own), so
// however many databases are open, the service never has more threads; a
// database waits only while every thread runs another one's statement. A
// second load of the same file (by any spelling that resolves to it) shares
// the open connection. Calls return at once; the reply comes from a thread of
// the pool. Errors found before any work is queued (a bad name, a database
// that is not loaded, values that are not an array, one database too many)
// are answered on the calling thread before the call returns.
//
// At most `max_databases` are open at once (each holds its file, its journal
// and their descriptors); one of the places is kept for the program's own
// store (`own_store`), which therefore always opens. A database that is being
// closed holds its place until its connection has closed, and the close
// answers only after that.
//
// SQLite's memory, for every database together (in-memory databases,
// temporary tables, caches, statements), is bounded by `heap_limit`: past it
// a statement fails with a text that says so, nothing of it is kept, and the
// service goes on. Caches shrink from half of it on. The bound is SQLite's,
// for the whole process: each service sets it when it is made.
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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/sql/database_name.h"
#include "platform/sql/values.h"

namespace nimbo::platform::sql {

class SqlService {
 public:
  static constexpr std::size_t kMaxDatabases = 64;
  static constexpr std::size_t kWorkers = 4;
  static constexpr std::int64_t kHeapLimit = std::int64_t{256} << 20;

  struct Options {
    std::vector<OwnFile> own_files;     // refused as database names
    std::filesystem::path own_store;    // the program's own database: a place and a thread kept for it
    std::size_t max_databases = kMaxDatabases;  // open at once, the own store's place included (at least 2)
    std::size_t workers = kWorkers;     // threads shared by the other databases
    std::int64_t heap_limit = kHeapLimit;  // bytes of SQLite's memory in the whole process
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
