// The members of a JSON object: kept in the order they were added (the order
// they were written in, for a read text) and found by a hash index, so that
// reading or building an object of n members takes time in proportion to n.
// The index hashes keys with a keyed hash whose key is drawn at random once
// per process (json_key_hash), so that a sender cannot choose keys that all
// meet in one place of the index and make reading quadratic.
//
// It is the object type of nimbo::Json (base/json.h) and behaves as the
// library's own ordered map does: a key added again keeps its first place,
// `operator[]` and `emplace` find the member already there, erasing keeps the
// order of the rest, and two objects are equal when they hold the same
// members in the same order. The key of a member is not to be changed in
// place through an iterator (the index would not follow).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_fwd.h"

namespace nimbo {

// SipHash-2-4 of `key` under a key drawn at random the first time it is
// called in this process (json_members.cpp).
std::uint64_t json_key_hash(std::string_view key) noexcept;

struct JsonKeyHash {
  std::uint64_t operator()(std::string_view key) const noexcept { return json_key_hash(key); }
};

// `Hash` is the index's hash of a key; only tests choose another.
template <class Key, class T, class IgnoredLess, class Allocator, class Hash>
class JsonMembers {
  static_assert(std::is_same_v<Key, std::string>, "JSON keys are std::string");

 public:
  using key_type = Key;
  using mapped_type = T;
  // Not pair<const Key, T>: members then move when the storage grows, where
  // const keys would make every value be copied, children and all.
  using value_type = std::pair<Key, T>;
  using allocator_type = typename std::allocator_traits<Allocator>::template rebind_alloc<value_type>;
  using Container = std::vector<value_type, allocator_type>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using key_compare = std::equal_to<>;  // transparent: looked up by string_view as well

  JsonMembers() = default;
  explicit JsonMembers(const Allocator&) {}
  template <class It>
  JsonMembers(It first, It last, const Allocator& = Allocator()) {
    insert(first, last);
  }
  JsonMembers(std::initializer_list<value_type> init, const Allocator& = Allocator()) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }
  bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }
  size_type max_size() const noexcept { return std::min<size_type>(items_.max_size(), kMaxMembers); }
  void clear() noexcept {
    items_.clear();
    slots_.clear();
  }

  // Adds the member unless its key is there; the member with that key, and
  // whether it was added.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view name(key);
    // An object without an index is searched member by member, and one that
    // gets its index hashes every key then: no hash is needed yet.
    const std::uint32_t hash = slots_.empty() ? 0 : hash_of(name);
    if (const std::size_t at = position_of(name, hash); at != npos) return {items_.begin() + at, false};
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    try {
      index_last(hash);
    } catch (...) {
      items_.pop_back();  // a member outside the index would be found by no look-up
      throw;
    }
    return {std::prev(items_.end()), true};
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  template <class K>
  T& at(const K& key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  const T& at(const K& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class K>
  iterator find(const K& key) {
    const std::size_t at = position_of(std::string_view(key));
    return at == npos ? items_.end() : items_.begin() + at;
  }
  template <class K>
  const_iterator find(const K& key) const {
    const std::size_t at = position_of(std::string_view(key));
    return at == npos ? items_.end() : items_.begin() + at;
  }
  template <class K>
  size_type count(const K& key) const {
    return find(key) == end() ? 0 : 1;
  }

  template <class K, std::enable_if_t<std::is_convertible_v<const K&, std::string_view>, int> = 0>
  size_type erase(const K& key) {
    const auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto offset = first - items_.cbegin();
    if (first == last) return items_.begin() + offset;
    items_.erase(first, last);
    reindex();
    return items_.begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(std::move(value.first), std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  template <class It, class = std::enable_if_t<std::is_convertible_v<
                          typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  friend bool operator==(const JsonMembers& a, const JsonMembers& b) { return a.items_ == b.items_; }
  friend auto operator<=>(const JsonMembers& a, const JsonMembers& b) { return a.items_ <=> b.items_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Objects this small are searched member by member: no index is kept.
  static constexpr std::size_t kUnindexed = 8;
  static constexpr std::size_t kMaxMembers = std::uint32_t{0xFFFFFFFE};

  // A slot of the index: 0 when free, else the member's position + 1 in the
  // low half and the key's 32-bit hash in the high half. The hash picks the
  // first slot to try and ends most probes that meet another key without
  // comparing texts; a larger index is filled from the slots alone.
  using Slot = std::uint64_t;

  static std::uint32_t hash_of(std::string_view key) noexcept {
    const std::uint64_t h = Hash{}(key);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  static Slot slot_of(std::size_t position, std::uint32_t hash) noexcept {
    return (Slot{hash} << 32) | static_cast<std::uint32_t>(position + 1);
  }

  std::size_t position_of(std::string_view key) const noexcept {
    return position_of(key, slots_.empty() ? 0 : hash_of(key));
  }
  // `hash` is the key's hash_of when the object has an index, and unused when not.
  std::size_t position_of(std::string_view key, std::uint32_t hash) const noexcept {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].first == key) return i;
      }
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot slot = slots_[s];
      if (slot == 0) return npos;
      if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
      const std::size_t at = static_cast<std::uint32_t>(slot) - 1;
      if (items_[at].first == key) return at;
    }
  }

  static void place(std::vector<Slot>& table, Slot slot) noexcept {
    const std::size_t mask = table.size() - 1;
    std::size_t s = static_cast<std::uint32_t>(slot >> 32) & mask;
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = slot;
  }

  // The smallest index for n members: at most half full.
  static std::size_t capacity_for(std::size_t n) noexcept {
    std::size_t capacity = 32;
    while (capacity < 2 * n) capacity *= 2;
    return capacity;
  }

  // The member just added at the end joins the index (built once the object
  // outgrows kUnindexed, doubled in size before it is more than half full).
  // `hash` is its key's hash_of when the index was there before it.
  void index_last(std::uint32_t hash) {
    const std::size_t n = items_.size();
    if (n > kMaxMembers) throw std::length_error("a JSON object with too many members");
    if (n <= kUnindexed) return;
    if (slots_.empty()) {
      reindex();
      return;
    }
    if (2 * n > slots_.size()) {
      std::vector<Slot> larger(slots_.size() * 2, 0);
      for (const Slot slot : slots_) {
        if (slot != 0) place(larger, slot);
      }
      slots_ = std::move(larger);
    }
    place(slots_, slot_of(n - 1, hash));
  }

  // The index anew from the members: when it is first built, and after an
  // erase moved them.
  void reindex() {
    slots_.clear();
    if (items_.size() <= kUnindexed) {
      slots_.shrink_to_fit();
      return;
    }
    slots_.assign(capacity_for(items_.size()), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) place(slots_, slot_of(i, hash_of(items_[i].first)));
  }

  Container items_;
  std::vector<Slot> slots_;  // empty, or a power of two in size
};

}  // namespace nimbo
