#include "platform/sql/sql_service.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nimbo::platform::sql {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "sqlite:";
constexpr std::string_view kMemoryPath = ":memory:";
constexpr int kBusyTimeoutMs = 5000;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Error name_error(std::string_view name, std::string_view problem) {
  return Error{"invalid database name \"" + std::string(name) + "\": " + std::string(problem)};
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// True when `path` is `base` or lies below it, compared component by component
// (so "/data-evil" is not inside "/data").
bool is_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of `base`
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

bool names_folder_itself(const fs::path& path, const fs::path& base) {
  return is_within(path, base) && path.lexically_relative(base) == ".";
}

// `path` (absolute, lexically normal, without "..") with every symbolic link of
// its longest existing prefix resolved. The rest does not exist yet and is
// appended as written. A prefix that exists but cannot be resolved (a dangling
// or looping link) is an error: nobody can tell where it would lead.
std::optional<fs::path> resolve_existing_prefix(const fs::path& path) {
  std::vector<fs::path> parts(path.begin(), path.end());
  size_t existing = parts.size();
  fs::path prefix;
  for (const auto& part : parts) prefix /= part;
  while (existing > 0) {
    std::error_code ec;
    auto status = fs::symlink_status(prefix, ec);
    if (!ec && status.type() != fs::file_type::not_found) break;
    --existing;
    prefix = prefix.parent_path();
  }
  std::error_code ec;
  fs::path resolved = existing > 0 ? fs::canonical(prefix, ec) : fs::path("/");
  if (ec) return std::nullopt;
  for (size_t i = existing; i < parts.size(); ++i) resolved /= parts[i];
  return resolved;
}

// Well-formed UTF-8 as it is, each ill-formed byte as U+FFFD: the JSON writer
// refuses invalid UTF-8, and a file written by another program may hold it.
std::string valid_utf8(const char* data, size_t size) {
  std::string out;
  out.reserve(size);
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    unsigned char c = s[i];
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // no overlong forms
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    bool ok = len > 0 && i + len <= size;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char b = s[i + k];
      ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (ok) {
      out.append(data + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string plural(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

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
      return make_error("cannot create the folder " + it->string() + ": " + std::strerror(errno));
    }
  }
  return ok_status();
}

}  // namespace

Result<fs::path> resolve_database_name(std::string_view name, const fs::path& data_dir) {
  if (name.substr(0, kPrefix.size()) != kPrefix) {
    return name_error(name, "it must start with \"sqlite:\"");
  }
  std::string_view rest = name.substr(kPrefix.size());
  if (rest.empty()) return name_error(name, "the path is empty");
  if (rest == kMemoryPath) return fs::path(kMemoryPath);
  if (rest.find('\0') != std::string_view::npos) {
    return name_error(name, "the path contains a NUL character");
  }
  if (starts_with_ci(rest, "file:") || rest.find('?') != std::string_view::npos) {
    return name_error(name, "URI-style names (\"file:\", \"?mode=\" and the like) are not accepted");
  }
  fs::path given{std::string(rest)};
  for (const auto& part : given) {
    if (part == "..") return name_error(name, "\"..\" is not allowed in a database path");
  }

  std::error_code ec;
  fs::path base = fs::absolute(data_dir, ec).lexically_normal();
  if (ec || base.empty()) return name_error(name, "the application data folder is unknown");
  if (!base.has_filename()) base = base.parent_path();  // drop a trailing separator

  auto canonical_base = resolve_existing_prefix(base);
  if (!canonical_base) {
    return name_error(name, "the application data folder cannot be resolved");
  }

  fs::path full = (given.is_absolute() ? given : base / given).lexically_normal();
  if (!full.has_filename()) {
    return name_error(name, "the path names a folder, not a database file");
  }
  if (!is_within(full, base) && !is_within(full, *canonical_base)) {
    return name_error(name, "the path lies outside the application data folder");
  }
  if (names_folder_itself(full, base) || names_folder_itself(full, *canonical_base)) {
    return name_error(name, "the path names the application data folder itself");
  }

  auto resolved = resolve_existing_prefix(full);
  if (!resolved) {
    return name_error(name, "the path goes through a symbolic link that cannot be resolved");
  }
  if (!is_within(*resolved, *canonical_base) || names_folder_itself(*resolved, *canonical_base)) {
    return name_error(name, "the path leads outside the application data folder through a symbolic link");
  }
  if (fs::is_directory(*resolved, ec)) {
    return name_error(name, "the path names a folder, not a database file");
  }
  return *resolved;
}

// ---- One open database and its worker thread ---------------------------------

namespace {

class Connection;

struct Task {
  std::function<Result<Json>(Connection&)> work;  // empty: the worker ends
  SqlService::Reply reply;
};

}  // namespace

struct SqlService::State {
  explicit State(fs::path dir) : data_dir(std::move(dir)) {}

  void reap_locked();
  // Queues `work` on the connection loaded under `db`, or answers that none is.
  void post_statement(const std::string& db, std::function<Result<Json>(Connection&)> work,
                      SqlService::Reply reply);
  // Takes `conn` out of the maps; true if it was still there.
  bool forget_locked(const Connection* conn);

  const fs::path data_dir;
  std::mutex mutex;  // guards the three containers below
  std::map<std::string, std::shared_ptr<Connection>> by_name;  // every loaded name
  std::map<fs::path, std::shared_ptr<Connection>> by_file;     // one per open file
  std::vector<std::shared_ptr<Connection>> retired;            // closed, worker ending
};

namespace {

class Connection {
 public:
  Connection(SqlService::State& state, fs::path file) : state_(state), file_(std::move(file)) {}
  ~Connection() { join(); }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const fs::path& file() const { return file_; }
  bool finished() const { return finished_.load(); }

  void start() {
    worker_ = std::thread([this] { run(); });
  }

  void post(Task task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void post_stop() { post(Task{}); }

  void join() {
    if (worker_.joinable()) worker_.join();
  }

  // Closes the handle; after join() this may run on any thread.
  void close_handle() { db_.reset(); }

  // ---- Work, on the worker thread ----

  Result<Json> open(const std::string& name);
  Result<Json> ready(const std::string& name) const {
    if (db_) return Json(name);
    return not_open(name);
  }
  Result<Json> execute(const std::string& name, const std::string& query, const Json& values);
  Result<Json> select(const std::string& name, const std::string& query, const Json& values);
  Result<Json> close() {
    db_.reset();
    return Json(true);
  }

 private:
  void run();
  Result<StmtHandle> prepare(const std::string& name, const std::string& query, const Json& values);
  Status bind(sqlite3_stmt* stmt, int index, const Json& value);
  Error sqlite_error() const;
  Error not_open(const std::string& name) const {
    if (open_error_.empty()) return Error{"database " + name + " is not loaded"};
    return Error{"cannot open database " + name + ": " + open_error_};
  }

  static int authorize(void* self, int action, const char* a, const char*, const char*,
                       const char*) {
    // Attaching names a second file: it could lie anywhere. The empty name
    // (a temporary database, which VACUUM uses) and ":memory:" stay allowed; a
    // name that is not a literal (a bound value) is unknown here and refused.
    if (action == SQLITE_ATTACH && (a == nullptr || (a[0] != '\0' && std::strcmp(a, ":memory:") != 0))) {
      static_cast<Connection*>(self)->denied_ = true;
      return SQLITE_DENY;
    }
    return SQLITE_OK;
  }

  SqlService::State& state_;
  const fs::path file_;

  // Worker-owned: touched only by the worker, or by close_all after join().
  DbHandle db_;
  std::string open_error_;  // why the open failed
  bool denied_ = false;

  std::mutex mutex_;  // guards queue_
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::atomic<bool> finished_{false};
  std::thread worker_;
};

void Connection::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!task.work) break;
    std::optional<Result<Json>> result;
    try {
      result.emplace(task.work(*this));
    } catch (const std::exception& e) {
      result.emplace(Error{std::string("internal fault in the SQL service: ") + e.what()});
    } catch (...) {
      result.emplace(Error{"internal fault in the SQL service"});
    }
    try {
      task.reply(std::move(*result));
    } catch (...) {
      // The caller's reply failed; nothing here can answer for it.
    }
  }
  finished_ = true;
}

