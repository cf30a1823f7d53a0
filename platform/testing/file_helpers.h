// What the tests of the program's files share: a file's mode, the umask for
// a scope, and a write that the system stops after its first bytes.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace nimbo::platform::testing {

// The mode bits of what stands at `p` (a link's own), 07777 when nothing does.
inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Sets the process's umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

// Runs `write` while the system refuses a file past `bytes` (a size limit of
// the process): a write that fails after its first bytes, as on a disk that
// fills.
template <class Write>
auto with_file_size_limit(rlim_t bytes, Write write) {
  struct rlimit before;
  ::getrlimit(RLIMIT_FSIZE, &before);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = before;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto written = write();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  return written;
}

}  // namespace nimbo::platform::testing
