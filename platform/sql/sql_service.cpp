#include "platform/sql/sql_service.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/json.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/private_files.h"
#include "platform/serial_executor.h"
#include "platform/sql/defensive.h"
#include "base/echo.h"

namespace nimbo::platform::sql {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMemoryPath = ":memory:";
constexpr int kBusyTimeoutMs = 5000;
// How often (in SQLite's program steps) a running statement looks whether its
// database is being closed past its grace.
constexpr int kProgressSteps = 1000;
constexpr std::string_view kInterrupted = "the statement was interrupted: its database is being closed";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

std::string plural(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

Error not_loaded(const std::string& db) { return Error{"database " + echo(db) + " is not loaded"}; }

// The database file is readable by the user alone: created so when it is
// missing (SQLite gives its journal and WAL files the mode of the database
// file), and narrowed to that once opened when an earlier run left it wider.
// The system's words alone, as these texts have always had them.
Status create_private_file(const fs::path& file) {
  Result<UniqueFd, OsFailure> created = create_new_file(file);
  if (!created && created.failure().error_number != EEXIST) {
    return make_error(os_error_words(created.failure().error_number));
  }
  return ok_status();
}

Status narrow_to_user(const fs::path& file) {
  if (OsStatus narrowed = settle_private_mode(file, MadeBy::Earlier); !narrowed) {
    return make_error(os_error_words(narrowed.failure().error_number));
  }
  return ok_status();
}

std::string mebibytes(std::int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

class Connection;
using Work = std::function<Result<Json>(Connection&)>;

// Which of the places for open databases a connection holds.
enum class Place { None, Shared, OwnStore };

}  // namespace

struct SqlService::State {
  State(fs::path dir, Options opts)
      : data_dir(std::move(dir)),
        options(std::move(opts)),
        out_of_memory("out of memory: the databases may use " + mebibytes(options.heap_limit) +
                      " of memory together; keep less in memory (an in-memory database, temporary tables) or "
                      "close a database"),
        workers(options.workers, "nimbo-sql"),
        own_store_worker(1, "nimbo-sql-own") {
    sqlite3_hard_heap_limit64(options.heap_limit);
    sqlite3_soft_heap_limit64(options.heap_limit / 2);
  }

  void reap_locked();
  // Queues `work` on the connection loaded under `db`, or answers that none is.
  void post_statement(const std::string& db, Work work, SqlService::Reply reply);
  // Takes `conn` out of the maps; true if it was still there.
  bool forget_locked(const Connection* conn);
  // The file of the program's own store is `file` (as resolve_database_name gave it).
  bool is_own_store(const fs::path& file) const;
  // A place for a new connection, or None when every one is taken.
  Place take_place_locked(bool own_store);
  void give_back_locked(Place place);

  const fs::path data_dir;
  const Options options;
  const std::string out_of_memory;  // the text of SQLITE_NOMEM
  // Before the connections: the threads end after every connection is gone.
  SerialPool workers;
  SerialPool own_store_worker;
  std::mutex mutex;  // guards everything below
  std::map<std::string, std::shared_ptr<Connection>> by_name;  // every loaded name
  std::map<fs::path, std::shared_ptr<Connection>> by_file;     // one per open file
  std::vector<std::shared_ptr<Connection>> retired;            // closed, executor ending
  std::size_t shared_places = 0;  // taken by connections with Place::Shared
  bool own_store_place = false;   // taken by a connection with Place::OwnStore
};

// ---- One open database and its executor --------------------------------------

namespace {

class Connection {
 public:
  // Holds `place` (under the state's lock) until its handle closes; runs on `pool`.
  Connection(SqlService::State& state, fs::path file, Place place, SerialPool& pool)
      : state_(state), file_(std::move(file)), place_(place), executor_(pool) {}

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const fs::path& file() const { return file_; }
  bool finished() const { return executor_.finished(); }
  // Under the state's lock: gives its place back (once).
  void give_back_place_locked() { state_.give_back_locked(std::exchange(place_, Place::None)); }

  // Any thread: queues `work`; `reply` gets its result on the executor's
  // thread. False when it was not queued: `reply` has had the reason.
  bool post(Work work, SqlService::Reply reply) {
    auto task = [this, work = std::move(work), reply]() {
      std::optional<Result<Json>> result;
      try {
        result.emplace(work(*this));
      } catch (const std::exception& e) {
        result.emplace(Error{std::string("internal fault in the SQL service: ") + e.what()});
      } catch (...) {
        result.emplace(Error{"internal fault in the SQL service"});
      }
      try {
        reply(std::move(*result));
      } catch (...) {
        // The caller's reply failed; nothing here can answer for it.
      }
    };
    try {
      if (executor_.post(std::move(task))) return true;
      reply(Error{std::string(kInterrupted)});
    } catch (const std::system_error& e) {
      reply(Error{std::string("the SQL service has no worker thread: ") + e.what()});
    }
    return false;
  }

  // Any thread: takes no more work. What is queued still runs until
  // `deadline`; from then on the running statement stops and later ones are
  // refused.
  void finish(Clock::time_point deadline) {
    const auto at = deadline.time_since_epoch().count();
    auto now = deadline_.load();
    while ((now == 0 || at < now) && !deadline_.compare_exchange_weak(now, at)) {
    }
    executor_.finish();
  }
  // Any thread: interrupts the statement running now, if any.
  void interrupt() {
    std::lock_guard lock(handle_mutex_);
    if (db_) sqlite3_interrupt(db_.get());
  }
  bool join_until(Clock::time_point deadline) { return executor_.join_until(deadline); }
  void join() { executor_.join(); }
  // Closes the handle and gives the place back; after join() this may run on any thread.
  void close_handle() {
    set_handle(nullptr);
    std::lock_guard lock(state_.mutex);
    give_back_place_locked();
  }

  // ---- Work, on the executor's thread ----

  Result<Json> open(const std::string& name);
  Result<Json> ready(const std::string& name) const {
    if (db_) return Json(name);
    return not_open(name);
  }
  Result<Json> execute(const std::string& name, const std::string& query, const Json& values);
  Result<Json> select(const std::string& name, const std::string& query, const Json& values);
  Result<Json> close() {
    close_handle();  // before the answer: once the page has it, the place is free
    return Json(true);
  }

 private:
  Result<StmtHandle> prepare(const std::string& name, const std::string& query, const Json& values);
  // The error of the last call on the handle, or of `rc` when given.
  Error sqlite_error(int rc = SQLITE_OK) const;
  // SQLite's text for `rc` on `db`, with out-of-memory in the service's words.
  std::string message_of(sqlite3* db, int rc) const {
    if (rc == SQLITE_NOMEM) return state_.out_of_memory;
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
  Error not_open(const std::string& name) const {
    if (open_error_.empty()) return not_loaded(name);
    return Error{"cannot open database " + echo(name) + ": " + open_error_};
  }
  bool past_deadline() const {
    const auto at = deadline_.load(std::memory_order_relaxed);
    return at != 0 && Clock::now().time_since_epoch().count() >= at;
  }
  void set_handle(DbHandle db) {
    DbHandle old;
    {
      std::lock_guard lock(handle_mutex_);
      old = std::exchange(db_, std::move(db));
    }
    // `old` closes here, outside the lock; nothing runs on it any more.
  }

  static int authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
    std::string refusal = refusal_of(action, a, b);
    if (refusal.empty()) return SQLITE_OK;
    auto* conn = static_cast<Connection*>(self);
    if (conn->denied_.empty()) conn->denied_ = std::move(refusal);
    return SQLITE_DENY;
  }
  static int progress(void* self) { return static_cast<Connection*>(self)->past_deadline() ? 1 : 0; }

  SqlService::State& state_;
  const fs::path file_;
  Place place_;  // guarded by the state's lock

  // Written only by the executor's thread (or by close_handle after join);
  // the lock lets interrupt() reach the handle from another thread.
  std::mutex handle_mutex_;
  DbHandle db_;
  std::string open_error_;  // why the open failed
  std::string denied_;      // the authorizer's refusal for the statement being prepared

  std::atomic<Clock::rep> deadline_{0};  // 0: none
  SerialExecutor executor_;  // last: its tasks end before the rest goes
};

Error Connection::sqlite_error(int rc) const {
  if (!denied_.empty()) return Error{denied_};
  const int code = rc != SQLITE_OK ? rc : sqlite3_errcode(db_.get());
  if (code == SQLITE_INTERRUPT && deadline_.load() != 0) return Error{std::string(kInterrupted)};
  if (code == SQLITE_NOMEM) return Error{state_.out_of_memory};
  return Error{cut_echoes(sqlite3_errmsg(db_.get()))};
}

Result<Json> Connection::open(const std::string& name) {
  const bool memory = file_ == kMemoryPath;
  if (!memory) {
    if (auto made = create_private_folders(file_.parent_path()); !made) {
      open_error_ = made.error();
    } else if (auto created = create_private_file(file_); !created) {
      open_error_ = "unable to open database file (" + created.error() + ")";
    }
  }

  if (open_error_.empty()) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (!memory) flags |= SQLITE_OPEN_NOFOLLOW;  // the file itself must not be a link
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(memory ? ":memory:" : file_.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
      open_error_ = message_of(db.get(), rc);
      if (int err = db && rc != SQLITE_NOMEM ? sqlite3_system_errno(db.get()) : 0; err != 0) {
        open_error_ += " (" + os_error_words(err) + ")";
      }
    } else if (auto hardened = harden_connection(db.get()); !hardened) {
      open_error_ = hardened.error();
    } else if (auto narrowed = memory ? ok_status() : narrow_to_user(file_); !narrowed) {
      open_error_ = "cannot make the file private (" + narrowed.error() + ")";
    } else {
      sqlite3_extended_result_codes(db.get(), 0);
      sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
      for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (int pragma_rc = sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr); pragma_rc != SQLITE_OK) {
          open_error_ = message_of(db.get(), pragma_rc);
          break;
        }
      }
      sqlite3_set_authorizer(db.get(), &Connection::authorize, this);
      sqlite3_progress_handler(db.get(), kProgressSteps, &Connection::progress, this);
      if (open_error_.empty()) set_handle(std::move(db));
    }
  }

