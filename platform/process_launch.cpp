// Starting a program detached from the shell.
#include "platform/process_launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/private_files.h"

extern char** environ;

namespace nimbo::platform {
namespace {

bool is_executable_file(const std::string& candidate) {
  struct stat info;
  return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0;
}

// A bare name is looked for in the folders of PATH, in order (the system's
// default search path when PATH is unset). Empty entries are skipped: they
// would mean the working folder.
std::optional<std::string> search_path(std::string_view name) {
  std::string folders;
  if (const char* path = std::getenv("PATH")) {
    folders = path;
  } else {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size > 0) {
      folders.resize(size);
      ::confstr(_CS_PATH, folders.data(), size);
      folders.resize(size - 1);
    }
  }
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      std::string candidate = folders.substr(start, end - start);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

void* reap(void* arg) {
  const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(arg));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Waits for this one child on a small detached thread, so that its exit
// status never lingers as a zombie; other children's statuses are left to
// whoever started them. Signals stay with the program's other threads.
void start_reaper(pid_t pid) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(PTHREAD_STACK_MIN, 64 * 1024));
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  // When no thread can be had, the child still runs; only its exit status
  // stays unread until the shell ends.
  ::pthread_create(&thread, &attr, reap, reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attr);
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) {
      ::posix_spawn_file_actions_destroy(&actions_);
      return;
    }
    // Input at its end from the start; output thrown away without a pipe
    // that could fill up or break once the shell is gone.
    int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    // Nothing of the shell's own (sockets, databases, the web engine's
    // descriptors) reaches the child, whether or not it was opened close-on-exec.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);

    // A session of its own: the shell's terminal and process group signals
    // do not reach it. Signal mask and dispositions start from the defaults,
    // not from whatever the shell's threads block or ignore.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0) {
      rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    error_ = rc;
  }
  ~SpawnSetup() {
    if (!ok_) return;
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int error() const { return ok_ ? error_ : ENOMEM; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  bool ok_ = false;
  int error_ = 0;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Result<int> spawn_detached(std::string_view path, std::span<const std::string> args) {
  // The text goes to the system as a C string: a NUL inside would silently
  // name a different program.
  if (path.find('\0') != std::string_view::npos) return make_error("program path contains a nul byte");
  if (path.empty() || path.back() == '/') return make_error("program path has no file name");

  std::string program(path);
  if (path.find('/') == std::string_view::npos) {
    auto found = search_path(path);
    if (!found) return make_error("program not found");
    program = std::move(*found);
  }

  SpawnSetup setup;
  if (setup.error() != 0) return make_error(os_error_text(setup.error()));

  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child gets the umask the program was started with: its files are as the user would have them.
  const int rc = spawn_with_started_umask(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) return make_error(os_error_text(rc));

  start_reaper(pid);
  return static_cast<int>(pid);
}

}  // namespace nimbo::platform
