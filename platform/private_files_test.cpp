#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process_launch.h"
#include "platform/testing/file_helpers.h"
#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScopedUmask;
using testing::TempDir;

TEST(PrivateFolders, EveryFolderMadeIsTheUsersAloneWhateverTheUmask) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // 0277 takes the owner's own write and search bits: the folders are still 0700.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    const fs::path top = dir.path() / ("umask-" + std::to_string(mask));
    const fs::path deepest = top / "local" / "share" / "com.tesvarn.app";
    {
      ScopedUmask scoped(mask);
      const Status made = create_private_folders(deepest);
      ASSERT_TRUE(made.ok()) << made.error();
      ASSERT_TRUE(create_private_folders(deepest).ok()) << "a second call over folders already there";
    }
    for (const fs::path& p : {top, top / "local", top / "local" / "share", deepest}) EXPECT_EQ(mode_of(p), 0700u) << p;
  }
  EXPECT_EQ(mode_of(dir.path()), 0755u) << "a folder that was there already is left as it is";
}

TEST(PrivateFolders, AFileInTheWayIsNamedInTheError) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const Status made = create_private_folders(dir.path() / "file" / "data" / "app");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "cannot create the folder " + (dir.path() / "file" / "data").string() + ": Not a directory");
}

// In a process of its own (the umask is the process's): files and folders
// come out private after narrow_umask(), and a program started for the user
// sees the umask the process was started with.
void narrowed_then_started(mode_t user_mask, const fs::path& dir, const std::string& expected_child_mask) {
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  };
  ::umask(user_mask);
  narrow_umask();
  if (started_umask() != user_mask) fail("the started umask was not kept");

  const fs::path file = dir / "file";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot create the file");
  ::close(fd);
  if (mode_of(file) != 0600) fail("a file asked as 0666 is " + std::to_string(mode_of(file)));
  if (::mkdir((dir / "folder").c_str(), 0777) != 0 || mode_of(dir / "folder") != 0700) fail("a folder asked as 0777 is wider than 0700");

  const fs::path said = dir / "child-umask";
  const std::string script = "umask > '" + said.string() + ".part' && mv '" + said.string() + ".part' '" + said.string() + "'";
  const std::string args[] = {"-c", script};
  const Result<int> started = spawn_detached("/bin/sh", args);
  if (!started) fail("the child did not start: " + started.error());
  for (int i = 0; i < 600 && !fs::exists(said); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(said);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str() != expected_child_mask + "\n") fail("the child's umask: \"" + text.str() + "\"");

  // The process's own umask stayed narrowed meanwhile.
  const fs::path after = dir / "after";
  const int fd2 = ::open(after.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd2 < 0 || mode_of(after) != 0600) fail("after the start a file asked as 0666 is not 0600");
  ::close(fd2);
  std::exit(0);
}

TEST(NarrowedUmask, FilesArePrivateAndProgramsStartedForTheUserGetTheStartedUmask) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    mode_t user;
    const char* child;
  } cases[] = {{0, "0000"}, {027, "0027"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    TempDir dir(std::string("NarrowedUmask-") + c.child);
    EXPECT_EXIT(narrowed_then_started(c.user, dir.path(), c.child), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace nimbo::platform
