/*
 * Implements the file helpers with POSIX calls. replace_file_whole and create_file_once follow the
 * same path: create_new_file makes a temporary file exclusively with mode 0600, and write_durably
 * writes, fsyncs and closes it. Only then does it take its final name, by renaming over the old
 * file in one case or by take_free_name in the other, and the folder is synced afterwards. On a
 * failed write, abandon unlinks the temporary file and syncs the folder. read_regular_file bounds
 * its read twice, by the fstat size before reading and by the running total while reading.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace nimbo::platform {

namespace fs = std::filesystem;

namespace {

// Only a nonzero error number gets a system text; the Link, NotRegular and TooLarge refusals pass
// none, so their text is left to the caller.
ReadFailure refused(ReadRefusal refusal, int error_number = 0) {
  ReadFailure failure;
  failure.refusal = refusal;
  failure.error_number = error_number;
  if (error_number != 0) failure.text = os_error_text(error_number);
  return failure;
}

// Ten letters and digits, for a temporary name that no other writer picks.
std::string random_suffix() {
  std::uint64_t bits = 0;
  // If getrandom fails or returns fewer than eight bytes, the bits are derived from the process id
  // mixed with a stack address, which is still enough to vary the name between retries.
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  // Takes ten base-36 digits of the bits, least significant digit first.
  for (int i = 0; i < 10; ++i, bits /= 36) text += digits[bits % 36];
  return text;
}

// `bytes` into the new file `file`, flushed to disk and closed.
OsStatus write_durably(UniqueFd file, std::string_view bytes) {
  // The fsync runs before the file is closed and renamed, so the contents are on disk before any
  // name points at them; a failing close is reported as well.
  if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0) return os_failure(errno);
  if (!file.close()) return os_failure(errno);
  return Unit{};
}

// What a failed write of `temp` answers: the temporary file goes, durably.
OsFailure abandon(const fs::path& temp, int error_number) {
  (void)remove_file(temp);
  // Syncing the folder makes the removal of the temporary name durable too.
  sync_folder(temp.parent_path());
  return os_failure(error_number);
}

// Gives the written `temp` the name `path` only where nothing stands there.
// Where the file system cannot rename without replacing, a hard link does the
// same; where it has no hard links either, a plain rename after one more look.
// False with errno set otherwise (EEXIST: something stands there).
bool take_free_name(const fs::path& temp, const fs::path& path) {
  // RENAME_NOREPLACE takes the name atomically or fails with EEXIST. Only EINVAL and ENOSYS, which
  // mean the call is unsupported, lead on to the fallbacks below.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link fails with EEXIST atomically if the name is taken; on success the file has both names, so
  // the temporary one is dropped.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    (void)remove_file(temp);
    return true;
  }
  if (errno == EEXIST) return false;
  // This last fallback leaves a window between the check and the rename.
  if (something_stands_at(path)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held until now is closed before the other one is taken; the self-move check
    // keeps it from being closed and then adopted.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::close() {
  // Closing an empty or already-closed descriptor succeeds.
  if (fd_ < 0) return true;
  return ::close(release()) == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, the loop goes on with the bytes that remain.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_folder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

bool something_stands_at(const fs::path& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as something standing there.
  return ::lstat(path.c_str(), &info) == 0;
}

OsStatus remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Unit{};
  return os_failure(errno);
}

OsStatus settle_private_mode(int fd, MadeBy made) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_failure(errno);
  const mode_t mode = info.st_mode & 07777;
  // An earlier file of mode 0644 becomes 0600, and one of 0755 becomes 0700; a new file left at
  // 0400 by the umask becomes exactly 0600.
  const mode_t wanted = made == MadeBy::Earlier ? (mode & ~mode_t{077}) : (S_ISDIR(info.st_mode) ? 0700 : 0600);
  if (mode != wanted && ::fchmod(fd, wanted) != 0) return os_failure(errno);
  return Unit{};
}

OsStatus settle_private_mode(const fs::path& path, MadeBy made) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, so the link's target is never chmodded.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return os_failure(errno);
  return settle_private_mode(file.get(), made);
}

Result<UniqueFd, OsFailure> create_new_file(const fs::path& path) {
  // With O_EXCL and O_NOFOLLOW, anything at the path, a dangling link included, fails with EEXIST.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return os_failure(errno);
  // The mode under the umask can only be narrower; this makes it exact.
  if (OsStatus settled = settle_private_mode(file.get(), MadeBy::ThisCall); !settled) {
    const OsFailure failure = settled.failure();
    (void)remove_file(path);
    return failure;
  }
  return file;
}

OsStatus replace_file_whole(const fs::path& path, std::string_view bytes, std::string_view temp_name) {
  const fs::path temp = path.parent_path() / temp_name;
  // A temporary file left by a stopped run is unlinked first; otherwise O_EXCL would refuse it,
  // and a link at that name could be written through.
  if (OsStatus gone = remove_file(temp); !gone) return gone;
  Result<UniqueFd, OsFailure> file = create_new_file(temp);
  if (!file) return file.failure();
  if (OsStatus written = write_durably(std::move(file).value(), bytes); !written) {
    return abandon(temp, written.failure().error_number);
  }
  // rename replaces path atomically, so readers see either the old file or the new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(temp, errno);
  sync_folder(path.parent_path());
  return Unit{};
}

OsStatus create_file_once(const fs::path& path, std::string_view bytes) {
  const std::string prefix = "." + path.filename().string() + ".";
  fs::path temp;
  // Seeding the result with EEXIST makes the loop run at least once; it retries a fresh random
  // name only while the cause is EEXIST, at most 16 times.
  Result<UniqueFd, OsFailure> file = os_failure(EEXIST);
  for (int attempt = 0; attempt < 16 && !file && file.failure().error_number == EEXIST; ++attempt) {
    temp = path.parent_path() / (prefix + random_suffix() + ".tmp");
    file = create_new_file(temp);
  }
  if (!file) return file.failure();
  if (OsStatus written = write_durably(std::move(file).value(), bytes); !written) {
    return abandon(temp, written.failure().error_number);
  }
  if (!take_free_name(temp, path)) return abandon(temp, errno);
  // Makes the new name itself durable.
  sync_folder(path.parent_path());
  return Unit{};
}

Result<std::string, ReadFailure> read_regular_file(const fs::path& path, std::size_t limit, Links links) {
  const int no_link = links == Links::Refuse ? O_NOFOLLOW : 0;
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; the fstat check below then
  // refuses the FIFO.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_link));
  if (!file.valid()) {
    if (errno == ENOENT) return refused(ReadRefusal::Missing, ENOENT);
    // ELOOP counts as a link only when links are refused; with Follow, it is a link loop and is
    // reported as a System error.
    if (errno == ELOOP && links == Links::Refuse) return refused(ReadRefusal::Link);
    return refused(ReadRefusal::System, errno);
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return refused(ReadRefusal::System, errno);
  if (S_ISDIR(info.st_mode)) return refused(ReadRefusal::Folder, EISDIR);
  if (!S_ISREG(info.st_mode)) return refused(ReadRefusal::NotRegular);
  // Checked before any byte is read: with a limit of 1024, a file whose st_size is 2048, even a
  // sparse one, is refused at once.
  if (info.st_size > static_cast<off_t>(limit)) return refused(ReadRefusal::TooLarge);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refused(ReadRefusal::System, errno);
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (bytes.size() > limit) return refused(ReadRefusal::TooLarge);
  }
}

}  // namespace nimbo::platform
