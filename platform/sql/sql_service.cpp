#include "platform/sql/sql_service.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/json.h"
#include "platform/serial_executor.h"
#include "platform/sql/defensive.h"
#include "platform/echo.h"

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

// Creates the missing folders of `folder`, each with mode 0700.
Status create_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create the folder " + echo(it->native()) + ": " + std::strerror(errno));
    }
  }
  return ok_status();
}

class Connection;
using Work = std::function<Result<Json>(Connection&)>;

}  // namespace

struct SqlService::State {
  State(fs::path dir, Options opts) : data_dir(std::move(dir)), options(std::move(opts)) {}

  void reap_locked();
  // Queues `work` on the connection loaded under `db`, or answers that none is.
  void post_statement(const std::string& db, Work work, SqlService::Reply reply);
  // Takes `conn` out of the maps; true if it was still there.
  bool forget_locked(const Connection* conn);

  const fs::path data_dir;
  const Options options;
  std::mutex mutex;  // guards the three containers below
  std::map<std::string, std::shared_ptr<Connection>> by_name;  // every loaded name
  std::map<fs::path, std::shared_ptr<Connection>> by_file;     // one per open file
  std::vector<std::shared_ptr<Connection>> retired;            // closed, executor ending
};

// ---- One open database and its executor --------------------------------------

namespace {

class Connection {
 public:
  // Starts the executor's thread; throws std::system_error when there is none.
  Connection(SqlService::State& state, fs::path file) : state_(state), file_(std::move(file)) {}

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const fs::path& file() const { return file_; }
  bool finished() const { return executor_.finished(); }

  // Any thread: queues `work`; `reply` gets its result on the executor's thread.
  void post(Work work, SqlService::Reply reply) {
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
    if (!executor_.post(std::move(task))) reply(Error{std::string(kInterrupted)});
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
  // Closes the handle; after join() this may run on any thread.
  void close_handle() { set_handle(nullptr); }

  // ---- Work, on the executor's thread ----

  Result<Json> open(const std::string& name);
  Result<Json> ready(const std::string& name) const {
    if (db_) return Json(name);
    return not_open(name);
  }
  Result<Json> execute(const std::string& name, const std::string& query, const Json& values);
  Result<Json> select(const std::string& name, const std::string& query, const Json& values);
  Result<Json> close() {
    set_handle(nullptr);
    return Json(true);
  }

 private:
  Result<StmtHandle> prepare(const std::string& name, const std::string& query, const Json& values);
  Error sqlite_error() const;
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

  // Written only by the executor's thread (or by close_handle after join);
  // the lock lets interrupt() reach the handle from another thread.
  std::mutex handle_mutex_;
  DbHandle db_;
  std::string open_error_;  // why the open failed
  std::string denied_;      // the authorizer's refusal for the statement being prepared

  std::atomic<Clock::rep> deadline_{0};  // 0: none
  SerialExecutor executor_{"nimbo-sql"};  // last: its thread ends before the rest goes
};

Error Connection::sqlite_error() const {
  if (!denied_.empty()) return Error{denied_};
  if (sqlite3_errcode(db_.get()) == SQLITE_INTERRUPT && deadline_.load() != 0) return Error{std::string(kInterrupted)};
  return Error{cut_echoes(sqlite3_errmsg(db_.get()))};
}

Result<Json> Connection::open(const std::string& name) {
  const bool memory = file_ == kMemoryPath;
  if (!memory) {
    if (auto made = create_folders(file_.parent_path()); !made) {
      open_error_ = made.error();
    }
  }

  if (open_error_.empty()) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (!memory) flags |= SQLITE_OPEN_NOFOLLOW;  // the file itself must not be a link
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(memory ? ":memory:" : file_.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
      open_error_ = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
      if (int err = db ? sqlite3_system_errno(db.get()) : 0; err != 0) {
        open_error_ += std::string(" (") + std::strerror(err) + ")";
      }
    } else if (auto hardened = harden_connection(db.get()); !hardened) {
      open_error_ = hardened.error();
    } else {
      sqlite3_extended_result_codes(db.get(), 0);
      sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
      for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
          open_error_ = sqlite3_errmsg(db.get());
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
  if (rc != SQLITE_OK) return sqlite_error();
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
    if (bind_value(stmt.get(), static_cast<int>(i + 1), values[i]) != SQLITE_OK) return sqlite_error();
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
    if (rc != SQLITE_ROW) return sqlite_error();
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
    if (rc != SQLITE_ROW) return sqlite_error();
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
  std::shared_ptr<Connection> conn;
  try {
    conn = std::make_shared<Connection>(*state_, file.value());
  } catch (const std::system_error& e) {
    lock.unlock();
    return reply(Error{"cannot open database " + echo(db) + ": no worker thread: " + e.what()});
  }
  state_->by_file[file.value()] = conn;
  state_->by_name[db] = conn;
  conn->post([db](Connection& c) { return c.open(db); }, std::move(reply));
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
}

}  // namespace nimbo::platform::sql
