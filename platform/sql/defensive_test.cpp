#include "platform/sql/defensive.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sql/service_fixture.h"

namespace nimbo::platform::sql {
namespace {
namespace fs = std::filesystem;

using testing::text_of;

// A query and what the page gets: the answer's JSON text, or a part of the
// error text when `refused`.
struct Case {
  // Bound to `values`: the service refuses the query unless its placeholder count equals the
  // array's size, so the empty default suits queries with no `?`.
  std::string query;
  // Compared whole against the answer's dump(), so key order and spacing count; when refused, it
  // needs only to occur somewhere in the error text.
  std::string expected;
  bool refused;
  Json values = Json::array();
};

// Adds only check(); every service call comes from ServiceFixture, which gives each test a fresh
// data folder.
class HardenedTest : public testing::ServiceFixture {
 protected:
  void check(const std::string& db, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      // Only the first 120 characters name the failing case, so a failure in the very long queries
      // of the limits test stays readable.
      SCOPED_TRACE(c.query.substr(0, 120));
      auto got = select(db, c.query, c.values);
      if (c.refused) {
        // The message reads value() only when the assertion fails, that is when the answer is ok
        // and a value exists.
        ASSERT_FALSE(got.ok()) << got.value().dump();
        EXPECT_NE(got.error().find(c.expected), std::string::npos) << got.error();
      } else {
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got.value().dump(), c.expected);
      }
    }
  }
};

