#include "platform/private_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/echo.h"

namespace nimbo::platform {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivate = 077;
// The umask the program was started with; -1 until narrow_umask() ran.
std::atomic<int> g_started_umask{-1};

// A folder this call made: mode 0700, also where the umask takes bits of the owner's.
int settle_folder_mode(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = ::fstat(fd, &st);
  if (rc == 0 && (st.st_mode & 07777) != 0700) rc = ::fchmod(fd, 0700);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

void narrow_umask() {
  if (g_started_umask.load() >= 0) return;
  const mode_t started = ::umask(kPrivate);
  ::umask(started | kPrivate);
  g_started_umask.store(static_cast<int>(started));
}

std::optional<mode_t> started_umask() {
  const int started = g_started_umask.load();
  if (started < 0) return std::nullopt;
  return static_cast<mode_t>(started);
}

int spawn_with_started_umask(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  const auto spawn = [&] { return ::posix_spawn(pid, path, actions, attr, argv, envp); };
  const std::optional<mode_t> started = started_umask();
  if (!started || (*started | kPrivate) == *started) return spawn();
  // The umask belongs to a thread's file-system context, which the process's
  // threads share: a thread of its own with a context of its own takes the
  // started umask, and the child, made from that thread, starts with it.
  // Where that cannot be had, the child keeps the narrowed umask: its files
  // are more private than the user asked, never less.
  int rc = 0;
  try {
    std::thread([&] {
      if (::unshare(CLONE_FS) == 0) ::umask(*started);
      rc = spawn();
    }).join();
  } catch (const std::system_error&) {
    rc = spawn();
  }
  return rc;
}

Status create_private_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    int err = 0;
    if (::mkdir(it->c_str(), 0700) == 0) {
      err = settle_folder_mode(*it);
    } else if (errno != EEXIST) {
      err = errno;
    }
    if (err != 0) return make_error("cannot create the folder " + echo(it->native()) + ": " + std::strerror(err));
  }
  return ok_status();
}

}  // namespace nimbo::platform
