// Small pieces for the program's own files: a descriptor that closes itself,
// a whole write, a folder's names made durable, and a bounded read of a
// regular file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace nimbo::platform {

// A file descriptor owned by its scope (none when negative).
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all of `bytes`, going on after a signal; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Makes a name that was added to or removed from `folder` durable (best effort).
void sync_folder(const std::filesystem::path& folder);

// Why a bounded read gave no text.
enum class ReadRefusal {
  Missing,     // nothing at the path
  Link,        // a symbolic link at the path, where links are not followed
  Folder,      // a folder at the path
  NotRegular,  // a device, a FIFO or a socket
  TooLarge,    // more than the bound (checked before a byte is read, and while reading)
  System,      // another error of the system: `error_number`
};

struct ReadFailure : Error {
  ReadRefusal refusal = ReadRefusal::System;
  int error_number = 0;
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