// fts3_tokenizer() is refused in every form: by name in any letter case, with one or two
// arguments, with a literal or a bound value, and inside a view or trigger.
TEST_F(HardenedTest, Fts3TokenizerHandsOutNoAddressAndTakesNone) {
  const std::string db = loaded("sqlite:fts.db");
  const std::string refusal = "the function fts3_tokenizer() is not allowed";
  check(db, {
                {"SELECT fts3_tokenizer('simple') AS p", refusal, true},
                {"SELECT hex(fts3_tokenizer('porter')) AS p", refusal, true},
                {"SELECT FTS3_Tokenizer('simple') AS p", refusal, true},
                {"SELECT fts3_tokenizer('evil', x'4141414141414141') AS p", refusal, true},
                // SQLite takes the two-argument form from a bound value even with it switched off.
                {"SELECT fts3_tokenizer('evil', ?) AS p", refusal, true, Json::array({"AAAAAAAA"})},
            });
  // Nor through a view or a trigger, whose SQL the page writes too (in a view
  // the untrusted schema refuses it first).
  EXPECT_TRUE(execute(db, "CREATE VIEW leak AS SELECT fts3_tokenizer('simple') AS p").ok());
  // Here the whole text must match, because text_of() gives the plain error text and EXPECT_EQ
  // compares it exactly, not as a part.
  EXPECT_EQ(text_of(select(db, "SELECT * FROM leak")), "unsafe use of fts3_tokenizer()");
  EXPECT_TRUE(execute(db, "CREATE TABLE t (v)").ok());
  // Creating the trigger succeeds; the refusal shows only when the INSERT on the next line fires
  // it.
  EXPECT_TRUE(execute(db, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT fts3_tokenizer('x', x'4141414141414141'); END").ok());
  EXPECT_EQ(text_of(execute(db, "INSERT INTO t VALUES (1)")), refusal);
  // Full-text tables with the built-in tokenizers still work, and the process is alive.
  ASSERT_TRUE(execute(db, "CREATE VIRTUAL TABLE docs USING fts4(body, tokenize=simple)").ok());
  ASSERT_TRUE(execute(db, "INSERT INTO docs (body) VALUES (?), (?)", Json::array({"hello world", "other"})).ok());
  // Only the first of the two bound rows contains the word, so the answer holds one row.
  EXPECT_EQ(text_of(select(db, "SELECT body FROM docs WHERE docs MATCH 'hello'")), R"([{"body":"hello world"}])");
  ASSERT_TRUE(execute(db, "CREATE VIRTUAL TABLE docs5 USING fts5(body)").ok());
}

TEST_F(HardenedTest, PragmasThatReachOutsideTheDatabaseAreRefused) {
  const std::string db = loaded("sqlite:pragmas.db");
  ASSERT_TRUE(execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
  // Under root_ but outside the data folder (root_/"app"). It is created so that a refused
  // redirect would have a real folder to write into.
  const std::string elsewhere = (root_ / "elsewhere").string();
  fs::create_directories(elsewhere);
  check(db, {
                {"PRAGMA temp_store_directory = '" + elsewhere + "'", "the pragma temp_store_directory is not allowed", true},
                {"PRAGMA temp_store_directory", "the pragma temp_store_directory is not allowed", true},
                {"PRAGMA main.TEMP_STORE_DIRECTORY = ''", "the pragma temp_store_directory is not allowed", true},
                {"PRAGMA data_store_directory = '" + elsewhere + "'", "the pragma data_store_directory is not allowed", true},
                {"PRAGMA hard_heap_limit = 1", "the pragma hard_heap_limit is not allowed", true},
                {"PRAGMA soft_heap_limit = 1", "the pragma soft_heap_limit is not allowed", true},
                {"PRAGMA trusted_schema = ON", "the pragma trusted_schema is not allowed", true},
                {"PRAGMA writable_schema = ON", "the pragma writable_schema is not allowed", true},
                {"PRAGMA busy_timeout = 2147483647", "the pragma busy_timeout is not allowed", true},
                {"PRAGMA vdbe_trace = ON", "the pragma vdbe_trace is not allowed", true},
                // The ordinary ones work.
                {"PRAGMA journal_mode", R"([{"journal_mode":"wal"}])", false},
                {"PRAGMA user_version = 3", "[]", false},
                {"PRAGMA user_version", R"([{"user_version":3}])", false},
                {"PRAGMA foreign_keys = ON", "[]", false},
                {"PRAGMA foreign_keys", R"([{"foreign_keys":1}])", false},
                {"PRAGMA trusted_schema", R"([{"trusted_schema":0}])", false},
                {"PRAGMA busy_timeout", R"([{"timeout":5000}])", false},
                {"PRAGMA hard_heap_limit", R"([{"hard_heap_limit":268435456}])", false},  // the service's own bound
                {"PRAGMA integrity_check", R"([{"integrity_check":"ok"}])", false},
                {"SELECT name FROM pragma_table_info('t')", R"([{"name":"id"},{"name":"v"}])", false},
                {"PRAGMA table_info(t)",
                 R"([{"cid":0,"name":"id","type":"INTEGER","notnull":0,"dflt_value":null,"pk":1},)"
                 R"({"cid":1,"name":"v","type":"TEXT","notnull":0,"dflt_value":null,"pk":0}])",
                 false},
            });
  // Defensive mode: the journal cannot be switched off.
  auto off = select(db, "PRAGMA journal_mode = OFF");
  // The switch is not refused: the call succeeds and reports that the journal stays in WAL mode.
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ(off.value().dump(), R"([{"journal_mode":"wal"}])");
  // Temporary files still go where SQLite puts them: nothing was written elsewhere.
  ASSERT_TRUE(execute(db, "PRAGMA temp_store = FILE").ok());
  // 20000 rows of 100-byte blobs, about 2 MB, in a temporary table stored as a file, so SQLite
  // writes temporary data somewhere.
  ASSERT_TRUE(execute(db, "CREATE TEMP TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                          "LIMIT 20000) SELECT x, randomblob(100) AS b FROM c").ok());
  // The folder stays empty, so the temp_store_directory set that was refused above had no effect.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Most cases come in pairs, one just inside a limit and one just past it. Examples are 16777216
// versus 16777217 bytes, 8 versus 9 compound terms, and ?32 accepted where ?33 is refused.
TEST_F(HardenedTest, LimitsForUntrustedSql) {
  const std::string db = loaded("sqlite:limits.db");
  // Joins n copies of `piece` with `glue` between them, e.g. ("a", 3, ",") gives "a,a,a".
  auto repeat = [](const std::string& piece, int n, const std::string& glue) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? glue : "") + piece;
    return out;
  };
  std::string deep = "1";
  // 40 nested "( … + 1)" wrappings, past the depth of 32 the error text names.
  for (int i = 0; i < 40; ++i) deep = "(" + deep + " + 1)";
  std::string columns;
  for (int i = 0; i < 101; ++i) columns += (i ? ", " : "") + std::to_string(i) + " AS c" + std::to_string(i);
  check(db, {
                {"SELECT zeroblob(500000000) AS b", "string or blob too big", true},
                {"SELECT length(zeroblob(16777216)) AS n", R"([{"n":16777216}])", false},
                {"SELECT zeroblob(16777217) AS b", "string or blob too big", true},
                {"SELECT " + columns, "too many columns in result set", true},
                {"SELECT " + deep + " AS n", "Expression tree is too large (maximum depth 32)", true},
                {repeat("SELECT 1", 9, " UNION ALL "), "too many terms in compound SELECT", true},
                {repeat("SELECT 1 AS n", 8, " UNION ALL "), R"([{"n":1},{"n":1},{"n":1},{"n":1},{"n":1},{"n":1},{"n":1},{"n":1}])", false},
                {"SELECT max(1, 2, 3, 4, 5, 6, 7, 8, 9) AS n", "too many arguments on function max", true},
                {"SELECT 'a' LIKE '" + std::string(51, '%') + "' AS n", "LIKE or GLOB pattern too complex", true},
                {"SELECT ?33 AS n", "variable number must be between ?1 and ?32", true},
                {"SELECT " + std::string(100001 - 9, '1') + " AS n", "statement too long", true},
            });
  // The first attachment is allowed; the next line shows that a second one is refused.
  ASSERT_TRUE(execute(db, "ATTACH DATABASE ':memory:' AS one").ok());
  EXPECT_EQ(text_of(execute(db, "ATTACH DATABASE ':memory:' AS two")), "too many attached databases - max 1");
}

// What the page's local store sends, as web/store/localDb.ts writes it: the
// limits leave all of it working.
TEST_F(HardenedTest, TheLocalStoresStatementsStayWithinTheLimits) {
  const std::string db = loaded("sqlite:nimbo-local.db");
  const char* schema[] = {
      "CREATE TABLE IF NOT EXISTS user_settings (\n  key TEXT PRIMARY KEY NOT NULL,\n  value TEXT NOT NULL,\n"
      "  updated_at TEXT NOT NULL\n)",
      "CREATE TABLE IF NOT EXISTS message_cache (\n  id INTEGER NOT NULL,\n  channel_id INTEGER NOT NULL,\n"
      "  user_id INTEGER,\n  user_login TEXT,\n  body TEXT NOT NULL,\n  created_at TEXT NOT NULL,\n"
      "  cached_at TEXT NOT NULL,\n  PRIMARY KEY (channel_id, id)\n)",
      "CREATE TABLE IF NOT EXISTS drafts (\n  channel_id INTEGER PRIMARY KEY NOT NULL,\n  body TEXT NOT NULL,\n"
      "  updated_at TEXT NOT NULL\n)",
      "CREATE TABLE IF NOT EXISTS read_state (\n  channel_id INTEGER PRIMARY KEY NOT NULL,\n"
      "  last_read_message_id INTEGER,\n  updated_at TEXT NOT NULL\n)",
  };
  // The second run proves that the IF NOT EXISTS schema can be sent again at each start without
  // error.
  for (int twice = 0; twice < 2; ++twice) {
    for (const char* statement : schema) ASSERT_TRUE(execute(db, statement).ok()) << statement;
  }
  const std::string cache_message =
      "INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?)\nON CONFLICT (channel_id, id) DO UPDATE SET\n  user_id = excluded.user_id,\n"
      "  user_login = excluded.user_login,\n  body = excluded.body,\n  created_at = excluded.created_at,\n"
      "  cached_at = excluded.cached_at";
  // 1 MiB, well under the 16 MiB string limit tested above.
  const std::string long_body(1 << 20, 'x');  // a long message is no problem either
  const std::string now = "2026-01-02T03:04:05.678Z";
  ASSERT_TRUE(execute(db, cache_message, Json::array({1, 5, 7, "ann", "hello", now, now})).ok());
  ASSERT_TRUE(execute(db, cache_message, Json::array({2, 5, nullptr, nullptr, long_body, now, now})).ok());
  // Same (channel_id, id) as the first insert, so the upsert replaces the body and channel 5 keeps
  // 2 rows.
  ASSERT_TRUE(execute(db, cache_message, Json::array({1, 5, 7, "ann", "hello again", now, now})).ok());
  // Both rows share `now`, so id breaks the tie: id 1 comes first and id 2, the long one, second.
  auto rows = select(db,
                     "SELECT id, channel_id, user_id, user_login, body, created_at FROM message_cache\n"
                     "WHERE channel_id = ? ORDER BY created_at ASC, id ASC",
                     Json::array({5}));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows.value().size(), 2u);
  EXPECT_EQ(rows.value()[0]["body"], "hello again");
  EXPECT_EQ(rows.value()[1]["body"].get<std::string>().size(), long_body.size());
  // A batch of cached messages goes as one JSON text in one statement; the
  // channel is then trimmed to its newest rows.
  const std::string cache_batch =
      "INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at)\n"
      "SELECT json_extract(value, '$.id'), ?, json_extract(value, '$.user_id'), json_extract(value, '$.user_login'),\n"
      "  json_extract(value, '$.body'), json_extract(value, '$.created_at'), ?\n"
      "FROM json_each(?) WHERE true\nON CONFLICT (channel_id, id) DO UPDATE SET\n  user_id = excluded.user_id,\n"
      "  user_login = excluded.user_login,\n  body = excluded.body,\n  created_at = excluded.created_at,\n"
      "  cached_at = excluded.cached_at";
  Json batch = Json::array();
  // Ids 10 to 509, 500 messages; with ids 1 and 2 the channel then holds 502 rows.
  for (int id = 10; id < 510; ++id) {
    batch.push_back({{"id", id}, {"user_id", 7}, {"user_login", "ann"}, {"body", "burst"}, {"created_at", now}});
  }
  auto cached = execute(db, cache_batch, Json::array({5, now, batch.dump()}));
  ASSERT_TRUE(cached.ok()) << text_of(cached);
  const std::string trim =
      "DELETE FROM message_cache WHERE channel_id = ? AND id NOT IN (\n"
      "  SELECT id FROM message_cache WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT ?)";
  // All rows share created_at, so the newest 500 by id are 509 down to 10, and ids 1 and 2 are
  // deleted.
  ASSERT_TRUE(execute(db, trim, Json::array({5, 5, 500})).ok());
  auto kept = select(db,
                     "SELECT id, channel_id, user_id, user_login, body, created_at FROM (\n"
                     "  SELECT id, channel_id, user_id, user_login, body, created_at FROM message_cache\n"
                     "  WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT ?)\n"
                     "ORDER BY created_at ASC, id ASC",
                     Json::array({5, 500}));
  ASSERT_TRUE(kept.ok()) << kept.error();
  ASSERT_EQ(kept.value().size(), 500u);
  // The oldest row kept is id 10, which confirms which two rows the trim removed.
  EXPECT_EQ(kept.value()[0]["id"], 10);
  // Run in this order: the draft is written, read and deleted, read_state is upserted, and the
  // settings lookup matches no row but still succeeds.
  const std::pair<std::string, Json> others[] = {
      {"INSERT INTO drafts (channel_id, body, updated_at) VALUES (?, ?, ?)\n"
       "ON CONFLICT (channel_id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at",
       Json::array({5, "  draft  ", now})},
      {"SELECT body FROM drafts WHERE channel_id = ?", Json::array({5})},
      {"DELETE FROM drafts WHERE channel_id = ?", Json::array({5})},
      {"INSERT INTO read_state (channel_id, last_read_message_id, updated_at) VALUES (?, ?, ?)\n"
       "ON CONFLICT (channel_id) DO UPDATE SET last_read_message_id = excluded.last_read_message_id, "
       "updated_at = excluded.updated_at",
       Json::array({5, 2, now})},
      {"SELECT value FROM user_settings WHERE key = ?", Json::array({"startup_page"})},
  };
  // The streamed message runs the statement a second time only when the check fails, to show its
  // error text.
  for (const auto& [query, values] : others) EXPECT_TRUE(execute(db, query, values).ok()) << text_of(execute(db, query, values));
}

}  // namespace
}  // namespace nimbo::platform::sql