Error Connection::sqlite_error() const {
  if (denied_) {
    return Error{"using another database file (ATTACH, VACUUM INTO) is not allowed"};
  }
  return Error{sqlite3_errmsg(db_.get())};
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
    } else {
      sqlite3_extended_result_codes(db.get(), 0);
      sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
      sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
      for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
          open_error_ = sqlite3_errmsg(db.get());
          break;
        }
      }
      sqlite3_set_authorizer(db.get(), &Connection::authorize, this);
      if (open_error_.empty()) db_ = std::move(db);
    }
  }

  if (!db_) {
    // Later loads start afresh; calls already queued here get the same error.
    std::lock_guard lock(state_.mutex);
    if (state_.forget_locked(this)) post_stop();
    return not_open(name);
  }
  return Json(name);
}

Status Connection::bind(sqlite3_stmt* stmt, int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      rc = u <= static_cast<std::uint64_t>(INT64_MAX)
               ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u))
               : sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {  // arrays, objects (and binary, which parsed JSON never holds)
      std::string text = value.dump();
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return sqlite_error();
  return ok_status();
}

Result<StmtHandle> Connection::prepare(const std::string& name, const std::string& query,
                                       const Json& values) {
  if (!db_) return not_open(name);
  if (query.find('\0') != std::string::npos) return Error{"the query contains a NUL character"};
  if (query.size() > static_cast<size_t>(INT_MAX)) return Error{"the query is too long"};
  denied_ = false;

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
  denied_ = false;

  const size_t given = values.is_array() ? values.size() : 0;
  const int wanted = sqlite3_bind_parameter_count(stmt.get());
  if (static_cast<size_t>(wanted) != given) {
    return Error{"the query has " + plural(static_cast<size_t>(wanted), "placeholder", "placeholders") +
                 " but " + plural(given, "value was", "values were") + " given"};
  }
  for (size_t i = 0; i < given; ++i) {
    if (auto bound = bind(stmt.get(), static_cast<int>(i + 1), values[i]); !bound) {
      return Error{bound.error()};
    }
  }
  return stmt;
}

