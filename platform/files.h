// The program's own files, one face for all of it: a descriptor that closes
// itself, a whole write, a new file made only where nothing stands, a file
// replaced whole or made once (never seen half written under its name), the
// one rule for their modes, a folder's names made durable, and a bounded read
// of a regular file. A failure carries the system's error number, with
// os_error_text of it as its text (platform/os_error.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/os_error.h"

namespace nimbo::platform {

// A file descriptor owned by its scope (none when negative).
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes it now: false with errno set when the system reports an error
  // (a write it had not yet made durable may be lost); closed either way.
  bool close();

 private:
  int fd_;
};

// Writes all of `bytes`, going on after a signal and after a short write;
// false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Makes a name that was added to or removed from `folder` durable (best effort).
void sync_folder(const std::filesystem::path& folder);

// Whether anything stands at `path`: a folder or a symbolic link (even a
// dangling one) counts too.
bool something_stands_at(const std::filesystem::path& path);

// Unlinks the file at `path` (a link itself, not what it names); nothing
// there counts as removed. An unlink needs no free space.
OsStatus remove_file(const std::filesystem::path& path);

// Who made a file: this call, or an earlier run (or the user).
enum class MadeBy { ThisCall, Earlier };

// The one rule for the modes of the program's own files, set through a
// descriptor of the file: one this call made is exactly 0600, a folder
// exactly 0700, whatever the umask took of the owner's bits; one made
// earlier keeps its owner's bits and loses those of group and others.
OsStatus settle_private_mode(int fd, MadeBy made);
// The same for what stands at `path`, opened without following a link.
OsStatus settle_private_mode(const std::filesystem::path& path, MadeBy made);

// A new file at `path`, open for writing, mode 0600 (settle_private_mode):
// it fails with EEXIST when anything stands there already, a symbolic link
// (even a dangling one) too, which is never followed.
Result<UniqueFd, OsFailure> create_new_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`, whole or not at all: the bytes
// go into the temporary file `temp_name` beside it (what a stopped write left
// at that name is unlinked first, never written through), are flushed to
// disk, and the temporary file is renamed over `path`; then the folder's
// names are made durable. The file is 0600. On any failure the temporary
// file is removed and `path` is as it was. The temporary name is the
// caller's: a later run finds what a stopped write left under it.
OsStatus replace_file_whole(const std::filesystem::path& path, std::string_view bytes, std::string_view temp_name);

// Makes the file at `path` with `bytes` when nothing stands there, whole or
// not at all: the bytes go into a temporary file of a name of its own beside
// it (".{name}.{random}.tmp"), are flushed to disk, and it takes the name
// only if that is still free by then; what stands there meanwhile (a file, a
// symbolic link, even a dangling one) is neither replaced nor written
// through, and the call fails with EEXIST. The file is 0600. No temporary
// file is left in any case.
OsStatus create_file_once(const std::filesystem::path& path, std::string_view bytes);

// Why a bounded read gave no text.
enum class ReadRefusal {
  Missing,     // nothing at the path
  Link,        // a symbolic link at the path, where links are not followed
  Folder,      // a folder at the path
  NotRegular,  // a device, a FIFO or a socket
  TooLarge,    // more than the bound (checked before a byte is read, and while reading)
  System,      // another error of the system: `error_number`
};

struct ReadFailure : OsFailure {
  ReadRefusal refusal = ReadRefusal::System;
};

// Whether a read goes through a symbolic link at the path.
enum class Links { Follow, Refuse };

// The whole content of the regular file at `path`, of at most `limit` bytes:
// a device, a FIFO or a huge (even sparse) file is refused before a byte is
// read. Opened without blocking, so a FIFO at the path cannot stall the
// caller. The failure's text is the system's own (os_error_text) for
// Missing, Folder and System; callers name the other refusals in their own
// words.
Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links);

}  // namespace nimbo::platform
