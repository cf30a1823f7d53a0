#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace nimbo::platform {

namespace {

ReadFailure refused(ReadRefusal refusal, int error_number = 0) {
  ReadFailure failure;
  failure.refusal = refusal;
  failure.error_number = error_number;
  if (error_number != 0) failure.text = os_error_text(error_number);
  return failure;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links) {
  const int no_link = links == Links::Refuse ? O_NOFOLLOW : 0;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_link));
  if (file.get() < 0) {
    if (errno == ENOENT) return refused(ReadRefusal::Missing, ENOENT);
    if (errno == ELOOP && links == Links::Refuse) return refused(ReadRefusal::Link);
    return refused(ReadRefusal::System, errno);
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return refused(ReadRefusal::System, errno);
  if (S_ISDIR(info.st_mode)) return refused(ReadRefusal::Folder, EISDIR);
  if (!S_ISREG(info.st_mode)) return refused(ReadRefusal::NotRegular);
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
