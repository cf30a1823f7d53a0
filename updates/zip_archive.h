// A ZIP archive held in memory, read through its central directory once:
// the list of its entries (name, kind, sizes, method, where its data lies),
// every entry checked before anything is unpacked, and the unpacked bytes of
// one entry, counted against the size the directory declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace nimbo::updates {

// How much a ZIP package may unpack to. A real installer package holds one
// installer of some hundred megabytes and a few small files; anything far
// past that would only fill the temporary folder.
struct ZipLimits {
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;  // 1 GiB, the files' sizes together
  std::uint64_t max_entries = 10'000;                         // files and folders
  // The LZMA decoder takes its whole dictionary at once: 64 MiB is the
  // largest that the usual compressors' strongest settings choose.
  std::uint64_t max_lzma_dictionary = std::uint64_t{64} << 20;
};

// One entry as the central directory lists it, approved.
struct ZipEntry {
  std::string name;            // as the directory gives it, for the texts that quote it
  std::filesystem::path path;  // its place under the folder: relative, no "." or ".." parts, no empty ones
  bool folder = false;         // else a file
  std::uint16_t method = 0;    // stored (0), Deflate (8), bzip2 (12) or LZMA (14)
  std::uint16_t flags = 0;     // the general purpose bits
  std::uint32_t crc = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;         // unpacked, as declared
  std::uint64_t data_offset = 0;  // where its packed bytes begin in the archive
};

class ZipArchive {
 public:
  // Reads the central directory of `bytes` (an archive without one is
  // refused: read front to back, an archive can show one reader entries or
  // sizes that another never saw) and checks every entry it lists: an
  // absolute path, a ".." part, a link, anything but a file or a folder, an
  // encrypted entry, a compression method other than stored, Deflate, bzip2
  // or LZMA, an LZMA dictionary past `limits`, a local header that names
  // another entry or method, data that lies outside the archive, a stored
  // entry whose data is not as long as its size, an empty file whose CRC is
  // not 0, two files at one path as the unpack makes it ("./a" and "a") or a
  // file where another entry needs a folder, more entries than `limits`
  // allows or declared sizes past its total refuse the whole archive. The
  // bytes are not copied: they must outlive the archive.
  static Result<ZipArchive> read(std::span<const std::uint8_t> bytes, const ZipLimits& limits = {});

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Takes one piece of an entry's unpacked bytes; an error stops the unpack with it.
  using Take = std::function<Status(std::span<const std::uint8_t>)>;

  // Hands the unpacked bytes of entries()[index] to `take`, piece by piece
  // and in order. The decoder reads only what the list says: the method,
  // the packed bytes where the directory puts them, the CRC. A piece that
  // goes past the declared size is refused before it is handed on; an entry
  // that ends short of it is refused at its end.
  Status unpack(std::size_t index, const Take& take) const;

 private:
  ZipArchive(std::span<const std::uint8_t> bytes, std::vector<ZipEntry> entries)
      : bytes_(bytes), entries_(std::move(entries)) {}

  std::span<const std::uint8_t> bytes_;
  std::vector<ZipEntry> entries_;
};

}  // namespace nimbo::updates
