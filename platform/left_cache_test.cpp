/*
 * Checks that the leftover cache is removed only when, after links are resolved, it is neither the
 * current data folder, inside it, nor holding it, and that the emptied folders above it are
 * removed with it.
 */
#include "platform/left_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates every missing parent folder, then a small file.
void put(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "kept";
}

// The cache's path is $XDG_CACHE_HOME/<identifier>/QtWebEngine/nimbo and the
// profile's $XDG_DATA_HOME/<identifier>/QtWebEngine/nimbo: how the two
// locations relate decides what the start may remove.
TEST(LeftCache, IsRemovedOnlyWhereItIsNotTheDataFolderOfThisVersion) {
  struct Case {
    const char* what;
    const char* cache_home;  // below the test's folder
    const char* data_home;
    const char* data_link;   // when set: the data location is a link to data_home, named so
    bool removed;
  };
  // In "one location" the cache path equals the profile path. In the link case the two match only
  // once "share-link" is resolved. In the last case the data folder lies below the cache. All
  // three must remove nothing.
  const Case cases[] = {
      {"separate locations", "cache", "share", nullptr, true},
      {"one location", "same", "same", nullptr, false},
      {"the cache location is the data location through a link", "share", "share", "share-link", false},
      {"the data location lies in the old cache", "cache", "cache/com.tesvarn.app/QtWebEngine/nimbo/deeper", nullptr,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path cache_home = dir.path() / c.cache_home;
    fs::path data_home = dir.path() / c.data_home;
    fs::create_directories(data_home);
    // The link case passes the data folder by its link name, so the function must resolve it to
    // see the match.
    if (c.data_link != nullptr) {
      fs::create_directory_symlink(data_home, dir.path() / c.data_link);
      data_home = dir.path() / c.data_link;
    }
    const fs::path data_dir = data_home / "com.tesvarn.app";
    const fs::path profile = data_dir / "QtWebEngine" / "nimbo";
    put(profile / "Local Storage" / "leveldb" / "000003.log");
    put(data_dir / "nimbo-local.db");
    const fs::path cache = cache_home / "com.tesvarn.app" / "QtWebEngine" / "nimbo";
    put(cache / "Cache" / "Cache_Data" / "index");

    remove_left_cache(cache, data_dir);

    // The profile and the database must survive in every case.
    EXPECT_TRUE(fs::exists(profile / "Local Storage" / "leveldb" / "000003.log"));
    EXPECT_TRUE(fs::exists(data_dir / "nimbo-local.db"));
    EXPECT_EQ(fs::exists(cache / "Cache" / "Cache_Data" / "index"), !c.removed);
    if (c.removed) {
      // The identifier folder held only the engine folder, so the whole chain goes.
      EXPECT_FALSE(fs::exists(cache_home / "com.tesvarn.app")) << "the emptied folders above it go too";
    }
  }
}

// The emptied engine folder is removed, but the identifier folder still holds "other" and must
// stay.
TEST(LeftCache, AFolderAboveThatHoldsMoreIsKept) {
  TempDir dir;
  const fs::path identifier = dir.path() / "cache" / "com.tesvarn.app";
  put(identifier / "QtWebEngine" / "nimbo" / "Cache" / "index");
  put(identifier / "other" / "file");
  remove_left_cache(identifier / "QtWebEngine" / "nimbo", dir.path() / "share" / "com.tesvarn.app");
  EXPECT_FALSE(fs::exists(identifier / "QtWebEngine"));
  EXPECT_TRUE(fs::exists(identifier / "other" / "file"));
}

}  // namespace
}  // namespace nimbo::platform
