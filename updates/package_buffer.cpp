/*
 * Implements PackageBuffer over one anonymous private mapping. append guards against size overflow
 * and grows the room through grow, which uses mmap first and mremap after, and mremap may move the
 * pages. It then calls make_present for the pages ahead before copying the chunk. present_ records
 * how far pages were requested, so each request covers only new pages. A move hands the mapping
 * over and leaves the source empty, so only one owner unmaps it.
 */
#include "updates/package_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/os_error.h"

namespace nimbo::updates {

namespace {

constexpr std::size_t kFirstRoom = std::size_t{1} << 20;
constexpr std::size_t kPresentAhead = std::size_t{4} << 20;

std::size_t page_size() {
  // Read once; later calls return the stored value.
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_to_pages(std::size_t n) {
  const std::size_t page = page_size();
  // Rounds up to whole pages: with 4,096-byte pages, 4,097 gives 8,192, and 0 stays 0.
  return n / page * page + (n % page != 0 ? page : 0);
}

}  // namespace

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      present_(std::exchange(other.present_, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  if (this != &other) {
    // gone takes this buffer's old mapping and unmaps it on leaving the block, before other's
    // fields are taken.
    PackageBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    present_ = std::exchange(other.present_, 0);
  }
  return *this;
}

PackageBuffer::~PackageBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

Status PackageBuffer::append(std::span<const std::uint8_t> chunk, std::size_t limit) {
  if (chunk.empty()) return ok_status();
  // Refuses a chunk whose size would make size_ + chunk.size() wrap around.
  if (chunk.size() > std::numeric_limits<std::size_t>::max() - size_) {
    return make_error("the update package does not fit in memory");
  }
  const std::size_t needed = size_ + chunk.size();
  if (needed > capacity_) {
    // Example: capacity 1 MiB, size 1,000,000 and a 100,000-byte chunk need 1,100,000, so the room
    // doubles to 2 MiB. When needed passes the limit, the room becomes needed rounded up to pages.
    std::size_t room = capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? needed : capacity_ * 2;
    room = std::min(std::max(room, kFirstRoom), limit);
    if (Status grown = grow(round_to_pages(std::max(room, needed))); !grown) return grown;
  }
  make_present(needed);
  std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ = needed;
  return ok_status();
}

Status PackageBuffer::grow(std::size_t room) {
  void* moved = data_ == nullptr
                    ? ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(data_, capacity_, room, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    return make_error("no memory for the update package (" + std::to_string(room) +
                      " bytes): " + platform::os_error_text(errno));
  }
  data_ = static_cast<std::uint8_t*>(moved);
  capacity_ = room;
  // Only a hint: where the system has no large pages, small ones serve.
  (void)::madvise(data_, capacity_, MADV_HUGEPAGE);
  return ok_status();
}

void PackageBuffer::make_present(std::size_t end) {
  if (end <= present_) return;
  // A step ahead in one call rather than one fault a page; only a hint too:
  // where the system cannot follow it, the pages come on first touch.
  const std::size_t until = std::min(capacity_, round_to_pages(end) + kPresentAhead);
  (void)::madvise(data_ + present_, until - present_, MADV_POPULATE_WRITE);
  present_ = until;
}

}  // namespace nimbo::updates