Result<Json> Connection::execute(const std::string& name, const std::string& query,
                                 const Json& values) {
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
  const sqlite3_int64 changed =
      sqlite3_total_changes64(db_.get()) != before ? sqlite3_changes64(db_.get()) : 0;
  Json answer = Json::object();
  answer["rowsAffected"] = static_cast<std::int64_t>(changed);
  answer["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_.get()));
  return answer;
}

Result<Json> Connection::select(const std::string& name, const std::string& query,
                                const Json& values) {
  auto prepared = prepare(name, query, values);
  if (!prepared) return Error{prepared.error()};
  sqlite3_stmt* stmt = prepared.value().get();

  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* column = sqlite3_column_name(stmt, c);
    names.push_back(column ? valid_utf8(column, std::strlen(column)) : std::string());
  }

  Json rows = Json::array();
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite_error();
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) {
      Json& cell = row[names[static_cast<size_t>(c)]];
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          cell = static_cast<std::int64_t>(sqlite3_column_int64(stmt, c));
          break;
        case SQLITE_FLOAT:
          cell = sqlite3_column_double(stmt, c);
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          cell = valid_utf8(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
          break;
        }
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
          const int size = sqlite3_column_bytes(stmt, c);
          cell = Json::array();
          for (int i = 0; i < size; ++i) cell.push_back(static_cast<int>(bytes[i]));
          break;
        }
        default:
          cell = nullptr;
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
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

void SqlService::State::post_statement(const std::string& db, std::function<Result<Json>(Connection&)> work,
                                       SqlService::Reply reply) {
  std::unique_lock lock(mutex);
  reap_locked();
  auto it = by_name.find(db);
  if (it == by_name.end()) {
    lock.unlock();
    return reply(Error{"database " + db + " is not loaded"});
  }
  it->second->post(Task{std::move(work), std::move(reply)});
}

bool SqlService::State::forget_locked(const Connection* conn) {
  auto it = by_file.find(conn->file());
  if (it == by_file.end() || it->second.get() != conn) return false;
  std::erase_if(by_name, [conn](const auto& entry) { return entry.second.get() == conn; });
  retired.push_back(std::move(it->second));
  by_file.erase(it);
  return true;
}

SqlService::SqlService(fs::path data_dir) : state_(std::make_unique<State>(std::move(data_dir))) {}

SqlService::~SqlService() { close_all(); }

void SqlService::load(std::string db, Reply reply) {
  auto file = resolve_database_name(db, state_->data_dir);
  if (!file) return reply(Error{file.error()});

  std::unique_lock lock(state_->mutex);
  state_->reap_locked();
  if (auto it = state_->by_file.find(file.value()); it != state_->by_file.end()) {
    auto conn = it->second;
    state_->by_name[db] = conn;
    conn->post(Task{[db](Connection& c) { return c.ready(db); }, std::move(reply)});
    return;
  }
  auto conn = std::make_shared<Connection>(*state_, file.value());
  try {
    conn->start();
  } catch (const std::system_error& e) {
    lock.unlock();
    return reply(Error{"cannot open database " + db + ": no worker thread: " + e.what()});
  }
  state_->by_file[file.value()] = conn;
  state_->by_name[db] = conn;
  conn->post(Task{[db](Connection& c) { return c.open(db); }, std::move(reply)});
}

void SqlService::execute(std::string db, std::string query, Json values, Reply reply) {
  if (!values.is_array() && !values.is_null()) return reply(Error{"values must be a JSON array"});
  state_->post_statement(
      db, [db, query = std::move(query), values = std::move(values)](Connection& c) { return c.execute(db, query, values); },
      std::move(reply));
}

void SqlService::select(std::string db, std::string query, Json values, Reply reply) {
  if (!values.is_array() && !values.is_null()) return reply(Error{"values must be a JSON array"});
  state_->post_statement(
      db, [db, query = std::move(query), values = std::move(values)](Connection& c) { return c.select(db, query, values); },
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
  for (const auto& conn : closing) {
    state_->forget_locked(conn.get());
    conn->post(Task{[](Connection& c) { return c.close(); },
                    [pending](Result<Json>) {
                      if (--pending->left == 0) pending->reply(Json(true));
                    }});
    conn->post_stop();
  }
}

void SqlService::close_all() {
  std::vector<std::shared_ptr<Connection>> open;
  std::vector<std::shared_ptr<Connection>> retired;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->by_file) open.push_back(std::move(entry.second));
    state_->by_file.clear();
    state_->by_name.clear();
    retired.swap(state_->retired);
    for (const auto& conn : open) conn->post_stop();
  }
  for (const auto& conn : open) {
    conn->join();          // runs what was queued before the stop
    conn->close_handle();  // on this thread
  }
  for (const auto& conn : retired) conn->join();
}

}  // namespace nimbo::platform::sql
