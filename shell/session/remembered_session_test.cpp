#include "shell/session/remembered_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/file_helpers.h"
#include "platform/testing/test_app.h"

namespace nimbo::shell::session {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::with_file_size_limit;

const RememberedSession kAlice{"alice.token.1", R"({"id":5,"login":"alice","bio":"«\"quoted\"»"})"};
const RememberedSession kBob{"bob.token.2", R"({"id":6,"login":"bob"})"};

class CopyTest : public ::testing::Test {
 protected:
  fs::path copy() const { return dir_.path() / kCopyFile; }
  fs::path temp() const { return dir_.path() / kCopyTempFile; }

  void put(const std::string& bytes) const { std::ofstream(copy(), std::ios::binary | std::ios::trunc) << bytes; }

  static std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The copy as read back: its token, "none", or the error.
  std::string held() const {
    auto read = read_copy(dir_.path());
    if (!read) return "error: " + read.error();
    return read.value() ? read.value()->token : "none";
  }

  TempDir dir_;
};

TEST_F(CopyTest, IsWrittenWholeForTheUserAloneReadBackAsWrittenAndReplaced) {
  EXPECT_EQ(held(), "none");
  const mode_t umask_before = ::umask(0);  // even an open umask leaves the copy the user's alone
  const Status written = write_copy(dir_.path(), kAlice);
  ::umask(umask_before);
  ASSERT_TRUE(written) << written.error();

  struct stat info;
  ASSERT_EQ(::stat(copy().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(temp()));
  auto read = read_copy(dir_.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), kAlice);

  ASSERT_TRUE(write_copy(dir_.path(), kBob));
  EXPECT_EQ(read_copy(dir_.path()).value(), kBob);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(CopyTest, RemovingNeedsNoCopyAndTakesALeftTemporaryFileToo) {
  EXPECT_TRUE(remove_copy(dir_.path()));
  ASSERT_TRUE(write_copy(dir_.path(), kAlice));
  std::ofstream(temp()) << R"({"token":"half)";  // a write stopped midway
  EXPECT_TRUE(remove_copy(dir_.path()));
  EXPECT_EQ(held(), "none");
  EXPECT_FALSE(fs::exists(temp()));

  fs::create_directory(copy());
  const Status removed = remove_copy(dir_.path());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().rfind("the remembered session's copy could not be removed: ", 0), 0u) << removed.error();
}

TEST_F(CopyTest, ACopyThatCannotBeReadIsAnErrorNeverASession) {
  const std::string prefix = "error: the remembered session's copy cannot be read: ";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", [&] { put(R"({"token":"t")"); }, ""},
      {"not an object", [&] { put(R"(["t","u"])"); }, "it is not a JSON object"},
      {"no token", [&] { put(R"({"user":"{}"})"); }, "it holds no token"},
      {"an empty token", [&] { put(R"({"token":"","user":"{}"})"); }, "it holds no token"},
      {"a token of another type", [&] { put(R"({"token":5,"user":"{}"})"); }, "it holds no token"},
      {"a user that is no text", [&] { put(R"({"token":"t","user":{"id":1}})"); }, "it holds no user"},
      {"past the limit", [&] { put(""); fs::resize_file(copy(), kCopyLimit + 1); },
       "the remembered session is larger than 4194304 bytes"},
      {"a folder", [&] { fs::create_directory(copy()); }, "it is not a regular file"},
      {"a link to a copy", [&] {
         std::ofstream(dir_.path() / "elsewhere.json") << R"({"token":"t","user":"{}"})";
         fs::create_symlink(dir_.path() / "elsewhere.json", copy());
       }, "a symbolic link stands in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(copy());
    c.arrange();
    const std::string answer = held();
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
    if (!c.error.empty()) {
      EXPECT_EQ(answer, prefix + c.error);
    }
  }
}

// A write that fails (past the size bound, or stopped by the system midway)
// leaves no temporary file, and never leaves another account's copy behind.
TEST_F(CopyTest, AFailedWriteRemovesItsTemporaryFileAndAnotherAccountsCopy) {
  const RememberedSession too_large{"bob.token.2", std::string(kCopyLimit, 'x')};
  const RememberedSession bob_with_picture{"bob.token.2", R"({"id":6,"avatar_url":")" + std::string(8192, 'A') + "\"}"};
  const RememberedSession alice_with_picture{kAlice.token, bob_with_picture.user};

  struct Case {
    const char* name;
    RememberedSession earlier;
    std::function<Status()> write;
    std::string left;  // the copy's token afterwards
  };
  const Case cases[] = {
      {"past the bound, over another account", kAlice, [&] { return write_copy(dir_.path(), too_large); }, "none"},
      {"past the bound, over the same account", kBob, [&] { return write_copy(dir_.path(), too_large); }, kBob.token},
      {"stopped midway, over another account", kAlice,
       [&] { return with_file_size_limit(1024, [&] { return write_copy(dir_.path(), bob_with_picture); }); }, "none"},
      {"stopped midway, over the same account (an older user)", kAlice,
       [&] { return with_file_size_limit(1024, [&] { return write_copy(dir_.path(), alice_with_picture); }); },
       kAlice.token},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_copy(dir_.path(), c.earlier));
    const Status written = c.write();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().find("the remembered session"), 0u) << written.error();
    EXPECT_EQ(held(), c.left);
    if (c.left != "none") {
      EXPECT_EQ(read_copy(dir_.path()).value(), c.earlier);
    }
    EXPECT_FALSE(fs::exists(temp()));
  }
  EXPECT_EQ(write_copy(dir_.path(), too_large).error(), "the remembered session is larger than 4194304 bytes");
}

TEST_F(CopyTest, ALinkLeftAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  const fs::path target = dir_.path() / "target";
  std::ofstream(target) << "kept";
  fs::create_symlink(target, temp());
  ASSERT_TRUE(write_copy(dir_.path(), kAlice));
  EXPECT_EQ(bytes_of(target), "kept");
  EXPECT_EQ(read_copy(dir_.path()).value(), kAlice);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));
}

TEST_F(CopyTest, AnEmptyTokenOrATextThatIsNotUtf8IsNotWritten) {
  for (const RememberedSession& bad : {RememberedSession{"", "{}"}, RememberedSession{"t", "\xC0\xAF"}}) {
    EXPECT_FALSE(write_copy(dir_.path(), bad));
    EXPECT_EQ(held(), "none");
  }
}

}  // namespace
}  // namespace nimbo::shell::session
