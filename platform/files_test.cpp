/*
 * Tests the platform's file helpers against a real temporary folder: error texts built from error
 * numbers, descriptor ownership, the write loop under signals, the modes set on private files and
 * folders, exclusive creation, name removal, and whole-file writes that go through a temporary
 * name. Each test builds its files with the standard library and then checks the result two ways:
 * `bytes_of` for what a file holds, and `names_in` for which names remain, so that no stray
 * temporary file goes unnoticed. The `TempDir` fixtures give each test its own folder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/file_helpers.h"
#include "platform/testing/test_app.h"

namespace nimbo::platform {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScopedUmask;
using testing::TempDir;
using testing::with_file_size_limit;

// Reads the file's raw bytes in full; a missing or unreadable file gives an empty string, because
// the failed stream yields an empty range.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorts the names so they can be compared with a fixed vector whatever order the folder lists them
// in; a missing folder throws.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The full text ends with " (os error N)", while the words alone leave that suffix off;
// `os_failure` keeps both the number and the full text.
TEST(OsError, TheSystemsTextWithItsNumberOrItsWordsAlone) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_words(ENOENT), "No such file or directory");
  const OsFailure failure = os_failure(ENOSPC);
  EXPECT_EQ(failure.error_number, ENOSPC);
  EXPECT_EQ(failure.text, "No space left on device (os error 28)");
}

// A move leaves its source holding nothing, so exactly one owner closes the descriptor.
TEST(UniqueFd, ClosesWhatItOwnsOnceAndHandsItOnWhenMoved) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    // The descriptor was opened with O_CLOEXEC, so F_GETFD returns exactly FD_CLOEXEC while it is
    // open and -1 once it has been closed.
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC) << "still open while one owns it";
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed at the end of its owner's scope";

  // The new descriptor may reuse the number just closed; the checks apply only to this second
  // open.
  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  UniqueFd closed(raw);
  // close() reports success and leaves the owner empty, so its destructor does not close the
  // number a second time.
  EXPECT_TRUE(closed.close());
  EXPECT_FALSE(closed.valid());
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

// Signals without SA_RESTART, sent to the writing thread while a slow reader
// empties the pipe: the write loop goes on after every interrupted and short
// write, and every byte arrives once, in order.
TEST(WriteAll, GoesOnAfterSignalsAndShortWrites) {
  // The handler does nothing; its only job is to make blocked write calls return early.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // 4 MiB is far more than a pipe buffer holds, so the write blocks many times and the signals
  // land in the middle of it.
  std::string bytes(4 << 20, '\0');
  // Adding i / 4096 makes each 4096-byte block differ, so a block repeated, skipped or swapped
  // changes the received bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      // Only the writer is signalled; a -1 here is simply read again.
      const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      // The reader sees end of file only after the write end is closed, which happens after the
      // writer has joined.
      if (n == 0) return;
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  // This flag is atomic because the main thread polls it while the writer sets it. `written` is
  // read only after join.
  std::atomic<bool> writing{true};
  bool written = false;
  std::thread writer([&] {
    written = write_all(write_end.get(), bytes);
    writing = false;
  });
  // pthread_kill aims the signal at the writer alone, not at whichever thread the process picks.
  const pthread_t target = writer.native_handle();
  while (writing) {
    ::pthread_kill(target, SIGUSR1);
    std::this_thread::yield();
  }
  writer.join();
  // The write end must close after the writer finishes, or the reader would never see end of file.
  write_end.close();
  reader.join();
  ::sigaction(SIGUSR1, &before, nullptr);

  EXPECT_TRUE(written);
  // A plain == is used so that a failure prints the two sizes instead of 4 MiB of text.
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes, or out of order";
}

// For a file or folder this call made, the mode becomes exactly 0600 or 0700, whatever it was
// before. For an earlier one, only the group and other bits are dropped: 0775 becomes 0700 and
// 0444 becomes 0400.
TEST(PrivateMode, WhatThisCallMadeIsExactWhatAnEarlierRunLeftOnlyLosesGroupAndOthers) {
  TempDir dir;
  const struct {
    const char* name;
    bool folder;
    mode_t before;
    MadeBy made;
    mode_t after;
  } cases[] = {
      {"a new file the umask narrowed past the owner's bits", false, 0400, MadeBy::ThisCall, 0600},
      {"a new file asked wider", false, 0666, MadeBy::ThisCall, 0600},
      {"a new folder the umask narrowed past the owner's bits", true, 0500, MadeBy::ThisCall, 0700},
      {"an earlier file open to others", false, 0644, MadeBy::Earlier, 0600},
      {"an earlier file with the owner's run bit", false, 0775, MadeBy::Earlier, 0700},
      {"an earlier file the owner made read-only", false, 0444, MadeBy::Earlier, 0400},
      {"an earlier file already private", false, 0600, MadeBy::Earlier, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / c.name;
    if (c.folder) {
      fs::create_directory(p);
    } else {
      std::ofstream(p) << "x";
    }
    // chmod sets `before` directly, so the umask cannot change it.
    ASSERT_EQ(::chmod(p.c_str(), c.before), 0);
    const OsStatus settled = settle_private_mode(p, c.made);
    ASSERT_TRUE(settled) << settled.error();
    EXPECT_EQ(mode_of(p), c.after);
  }
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
  // The link's target does not exist; the call must fail with ELOOP on the link itself rather than
  // act on the target.
  EXPECT_EQ(settle_private_mode(dir.path() / "link", MadeBy::Earlier).failure().error_number, ELOOP)
      << "a link is not followed";
}

TEST(NewFile, IsTheUsersAloneAndNeverStandsWhereAnythingStood) {
  TempDir dir;
  // Even a umask of 0277, which strips the owner's write bit, still leaves the new file at 0600
  // and writable.
  for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
    const ScopedUmask umask(mask);
    const fs::path p = dir.path() / ("new-" + std::to_string(mask));
    Result<UniqueFd, OsFailure> file = create_new_file(p);
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(write_all(file.value().get(), "written")) << "open for writing";
    EXPECT_EQ(mode_of(p), 0600u) << "umask " << mask;
  }
  std::ofstream(dir.path() / "file") << "kept";
  fs::create_symlink(dir.path() / "target", dir.path() / "dangling");
  // A regular file and a dangling link both fail with EEXIST; a followed link would have created
  // `target` instead.
  for (const char* name : {"file", "dangling"}) {
    SCOPED_TRACE(name);
    Result<UniqueFd, OsFailure> file = create_new_file(dir.path() / name);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.failure().error_number, EEXIST);
    EXPECT_EQ(file.error(), "File exists (os error 17)");
  }
  EXPECT_EQ(bytes_of(dir.path() / "file"), "kept");
  EXPECT_FALSE(fs::exists(dir.path() / "target")) << "the link was followed";
}

// A missing name counts as success; a link loses only its own name while its target keeps its
// bytes; a folder is refused with EISDIR.
TEST(RemoveFile, UnlinksTheNameAloneAndNothingThereIsNoError) {
  TempDir dir;
  EXPECT_TRUE(remove_file(dir.path() / "missing"));
  std::ofstream(dir.path() / "target") << "kept";
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  EXPECT_TRUE(remove_file(dir.path() / "link"));
  EXPECT_EQ(bytes_of(dir.path() / "target"), "kept");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(remove_file(dir.path() / "folder").error(), "Is a directory (os error 21)");
}

class WholeFileTest : public ::testing::Test {
 protected:
  fs::path target() const { return dir_.path() / "kept.json"; }
  fs::path temp() const { return dir_.path() / ".kept.json.tmp"; }
  // The temporary name lies in the same folder as the target and is passed in explicitly.
  OsStatus replace(std::string_view bytes) const { return replace_file_whole(target(), bytes, ".kept.json.tmp"); }
  TempDir dir_;
};

TEST_F(WholeFileTest, ReplacingWritesTheWholeFileForTheUserAloneThroughItsTemporaryName) {
  {
    // A umask of 0 still yields 0600.
    const ScopedUmask open(0);
    ASSERT_TRUE(replace("first"));
  }
  EXPECT_EQ(bytes_of(target()), "first");
  EXPECT_EQ(mode_of(target()), 0600u);
  ASSERT_TRUE(replace("second, longer"));
  EXPECT_EQ(bytes_of(target()), "second, longer");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kept.json"});

  // What a stopped write left at the temporary name is replaced, a link there
  // never written through.
  std::ofstream(temp()) << "half";
  // A stale file at the temporary name is overwritten, not treated as an error.
  ASSERT_TRUE(replace("third"));
  EXPECT_EQ(bytes_of(target()), "third");
  std::ofstream(dir_.path() / "elsewhere") << "untouched";
  // A link placed at the temporary name is replaced rather than written through, so `elsewhere`
  // keeps its bytes and the link disappears.
  fs::create_symlink(dir_.path() / "elsewhere", temp());
  ASSERT_TRUE(replace("fourth"));
  EXPECT_EQ(bytes_of(target()), "fourth");
  EXPECT_EQ(bytes_of(dir_.path() / "elsewhere"), "untouched");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"elsewhere", "kept.json"}));
}

// A replacement that fails at any step leaves the file as it was and no
// temporary file.
TEST_F(WholeFileTest, AFailedReplacementLeavesTheFileAsItWasAndNoTemporaryFile) {
  // 8192 bytes is beyond the 1024-byte size limit of the first case, so the write stops partway
  // with EFBIG.
  const std::string large(8192, 'x');
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<OsStatus()> replace;
    std::string error;
  };
  const Case cases[] = {
      {"stopped midway, as on a full disk", [] {}, [&] { return with_file_size_limit(1024, [&] { return replace(large); }); },
       "File too large (os error 27)"},
      {"a folder at the temporary name", [&] { fs::create_directory(temp()); }, [&] { return replace(large); },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a good file holding "before", which the failed replacement must leave
    // intact.
    ASSERT_TRUE(replace("before"));
    c.arrange();
    const OsStatus replaced = c.replace();
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), c.error);
    EXPECT_EQ(bytes_of(target()), "before");
    // The test itself created the folder in the second case, so the test removes it before
    // counting the names.
    if (fs::is_directory(temp())) fs::remove(temp());
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kept.json"});
  }

  // A folder at the file's own name stays as it is.
  fs::remove(target());
  // The folder at the target name, and the file inside it, must survive the refused replacement.
  fs::create_directory(target());
  std::ofstream(target() / "inside") << "inside";
  EXPECT_EQ(replace("over a folder").error(), "Is a directory (os error 21)");
  EXPECT_EQ(bytes_of(target() / "inside"), "inside");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kept.json"});

  // A missing parent folder fails with ENOENT before anything is written.
  EXPECT_EQ(replace_file_whole(dir_.path() / "missing" / "kept.json", "x", ".kept.json.tmp").error(),
            "No such file or directory (os error 2)");
}

TEST_F(WholeFileTest, MadeOnceOnlyWhereNothingStandsAndNeverHalfWritten) {
  {
    const ScopedUmask open(0);
    // Under a umask of 0 the file still comes out 0600, and no temporary name is left behind.
    ASSERT_TRUE(create_file_once(target(), "seeded"));
  }
  EXPECT_EQ(bytes_of(target()), "seeded");
  EXPECT_EQ(mode_of(target()), 0600u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kept.json"});

  // Whatever stands at the name is neither replaced nor written through.
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a file", [&] { std::ofstream(target()) << "the user's"; }},
      {"a dangling link", [&] { fs::create_symlink(dir_.path() / "nowhere", target()); }},
      {"a folder", [&] { fs::create_directory(target()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target());
    c.arrange();
    // symlink_status sees the link itself, so the check proves that whatever stood at the name was
    // not replaced.
    const fs::file_type before = fs::symlink_status(target()).type();
    const OsStatus made = create_file_once(target(), "seeded");
    ASSERT_FALSE(made);
    // A file, a dangling link and a folder all give EEXIST.
    EXPECT_EQ(made.failure().error_number, EEXIST);
    EXPECT_EQ(fs::symlink_status(target()).type(), before);
    if (before == fs::file_type::regular) {
      EXPECT_EQ(bytes_of(target()), "the user's");
    }
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kept.json"});
  }

  fs::remove_all(target());
  // A creation stopped by the size limit leaves the folder empty: neither the target nor a
  // temporary file remains.
  const OsStatus stopped = with_file_size_limit(1024, [&] { return create_file_once(target(), std::string(8192, 'x')); });
  EXPECT_EQ(stopped.error(), "File too large (os error 27)");
  EXPECT_TRUE(names_in(dir_.path()).empty()) << "no file, no temporary file";
}

}  // namespace
}  // namespace nimbo::platform