  if (!db_) {
    // Later loads start afresh; calls already queued here get the same error.
    std::lock_guard lock(state_.mutex);
    give_back_place_locked();
    if (state_.forget_locked(this)) executor_.finish();
    return not_open(name);
  }
  return Json(name);
}

Result<StmtHandle> Connection::prepare(const std::string& name, const std::string& query, const Json& values) {
  if (!db_) return not_open(name);
  if (past_deadline()) return Error{std::string(kInterrupted)};
  if (query.find('\0') != std::string::npos) return Error{"the query contains a NUL character"};
  if (query.size() > static_cast<size_t>(INT_MAX)) return Error{"the query is too long"};
  denied_.clear();

  const char* begin = query.c_str();
  const char* end = begin + query.size();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), begin, static_cast<int>(query.size()), &raw, &tail);
  StmtHandle stmt(raw);
  if (rc != SQLITE_OK) return sqlite_error(rc);
  if (!stmt) return Error{"the query holds no SQL statement"};

  // Anything after the first statement but blanks, comments and ";" is refused.
  for (const char* rest = tail; rest != nullptr && rest < end;) {
    sqlite3_stmt* extra_raw = nullptr;
    const char* next = nullptr;
    int extra_rc = sqlite3_prepare_v2(db_.get(), rest, static_cast<int>(end - rest), &extra_raw, &next);
    StmtHandle extra(extra_raw);
    if (extra_rc != SQLITE_OK || extra) {
      return Error{"only one SQL statement is allowed per call"};
    }
    if (next == nullptr || next <= rest) break;
    rest = next;
  }
  denied_.clear();

  const size_t given = values.is_array() ? values.size() : 0;
  const int wanted = sqlite3_bind_parameter_count(stmt.get());
  if (static_cast<size_t>(wanted) != given) {
    return Error{"the query has " + plural(static_cast<size_t>(wanted), "placeholder", "placeholders") + " but " +
                 plural(given, "value was", "values were") + " given"};
  }
  for (size_t i = 0; i < given; ++i) {
    if (int bound = bind_value(stmt.get(), static_cast<int>(i + 1), values[i]); bound != SQLITE_OK) {
      return sqlite_error(bound);
    }
  }
  return stmt;
}

