// What the program creates on disk is the user's alone, whatever the umask it
// was started with: the process narrows its umask before anything is made,
// and the folders it makes itself are created with mode 0700. Programs it
// starts for the user get the umask the program was started with back.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace nimbo::platform {

// Narrows the process's umask to the one it was started with plus group and
// others (mask | 077), and keeps the started one. Called once, first thing
// in the program, before a thread or a file is made: what the web engine, Qt
// and the graphics stack write below the data and cache folders is 0600 and
// 0700 from then on.
void narrow_umask();

// The umask the program was started with, once narrow_umask() ran.
std::optional<mode_t> started_umask();

// posix_spawn, with the child under the umask the program was started with
// (the process's own when it was never narrowed). The process's umask stays
// as it is for every other thread meanwhile.
int spawn_with_started_umask(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attr, char* const argv[], char* const envp[]);

// Creates `folder` and every missing folder above it, each with mode 0700
// whatever the umask; the ones already there are left as they are. The
// error names the folder that could not be made.
Status create_private_folders(const std::filesystem::path& folder);

}  // namespace nimbo::platform
