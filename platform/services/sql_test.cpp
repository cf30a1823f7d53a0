/*
 * Drives the SQL service through a test application and compares the answers the page would
 * receive for commands named "plugin:sql|…". Each test builds an app that holds only this service
 * and has its own fresh temporary data folder. TearDown shuts that app down afterwards. The tests
 * cover one database reached under two names, the cap on open databases, typed binding of values,
 * the order of calls sent without waiting, refusal of paths outside the folder or onto the
 * program's own files, and the wording of argument errors.
 */
#include <gtest/gtest.h>

#include "platform/services/services.h"
#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

using testing::TempDir;
using testing::TestApp;

class SqlServiceTest : public ::testing::Test {
 protected:
  // The description points at dir_, so relative database names in every test resolve inside this
  // test's own temporary folder.
  void SetUp() override {
    AppBuilder b;
    b.service(make_sql_service());
    t_ = TestApp::build(std::move(b), testing::test_description(dir_.path()));
  }
  // Runs before the members are destroyed, so the app closes its databases while dir_ and its
  // files still exist.
  void TearDown() override { t_.app->shutdown(); }

  // Declared before t_, so it is destroyed after the app that writes into it.
  TempDir dir_;
  TestApp t_;
};

TEST_F(SqlServiceTest, ASecondLoadSharesTheDatabase) {
  const std::string db = "sqlite:nimbo-local.db";
  // The relative name and the absolute path under the data folder name the same file, and each
  // load answers with the name it was given.
  const std::string same = "sqlite:" + (dir_.path() / "nimbo-local.db").string();
  EXPECT_EQ(t_.answer("plugin:sql|load", {{"db", db}}), db);
  EXPECT_EQ(t_.answer("plugin:sql|load", {{"db", same}}), same);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "nimbo-local.db"));
  // The table is created through one name, filled through the other and read through the first,
  // which shows that both names reach a single database: CREATE reports 0 rows, and the first
  // INSERT reports 1 row with rowid 1.
  EXPECT_EQ(t_.answer("plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE t (v)"}, {"values", Json::array()}}),
            (Json{{"rowsAffected", 0}, {"lastInsertId", 0}}));
  EXPECT_EQ(t_.answer("plugin:sql|execute", {{"db", same}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"x"}}}),
            (Json{{"rowsAffected", 1}, {"lastInsertId", 1}}));
  EXPECT_EQ(t_.answer("plugin:sql|select", {{"db", db}, {"query", "SELECT v FROM t"}}), Json::parse(R"([{"v":"x"}])"));
}

// The loop opens 63 page databases, filling every place but the one kept for the program's own
// store, so a further page name is refused with the text below.
TEST_F(SqlServiceTest, ThePagesLocalStoreOpensWhenEveryOtherPlaceIsTaken) {
  for (int i = 0; i < 63; ++i) {
    const std::string db = "sqlite:other" + std::to_string(i) + ".db";
    ASSERT_EQ(t_.answer("plugin:sql|load", {{"db", db}}), db);
  }
  EXPECT_EQ(t_.answer("plugin:sql|load", {{"db", "sqlite:one-more.db"}}),
            "error: cannot open database sqlite:one-more.db: too many databases are open (at most 64 at once, one of "
            "them kept for the program's own store); close one first");
  // As the page names it: the data folder joined with "nimbo-local.db".
  const std::string local = "sqlite:" + (dir_.path() / "nimbo-local.db").string();
  // The kept place is given to exactly this path, so it still opens at the cap and a statement
  // runs on it.
  EXPECT_EQ(t_.answer("plugin:sql|load", {{"db", local}}), local);
  EXPECT_EQ(t_.answer("plugin:sql|execute", {{"db", local}, {"query", "CREATE TABLE drafts (v)"}}),
            (Json{{"rowsAffected", 0}, {"lastInsertId", 0}}));
}

// Each placeholder takes the next value of the array. typeof() shows that SQLite received an
// integer, a real, text and null, and the string of SQL comes back as plain text without being
// run.
TEST_F(SqlServiceTest, ValuesBindByPlaceholderAndComeBackTyped) {
  const std::string db = "sqlite:typed.db";
  ASSERT_EQ(t_.answer("plugin:sql|load", {{"db", db}}), db);
  const Json rows = t_.answer("plugin:sql|select",
                              {{"db", db},
                               {"query", "SELECT ? AS i, typeof(?) AS ti, ? AS r, typeof(?) AS tr, ? AS s, "
                                         "typeof(?) AS ts, ? AS n, typeof(?) AS tn"},
                               {"values", {42, 42, 1.5, 1.5, "'); DROP TABLE x; --", "x", nullptr, nullptr}}});
  EXPECT_EQ(rows, Json::parse(R"([{"i":42,"ti":"integer","r":1.5,"tr":"real","s":"'); DROP TABLE x; --",
                                 "ts":"text","n":null,"tn":"null"}])"));
}