Result<Json> Connection::execute(const std::string& name, const std::string& query, const Json& values) {
  auto stmt = prepare(name, query, values);
  if (!stmt) return Error{stmt.error()};
  const sqlite3_int64 before = sqlite3_total_changes64(db_.get());
  for (;;) {
    int rc = sqlite3_step(stmt.value().get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite_error(rc);
  }
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so
  // a statement that changed nothing (CREATE, SELECT, …) would report a stale one.
  const sqlite3_int64 changed = sqlite3_total_changes64(db_.get()) != before ? sqlite3_changes64(db_.get()) : 0;
  Json answer = Json::object();
  answer["rowsAffected"] = static_cast<std::int64_t>(changed);
  answer["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_.get()));
  return answer;
}

Result<Json> Connection::select(const std::string& name, const std::string& query, const Json& values) {
  auto prepared = prepare(name, query, values);
  if (!prepared) return Error{prepared.error()};
  sqlite3_stmt* stmt = prepared.value().get();
  RowCollector rows(stmt, state_.options.bound);
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite_error(rc);
    if (auto added = rows.add_row(); !added) return Error{added.error()};
  }
  return rows.take();
}

}  // namespace

// ---- The registry --------------------------------------------------------------

void SqlService::State::reap_locked() {
  std::erase_if(retired, [](const std::shared_ptr<Connection>& conn) {
    if (!conn->finished()) return false;
    conn->join();  // already past its last step
    return true;
  });
}

