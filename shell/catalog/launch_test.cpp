#include "shell/catalog/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace nimbo::shell {
namespace {

namespace fs = std::filesystem;

// Waits for a condition that a launched child brings about. The limit only
// keeps a broken launch from hanging the suite; nothing here is timed.
bool eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nimbo-launch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A child program: a shell script with the test folder as $DIR.
  fs::path script(const std::string& name, const std::string& body, fs::path folder = {}) {
    if (folder.empty()) folder = dir_;
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\nDIR='" << dir_.string() << "'\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path;
  }

  fs::path dir_;
};

TEST_F(LaunchTest, ChildRunsDetachedWithNoArgumentsTheCallersFolderAndEnvironmentAndNothingInherited) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(work);
  ::setenv("NIMBO_LAUNCH_PROBE", "probe value", 1);

  // A descriptor opened without close-on-exec, and a standard input that
  // never ends while the test holds the pipe's other end.
  const int leaked = ::open((dir_ / "leak").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const int saved_stdin = ::dup(0);
  ::dup2(input[0], 0);

  const fs::path child = script("report.sh", R"sh(
args=$#
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
# Any descriptor of ours that still names the leaked file; the shell's own
# descriptors (its script, a command substitution's pipe) may take any number.
leak=
for fd in /proc/$$/fd/*; do
  [ "$(readlink "$fd")" = "$DIR/leak" ] && leak="$leak ${fd##*/}"
done
sid=$(cut -d' ' -f6 /proc/$$/stat)
cat > "$DIR/stdin-copy"
printf 'args=%s\ncwd=%s\nprobe=%s\nin=%s\nout=%s\nerr=%s\nleak=%s\nsid=%s\n' \
  "$args" "$(pwd)" "$NIMBO_LAUNCH_PROBE" "$in" "$out" "$err" "$leak" "$sid" > "$DIR/report.tmp"
mv "$DIR/report.tmp" "$DIR/report"
)sh");
  const Status status = launch_app(child.string());

  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  fs::current_path(old_cwd);
  ::unsetenv("NIMBO_LAUNCH_PROBE");

  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "report"); })) << "the child never finished";
  ::close(input[0]);
  ::close(input[1]);
  ::close(leaked);

  const std::string sid = std::to_string(::getsid(0));
  const std::string report = read_text(dir_ / "report");
  EXPECT_EQ(report.substr(0, report.find("sid=")),
            "args=0\ncwd=" + work.string() +
                "\nprobe=probe value\nin=/dev/null\nout=/dev/null\nerr=/dev/null\nleak=\n");
  EXPECT_EQ(report.find("sid=" + sid + "\n"), std::string::npos) << report;
  EXPECT_EQ(read_text(dir_ / "stdin-copy"), "");
}

TEST_F(LaunchTest, ChildWritingMuchOutputNeverBlocks) {
  const fs::path child = script("noisy.sh", R"(
head -c 1048576 /dev/zero
head -c 1048576 /dev/zero >&2
: > "$DIR/done"
)");
  ASSERT_TRUE(launch_app(child.string()).ok());
  EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "done"); }));
}

TEST_F(LaunchTest, ChildOutlivesTheCaller) {
  const fs::path child = script("survivor.sh", R"(
while [ ! -e "$DIR/go" ]; do sleep 0.02; done
: > "$DIR/alive"
)");
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) _exit(launch_app(child.string()).ok() ? 0 : 1);

  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ofstream(dir_ / "go") << "";
  EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "alive"); }));
}

TEST_F(LaunchTest, EndedChildIsReaped) {
  const fs::path child = script("brief.sh", R"(
echo $$ > "$DIR/pid.tmp"
mv "$DIR/pid.tmp" "$DIR/pid"
)");
  ASSERT_TRUE(launch_app(child.string()).ok());
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "pid"); }));
  const std::string pid = std::to_string(std::stol(read_text(dir_ / "pid")));
  // A zombie keeps its /proc entry until someone collects its status.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + pid); })) << read_text("/proc/" + pid + "/stat");
}

TEST_F(LaunchTest, BareNameIsSearchedOnPath) {
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  std::ofstream(plain / "nimbo-probe") << "#!/bin/sh\nexit 1\n";  // not executable: skipped
  script("nimbo-probe", ": > \"$DIR/found\"\n", dir_ / "bin");

  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string path = (dir_ / "none").string() + "::" + plain.string() + ":" + (dir_ / "bin").string();
  ::setenv("PATH", path.c_str(), 1);
  const Status found = launch_app("nimbo-probe");
  const Status missing = launch_app("nimbo-no-such-program");
  ::setenv("PATH", old_path.c_str(), 1);

  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "found"); }));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "launch failed: program not found");
}

TEST_F(LaunchTest, RefusedStartsAnswerTheirReason) {
  std::ofstream(dir_ / "not-executable") << "#!/bin/sh\n";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"", "launch failed: program path has no file name"},
      {dir_.string() + "/", "launch failed: program path has no file name"},
      {(dir_ / "missing").string(), "launch failed: No such file or directory (os error 2)"},
      {(dir_ / "not-executable").string(), "launch failed: Permission denied (os error 13)"},
      {"nimbo-no-such-program", "launch failed: program not found"},
      {std::string("/bin/true\0 -c", 13), "launch failed: program path contains a nul byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status status = launch_app(c.path);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
  }
}

TEST_F(LaunchTest, OnlyAProgramOfTheCatalogAsItReadsNowIsStarted) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  const fs::path listed = script("listed.sh", ": > \"$DIR/listed-ran\"\n");
  const fs::path other = script("other.sh", ": > \"$DIR/other-ran\"\n");
  const auto catalog = [&](const std::string& path) {
    std::ofstream(data / "catalog.json", std::ios::trunc)
        << R"([{"id":"a","name":"A","path":")" << path << R"("}])";
  };

  catalog(listed.string());
  const Status started = launch_catalog_app(data, listed.string());
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "listed-ran"); }));

  struct Case {
    std::string path;
    std::string error;
  };
  const Case refused[] = {
      {other.string(), "launch failed: " + other.string() + " is not a program of the application catalog"},
      {"listed.sh", "launch failed: listed.sh is not a program of the application catalog"},
      {listed.string() + "/", "launch failed: " + listed.string() + "/ is not a program of the application catalog"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    const Status status = launch_catalog_app(data, c.path);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
  }

  // The catalog is read at the time of the call: an entry taken out is refused.
  catalog(other.string());
  EXPECT_FALSE(launch_catalog_app(data, listed.string()).ok());
  std::ofstream(data / "catalog.json", std::ios::trunc) << "[";
  EXPECT_EQ(launch_catalog_app(data, other.string()).error(),
            "launch failed: parse catalog: EOF while parsing a list at line 1 column 1");
  EXPECT_EQ(launch_catalog_app(fs::path(), other.string()).error(),
            "launch failed: " + other.string() + " is not a program of the application catalog");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(dir_ / "other-ran"));
}

}  // namespace
}  // namespace nimbo::shell
