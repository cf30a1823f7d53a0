#include "platform/private_files.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/echo.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace nimbo::platform {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivate = 077;
// The umask the program was started with; -1 until narrow_umask() ran.
std::atomic<int> g_started_umask{-1};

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
      // Also where the umask takes bits of the owner's.
      if (OsStatus settled = settle_private_mode(*it, MadeBy::ThisCall); !settled) err = settled.failure().error_number;
    } else if (errno != EEXIST) {
      err = errno;
    }
    // The system's words alone, as this text has always had them.
    if (err != 0) return make_error("cannot create the folder " + echo(it->native()) + ": " + os_error_words(err));
  }
  return ok_status();
}

}  // namespace nimbo::platform