void SqlService::State::post_statement(const std::string& db, Work work, SqlService::Reply reply) {
  std::unique_lock lock(mutex);
  reap_locked();
  auto it = by_name.find(db);
  if (it == by_name.end()) {
    lock.unlock();
    return reply(not_loaded(db));
  }
  it->second->post(std::move(work), std::move(reply));
}

bool SqlService::State::is_own_store(const fs::path& file) const {
  if (options.own_store.empty() || file.filename() != options.own_store.filename()) return false;
  auto own = resolve_database_name("sqlite:" + options.own_store.string(), data_dir);
  return own && own.value() == file;
}

Place SqlService::State::take_place_locked(bool own_store) {
  if (own_store && !own_store_place) {
    own_store_place = true;
    return Place::OwnStore;
  }
  if (shared_places + 1 < options.max_databases) {
    ++shared_places;
    return Place::Shared;
  }
  return Place::None;
}

void SqlService::State::give_back_locked(Place place) {
  if (place == Place::Shared) --shared_places;
  if (place == Place::OwnStore) own_store_place = false;
}

bool SqlService::State::forget_locked(const Connection* conn) {
  auto it = by_file.find(conn->file());
  if (it == by_file.end() || it->second.get() != conn) return false;
  std::erase_if(by_name, [conn](const auto& entry) { return entry.second.get() == conn; });
  retired.push_back(std::move(it->second));
  by_file.erase(it);
  return true;
}

SqlService::SqlService(fs::path data_dir) : SqlService(std::move(data_dir), Options{}) {}

SqlService::SqlService(fs::path data_dir, Options options)
    : state_(std::make_unique<State>(std::move(data_dir), std::move(options))) {}

SqlService::~SqlService() { close_all(); }