TEST_F(SqlServiceTest, StatementsRunInArrivalOrder) {
  const std::string db = "sqlite:order.db";
  ASSERT_EQ(t_.answer("plugin:sql|load", {{"db", db}}), db);
  ASSERT_TRUE(t_.answer("plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE o (n INTEGER)"}}).is_object());
  // The page issues many statements without waiting for their answers.
  constexpr int kCalls = 200;
  // The count is taken first, so the wait below knows when all 200 answers have arrived.
  const std::size_t before = t_.host->delivered.size();
  for (int i = 0; i < kCalls; ++i) {
    t_.app->on_page_message("main", testing::kOwnPage,
                            t_.envelope(10000 + i, "plugin:sql|execute",
                                        {{"db", db}, {"query", "INSERT INTO o VALUES (?)"}, {"values", {i}}}));
  }
  // Selecting before every insert has answered could see only part of the rows; afterwards,
  // ordering by rowid must list 0 to 199 in sending order.
  ASSERT_TRUE(t_.host->wait_for_deliveries(before + kCalls));
  const Json rows = t_.answer("plugin:sql|select", {{"db", db}, {"query", "SELECT n FROM o ORDER BY rowid"}});
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(rows[i]["n"], i);
}

// A parent reference, an absolute path outside the folder, a ".." after a subfolder and a URI form
// must each answer with text starting "error: ".
TEST_F(SqlServiceTest, NamesThatLeaveTheDataFolderAreRefused) {
  for (const std::string name : {"sqlite:../outside.db", "sqlite:/tmp/nimbo-outside.db", "sqlite:a/../../outside.db",
                                 "sqlite:file:outside.db?mode=rwc"}) {
    const Json answer = t_.answer("plugin:sql|load", {{"db", name}});
    ASSERT_TRUE(answer.is_string()) << name;
    EXPECT_TRUE(answer.get<std::string>().starts_with("error: ")) << name << " -> " << answer;
  }
  // The refused names must not have created their targets beside the folder or under /tmp.
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "outside.db"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/nimbo-outside.db"));
}

// Each own file is refused by its relative and its absolute name, and also as a folder prefix: a
// name below remembered-session.json is refused as well.
TEST_F(SqlServiceTest, TheProgramsOwnFilesAreRefused) {
  const struct {
    std::string name;
    std::string what;
  } cases[] = {
      {"sqlite:catalog.json", "the application catalog"},
      {"sqlite:" + (dir_.path() / "catalog.json").string(), "the application catalog"},
      {"sqlite:QtWebEngine/nimbo/Local Storage.db", "the web view's profile"},
      {"sqlite:remembered-session.json/x.db", "the remembered session"},
      {"sqlite:.remembered-session.json.tmp", "the remembered session"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t_.answer("plugin:sql|load", {{"db", c.name}}),
              "error: invalid database name \"" + c.name + "\": the path names " + c.what +
                  ", one of the program's own files");
  }
  // None of these paths exists afterwards, so refusal comes before anything is created.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "catalog.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "QtWebEngine"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "remembered-session.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".remembered-session.json.tmp"));
}

// Each error names both the key and the command, for a missing key, an object where an array is
// needed and an integer where a string is needed.
TEST_F(SqlServiceTest, ArgumentErrorsNameTheCommand) {
  EXPECT_EQ(t_.answer("plugin:sql|load", Json::object()),
            "error: invalid args `db` for command `load`: command load missing required key db");
  EXPECT_EQ(t_.answer("plugin:sql|execute", {{"db", "sqlite:x.db"}}),
            "error: invalid args `query` for command `execute`: command execute missing required key query");
  EXPECT_EQ(t_.answer("plugin:sql|select", {{"db", "sqlite:x.db"}, {"query", "SELECT 1"}, {"values", {{"a", 1}}}}),
            "error: invalid args `values` for command `select`: invalid type: map, expected a sequence");
  EXPECT_EQ(t_.answer("plugin:sql|close", {{"db", 5}}),
            "error: invalid args `db` for command `close`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace nimbo::platform
