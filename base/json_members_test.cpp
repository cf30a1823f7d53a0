#include "base/json_members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbo {
namespace {

// Every key one hash: each look-up meets every other key on its way.
struct OneHash {
  std::uint64_t operator()(std::string_view) const noexcept { return 0x5EED; }
};
// Keys that differ only above the bits an index of under 2^20 slots uses:
// all start at one slot, most are passed by their hash without a comparison.
struct OneSlot {
  std::uint64_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key) & 0xFFF00000u;
  }
};

template <class Hash>
using Members = JsonMembers<std::string, int, void, std::allocator<std::pair<const std::string, int>>, Hash>;

template <class Hash>
void check_colliding_keys() {
  constexpr int kWidth = 3000;
  std::vector<std::string> keys;
  for (int i = 0; i < kWidth; ++i) keys.push_back("k" + std::to_string((i * 7919) % kWidth));

  Members<Hash> members;
  for (int i = 0; i < kWidth; ++i) ASSERT_TRUE(members.emplace(keys[i], i).second) << keys[i];
  // Each key written again is found and keeps its first value and place.
  for (int i = 0; i < kWidth; i += 7) {
    const auto [it, added] = members.emplace(keys[i], -1);
    ASSERT_FALSE(added) << keys[i];
    ASSERT_EQ(it->second, i);
    ASSERT_EQ(it - members.begin(), i);
  }
  ASSERT_EQ(members.size(), static_cast<std::size_t>(kWidth));
  for (int i = 0; i < kWidth; ++i) ASSERT_EQ(members.at(keys[i]), i) << keys[i];
  EXPECT_EQ(members.find(std::string_view("k" + std::to_string(kWidth))), members.end());
  EXPECT_EQ(members.count(std::string_view("")), 0u);

  // Out of the middle and back at the end: the rest keep their order and are found.
  ASSERT_EQ(members.erase(keys[10]), 1u);
  ASSERT_EQ(members.erase(keys[kWidth - 1]), 1u);
  EXPECT_EQ(members.count(keys[10]), 0u);
  members[keys[10]] = 42;
  EXPECT_EQ(members.size(), static_cast<std::size_t>(kWidth - 1));
  EXPECT_EQ(std::prev(members.end())->first, keys[10]);
  for (int i = 0; i < kWidth - 1; ++i) ASSERT_EQ(members.at(keys[i]), i == 10 ? 42 : i) << keys[i];
  EXPECT_EQ(members.begin()->first, keys[0]);
  EXPECT_EQ(std::next(members.begin(), 10)->first, keys[11]);

  const Members<Hash> copy(members.begin(), members.end());
  EXPECT_TRUE(copy == members);
  EXPECT_EQ(copy.at(keys[kWidth - 2]), kWidth - 2);
}

TEST(JsonMembers, KeysThatMeetInTheIndexAreAllKeptFoundAndWrittenOnce) {
  check_colliding_keys<OneHash>();
  check_colliding_keys<OneSlot>();
}

}  // namespace
}  // namespace nimbo