void SqlService::load(std::string db, Reply reply) {
  if (state_->data_dir.empty()) {
    // This session has no data folder (no home folder): no database opens,
    // not even one in memory, so that the page finds its store plainly absent.
    return reply(Error{"cannot open database " + echo(db) +
                       ": there is no application data folder in this session (no home folder), so nothing is stored"});
  }
  auto file = resolve_database_name(db, state_->data_dir, state_->options.own_files);
  if (!file) return reply(Error{file.error()});

  std::unique_lock lock(state_->mutex);
  state_->reap_locked();
  if (auto it = state_->by_file.find(file.value()); it != state_->by_file.end()) {
    auto conn = it->second;
    state_->by_name[db] = conn;
    conn->post([db](Connection& c) { return c.ready(db); }, std::move(reply));
    return;
  }
  const bool own_store = state_->is_own_store(file.value());
  const Place place = state_->take_place_locked(own_store);
  if (place == Place::None) {
    lock.unlock();
    return reply(Error{"cannot open database " + echo(db) + ": too many databases are open (at most " +
                       std::to_string(state_->options.max_databases) +
                       " at once, one of them kept for the program's own store); close one first"});
  }
  auto conn = std::make_shared<Connection>(*state_, file.value(), place,
                                           own_store ? state_->own_store_worker : state_->workers);
  state_->by_file[file.value()] = conn;
  state_->by_name[db] = conn;
  if (!conn->post([db](Connection& c) { return c.open(db); }, std::move(reply))) {
    conn->give_back_place_locked();
    state_->forget_locked(conn.get());
    conn->finish(Clock::now());
  }
}

void SqlService::execute(std::string db, std::string query, Json values, Reply reply) {
  if (!values.is_array() && !values.is_null()) return reply(Error{"values must be a JSON array"});
  state_->post_statement(
      db,
      [db, query = std::move(query), values = std::move(values)](Connection& c) { return c.execute(db, query, values); },
      std::move(reply));
}

void SqlService::select(std::string db, std::string query, Json values, Reply reply) {
  if (!values.is_array() && !values.is_null()) return reply(Error{"values must be a JSON array"});
  state_->post_statement(
      db,
      [db, query = std::move(query), values = std::move(values)](Connection& c) { return c.select(db, query, values); },
      std::move(reply));
}

void SqlService::close(std::optional<std::string> db, Reply reply) {
  std::unique_lock lock(state_->mutex);
  state_->reap_locked();
  std::vector<std::shared_ptr<Connection>> closing;
  if (db) {
    if (auto it = state_->by_name.find(*db); it != state_->by_name.end()) closing.push_back(it->second);
  } else {
    for (const auto& entry : state_->by_file) closing.push_back(entry.second);
  }
  if (closing.empty()) {
    lock.unlock();
    return reply(Json(false));
  }

  // One answer once every connection has run its queue and closed.
  struct Pending {
    std::atomic<size_t> left;
    Reply reply;
  };
  auto pending = std::make_shared<Pending>();
  pending->left = closing.size();
  pending->reply = std::move(reply);
  const auto deadline = Clock::now() + state_->options.close_grace;
  for (const auto& conn : closing) {
    state_->forget_locked(conn.get());
    conn->post([](Connection& c) { return c.close(); },
               [pending](Result<Json>) {
                 if (--pending->left == 0) pending->reply(Json(true));
               });
    conn->finish(deadline);
  }
}

void SqlService::close_all() {
  std::vector<std::shared_ptr<Connection>> open;
  std::vector<std::shared_ptr<Connection>> retired;
  const auto deadline = Clock::now() + state_->options.close_grace;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->by_file) open.push_back(std::move(entry.second));
    state_->by_file.clear();
    state_->by_name.clear();
    retired.swap(state_->retired);
    for (const auto& conn : open) conn->finish(deadline);
    for (const auto& conn : retired) conn->finish(deadline);
  }
  // What was queued runs until the deadline; then whatever still runs is
  // interrupted (the progress check stops it too; this reaches a statement
  // between two checks).
  for (const auto* list : {&open, &retired}) {
    for (const auto& conn : *list) {
      if (conn->join_until(deadline)) continue;
      conn->interrupt();
      conn->join();
    }
  }
  for (const auto& conn : open) conn->close_handle();  // on this thread
  // The threads stay for the databases loaded after this.
}

}  // namespace nimbo::platform::sql
