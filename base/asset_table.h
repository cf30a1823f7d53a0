// The embedded web files: each a key (the file's absolute path in the page's
// address space) with its brotli-compressed bytes. The table itself is
// generated at build time from web/dist; this is its type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nimbo {

struct AssetEntry {
  std::string_view key;                       // "/index.html", "/assets/index-….js"
  std::span<const std::uint8_t> compressed;  // brotli (RFC 7932)
  std::size_t size;                           // bytes after decompression
};

// Constant data, shared by reference for the whole run. Copying it copies only
// the views, never the file bytes.
class AssetTable {
 public:
  using Lookup = const AssetEntry* (*)(std::string_view key);

  // An empty table: every lookup finds nothing.
  AssetTable() : lookup_(&no_entry) {}

  AssetTable(std::span<const AssetEntry> entries, Lookup lookup,
             std::span<const std::string_view> script_hashes)
      : entries_(entries), lookup_(lookup), script_hashes_(script_hashes) {}

  // Exact match on the key, byte for byte; nullptr when nothing has that key.
  const AssetEntry* find(std::string_view key) const { return lookup_(key); }

  // The decompressed bytes in a new buffer, or nothing when no entry has the key.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }

 private:
  static const AssetEntry* no_entry(std::string_view) { return nullptr; }

  std::span<const AssetEntry> entries_;
  Lookup lookup_;
  std::span<const std::string_view> script_hashes_;
};

}  // namespace nimbo
