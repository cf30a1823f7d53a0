/*
 * Drives SqlService end to end through a fixture whose load, execute, select and close calls hand
 * back the reply as a Result, which text_of renders as dumped JSON or as the error text; loaded
 * returns the name it loads and restart rebuilds the service with given Options. The tests cover
 * loading and file modes, one connection shared by several names, value binding and row shape,
 * error texts, arrival order and closing, answer and memory bounds, the cap on open databases and
 * threads, and interruption of statements that never end. Where a limit is tested, restart shrinks
 * it so a few statements reach it. Calls queued without waiting collect their replies through
 * reply_into promises, atomics or a latch, because replies arrive on the service's threads.
 */
#include "platform/sql/sql_service.h"

#include "platform/sql/service_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbo::platform::sql {
namespace {
namespace fs = std::filesystem;

// The threads of this process named `name`.
int threads_named(const std::string& name) {
  // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
  // thread's name on one line. getline reads it without the newline, so the comparison is exact
  // and "nimbo-sql-own" is not counted as "nimbo-sql".
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm == name;
  }
  return n;
}

using testing::Answer;
using testing::reply_into;
using testing::text_of;
using SqlServiceTest = testing::ServiceFixture;

// ---- Loading ---------------------------------------------------------------------

TEST_F(SqlServiceTest, LoadCreatesThePrivateFolderAndTheFile) {
  // The data folder must not exist beforehand, so the 0700 mode checked below is the one the
  // service gave it on creation.
  ASSERT_FALSE(fs::exists(data_));
  auto answer = load("sqlite:nimbo-local.db");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), Json("sqlite:nimbo-local.db"));
  EXPECT_TRUE(fs::is_regular_file(data_ / "nimbo-local.db"));
  struct stat st {};
  ASSERT_EQ(::stat(data_.c_str(), &st), 0);
  // The 0777 mask keeps only the permission bits and drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The journal is WAL.
  auto mode = select("sqlite:nimbo-local.db", "PRAGMA journal_mode");
  EXPECT_EQ(text_of(mode), R"([{"journal_mode":"wal"}])");

  // The file and its WAL are the user's alone (they hold the remembered session).
  ASSERT_TRUE(execute("sqlite:nimbo-local.db", "CREATE TABLE t (x)").ok());
  for (const char* name : {"nimbo-local.db", "nimbo-local.db-wal"}) {
    ASSERT_EQ(::stat((data_ / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// SQLite accepts an empty file as a new database, so the load succeeds and only the narrowing from
// 0644 to 0600 is under test.
TEST_F(SqlServiceTest, LoadNarrowsAFileThatAnEarlierRunLeftReadableByOthers) {
  fs::create_directories(data_);
  const fs::path file = data_ / "wide.db";
  { std::ofstream(file).flush(); }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(load("sqlite:wide.db").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SqlServiceTest, LoadThatCannotOpenLeavesTheNameUnloadedAndCanBeRetried) {
  // A regular file named plain stands where a folder is needed, so SQLite cannot open plain/x.db.
  fs::create_directories(data_);
  { std::ofstream(data_ / "plain") << "not a folder"; }
  const std::string db = "sqlite:plain/x.db";
  auto answer = load(db);
  ASSERT_FALSE(answer.ok());
  // rfind at position 0 returns 0 only when the error starts with this text, so any detail
  // appended after it is allowed.
  EXPECT_EQ(answer.error().rfind("cannot open database sqlite:plain/x.db: unable to open database file", 0), 0u)
      << answer.error();
  // A failed load registers nothing: the name is then answered as not loaded.
  EXPECT_EQ(text_of(execute(db, "SELECT 1")), "database sqlite:plain/x.db is not loaded");

  // A file that is not a database is refused and left as it was.
  { std::ofstream(data_ / "notes.json") << "[]"; }
  EXPECT_EQ(text_of(load("sqlite:notes.json")), "cannot open database sqlite:notes.json: file is not a database");
  // Two bytes is the length of the "[]" written above, so the refusal wrote nothing into the file.
  EXPECT_EQ(fs::file_size(data_ / "notes.json"), 2u);

  // With a real folder in place of the file, the same name opens, so the failed attempt left
  // nothing behind that blocks a retry.
  fs::remove(data_ / "plain");
  fs::create_directories(data_ / "plain");
  EXPECT_EQ(text_of(load(db)), "\"sqlite:plain/x.db\"");
  EXPECT_EQ(text_of(select(db, "SELECT 1 AS one")), R"([{"one":1}])");
}

TEST_F(SqlServiceTest, WithoutADataFolderEveryDatabaseIsRefusedAndNothingIsWritten) {
  // The service is rebuilt with an empty path. The three names cover a relative file, the
  // in-memory name and an absolute path, and none of them may create a file in the working folder
  // or at the absolute path.
  service_.emplace(fs::path());
  const fs::path cwd = fs::current_path();
  const fs::path absolute = root_ / "x.db";
  const std::vector<std::string> names{"sqlite:nimbo-local.db", "sqlite::memory:", "sqlite:" + absolute.string()};
  for (const std::string& db : names) {
    SCOPED_TRACE(db);
    EXPECT_EQ(text_of(load(db)), "cannot open database " + db +
                                     ": there is no application data folder in this session (no home folder), so "
                                     "nothing is stored");
    EXPECT_EQ(text_of(execute(db, "SELECT 1")), "database " + db + " is not loaded");
  }
  // With nothing loaded, closing every database answers false.
  EXPECT_EQ(text_of(close(std::nullopt)), "false");
  EXPECT_FALSE(fs::exists(cwd / "nimbo-local.db"));
  EXPECT_FALSE(fs::exists(absolute));
}

// ---- Sharing --------------------------------------------------------------------

TEST_F(SqlServiceTest, EverySpellingOfOneFileSharesOneConnection) {
  const std::string first = "sqlite:shared.db";
  // Three more spellings of data_/shared.db: one with a "./" prefix, one absolute, and one
  // absolute with a doubled slash and a "." segment.
  const std::string spellings[] = {"sqlite:./shared.db", "sqlite:" + data_.string() + "/shared.db",
                                   "sqlite:" + data_.string() + "//./shared.db"};
  loaded(first);
  // A temporary table lives in its connection only.
  ASSERT_TRUE(execute(first, "CREATE TEMP TABLE seen (v TEXT)").ok());
  ASSERT_TRUE(execute(first, "INSERT INTO seen VALUES (?)", Json::array({"hello"})).ok());
  for (const auto& name : spellings) {
    SCOPED_TRACE(name);
    auto answer = load(name);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), Json(name));  // each caller gets its own name back
    EXPECT_EQ(text_of(select(name, "SELECT v FROM seen")), R"([{"v":"hello"}])");
  }
  // The same name loaded twice at the same moment from two threads.
  std::vector<std::shared_ptr<Answer>> answers{std::make_shared<Answer>(), std::make_shared<Answer>()};
  std::vector<std::thread> threads;
  for (auto& a : answers) {
    threads.emplace_back([this, a] { service_->load("sqlite:twice.db", reply_into(a)); });
  }
  for (auto& t : threads) t.join();
  for (auto& a : answers) EXPECT_EQ(text_of(a->promise.get_future().get()), "\"sqlite:twice.db\"");
  ASSERT_TRUE(execute("sqlite:twice.db", "CREATE TEMP TABLE t (v)").ok());
  EXPECT_EQ(text_of(select("sqlite:twice.db", "SELECT count(*) AS n FROM t")), R"([{"n":0}])");
}

TEST_F(SqlServiceTest, InMemoryDatabaseIsSharedByItsNameAndGoneAfterClose) {
  // The in-memory database is shared by its exact name: the second load sees the table. After
  // close, a new load starts empty, and no file named :memory: is written to the data folder.
  const std::string db = loaded("sqlite::memory:");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v)").ok());
  loaded(db);
  EXPECT_EQ(text_of(select(db, "SELECT count(*) AS n FROM t")), R"([{"n":0}])");
  EXPECT_EQ(text_of(close(db)), "true");
  loaded(db);
  EXPECT_EQ(text_of(select(db, "SELECT * FROM t")), "no such table: t");
  EXPECT_FALSE(fs::exists(data_ / ":memory:"));
}

// ---- Values -----------------------------------------------------------------------

TEST_F(SqlServiceTest, ValuesBindByTypeAndReadBackTheSameWay) {
  const std::string db = loaded("sqlite:types.db");
  struct Case {
    Json value;
    std::string sql_type;
    Json read_back;
  };
  // INT64_MAX given as an unsigned number still fits and binds as an integer, while UINT64_MAX
  // does not fit a signed 64-bit integer and binds as a real. Booleans bind as 1 and 0, arrays and
  // objects bind as their JSON text, and the string holding a NUL binds all 10 bytes.
  const Case cases[] = {
      {42, "integer", 42},
      {-7, "integer", -7},
      {0, "integer", 0},
      {Json(std::int64_t{INT64_MIN}), "integer", Json(std::int64_t{INT64_MIN})},
      {Json(std::uint64_t{INT64_MAX}), "integer", Json(std::int64_t{INT64_MAX})},
      {Json(std::uint64_t{UINT64_MAX}), "real", Json(18446744073709551615.0)},
      {1.5, "real", 1.5},
      {2.0, "real", 2.0},
      {-0.25, "real", -0.25},
      {1e300, "real", 1e300},
      {"text", "text", "text"},
      {"", "text", ""},
      {"ünï ✓ 😀", "text", "ünï ✓ 😀"},
      {std::string("nul\0inside", 10), "text", std::string("nul\0inside", 10)},  // a NUL ends no text
      {"12", "text", "12"},
      {"x'; DROP TABLE t; --", "text", "x'; DROP TABLE t; --"},
      {nullptr, "null", nullptr},
      {true, "integer", 1},
      {false, "integer", 0},
      {Json::array({1, "a"}), "text", R"([1,"a"])"},
      {Json::object({{"k", 1}}), "text", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // ?1 appears twice but names one parameter, so one value serves both uses; typeof reports the
    // storage class SQLite gave the bound value.
    auto rows = select(db, "SELECT ?1 AS v, typeof(?1) AS t", Json::array({c.value}));
    ASSERT_TRUE(rows.ok()) << rows.error();
    const Json& row = rows.value().at(0);
    EXPECT_EQ(row.at("t"), c.sql_type);
    EXPECT_EQ(row.at("v"), c.read_back);
    // JSON equality counts 2.0 and 2 as equal, so the float flag is checked separately to see that
    // a real stays a real when read back.
    EXPECT_EQ(row.at("v").is_number_float(), c.read_back.is_number_float());  // 2.0 stays a real
  }

  // Through a table, too: what is stored comes back with its type.
  ASSERT_TRUE(execute(db, "CREATE TABLE t (a, b, c, d, e)").ok());
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES (?, ?, ?, ?, x'00ff10')", Json::array({7, 7.0, "7", nullptr})).ok());
  // The blob literal x'00ff10' reads back as an array of its byte values 0, 255 and 16, while 7,
  // 7.0 and "7" keep the integer, real and text types.
  EXPECT_EQ(text_of(select(db, "SELECT * FROM t")), R"([{"a":7,"b":7.0,"c":"7","d":null,"e":[0,255,16]}])");
}

TEST_F(SqlServiceTest, RowsAreObjectsInColumnOrder) {
  const std::string db = loaded("sqlite:rows.db");
  EXPECT_EQ(text_of(select(db, "SELECT 1 AS z, 2 AS a, 3 AS m")), R"([{"z":1,"a":2,"m":3}])");
  // A query that yields no row answers an empty array, not null.
  EXPECT_EQ(text_of(select(db, "SELECT 1 AS a WHERE 0")), "[]");
  EXPECT_EQ(text_of(select(db, "SELECT 1 AS a, 2 AS a")), R"([{"a":2}])");  // the later column wins
  // Text that is not UTF-8 (another program may have written it) still reads.
  EXPECT_EQ(text_of(select(db, "SELECT CAST(x'61ff62c3' AS TEXT) AS t")), "[{\"t\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}]");
  // One U+FFFD for each ill-formed part: a sequence cut short is one part.
  EXPECT_EQ(text_of(select(db, "SELECT CAST(x'e282' AS TEXT) AS t")), "[{\"t\":\"\xEF\xBF\xBD\"}]");
  // A null value list is an empty one.
  EXPECT_EQ(text_of(select(db, "SELECT 5 AS n", nullptr)), R"([{"n":5}])");
}

TEST_F(SqlServiceTest, ExecuteReportsRowsAffectedAndLastInsertId) {
  const std::string db = loaded("sqlite:exec.db");
  EXPECT_EQ(text_of(execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)")),
            R"({"rowsAffected":0,"lastInsertId":0})");
  // Three rows into an INTEGER PRIMARY KEY get rowids 1, 2 and 3, so lastInsertId is 3. The
  // explicit id 40 then sets it to 40, and it stays 40 through every later statement that inserts
  // nothing.
  EXPECT_EQ(text_of(execute(db, "INSERT INTO t (v) VALUES (?), (?), (?)", Json::array({"a", "b", "c"}))),
            R"({"rowsAffected":3,"lastInsertId":3})");
  EXPECT_EQ(text_of(execute(db, "INSERT INTO t (id, v) VALUES (?, ?)", Json::array({40, "d"}))),
            R"({"rowsAffected":1,"lastInsertId":40})");
  // The update matches ids 1 and 2, so it reports 2 rows; the delete later removes ids 1, 2, 3 and
  // 40, so it reports 4.
  EXPECT_EQ(text_of(execute(db, "UPDATE t SET v = ? WHERE id < ?", Json::array({"x", 3}))),
            R"({"rowsAffected":2,"lastInsertId":40})");
  // A statement that changes nothing does not repeat the last count.
  EXPECT_EQ(text_of(execute(db, "CREATE TABLE u (v)")), R"({"rowsAffected":0,"lastInsertId":40})");
  EXPECT_EQ(text_of(execute(db, "SELECT * FROM t")), R"({"rowsAffected":0,"lastInsertId":40})");
  EXPECT_EQ(text_of(execute(db, "DELETE FROM t")), R"({"rowsAffected":4,"lastInsertId":40})");
  // A statement with trailing blanks, a ";" and a comment is still one statement.
  EXPECT_TRUE(execute(db, "  INSERT INTO u VALUES (1) ;  -- done\n").ok());
}

// ---- Errors ------------------------------------------------------------------------

TEST_F(SqlServiceTest, FailuresAreErrorsWithSqliteTexts) {
  const std::string db = loaded("sqlite:errors.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL)").ok());
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES (1, 'one')").ok());

  struct Case {
    std::string query;
    Json values;
    std::string error;
  };
  // Each case runs through both execute and select, and both must give the same text. Placeholder
  // counts are checked before the statement runs, with singular or plural wording. A second
  // statement is refused whatever it holds, even text that would not parse. Blanks, ";" and
  // comments alone count as no statement. The 23-byte query is refused for its NUL rather than cut
  // at it.
  const Case cases[] = {
      {"SELECT * FROM foo", Json::array(), "no such table: foo"},
      {"SELEC 1", Json::array(), R"(near "SELEC": syntax error)"},
      {"INSERT INTO t VALUES (?, ?)", Json::array({1, "again"}), "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (?, ?)", Json::array({2, nullptr}), "NOT NULL constraint failed: t.body"},
      {"INSERT INTO t VALUES (?, ?)", Json::array({3}), "the query has 2 placeholders but 1 value was given"},
      {"INSERT INTO t VALUES (?, 'x')", Json::array({4, 5}), "the query has 1 placeholder but 2 values were given"},
      {"SELECT ?", Json::array(), "the query has 1 placeholder but 0 values were given"},
      {"INSERT INTO t VALUES (5, 'five'); DROP TABLE t", Json::array(), "only one SQL statement is allowed per call"},
      {"SELECT 1; SELECT 2", Json::array(), "only one SQL statement is allowed per call"},
      {"SELECT 1; garbage", Json::array(), "only one SQL statement is allowed per call"},
      {"", Json::array(), "the query holds no SQL statement"},
      {" ; -- nothing", Json::array(), "the query holds no SQL statement"},
      {std::string("SELECT 1\0; DROP TABLE t", 23), Json::array(), "the query contains a NUL character"},
      {"SELECT 1", Json::object(), "values must be a JSON array"},
      {"SELECT 1", "1", "values must be a JSON array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(text_of(execute(db, c.query, c.values)), c.error);
    EXPECT_EQ(text_of(select(db, c.query, c.values)), c.error);
  }
  // Nothing of the refused statements ran.
  EXPECT_EQ(text_of(select(db, "SELECT id, body FROM t")), R"([{"id":1,"body":"one"}])");
  // A name that was never loaded is refused, even for a statement that touches no table.
  EXPECT_EQ(text_of(execute("sqlite:other.db", "SELECT 1")), "database sqlite:other.db is not loaded");
}

TEST_F(SqlServiceTest, SqlCannotReachAnotherFile) {
  const std::string db = loaded("sqlite:main.db");
  const std::string elsewhere = (root_ / "elsewhere.db").string();
  const std::string refusal = "using another database file (ATTACH, VACUUM INTO) is not allowed";
  // ATTACH is refused whether its file is bound as a value or written as a URI literal, and VACUUM
  // INTO is refused the same way; the check below confirms no file appeared at the target.
  EXPECT_EQ(text_of(execute(db, "ATTACH DATABASE ? AS other", Json::array({elsewhere}))), refusal);
  EXPECT_EQ(text_of(execute(db, "ATTACH DATABASE 'file:" + elsewhere + "?mode=rwc' AS other")), refusal);
  EXPECT_EQ(text_of(execute(db, "VACUUM INTO ?", Json::array({elsewhere}))), refusal);
  EXPECT_FALSE(fs::exists(elsewhere));
  // load_extension is refused with SQLite's authorization text.
  EXPECT_EQ(text_of(select(db, "SELECT load_extension('x')")), "not authorized");
  // What stays inside the connection still works: VACUUM and a temporary schema.
  EXPECT_TRUE(execute(db, "VACUUM").ok()) << text_of(execute(db, "VACUUM"));
  // An empty file name attaches SQLite's private temporary database, which names no other file and
  // so is allowed.
  EXPECT_TRUE(execute(db, "ATTACH DATABASE '' AS scratch").ok());
  EXPECT_TRUE(execute(db, "CREATE TABLE scratch.t (v)").ok());
}

// ---- Order, close and exit --------------------------------------------------------

TEST_F(SqlServiceTest, StatementsRunInArrivalOrderUnderConcurrentCalls) {
  // Six threads each queue 150 inserts without waiting for replies. How calls from different
  // threads interleave depends on the scheduler, so only each thread's own sequence is checked.
  const std::string db = loaded("sqlite:order.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE log (thread INTEGER, seq INTEGER)").ok());
  constexpr int kThreads = 6;
  constexpr int kPerThread = 150;
  std::latch done(kThreads * kPerThread);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The reply captures done and failures by reference; done.wait() below holds the test here
        // until the last of the 900 replies has run.
        service_->execute(db, "INSERT INTO log VALUES (?, ?)", Json::array({t, i}), [&](Result<Json> r) {
          if (!r.ok()) ++failures;
          done.count_down();
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  done.wait();
  EXPECT_EQ(failures.load(), 0);

  // Ordering by rowid gives the order in which the inserts ran.
  auto rows = select(db, "SELECT thread, seq FROM log ORDER BY rowid");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows.value().size(), static_cast<size_t>(kThreads * kPerThread));
  // next[t] is the sequence number expected next from thread t. For example, rows (0,0), (1,0),
  // (0,1) pass, while a (0,1) before (0,0) fails.
  std::vector<int> next(kThreads, 0);
  for (const auto& row : rows.value()) {
    int t = row.at("thread").get<int>();
    ASSERT_EQ(row.at("seq").get<int>(), next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST_F(SqlServiceTest, ClosedDatabaseIsNoLongerLoaded) {
  const std::string db = loaded("sqlite:closing.db");
  // The alias reaches the same connection, so closing by the first name must unload the alias too.
  const std::string alias = loaded("sqlite:./closing.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v)").ok());
  // The close waits for what was queued before it.
  auto insert = std::make_shared<Answer>();
  // The insert is queued without waiting, so it is still pending when close is called.
  service_->execute(db, "INSERT INTO t VALUES (1)", Json::array(), reply_into(insert));
  EXPECT_EQ(text_of(close(db)), "true");
  // The insert succeeds, so close ran it before closing instead of refusing it.
  EXPECT_EQ(text_of(insert->promise.get_future().get()), R"({"rowsAffected":1,"lastInsertId":1})");

  EXPECT_EQ(text_of(execute(db, "SELECT 1")), "database sqlite:closing.db is not loaded");
  EXPECT_EQ(text_of(select(alias, "SELECT 1")), "database sqlite:./closing.db is not loaded");
  // A second close of the same name and a close of a name never loaded both answer false.
  EXPECT_EQ(text_of(close(db)), "false");
  EXPECT_EQ(text_of(close(std::string("never loaded"))), "false");

  // Loading again reopens the file, and the row written before the close is there.
  loaded(db);
  EXPECT_EQ(text_of(select(db, "SELECT v FROM t")), R"([{"v":1}])");
  loaded("sqlite:second.db");
  // Closing every database answers true while any is open, and false once none is.
  EXPECT_EQ(text_of(close(std::nullopt)), "true");
  EXPECT_EQ(text_of(execute("sqlite:second.db", "SELECT 1")), "database sqlite:second.db is not loaded");
  EXPECT_EQ(text_of(close(std::nullopt)), "false");
}

TEST_F(SqlServiceTest, CloseAllRunsQueuedStatementsFirst) {
  const std::string db = loaded("sqlite:exit.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v)").ok());
  // 400 inserts are queued without waiting. answered is atomic because the replies run on the
  // service's threads.
  constexpr int kQueued = 400;
  std::atomic<int> answered{0};
  for (int i = 0; i < kQueued; ++i) {
    service_->execute(db, "INSERT INTO t VALUES (?)", Json::array({i}), [&](Result<Json> r) {
      if (r.ok()) ++answered;
    });
  }
  service_->close_all();
  // close_all returns only after every queued statement has run and replied, so the count can be
  // read straight after it.
  EXPECT_EQ(answered.load(), kQueued);
  EXPECT_EQ(text_of(execute(db, "SELECT 1")), "database sqlite:exit.db is not loaded");

  // Everything reached the file: the last close checkpointed the journal.
  EXPECT_FALSE(fs::exists(data_ / "exit.db-wal"));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((data_ / "exit.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> check(raw, &sqlite3_close);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kQueued);
  sqlite3_finalize(stmt);

  // The service can still be used after it.
  loaded(db);
  EXPECT_EQ(text_of(select(db, "SELECT count(*) AS n FROM t")), R"([{"n":400}])");
}

// ---- Bounds ------------------------------------------------------------------------

TEST_F(SqlServiceTest, AnAnswerPastItsBoundIsAnError) {
  // The bounds shrink to 1 MiB of JSON and 10000 values, where a value is one cell or one blob
  // byte.
  SqlService::Options options;
  options.bound.max_json_bytes = 1 << 20;
  options.bound.max_values = 10000;
  restart(options);
  const std::string db = loaded("sqlite:bound.db");
  const std::string values_error =
      "the answer is too large: it would hold more than 10000 values (cells and blob bytes); "
      "select fewer rows or smaller values";
  const std::string text_error = "the answer is too large: it would pass 1 MiB of JSON text; select fewer rows or smaller values";
  // Builds a query of n rows, with x counting from 1, each row selecting cell as column v.
  auto rows = [](int n, const std::string& cell) {
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT " + std::to_string(n) +
           ") SELECT " + cell + " AS v FROM c";
  };
  struct Case {
    std::string query;
    std::string error;  // empty: answered
  };
  // Worked counts: 10000 one-column rows are 10000 values, and 10001 rows exceed the bound. With
  // two columns per row, 5000 rows are 10000 values and 5001 rows are 10002. zeroblob(9999) is one
  // cell plus 9999 bytes, exactly 10000, while zeroblob(10000) is 10001. One million x's fit in 1
  // MiB (1,048,576 bytes) of JSON and 1,100,000 do not. Twenty rows of 60000 x's make 1,200,000
  // bytes, too many although each row alone is small.
  const Case cases[] = {
      {rows(10000, "x"), ""},
      {rows(10001, "x"), values_error},
      {rows(5000, "x AS w, x"), ""},
      {rows(5001, "x AS w, x"), values_error},
      {"SELECT zeroblob(9999) AS v", ""},
      {"SELECT zeroblob(10000) AS v", values_error},  // the cell and its bytes
      {"SELECT zeroblob(16000000) AS v", values_error},
      {"SELECT zeroblob(500000000) AS v", "string or blob too big"},
      {"SELECT printf('%.*c', 1000000, 'x') AS v", ""},
      {"SELECT printf('%.*c', 1100000, 'x') AS v", text_error},
      {"SELECT printf('%.*c', 200000, char(10)) AS v", text_error},  // each becomes "\n"
      {rows(20, "printf('%.*c', 60000, 'x')"), text_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto answer = select(db, c.query);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      // An answer that passes must also dump within 1 MiB.
      EXPECT_LE(answer.value().dump().size(), size_t{1} << 20);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // The database goes on answering.
  EXPECT_EQ(text_of(select(db, "SELECT 1 AS one")), R"([{"one":1}])");
}

TEST_F(SqlServiceTest, TheDefaultBoundHolds64MiBOfJsonOr2MiValues) {
  // Under the default bounds, 16,000,000 blob bytes exceed 2,097,152 values. Five rows of
  // 16,000,000 x's make 80,000,000 bytes, past 64 MiB (67,108,864). A 1,000,000-byte blob fits and
  // comes back as an array of 1,000,000 numbers.
  const std::string db = loaded("sqlite:bound.db");
  EXPECT_EQ(text_of(select(db, "SELECT zeroblob(16000000) AS v")),
            "the answer is too large: it would hold more than 2097152 values (cells and blob bytes); "
            "select fewer rows or smaller values");
  EXPECT_EQ(text_of(select(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5) "
                               "SELECT printf('%.*c', 16000000, 'x') AS v FROM c")),
            "the answer is too large: it would pass 64 MiB of JSON text; select fewer rows or smaller values");
  auto blob = select(db, "SELECT zeroblob(1000000) AS v");
  ASSERT_TRUE(blob.ok()) << blob.error();
  EXPECT_EQ(blob.value()[0]["v"].size(), 1000000u);
}

// In the first and third cases, 200 characters of the offending token are kept before the ellipsis
// ("SELEC" plus 195, and "'" plus 199). In the second, "no such table: " (15 characters) plus 185
// q's make 200. The query padded with 200000 blanks is refused whole as too long.
TEST_F(SqlServiceTest, ErrorsCutTheQueryTheyEcho) {
  const std::string db = loaded("sqlite:echo.db");
  const std::string dots = "\u2026";
  const std::string name(5000, 'q');
  struct Case {
    std::string query;
    std::string error;
  };
  const Case cases[] = {
      {"SELEC" + name, "near \"SELEC" + name.substr(0, 195) + dots + "\": syntax error"},
      {"SELECT * FROM " + name, "no such table: " + name.substr(0, 185) + dots},
      {"SELECT '" + name, "unrecognized token: \"'" + name.substr(0, 199) + dots + "\""},
      {"SELECT 1 " + std::string(200000, ' '), "statement too long"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters are traced, so a failure does not print the whole
    // 5000-character name.
    SCOPED_TRACE(c.query.substr(0, 40));
    EXPECT_EQ(text_of(execute(db, c.query)), c.error);
  }
}

// A statement that never ends, and what it answers once its database closes.
constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
// This is the reply given to a statement cut off once close_grace has passed, and to the
// statements still queued behind it.
constexpr const char* kInterrupted = "the statement was interrupted: its database is being closed";

// ---- Places, threads and memory ------------------------------------------------------

const std::string kTooMany =
    ": too many databases are open (at most 64 at once, one of them kept for the program's own store); close one first";

// 62 file databases plus the in-memory one make 63, every place of the 64 except the one kept for
// the own store, so the next new file is refused.
TEST_F(SqlServiceTest, AtMost64DatabasesAreOpenAndTheOwnStoreAlwaysOpens) {
  SqlService::Options options;
  options.own_store = data_ / "nimbo-local.db";
  restart(options);
  fs::create_directories(data_);
  { std::ofstream(data_ / "notes.json") << "[]"; }
  for (int i = 0; i < 62; ++i) loaded("sqlite:db" + std::to_string(i) + ".db");
  // A load that fails gives its place back.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(load("sqlite:notes.json").ok());
  loaded("sqlite::memory:");  // the 63rd
  EXPECT_EQ(text_of(load("sqlite:one-more.db")), "cannot open database sqlite:one-more.db" + kTooMany);
  // A refused load creates no file.
  EXPECT_FALSE(fs::exists(data_ / "one-more.db"));
  // Another name of an open file shares its connection and needs no place.
  loaded("sqlite:./db0.db");
  // The program's own store has its place kept, by any name of its file.
  const std::string own = loaded("sqlite:nimbo-local.db");
  ASSERT_TRUE(execute(own, "CREATE TABLE t (v)").ok());
  loaded("sqlite:" + (data_ / "nimbo-local.db").string());
  // 63 threads of the others and the own store's: a bounded set.
  EXPECT_LE(threads_named("nimbo-sql"), static_cast<int>(SqlService::kWorkers));
  EXPECT_EQ(threads_named("nimbo-sql-own"), 1);

  // A close frees a place, and the answer comes once it is free.
  EXPECT_EQ(text_of(close(std::string("sqlite:db7.db"))), "true");
  loaded("sqlite:one-more.db");
  EXPECT_EQ(text_of(load("sqlite:db7.db")), "cannot open database sqlite:db7.db" + kTooMany);
  // The others still answer.
  EXPECT_EQ(text_of(select("sqlite:db61.db", "SELECT 1 AS one")), R"([{"one":1}])");
  EXPECT_EQ(text_of(select(own, "SELECT count(*) AS n FROM t")), R"([{"n":0}])");

  // Closing the own store while every other place is taken: it opens again.
  EXPECT_EQ(text_of(close(own)), "true");
  loaded(own);
  EXPECT_EQ(text_of(close(std::nullopt)), "true");
  // After everything is closed, 63 new databases fit again, so every place was returned.
  for (int i = 0; i < 63; ++i) loaded("sqlite:again" + std::to_string(i) + ".db");
}

TEST_F(SqlServiceTest, DatabasesSharingOneWorkerKeepEachTheirOrder) {
  SqlService::Options options;
  // With one worker, three databases share a single thread. Each database must still keep each
  // thread's order, and 3 × 4 × 100 = 1200 replies are awaited.
  options.workers = 1;
  restart(options);
  const std::string dbs[] = {loaded("sqlite:first.db"), loaded("sqlite:second.db"), loaded("sqlite::memory:")};
  for (const auto& db : dbs) ASSERT_TRUE(execute(db, "CREATE TABLE log (thread INTEGER, seq INTEGER)").ok());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::latch done(kThreads * kPerThread * 3);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        for (const auto& db : dbs) {
          service_->execute(db, "INSERT INTO log VALUES (?, ?)", Json::array({t, i}), [&](Result<Json> r) {
            if (!r.ok()) ++failures;
            done.count_down();
          });
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  done.wait();
  EXPECT_EQ(failures.load(), 0);
  // Exactly one thread carries the name, however many databases are open.
  EXPECT_EQ(threads_named("nimbo-sql"), 1);
  for (const auto& db : dbs) {
    SCOPED_TRACE(db);
    auto rows = select(db, "SELECT thread, seq FROM log ORDER BY rowid");
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows.value().size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const auto& row : rows.value()) {
      int t = row.at("thread").get<int>();
      ASSERT_EQ(row.at("seq").get<int>(), next[t]) << "thread " << t;
      ++next[t];
    }
  }
}

TEST_F(SqlServiceTest, AStatementThatRunsLongHoldsOneWorkerOnly) {
  SqlService::Options options;
  // Two workers and a 200 ms grace: the first endless statement takes one worker, and the second
  // still serves the other databases.
  options.workers = 2;
  options.own_store = data_ / "nimbo-local.db";
  options.close_grace = std::chrono::milliseconds(200);
  restart(options);
  const std::string endless_db = loaded("sqlite:endless.db");
  const std::string other = loaded("sqlite:other.db");
  const std::string third = loaded("sqlite:third.db");
  const std::string own = loaded("sqlite:nimbo-local.db");
  auto endless = std::make_shared<Answer>();
  service_->select(endless_db, kEndless, Json::array(), reply_into(endless));
  // While it runs, the other worker serves the other databases.
  EXPECT_EQ(text_of(select(other, "SELECT 1 AS one")), R"([{"one":1}])");
  EXPECT_EQ(text_of(select(third, "SELECT 2 AS two")), R"([{"two":2}])");

  // A second one takes the other worker: the rest wait for a free one, but
  // the own store has a thread of its own.
  auto second = std::make_shared<Answer>();
  service_->select(other, kEndless, Json::array(), reply_into(second));
  // The pause lets both endless statements start, so no worker is free when third's statement is
  // queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both run
  auto waiting = std::make_shared<Answer>();
  service_->select(third, "SELECT 3 AS three", Json::array(), reply_into(waiting));
  // The own store answers while both workers are busy because it has its own thread.
  EXPECT_EQ(text_of(select(own, "SELECT 4 AS four")), R"([{"four":4}])");

  // Closing interrupts a running statement after the grace, as ever; the
  // waiting database gets the free worker.
  EXPECT_EQ(text_of(close(endless_db)), "true");
  EXPECT_EQ(text_of(endless->promise.get_future().get()), kInterrupted);
  EXPECT_EQ(text_of(waiting->promise.get_future().get()), R"([{"three":3}])");
  // Closing everything interrupts the second endless statement the same way.
  EXPECT_EQ(text_of(close(std::nullopt)), "true");
  EXPECT_EQ(text_of(second->promise.get_future().get()), kInterrupted);
}

TEST_F(SqlServiceTest, SqlitesMemoryIsBoundedAndPastItTheServiceGoesOn) {
  SqlService::Options options;
  // 32 MiB is 33,554,432 bytes. Eight 4,000,000-byte blobs would take 32,000,000 of that before
  // any of SQLite's other memory, so the insert loop is expected to fail after between 2 and 7
  // rows.
  options.heap_limit = std::int64_t{32} << 20;
  restart(options);
  const std::string memory = loaded("sqlite::memory:");
  const std::string file = loaded("sqlite:file.db");
  ASSERT_TRUE(execute(memory, "CREATE TABLE t (b BLOB)").ok());
  ASSERT_TRUE(execute(file, "CREATE TABLE t (v)").ok());
  const std::string out_of_memory =
      "out of memory: the databases may use 32 MiB of memory together; keep less in memory (an in-memory database, "
      "temporary tables) or close a database";
  int stored = 0;
  std::string error;
  for (; stored < 40; ++stored) {
    auto inserted = execute(memory, "INSERT INTO t VALUES (randomblob(4000000))");
    if (!inserted.ok()) {
      error = inserted.error();
      break;
    }
  }
  EXPECT_EQ(error, out_of_memory);
  EXPECT_GE(stored, 2);
  EXPECT_LT(stored, 8);
  // sqlite3_memory_used covers the whole process, the same scope as the bound.
  EXPECT_LE(sqlite3_memory_used(), std::int64_t{32} << 20);
  // A temporary table meets the same bound.
  EXPECT_EQ(text_of(execute(file, "CREATE TEMP TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                  "FROM c LIMIT 20) SELECT randomblob(4000000) AS b FROM c")),
            out_of_memory);

  // Nothing of the failed statement stayed; both databases answer.
  EXPECT_EQ(text_of(select(memory, "SELECT count(*) AS n FROM t")), "[{\"n\":" + std::to_string(stored) + "}]");
  EXPECT_TRUE(execute(file, "INSERT INTO t VALUES (?)", Json::array({"still here"})).ok());
  EXPECT_EQ(text_of(select(file, "SELECT v FROM t")), R"([{"v":"still here"}])");
  // A new database still opens after the memory failure.
  loaded("sqlite:another.db");
  // Closing the in-memory database gives its memory back.
  EXPECT_EQ(text_of(close(memory)), "true");
  loaded(memory);
  ASSERT_TRUE(execute(memory, "CREATE TABLE t (b BLOB)").ok());
  EXPECT_TRUE(execute(memory, "INSERT INTO t VALUES (randomblob(4000000))").ok());
}

// ---- Statements that never end ------------------------------------------------------


TEST_F(SqlServiceTest, CloseInterruptsAStatementThatNeverEnds) {
  SqlService::Options options;
  options.close_grace = std::chrono::milliseconds(200);
  restart(options);
  // The test runs once closing by name and once closing everything, loading the same file each
  // time.
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "close every database" : "close one database");
    const std::string db = loaded("sqlite:endless.db");
    auto endless = std::make_shared<Answer>();
    auto queued = std::make_shared<Answer>();
    service_->select(db, kEndless, Json::array(), reply_into(endless));
    // Queued behind the endless select, this statement never runs; it is refused when the database
    // closes.
    service_->execute(db, "CREATE TABLE never (v)", Json::array(), reply_into(queued));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the endless statement runs

    const auto start = std::chrono::steady_clock::now();
    auto closed = std::make_shared<Answer>();
    service_->close(all ? std::nullopt : std::optional<std::string>(db), reply_into(closed));
    auto closing = closed->promise.get_future();
    // The 5 s wait makes a close that never answers fail the test instead of hanging it. The
    // answer itself must come within 2 s, given the 200 ms grace.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "close never answered";
    EXPECT_EQ(text_of(closing.get()), "true");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(text_of(endless->promise.get_future().get()), kInterrupted);
    EXPECT_EQ(text_of(queued->promise.get_future().get()), kInterrupted);
  }
  // The file is whole and opens again.
  const std::string db = loaded("sqlite:endless.db");
  // The refused CREATE TABLE left no table behind.
  EXPECT_EQ(text_of(select(db, "SELECT count(*) AS n FROM sqlite_schema WHERE name = 'never'")), R"([{"n":0}])");
}

TEST_F(SqlServiceTest, CloseAllEndsWhateverRuns) {
  SqlService::Options options;
  options.close_grace = std::chrono::milliseconds(200);
  restart(options);
  std::vector<std::shared_ptr<Answer>> answers;
  // Three endless statements go to each database: the first one runs and the other two wait in
  // that database's queue.
  for (const std::string db : {"sqlite:a.db", "sqlite:b.db", "sqlite::memory:"}) {
    loaded(db);
    for (int i = 0; i < 3; ++i) {
      answers.push_back(std::make_shared<Answer>());
      service_->select(db, kEndless, Json::array(), reply_into(answers.back()));
    }
  }
  // One of them is already being closed when the service ends.
  auto closed = std::make_shared<Answer>();
  // a.db's close is still within its grace when close_all starts.
  service_->close(std::string("sqlite:a.db"), reply_into(closed));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  service_->close_all();
  // close_all ends within 2 s even with nine endless statements queued or running.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Every statement, running or queued, is answered as interrupted, and the close already in
  // progress still answers true.
  for (auto& a : answers) EXPECT_EQ(text_of(a->promise.get_future().get()), kInterrupted);
  EXPECT_EQ(text_of(closed->promise.get_future().get()), "true");
}

TEST_F(SqlServiceTest, TheGraceLetsAQueueOfOrdinaryStatementsFinish) {
  // The default grace is long enough for what the page queues before a close.
  const std::string db = loaded("sqlite:grace.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v)").ok());
  std::atomic<int> ok{0};
  // The inserts are queued without waiting. ok is atomic because the replies come from the
  // service's threads.
  for (int i = 0; i < 200; ++i) {
    service_->execute(db, "INSERT INTO t VALUES (?)", Json::array({i}), [&](Result<Json> r) { ok += r.ok(); });
  }
  EXPECT_EQ(text_of(close(db)), "true");
  // By the time close answers, all 200 inserts have run and replied.
  EXPECT_EQ(ok.load(), 200);
}

}  // namespace
}  // namespace nimbo::platform::sql
