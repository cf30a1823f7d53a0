// The downloaded package in memory: one private mapping that grows by
// doubling as the bytes arrive, moving its pages when it grows rather than
// copying them. Its pages are made present a few megabytes ahead of the
// bytes (large ones where the system has them), so the memory it takes
// follows the bytes received, not its room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "base/result.h"

namespace nimbo::updates {

class PackageBuffer {
 public:
  PackageBuffer() = default;
  PackageBuffer(PackageBuffer&& other) noexcept;
  PackageBuffer& operator=(PackageBuffer&& other) noexcept;
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;
  ~PackageBuffer();

  // Appends `chunk`. When it does not fit, the room doubles (1 MiB at
  // first), though not past `limit` while the bytes fit in that. An error
  // when the system gives no more memory; the buffer is as it was then.
  Status append(std::span<const std::uint8_t> chunk, std::size_t limit = std::numeric_limits<std::size_t>::max());

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  Status grow(std::size_t room);
  void make_present(std::size_t end);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t present_ = 0;  // the pages below this offset have been made present
};

}  // namespace nimbo::updates
