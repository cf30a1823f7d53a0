/*
 * Tests that PackageBuffer keeps appended bytes in order as its room grows, hands them over on
 * moves, and caps its room at append's limit.
 */
#include "updates/package_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nimbo::updates {
namespace {

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const PackageBuffer& b) { return std::string(b.bytes().begin(), b.bytes().end()); }

TEST(PackageBuffer, KeepsTheChunksInOrderWhileItsRoomDoubles) {
  PackageBuffer b;
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.capacity(), 0u) << "no room before the first byte";
  std::string expected;
  std::vector<std::size_t> rooms;
  for (int i = 0; i < 40; ++i) {
    const std::string chunk(100'000 + i, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(b.append(span_of(chunk)));
    expected += chunk;
    if (rooms.empty() || rooms.back() != b.capacity()) rooms.push_back(b.capacity());
  }
  EXPECT_EQ(text_of(b), expected);
  // Forty chunks of 100,000 + i bytes total 4,000,780, so the room goes to 1 MiB, 2 MiB, then 4
  // MiB (4,194,304), and no further.
  EXPECT_EQ(rooms, (std::vector<std::size_t>{1u << 20, 2u << 20, 4u << 20})) << "4,000,780 bytes";

  // Moved, the bytes go along; the old buffer is empty.
  PackageBuffer moved = std::move(b);
  EXPECT_EQ(moved.size(), expected.size());
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(b.bytes().empty());
  PackageBuffer other;
  // other owns a mapping that the move assignment must release before it takes moved's.
  ASSERT_TRUE(other.append(span_of("x")));
  other = std::move(moved);
  EXPECT_EQ(text_of(other), expected);
}

TEST(PackageBuffer, RoomStopsAtTheLimitWhileTheBytesFit) {
  const std::size_t limit = (3u << 20) + 4096;
  PackageBuffer b;
  const std::string chunk(1u << 19, 'z');
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(b.append(span_of(chunk), limit));
  // Six half-MiB chunks grow the room to 1 MiB, then 2 MiB. The fifth chunk needs 2.5 MiB, and
  // doubling to 4 MiB is cut to the limit.
  EXPECT_EQ(b.capacity(), limit) << "not 4 MiB";
  // Past the limit the bytes still go in (the caller refuses them), in the least room that holds them.
  ASSERT_TRUE(b.append(span_of(std::string(8192, 'y')), limit));
  EXPECT_EQ(b.capacity(), (3u << 20) + 8192);
  EXPECT_EQ(b.size(), (3u << 20) + 8192);
}

}  // namespace
}  // namespace nimbo::updates
