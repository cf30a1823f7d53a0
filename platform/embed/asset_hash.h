// The hash behind the embedded files' lookup. The generator searches a seed
// under which every key lands in a slot of its own; the generated lookup then
// hashes the asked key once and compares the one candidate byte for byte.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace nimbo::embed {

// FNV-1a over the key, started from the seed, folded to a slot.
constexpr std::size_t asset_slot(std::string_view key, std::uint64_t seed, std::size_t slots) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h % slots);
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<int> slots;  // key index per slot, -1 for an empty slot
};

// Slots: the next power of two of at least twice the key count.
inline PerfectHash find_perfect_hash(const std::vector<std::string_view>& keys) {
  std::size_t n = 2;
  while (n < keys.size() * 2) n *= 2;
  for (std::uint64_t seed = 1; seed < 10'000'000; ++seed) {
    std::vector<int> slots(n, -1);
    bool clash = false;
    for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
      int& slot = slots[asset_slot(keys[i], seed, n)];
      if (slot >= 0) clash = true;
      slot = static_cast<int>(i);
    }
    if (!clash) return {seed, slots};
  }
  throw std::runtime_error("no perfect hash found for the embedded files");
}

}  // namespace nimbo::embed
