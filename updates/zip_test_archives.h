// ZIP archives for the tests of the unpack: made in memory by the archive
// library, or written record by record for archives no writer makes, and
// changed afterwards as crafted ones are.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo::updates::zip_archives {

using ByteList = std::vector<std::uint8_t>;

struct Entry {
  Entry(std::string n, std::string c = "", unsigned t = AE_IFREG, std::string l = "")
      : name(std::move(n)), content(std::move(c)), type(t), link(std::move(l)) {}
  std::string name;
  std::string content;
  unsigned type;
  std::string link;  // for AE_IFLNK
};

// A ZIP archive made in memory.
inline ByteList make_zip(const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return ByteList(buffer.begin(), buffer.begin() + static_cast<long>(used));
}

// An installer of `size` bytes that compresses to almost nothing.
inline Entry compressible(std::string name, std::size_t size) {
  return Entry(std::move(name), "MZ" + std::string(size - 2, '\0'));
}

inline std::uint32_t u32_at(const ByteList& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
inline void put_u32(ByteList& b, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Two ways a crafted archive lies about its sizes. `declaring`: every record
// of an entry's unpacked size (local header, data descriptor, central
// directory) says `size`. `without_sizes`: the local headers leave the sizes to the data
// descriptors after the data, and the end record that leads a reader to the
// central directory is cut off, so that the archive is read front to back
// and nothing says the sizes before the bytes come.
inline ByteList declaring(ByteList zip, std::uint32_t size) {
  for (std::size_t i = 0; i + 30 <= zip.size(); ++i) {
    const std::uint32_t sig = u32_at(zip, i);
    if (sig == 0x04034b50) put_u32(zip, i + 22, size);
    if (sig == 0x08074b50) put_u32(zip, i + 12, size);
    if (sig == 0x02014b50) put_u32(zip, i + 24, size);
  }
  return zip;
}
inline ByteList without_sizes(ByteList zip) {
  for (std::size_t i = 0; i + 22 <= zip.size(); ++i) {
    const std::uint32_t sig = u32_at(zip, i);
    if (sig == 0x04034b50 && i + 30 <= zip.size()) {
      EXPECT_NE(zip[i + 6] & 0x08, 0) << "the sizes follow the data";
      put_u32(zip, i + 18, 0);
      put_u32(zip, i + 22, 0);
    }
    if (sig == 0x06054b50) {
      zip.resize(i);
      break;
    }
  }
  return zip;
}

// ZIP records written byte by byte, for archives no writer makes.
inline std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFF;
  for (const char ch : data) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
struct Records {
  ByteList bytes;
  Records& u16(unsigned v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Records& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Records& raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  Records& raw(const ByteList& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
  // A local header; with `flags` 8 the sizes follow the data in a descriptor.
  Records& local(std::string_view name, unsigned method, unsigned flags, std::uint32_t crc, std::uint32_t packed,
                 std::uint32_t size, std::string_view extra = "") {
    u32(0x04034b50).u16(20).u16(flags).u16(method).u32(0).u32(crc).u32(packed).u32(size);
    return u16(static_cast<unsigned>(name.size())).u16(static_cast<unsigned>(extra.size())).raw(name).raw(extra);
  }
  Records& descriptor(std::uint32_t crc, std::uint32_t packed, std::uint32_t size) {
    return u32(0x08074b50).u32(crc).u32(packed).u32(size);
  }
  Records& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  // Made by MS-DOS (0) unless `made_by` names another system, whose attributes `external` then holds.
  Records& central(std::string_view name, unsigned method, unsigned flags, std::uint32_t crc, std::uint32_t packed,
                   std::uint32_t size, std::uint32_t offset, std::string_view extra = "", unsigned made_by = 20,
                   std::uint32_t external = 0) {
    u32(0x02014b50).u16(made_by).u16(20).u16(flags).u16(method).u32(0).u32(crc).u32(packed).u32(size);
    u16(static_cast<unsigned>(name.size())).u16(static_cast<unsigned>(extra.size()));
    return u16(0).u16(0).u16(0).u32(external).u32(offset).raw(name).raw(extra);
  }
  // The ZIP64 end record and its locator, for `count` records of `size` bytes at `offset`.
  Records& zip64_end(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
    const std::uint64_t at = bytes.size();
    u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(count).u64(count).u64(size).u64(offset);
    return u32(0x07064b50).u32(0).u64(at).u32(1);
  }
  Records& end(unsigned count, std::uint32_t size, std::uint32_t offset) {
    return u32(0x06054b50).u16(0).u16(0).u16(count).u16(count).u32(size).u32(offset).u16(0);
  }
};

// An archive of one entry whose packed bytes are `data` and whose records
// (both the local header and the central directory) tell `method`, `crc`,
// `packed` and `size`.
inline ByteList one_entry(std::string_view name, std::string_view data, unsigned method, std::uint32_t crc,
                          std::uint32_t packed, std::uint32_t size) {
  Records zip;
  zip.local(name, method, 0, crc, packed, size).raw(data);
  const std::uint32_t directory = zip.size();
  zip.central(name, method, 0, crc, packed, size, 0);
  zip.end(1, zip.size() - directory, directory);
  return zip.bytes;
}

}  // namespace nimbo::updates::zip_archives
