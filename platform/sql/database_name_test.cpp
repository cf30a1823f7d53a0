/*
 * Tests resolve_database_name on a real data folder that holds subfolders and symbolic links
 * pointing inside, outside, nowhere and at themselves. Each case gives a name and either the path
 * it must resolve to or a piece of the refusal. A refused name is also loaded through the service,
 * which must answer the same text. A second test covers the program's own files before and after
 * they are written, and a third checks that a very long name is cut in the error text.
 */
#include "platform/sql/database_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/sql/service_fixture.h"

namespace nimbo::platform::sql {
namespace {
namespace fs = std::filesystem;

using testing::text_of;
using DatabaseNameTest = testing::ServiceFixture;

TEST_F(DatabaseNameTest, NamesResolveInsideTheDataFolderOnly) {
  // outside lies beside data_ under root_, so any path that reaches it has left the data folder.
  const fs::path outside = root_ / "outside";
  fs::create_directories(data_ / "sub");
  fs::create_directories(outside);
  { std::ofstream(outside / "f.db") << ""; }
  // The links cover each case the resolver tells apart: a folder and a file leading outside, a
  // link to a missing file, a link to a subfolder and a link to itself.
  fs::create_directory_symlink(outside, data_ / "out");
  fs::create_symlink(outside / "f.db", data_ / "outfile.db");
  fs::create_symlink(outside / "none.db", data_ / "dangling.db");
  fs::create_directory_symlink(data_ / "sub", data_ / "in");
  // A link to itself makes canonical fail, so "sqlite:loop" is refused as a link that cannot be
  // resolved.
  fs::create_symlink(data_ / "loop", data_ / "loop");
  const std::string d = data_.string();

  struct Case {
    std::string name;
    std::string expected;  // the resolved path, or a part of the refusal's text
    bool ok;
  };
  // "sub/../x.db" stays inside yet is refused, because ".." is checked before normalising.
  // "//x.db" is the root, and the "-evil" case shares the folder's text but not its last
  // component.
  const Case cases[] = {
      {"sqlite:x.db", d + "/x.db", true},
      {"sqlite:./x.db", d + "/x.db", true},
      {"sqlite:sub//x.db", d + "/sub/x.db", true},
      {"sqlite:new/deeper/x.db", d + "/new/deeper/x.db", true},
      {"sqlite:" + d + "/x.db", d + "/x.db", true},
      {"sqlite:in/x.db", d + "/sub/x.db", true},  // a link that stays inside
      {"sqlite:with:colon #1.db", d + "/with:colon #1.db", true},
      {"sqlite::memory:", ":memory:", true},
      {"x.db", "it must start with \"sqlite:\"", false},
      {"SQLITE:x.db", "it must start with \"sqlite:\"", false},
      {"", "it must start with \"sqlite:\"", false},
      {"sqlite:", "the path is empty", false},
      {"sqlite:../x.db", "\"..\" is not allowed", false},
      {"sqlite:sub/../../x.db", "\"..\" is not allowed", false},
      {"sqlite:sub/../x.db", "\"..\" is not allowed", false},
      {"sqlite:" + d + "/../x.db", "\"..\" is not allowed", false},
      {"sqlite:/etc/x.db", "outside the application data folder", false},
      {"sqlite:/x.db", "outside the application data folder", false},
      {"sqlite://x.db", "outside the application data folder", false},
      {"sqlite:" + d + "-evil/x.db", "outside the application data folder", false},
      {"sqlite:" + d, "the application data folder itself", false},
      {"sqlite:.", "names a folder", false},
      {"sqlite:sub/", "names a folder", false},
      {"sqlite:sub", "names a folder", false},
      {"sqlite:out/x.db", "outside the application data folder through a symbolic link", false},
      {"sqlite:outfile.db", "outside the application data folder through a symbolic link", false},
      {"sqlite:dangling.db", "symbolic link that cannot be resolved", false},
      {"sqlite:loop", "symbolic link that cannot be resolved", false},
      {"sqlite:file:x.db", "URI-style names", false},
      {"sqlite:FILE:x.db", "URI-style names", false},
      {"sqlite:file::memory:", "URI-style names", false},
      {"sqlite:x.db?mode=ro", "URI-style names", false},
      {"sqlite:" + d + "/x.db?vfs=unix-none", "URI-style names", false},
      {std::string("sqlite:x.db\0/../../etc", 23), "NUL character", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = resolve_database_name(c.name, data_);
    // On failure, the message shows either the resolved path or the refusal text.
    ASSERT_EQ(resolved.ok(), c.ok) << (resolved.ok() ? resolved.value().string() : resolved.error());
    if (c.ok) {
      EXPECT_EQ(resolved.value(), fs::path(c.expected));
    } else {
      EXPECT_NE(resolved.error().find(c.expected), std::string::npos) << resolved.error();
      EXPECT_NE(resolved.error().find("invalid database name"), std::string::npos) << resolved.error();
      // The service refuses the same names and creates nothing for them.
      auto answer = load(c.name);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), resolved.error());
    }
  }
  // The dangling link's target was not created, the outside file stayed empty, and nothing landed
  // beside the data folder.
  EXPECT_FALSE(fs::exists(outside / "none.db"));
  EXPECT_EQ(fs::file_size(outside / "f.db"), 0u);
  EXPECT_FALSE(fs::exists(root_ / "x.db"));
}

TEST_F(DatabaseNameTest, TheProgramsOwnFilesAreNoDatabases) {
  // This cache lies outside the data folder, so a name inside it is refused as outside before the
  // own-file check is reached.
  const fs::path cache = root_ / "cache" / "com.tesvarn.app";
  const fs::path inner_cache = data_ / "cache";  // a cache folder that happens to lie in the data folder
  std::vector<OwnFile> own = program_files(data_, cache);
  // An extra cache folder inside the data folder makes the cache refusal reachable.
  own.push_back({inner_cache, "the web view's cache"});
  fs::create_directories(data_ / "QtWebEngine" / "nimbo");
  fs::create_directories(inner_cache);
  // A link to the profile folder must be refused like the folder itself, which the resolved-path
  // match in own_file_at provides.
  fs::create_directory_symlink(data_ / "QtWebEngine", data_ / "profile-link");
  const std::string d = data_.string();

  struct Case {
    std::string name;
    std::string refusal;  // empty: accepted
  };
  // "sqlite:-wal" is accepted because the name is no longer than the suffix. "sub/catalog.json" is
  // accepted because only the catalog directly in the folder is an own file.
  const Case cases[] = {
      // The catalog, before it is seeded and after.
      {"sqlite:catalog.json", "the path names the application catalog, one of the program's own files"},
      {"sqlite:./catalog.json", "the application catalog"},
      {"sqlite:" + d + "/catalog.json", "the application catalog"},
      {"sqlite:QtWebEngine", "the path names the web view's profile, one of the program's own files"},
      {"sqlite:QtWebEngine/nimbo/Cookies", "the web view's profile"},
      {"sqlite:QtWebEngine/x.db", "the web view's profile"},
      {"sqlite:profile-link/x.db", "the web view's profile"},
      {"sqlite:cache/x.db", "the web view's cache"},
      // The remembered session's copy and its temporary file, and anything below their names.
      {"sqlite:remembered-session.json", "the path names the remembered session, one of the program's own files"},
      {"sqlite:remembered-session.json/x.db", "the remembered session"},
      {"sqlite:" + d + "/remembered-session.json/x.db", "the remembered session"},
      {"sqlite:.remembered-session.json.tmp", "the remembered session"},
      {"sqlite:.remembered-session.json.tmp/x.db", "the remembered session"},
      {"sqlite:" + cache.string() + "/x.db", "outside the application data folder"},
      // The files SQLite keeps beside a database.
      {"sqlite:nimbo-local.db-wal", "a journal file that SQLite keeps beside a database (\"-wal\")"},
      {"sqlite:nimbo-local.db-shm", "(\"-shm\")"},
      {"sqlite:nimbo-local.db-journal", "(\"-journal\")"},
      // Names that only look alike.
      {"sqlite:catalog.json.db", ""},
      {"sqlite:catalog.db", ""},
      {"sqlite:sub/catalog.json", ""},
      {"sqlite:QtWebEngine.db", ""},
      {"sqlite:remembered-session.json.db", ""},
      {"sqlite:wal", ""},
      {"sqlite:-wal", ""},
  };
  // Every case runs before and after catalog.json and remembered-session.json exist, since refusal
  // must not depend on whether the file is there.
  for (bool seeded : {false, true}) {
    if (seeded) {
      std::ofstream(data_ / "catalog.json") << "[]";
      std::ofstream(data_ / "remembered-session.json") << "{}";
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (seeded ? " (catalog and session copy written)" : ""));
      auto resolved = resolve_database_name(c.name, data_, own);
      if (c.refusal.empty()) {
        EXPECT_TRUE(resolved.ok()) << resolved.error();
        continue;
      }
      ASSERT_FALSE(resolved.ok()) << resolved.value();
      // rfind at position 0 returns 0 only when the error starts with this exact prefix.
      EXPECT_EQ(resolved.error().rfind("invalid database name \"" + c.name + "\": ", 0), 0u) << resolved.error();
      EXPECT_NE(resolved.error().find(c.refusal), std::string::npos) << resolved.error();
    }
  }

