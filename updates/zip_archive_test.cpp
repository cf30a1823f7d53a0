#include "updates/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "updates/zip_test_archives.h"

namespace nimbo::updates {
namespace {

using namespace zip_archives;

// The same entries, stored, in ZIP64 records: the sizes and offsets of the
// central directory in ZIP64 extra fields, the counts in the ZIP64 end
// record. `as_from_a_pipe`: as a zip program writes what it read from a
// pipe, a Unix entry of the pipe's type, and an end record that gives its
// fields in full although a ZIP64 one comes before it.
ByteList in_zip64_records(const std::vector<Entry>& entries, bool as_from_a_pipe = false) {
  Records zip;
  std::vector<std::uint32_t> offsets;
  for (const Entry& e : entries) {
    offsets.push_back(zip.size());
    const auto size = static_cast<std::uint32_t>(e.content.size());
    zip.local(e.name, 0, 0, crc32(e.content), size, size).raw(e.content);
  }
  const std::uint32_t directory = zip.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Records extra;
    extra.u16(0x0001).u16(24).u64(entries[i].content.size()).u64(entries[i].content.size()).u64(offsets[i]);
    const bool pipe = as_from_a_pipe && !entries[i].name.ends_with('/');
    zip.central(entries[i].name, 0, 0, crc32(entries[i].content), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                std::string_view(reinterpret_cast<const char*>(extra.bytes.data()), extra.bytes.size()),
                pipe ? 0x031E : 20, pipe ? 0010600u << 16 : 0);
  }
  const std::uint32_t directory_size = zip.size() - directory;
  zip.zip64_end(entries.size(), directory_size, directory);
  if (as_from_a_pipe) {
    zip.end(static_cast<unsigned>(entries.size()), directory_size, directory);
  } else {
    zip.u32(0x06054b50).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(0);
  }
  return zip.bytes;
}

std::string unpacked(const ZipArchive& archive, std::size_t index) {
  std::string out;
  const Status s = archive.unpack(index, [&](std::span<const std::uint8_t> piece) {
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return ok_status();
  });
  EXPECT_TRUE(s) << s.error();
  return out;
}

TEST(ZipArchive, ListsTheEntriesAsTheCentralDirectoryTellsThem) {
  const std::vector<Entry> entries = {
      {"setup.exe", "MZ" + std::string(5000, 'x')}, {"docs/", ""}, {"docs/readme.txt", "hi"}};
  const std::vector<Entry> written = {entries[0], {"docs/", "", AE_IFDIR}, entries[2]};
  const ByteList plain = make_zip(written);
  // A self-extracting stub before the archive, whose offsets count from its own start.
  ByteList behind_a_stub(4096, 0x90);
  behind_a_stub.insert(behind_a_stub.end(), plain.begin(), plain.end());
  const Result<ZipArchive> reference = ZipArchive::read(plain);
  ASSERT_TRUE(reference) << reference.error();
  struct Case {
    const char* name;
    ByteList zip;
  };
  const Case cases[] = {
      {"as the archive library writes it", plain},
      {"behind a stub of 4096 bytes", behind_a_stub},
      {"in ZIP64 records", in_zip64_records(entries)},
      {"in ZIP64 records, as a zip program writes what it read from a pipe", in_zip64_records(entries, true)},
  };
  for (const Case& c : cases) {
    const Result<ZipArchive> archive = ZipArchive::read(c.zip);
    ASSERT_TRUE(archive) << c.name << ": " << archive.error();
    const std::vector<ZipEntry>& listed = archive.value().entries();
    ASSERT_EQ(listed.size(), 3u) << c.name;
    const std::pair<const char*, bool> places[] = {{"setup.exe", false}, {"docs", true}, {"docs/readme.txt", false}};
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, entries[i].name) << c.name;
      EXPECT_EQ(listed[i].path, places[i].first) << c.name;
      EXPECT_EQ(listed[i].folder, places[i].second) << c.name << " " << entries[i].name;
      EXPECT_EQ(listed[i].size, entries[i].content.size()) << c.name << " " << entries[i].name;
      if (!listed[i].folder) {
        EXPECT_EQ(unpacked(archive.value(), i), entries[i].content) << c.name;
      }
    }
  }
  const Result<ZipArchive> stubbed = ZipArchive::read(behind_a_stub);
  ASSERT_TRUE(stubbed);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stubbed.value().entries()[i].data_offset, reference.value().entries()[i].data_offset + 4096);
  }
}

TEST(ZipArchive, TheUnpackHandsOnOnlyWhatTheDecoderApproves) {
  // The CRC the directory tells is checked at the entry's end.
  const Result<ZipArchive> bad_crc = ZipArchive::read(one_entry("a.exe", "MZ", 0, crc32("MZ") ^ 1, 2, 2));
  ASSERT_TRUE(bad_crc) << bad_crc.error();
  const Status s = bad_crc.value().unpack(0, [](std::span<const std::uint8_t>) { return ok_status(); });
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("ZIP bad CRC")) << s.error();
  // The form the reading's own refusal of an empty file's CRC follows: what the bytes give, then what the headers tell.
  char words[64];
  std::snprintf(words, sizeof words, "ZIP bad CRC: 0x%x should be 0x%x", crc32("MZ"), crc32("MZ") ^ 1);
  EXPECT_EQ(s.error(), words);

  // The taker's error ends the unpack at once.
  const ByteList zip = make_zip({compressible("a.exe", 4u << 20)});
  const Result<ZipArchive> large = ZipArchive::read(zip);
  ASSERT_TRUE(large) << large.error();
  int pieces = 0;
  const Status stopped = large.value().unpack(0, [&](std::span<const std::uint8_t>) {
    ++pieces;
    return Status(make_error("No space left on device (os error 28)"));
  });
  EXPECT_EQ(stopped.error(), "No space left on device (os error 28)");
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace nimbo::updates