  // A link to the catalog, once it exists.
  fs::create_symlink(data_ / "catalog.json", data_ / "catalog-link.db");
  auto linked = resolve_database_name("sqlite:catalog-link.db", data_, own);
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.error().find("the application catalog"), std::string::npos) << linked.error();

  // Through the service: the catalog is refused and stays as it was.
  SqlService::Options options;
  options.own_files = own;
  // The restarted service receives the own-file list, so the next load is checked against it.
  restart(options);
  EXPECT_EQ(text_of(load("sqlite:catalog.json")),
            "invalid database name \"sqlite:catalog.json\": the path names the application catalog, one of the "
            "program's own files");
  // 2 bytes is the "[]" written earlier: the refused load left the catalog as it was and made no
  // "-wal" file beside it.
  EXPECT_EQ(fs::file_size(data_ / "catalog.json"), 2u);
  EXPECT_FALSE(fs::exists(data_ / "catalog.json-wal"));
}

TEST_F(DatabaseNameTest, ALongNameIsCutInTheRefusal) {
  // A name of 100001 characters, with no prefix, so the first check refuses it.
  const std::string name = "x" + std::string(100000, 'a');
  auto refused = resolve_database_name(name, data_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid database name \"x" + std::string(199, 'a') + "\u2026\": it must start with \"sqlite:\"");
  // An execute on a name that was never loaded reports that it is not loaded, with the name cut
  // the same way.
  EXPECT_EQ(text_of(execute(name, "SELECT 1")), "database x" + std::string(199, 'a') + "\u2026 is not loaded");
}

}  // namespace
}  // namespace nimbo::platform::sql
