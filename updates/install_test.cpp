#include "updates/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/echo.h"
#include "updates/zip_test_archives.h"

namespace nimbo::updates {
namespace {

namespace fs = std::filesystem;
using namespace zip_archives;

ByteList bytes(std::initializer_list<int> list) {
  ByteList out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/nimbo-install-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PackageKind, FirstBytesDecide) {
  struct Case {
    ByteList bytes;
    std::optional<PackageKind> kind;
  };
  const Case cases[] = {
      {bytes({0x50, 0x4B, 0x03, 0x04}), PackageKind::Zip},
      {bytes({0x50, 0x4B, 0x05, 0x06, 0}), PackageKind::Zip},
      {bytes({0x50, 0x4B, 0x07, 0x08}), PackageKind::Zip},
      {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), PackageKind::Zip},
      {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), std::nullopt},
      {bytes({0x50, 0x4B, 0x03}), std::nullopt},
      {bytes({0x4D, 0x5A}), PackageKind::Nsis},
      {bytes({0x4D, 0x5A, 0x50, 0x4B, 0x03, 0x04}), PackageKind::Nsis},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), PackageKind::Msi},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
      {bytes({0x4D}), std::nullopt},
      {{}, std::nullopt},
      {bytes({0x7F, 'E', 'L', 'F'}), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(package_kind(cases[i].bytes), cases[i].kind) << i;
}

TEST(InstallerArguments, RuleN) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"/flag", "\"/flag\""},
      {"a\"b", "a\\\"b"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_nsis_argument(in), out) << in;
}

TEST(InstallerArguments, RuleM) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "\"\"\"\""},
      {"plain", "plain"},
      {"two words", "\"\"two words\"\""},
      {"a\"b", "\"\"a\"\"\"\"b\"\""},
      {"-key=some value", "-key=\"\"some value\"\""},
      {"-flag with space", "\"\"-flag with space\"\""},
      {"key=some value", "\"\"key=some value\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_msi_argument(in), out) << in;
}

TEST(InstallerArguments, ParameterTexts) {
  using Mode = config::InstallMode;
  const fs::path msi = "/tmp/Nimbo 0/Nimbo-1.0.0-installer.msi";
  struct Case {
    InstallerKind kind;
    Mode mode;
    std::vector<std::string> current;
    std::string text;
  };
  const Case cases[] = {
      {InstallerKind::Nsis, Mode::Passive, {}, "/P /R /UPDATE /ARGS"},
      {InstallerKind::Nsis, Mode::Quiet, {"--x", "a b\\"}, "/S /R /UPDATE /ARGS --x \"a b\\\\\""},
      {InstallerKind::Nsis, Mode::BasicUi, {"/min"}, "/UPDATE /ARGS \"/min\""},
      {InstallerKind::Msi, Mode::Passive, {},
       "/i \"/tmp/Nimbo 0/Nimbo-1.0.0-installer.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallerKind::Msi, Mode::BasicUi, {"a", "b c"},
       "/i \"/tmp/Nimbo 0/Nimbo-1.0.0-installer.msi\" /qb+ /promptrestart AUTOLAUNCHAPP=True "
       "LAUNCHAPPARGS=\"a \"\"b c\"\"\""},
      {InstallerKind::Msi, Mode::Quiet, {}, "/i \"/tmp/Nimbo 0/Nimbo-1.0.0-installer.msi\" /quiet /promptrestart "
                                         "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameter_text(installer_arguments(c.kind, c.mode, msi, c.current, {})), c.text) << c.text;
  }
  EXPECT_EQ(parameter_text(installer_arguments(InstallerKind::Nsis, Mode::Passive, msi, {"x"}, {"/D=1", "/E"})),
            "/P /R /UPDATE /ARGS x /D=1 /E");
  EXPECT_EQ(parameter_text(installer_arguments(InstallerKind::Msi, Mode::Passive, msi, {}, {"EXTRA=1"})),
            "/i \"/tmp/Nimbo 0/Nimbo-1.0.0-installer.msi\" /passive /promptrestart EXTRA=1 AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\"\"");
}

TEST(Zip, ExtractsFilesAndFolders) {
  TempDir dir;
  ASSERT_TRUE(extract_zip(make_zip({{"setup.exe", "MZ..."}, {"docs/", "", AE_IFDIR}, {"docs/readme.txt", "hi"}}),
                          dir.path));
  EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"docs", "docs/readme.txt", "setup.exe"}));
  std::ifstream in(dir.path / "setup.exe");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "MZ...");
}

TEST(Zip, UnsafeEntriesRefuseTheWholeArchiveBeforeAnythingIsWritten) {
  // A name as long as the format allows is quoted by its start only.
  const std::string long_name = "/" + std::string(65'000, 'n');
  const std::pair<std::vector<Entry>, std::string> cases[] = {
      {{{"ok.exe", "MZ"}, {"/etc/evil", "x"}}, "the archive entry `/etc/evil` has an absolute path"},
      {{{"ok.exe", "MZ"}, {long_name, "x"}}, "the archive entry `" + echo(long_name) + "` has an absolute path"},
      {{{"ok.exe", "MZ"}, {"../evil.exe", "x"}}, "the archive entry `../evil.exe` leaves the folder (\"..\")"},
      {{{"ok.exe", "MZ"}, {"a/../../evil", "x"}}, "the archive entry `a/../../evil` leaves the folder (\"..\")"},
      {{{"ok.exe", "MZ"}, {"link.exe", "", AE_IFLNK, "/usr/bin/true"}}, "the archive entry `link.exe` is a link"},
  };
  for (const auto& [entries, error] : cases) {
    TempDir dir;
    Status s = extract_zip(make_zip(entries), dir.path);
    ASSERT_FALSE(s) << error.substr(0, 80);
    EXPECT_EQ(s.error(), error);
    EXPECT_TRUE(listing(dir.path).empty()) << error.substr(0, 80);
  }
  TempDir dir;
  Status broken = extract_zip(bytes({0x50, 0x4B, 0x03, 0x04, 1, 2, 3}), dir.path);
  EXPECT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
}


TEST(Zip, TheUnpackedTotalAndTheEntryCountAreBounded) {
  const ZipLimits limits{1u << 20, 10};
  std::vector<Entry> ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back("f" + std::to_string(i) + ".txt", "x");
  std::vector<Entry> eleven = ten;
  eleven.emplace_back("docs/", "", AE_IFDIR);
  struct Case {
    const char* name;
    ByteList zip;
    std::optional<std::string> error;  // nothing: extracted
  };
  const std::string too_large = "the archive unpacks to more than the limit of 1048576 bytes";
  const Case cases[] = {
      {"one entry past the total", make_zip({compressible("Nimbo.exe", (1u << 20) + 1)}), too_large},
      {"entries past the total together", make_zip({compressible("a.exe", 600'000), compressible("b.exe", 600'000)}),
       too_large},
      {"the total exactly", make_zip({compressible("a.exe", 1u << 19), compressible("b.exe", 1u << 19)}), {}},
      {"eleven entries", make_zip(eleven), "the archive holds more than the limit of 10 entries"},
      {"ten entries", make_zip(ten), {}},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.zip.size(), 64u * 1024) << c.name << ": the archive itself is small";
    TempDir dir;
    Status s = extract_zip(c.zip, dir.path, limits);
    if (!c.error) {
      EXPECT_TRUE(s) << c.name << ": " << s.error();
      continue;
    }
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), *c.error) << c.name;
    EXPECT_TRUE(listing(dir.path).empty()) << c.name << ": refused before anything is written";
  }
}

TEST(Zip, SizesThatLieAreCaughtOnTheBytesWritten) {
  // 4 MiB inside, under a limit of 1 MiB.
  const ByteList zip = make_zip({compressible("Nimbo.exe", 4u << 20)});
  struct Case {
    const char* name;
    ByteList lying;
    std::string error;
  };
  const Case cases[] = {
      {"sizes told only after the data", without_sizes(zip),
       "the archive cannot be read: it has no central directory, or a damaged one"},
      {"sizes that say 100 bytes", declaring(zip, 100),
       "the archive entry `Nimbo.exe` unpacks to more than the 100 bytes it declares"},
      // Within the limit, but the data holds a third of it.
      {"sizes that say 900,000 bytes of 300,000", declaring(make_zip({compressible("Nimbo.exe", 300'000)}), 900'000),
       "the archive entry `Nimbo.exe` unpacks to 300000 of the 900000 bytes it declares"},
  };
  for (const auto& [name, lying, error] : cases) {
    TempDir dir;
    Status s = extract_zip(lying, dir.path, ZipLimits{1u << 20, 10});
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error(), error) << name;
    std::uintmax_t on_disk = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) on_disk += e.is_regular_file() ? e.file_size() : 0;
    EXPECT_LE(on_disk, 1u << 20) << name << ": nothing past the limit reaches the disk";
  }
  // An entry gives no more than it declared, whatever the total allows.
  TempDir dir;
  EXPECT_EQ(extract_zip(declaring(zip, 100), dir.path, ZipLimits{1u << 20, 10}).error(),
            "the archive entry `Nimbo.exe` unpacks to more than the 100 bytes it declares");
  EXPECT_LE(fs::file_size(dir.path / "Nimbo.exe"), 100u);
}

// Read front to back, this archive's first entry seems to end at a data
// descriptor look-alike inside its data, followed by the central
// directory's signature; read to its real descriptor, a second entry
// follows, of 3 bytes that its header says are `declared`. `listed`: a
// central directory that lists only the first.
ByteList hiding_an_entry(std::string_view hidden, bool listed = false, std::uint32_t declared = 3) {
  Records look_alike;
  look_alike.raw("MZ").descriptor(0, 2, 2).raw("PK\x01\x02");
  const std::string data(look_alike.bytes.begin(), look_alike.bytes.end());
  const std::uint32_t crc = crc32(data);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  Records zip;
  zip.local("Nimbo.exe", 0, 8, 0, 0, 0).raw(data).descriptor(crc, size, size);
  zip.local(hidden, 0, 0, crc32("MZ!"), declared, declared).raw("MZ!");
  if (listed) {
    const std::uint32_t directory = zip.size();
    zip.central("Nimbo.exe", 0, 8, crc, size, size, 0);
    zip.end(1, zip.size() - directory, directory);
  }
  return zip.bytes;
}

// An LZMA entry whose content `size` zero bytes compress to almost nothing,
// with its dictionary size as told in its properties replaced by `dictionary`.
ByteList lzma_zip(std::size_t size, std::optional<std::uint32_t> dictionary = {}) {
  const std::string content(size, '\0');
  // The ".lzma" stream: 5 bytes of properties, 8 of the unpacked size, the data.
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  EXPECT_EQ(archive_write_add_filter_lzma(a), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_filter_option(a, nullptr, "compression-level", "0"), ARCHIVE_OK);
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_pathname(entry, "data");
  archive_write_header(a, entry);
  archive_write_data(a, content.data(), content.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  EXPECT_GT(used, 13u);
  std::string properties(buffer.data(), 5);
  if (dictionary) {
    for (int k = 0; k < 4; ++k) properties[1 + k] = static_cast<char>(*dictionary >> (8 * k));
  }
  Records data;
  data.u16(0x1409).u16(5).raw(properties).raw(std::string_view(buffer.data() + 13, used - 13));
  const std::string packed(data.bytes.begin(), data.bytes.end());
  const std::uint32_t crc = crc32(content);
  const auto length = static_cast<std::uint32_t>(content.size());
  // Flag 2: the stream ends with its end marker. The extra field is one of no known kind.
  Records zip;
  zip.local("Nimbo.exe", 14, 2, crc, static_cast<std::uint32_t>(packed.size()), length, std::string("\xFE\xCA\0\0", 4))
      .raw(packed);
  const std::uint32_t directory = zip.size();
  zip.central("Nimbo.exe", 14, 2, crc, static_cast<std::uint32_t>(packed.size()), length, 0);
  zip.end(1, zip.size() - directory, directory);
  return zip.bytes;
}

// The same archive with every record's method, or flags, replaced.
ByteList with_field(ByteList zip, std::size_t local_at, std::size_t central_at, unsigned value) {
  for (std::size_t i = 0; i + 12 <= zip.size(); ++i) {
    const std::uint32_t sig = u32_at(zip, i);
    const std::size_t at = sig == 0x04034b50 ? i + local_at : sig == 0x02014b50 ? i + central_at : 0;
    if (at == 0) continue;
    zip[at] = static_cast<std::uint8_t>(value);
    zip[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return zip;
}
ByteList with_method(ByteList zip, unsigned method) { return with_field(std::move(zip), 8, 10, method); }
ByteList with_flags(ByteList zip, unsigned flags) { return with_field(std::move(zip), 6, 8, flags); }

// The same archive with one byte of its first local header, or of its first
// central directory record, replaced.
ByteList in_local_header(ByteList zip, std::size_t at, int value) {
  zip.at(at) = static_cast<std::uint8_t>(value);
  return zip;
}
ByteList in_directory(ByteList zip, std::size_t at, int value) {
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (u32_at(zip, i) == 0x02014b50) return in_local_header(std::move(zip), i + at, value);
  }
  ADD_FAILURE() << "no central directory record";
  return zip;
}

// One stored file whose local header the central directory lists twice.
ByteList listed_twice(std::string_view name, std::string_view content) {
  const auto size = static_cast<std::uint32_t>(content.size());
  Records zip;
  zip.local(name, 0, 0, crc32(content), size, size).raw(content);
  const std::uint32_t directory = zip.size();
  zip.central(name, 0, 0, crc32(content), size, size, 0).central(name, 0, 0, crc32(content), size, size, 0);
  zip.end(2, zip.size() - directory, directory);
  return zip.bytes;
}

TEST(Zip, WhatTheFirstReadingCannotApproveIsRefusedBeforeAnythingIsWritten) {
  const std::string no_directory = "the archive cannot be read: it has no central directory, or a damaged one";
  // As the decoder words a CRC that does not match: what the bytes give, then what the headers tell.
  const std::string bad_empty_crc = "ZIP bad CRC: 0x0 should be 0x1234abcd";
  const ByteList stored = make_zip({{"Nimbo.exe", "MZ"}});
  struct Case {
    const char* name;
    ByteList zip;
    std::string error;
  };
  const Case cases[] = {
      {"read front to back, an entry behind a descriptor look-alike", hiding_an_entry("extra.exe"), no_directory},
      {"read front to back, ../evil.exe behind a file", hiding_an_entry("../evil.exe"), no_directory},
      {"read front to back, an entry without a name behind a file", hiding_an_entry(""), no_directory},
      {"read front to back, a hidden entry that declares 2.2 GB", hiding_an_entry("big.bin", false, 0x8CDC0000),
       no_directory},
      {"read front to back, 4 MiB told only after the data",
       without_sizes(make_zip({compressible("Nimbo.exe", 4u << 20)})), no_directory},
      {"an LZMA dictionary of 4 GiB", lzma_zip(1000, 0xFFFFFFFF),
       "the archive entry `Nimbo.exe` needs an LZMA dictionary of 4294967295 bytes, more than the limit of 67108864 bytes"},
      {"an LZMA dictionary one byte past 64 MiB", lzma_zip(1000, (64u << 20) + 1),
       "the archive entry `Nimbo.exe` needs an LZMA dictionary of 67108865 bytes, more than the limit of 67108864 bytes"},
      {"an XZ entry", with_method(stored, 95),
       "the archive entry `Nimbo.exe` is compressed by a method that is not supported (xz)"},
      {"a PPMd entry", with_method(stored, 98),
       "the archive entry `Nimbo.exe` is compressed by a method that is not supported (ppmd-1)"},
      {"an encrypted entry", with_flags(stored, 1), "the archive entry `Nimbo.exe` is encrypted"},
      {"a name whose NUL character would end it at \"..\"", one_entry(std::string_view("..\0x", 4), "", 0, 0, 0, 0),
       "the archive holds an entry with a NUL character in its name"},
      {"a stored entry that declares 400 bytes and holds none", one_entry("setup.exe", "", 0, 0, 0, 400),
       "the archive entry `setup.exe` unpacks to 0 of the 400 bytes it declares"},
      {"a stored entry of 400 bytes whose data is not there", one_entry("setup.exe", "", 0, 0, 400, 400),
       "the archive entry `setup.exe` unpacks to 0 of the 400 bytes it declares"},
      {"a stored entry whose data is longer than its size", one_entry("setup.exe", "MZ!!", 0, crc32("MZ!!"), 4, 2),
       "the archive entry `setup.exe` unpacks to more than the 2 bytes it declares"},
      {"a local header that names another entry", in_local_header(stored, 30 + 8, 'f'),
       "the archive entry `Nimbo.exe` has a local header that does not match the central directory"},
      {"a local header of another method", in_local_header(stored, 8, stored[8] == 8 ? 0 : 8),
       "the archive entry `Nimbo.exe` has a local header that does not match the central directory"},
      {"a directory that puts a local header where there is none",
       in_directory(one_entry("a.exe", "MZ", 0, crc32("MZ"), 2, 2), 42, 5), no_directory},
      // The CRC of no bytes is 0, whatever the method.
      {"an empty stored entry whose CRC is not 0", one_entry("setup.exe", "", 0, 0x1234abcd, 0, 0), bad_empty_crc},
      {"an empty deflated entry whose CRC is not 0",
       one_entry("setup.exe", std::string_view("\x03\x00", 2), 8, 0x1234abcd, 2, 0), bad_empty_crc},
      {"an empty deflated entry without packed bytes whose CRC is not 0",
       one_entry("setup.exe", "", 8, 0x1234abcd, 0, 0), bad_empty_crc},
      {"an empty bzip2 entry whose CRC is not 0", one_entry("setup.exe", "", 12, 0x1234abcd, 0, 0), bad_empty_crc},
      {"an empty LZMA entry whose CRC is not 0", one_entry("setup.exe", "", 14, 0x1234abcd, 0, 0), bad_empty_crc},
      // Two entries in one place, as the unpack makes their paths.
      {"X and ./X", make_zip({{"Nimbo.exe", "MZ"}, {"./Nimbo.exe", "MZ!"}}),
       "the archive entry `./Nimbo.exe` names the same file as `Nimbo.exe`"},
      {"a//X and a/X", make_zip({{"a//setup.exe", "MZ"}, {"a/setup.exe", "MZ!"}}),
       "the archive entry `a/setup.exe` names the same file as `a//setup.exe`"},
      {"a/./X and ./a/X", make_zip({{"a/./setup.exe", "MZ"}, {"./a/setup.exe", "MZ!"}}),
       "the archive entry `./a/setup.exe` names the same file as `a/./setup.exe`"},
      {"one local header listed twice by the directory", listed_twice("Nimbo.exe", "MZ"),
       "the archive entry `Nimbo.exe` names the same file as `Nimbo.exe`"},
      {"a file, then a folder of its name", make_zip({{"docs", "x"}, {"docs/", "", AE_IFDIR}}),
       "the archive entry `docs/` needs a folder where `docs` is a file"},
      {"a file, then an entry inside it", make_zip({{"Nimbo.exe", "MZ"}, {"Nimbo.exe/readme.txt", "r"}}),
       "the archive entry `Nimbo.exe/readme.txt` needs a folder where `Nimbo.exe` is a file"},
      {"an entry inside a folder, then a file of the folder's name",
       make_zip({{"docs/readme.txt", "r"}, {"./docs", "x"}}),
       "the archive entry `./docs` is a file where `docs/readme.txt` needs a folder"},
      {"the install's own mark", make_zip({{"Nimbo.exe", "MZ"}, {"./.unfinished", ""}}),
       "the archive entry `./.unfinished` lies where the install keeps its own mark (`.unfinished`)"},
      {"a folder of the install's own mark", make_zip({{".unfinished/", "", AE_IFDIR}}),
       "the archive entry `.unfinished/` lies where the install keeps its own mark (`.unfinished`)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Status s = extract_zip(c.zip, dir.path, ZipLimits{1u << 20, 10});
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_TRUE(listing(dir.path).empty()) << c.name << ": nothing is written";
  }
}

TEST(Zip, TheWritingReadingMeetsOnlyTheEntriesTheFirstApproved) {
  struct Case {
    const char* name;
    ByteList zip;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"a directory that lists only the first of two entries", hiding_an_entry("extra.exe", true), {"Nimbo.exe"}},
      {"an LZMA entry with its own dictionary", lzma_zip(300'000), {"Nimbo.exe"}},
      {"an LZMA dictionary of 64 MiB exactly", lzma_zip(300'000, 64u << 20), {"Nimbo.exe"}},
      {"names with \".\" and empty parts", make_zip({{"./docs//readme.txt", "r"}, {"docs/./", "", AE_IFDIR}}),
       {"docs", "docs/readme.txt"}},
      {"a folder listed twice, before and after what it holds",
       make_zip({{"docs/", "", AE_IFDIR}, {"docs/readme.txt", "r"}, {"./docs/", "", AE_IFDIR}}),
       {"docs", "docs/readme.txt"}},
      {"names that differ only in case", make_zip({{"Nimbo.exe", "MZ"}, {"nimbo.exe", "MZ!"}, {"NIMBO.EXE", "MZ!!"}}),
       {"NIMBO.EXE", "Nimbo.exe", "nimbo.exe"}},
      {"an empty stored file", one_entry("empty.txt", "", 0, 0, 0, 0), {"empty.txt"}},
      {"an empty deflated file", one_entry("empty.txt", std::string_view("\x03\x00", 2), 8, 0, 2, 0), {"empty.txt"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Status s = extract_zip(c.zip, dir.path);
    ASSERT_TRUE(s) << c.name << ": " << s.error();
    EXPECT_EQ(listing(dir.path), c.files) << c.name;
  }
  TempDir dir;
  ASSERT_TRUE(extract_zip(lzma_zip(300'000), dir.path));
  EXPECT_EQ(fs::file_size(dir.path / "Nimbo.exe"), 300'000u);
}

TEST(Zip, TheInstallerIsATopLevelExeOrMsiWithTheExactExtension) {
  const std::pair<std::vector<Entry>, std::optional<std::string>> cases[] = {
      {{{"readme.txt", "r"}, {"Nimbo.exe", "MZ"}}, "Nimbo.exe"},
      {{{"Nimbo.msi", "x"}}, "Nimbo.msi"},
      {{{"sub/", "", AE_IFDIR}, {"sub/Nimbo.exe", "MZ"}}, std::nullopt},
      {{{"NIMBO.EXE", "MZ"}, {"Nimbo.Msi", "x"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [entries, installer] : cases) {
    TempDir dir;
    ASSERT_TRUE(extract_zip(make_zip(entries), dir.path));
    auto found = find_installer(dir.path);
    if (installer) {
      ASSERT_TRUE(found) << *installer << ": " << found.error();
      EXPECT_EQ(found.value().first.filename(), *installer);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), "binary for the current target not found in the archive");
    }
  }
}

struct FakeLauncher final : Launcher {
  std::vector<std::pair<std::string, std::string>> launched;
  std::optional<std::string> refuse;
  std::vector<std::string>* events = nullptr;
  Status launch(const std::string& program, const std::string& parameters) override {
    if (events) events->push_back("launch");
    launched.emplace_back(program, parameters);
    if (refuse) return make_error(*refuse);
    return ok_status();
  }
};

FoundUpdate found(std::vector<std::string> args = {"/opt/nimbo/nimbo"}) {
  FoundUpdate u;
  u.version = nimbo::SemVer::parse("0.2.13").value();
  u.app_name = "Nimbo";
  u.program_args = std::move(args);
  return u;
}

TEST(Install, WritesTheInstallerIntoAPrivateFolderAndLaunchesIt) {
  TempDir root;
  FakeLauncher launcher;
  std::vector<std::string> events;
  launcher.events = &events;
  InstallHooks hooks{[&] { events.push_back("hide"); }, [&] { events.push_back("show"); }, root.path, nullptr};
  const ByteList exe = bytes({0x4D, 0x5A, 1, 2, 3});
  ASSERT_TRUE(install_update(found({"/opt/nimbo/nimbo", "--flag"}), exe, launcher, hooks));
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "launch"}));
  ASSERT_EQ(launcher.launched.size(), 1u);
  const fs::path installer = launcher.launched[0].first;
  EXPECT_EQ(installer.filename(), "Nimbo-0.2.13-installer.exe");
  const std::string folder = installer.parent_path().filename().string();
  EXPECT_EQ(folder.substr(0, folder.size() - 6), "Nimbo-0.2.13-updater-");
  EXPECT_EQ(installer.parent_path().parent_path(), root.path);
  EXPECT_EQ(launcher.launched[0].second, "/P /R /UPDATE /ARGS --flag");
  struct stat st {};
  ASSERT_EQ(::stat(installer.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::file_size(installer), exe.size());
}

TEST(Install, MsiStartsMsiexecFromSystemRootOrByName) {
  TempDir root;
  const ByteList msi = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 9});
  for (const char* system_root : {"C:\\Windows", static_cast<const char*>(nullptr)}) {
    FakeLauncher launcher;
    InstallHooks hooks{nullptr, nullptr, root.path, [system_root](const char*) { return system_root; }};
    ASSERT_TRUE(install_update(found(), msi, launcher, hooks));
    EXPECT_EQ(launcher.launched.at(0).first,
              system_root ? std::string("C:\\Windows\\System32\\msiexec.exe") : std::string("msiexec.exe"));
    EXPECT_NE(launcher.launched.at(0).second.find("-installer.msi\" /passive /promptrestart"), std::string::npos);
  }
}

TEST(Install, FailuresBeforeAndAtTheLaunch) {
  TempDir root;
  FakeLauncher launcher;
  std::vector<std::string> events;
  InstallHooks hooks{[&] { events.push_back("hide"); }, [&] { events.push_back("show"); }, root.path, nullptr};
  EXPECT_EQ(install_update(found(), bytes({1, 2, 3}), launcher, hooks).error(), "invalid updater binary format");
  EXPECT_TRUE(listing(root.path).empty()) << "nothing is written for an unknown kind";
  EXPECT_EQ(install_update(found(), make_zip({{"a.txt", "x"}}), launcher, hooks).error(),
            "binary for the current target not found in the archive");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(listing(root.path).empty()) << "the folder of a failed install goes again";
  EXPECT_TRUE(launcher.launched.empty());

  launcher.refuse = "the installer cannot be started: no installer runner is set (NIMBO_INSTALLER_RUNNER)";
  EXPECT_EQ(install_update(found(), make_zip({{"Nimbo.exe", "MZ"}}), launcher, hooks).error(), *launcher.refuse);
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "show"})) << "the window comes back after a failed launch";
  EXPECT_TRUE(listing(root.path).empty());
}

TEST(Install, AnArchivePastItsLimitsOrWithABadEntryLeavesNothingAndLaunchesNothing) {
  struct Case {
    const char* name;
    ByteList zip;
    std::string error;
  };
  const Case cases[] = {
      {"declared past the total", make_zip({compressible("Nimbo.exe", 4u << 20)}),
       "the archive unpacks to more than the limit of 1048576 bytes"},
      {"sizes told only after the data", without_sizes(make_zip({compressible("Nimbo.exe", 4u << 20)})),
       "the archive cannot be read: it has no central directory, or a damaged one"},
      {"too many entries", make_zip({{"Nimbo.exe", "MZ"}, {"a.txt", "a"}, {"b.txt", "b"}}),
       "the archive holds more than the limit of 2 entries"},
      {"an installer that holds none of the 400 bytes it declares", one_entry("Nimbo.exe", "", 0, 0, 0, 400),
       "the archive entry `Nimbo.exe` unpacks to 0 of the 400 bytes it declares"},
      {"an installer that unpacks to a third of its size",
       declaring(make_zip({compressible("Nimbo.exe", 300'000)}), 900'000),
       "the archive entry `Nimbo.exe` unpacks to 300000 of the 900000 bytes it declares"},
      {"an empty installer whose CRC is not 0", one_entry("Nimbo.exe", "", 0, 0xdeadbeef, 0, 0),
       "ZIP bad CRC: 0x0 should be 0xdeadbeef"},
      {"two installers of one name", make_zip({{"Nimbo.exe", "MZ"}, {"./Nimbo.exe", "MZ!"}}),
       "the archive entry `./Nimbo.exe` names the same file as `Nimbo.exe`"},
  };
  for (const auto& [name, zip, error] : cases) {
    TempDir root;
    FakeLauncher launcher;
    std::vector<std::string> events;
    InstallHooks hooks{[&] { events.push_back("hide"); }, nullptr, root.path, nullptr, ZipLimits{1u << 20, 2}};
    Status s = install_update(found(), zip, launcher, hooks);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error(), error) << name;
    EXPECT_TRUE(listing(root.path).empty()) << name << ": nothing unpacked stays behind";
    EXPECT_TRUE(events.empty()) << name << ": the window stays";
    EXPECT_TRUE(launcher.launched.empty()) << name;
  }
  // The default limits take a real installer package.
  TempDir root;
  FakeLauncher launcher;
  ASSERT_TRUE(install_update(found(), make_zip({compressible("Nimbo.exe", 4u << 20), {"readme.txt", "r"}}), launcher,
                             InstallHooks{nullptr, nullptr, root.path, nullptr}));
  EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST(Zip, AStopAskedForIsSeenWithinAFile) {
  TempDir dir;
  const ByteList zip = make_zip({compressible("a.exe", 16u << 20), compressible("b.exe", 16u << 20)});
  int asked = 0;
  // Asked before each entry and before each piece written: a's first pieces are written.
  Status s = extract_zip(zip, dir.path, {}, [&] { return ++asked > 4; });
  EXPECT_EQ(s.error(), kInstallStopped);
  // What the file holds on disk is what was written.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "a.exe").c_str(), &st), 0);
  EXPECT_GT(st.st_blocks, 0);
  EXPECT_LT(st.st_blocks * 512, 16 << 20) << "stopped inside the file";
  EXPECT_FALSE(fs::exists(dir.path / "b.exe"));
}

TEST(Install, TheEndOfTheProgramStopsAnInstallBeforeItsLaunch) {
  TempDir root;
  FakeLauncher launcher;
  std::vector<std::string> events;
  InstallsUnderWay installs;
  InstallHooks hooks{[&] {
                       events.push_back("hide");
                       // The program begins to end while the window is hidden; no install waits for it here.
                       EXPECT_FALSE(installs.stop_all(std::chrono::milliseconds(0)));
                     },
                     [&] { events.push_back("show"); }, root.path, nullptr};
  hooks.installs = &installs;
  EXPECT_EQ(install_update(found(), make_zip({{"Nimbo.exe", "MZ"}}), launcher, hooks).error(), kInstallStopped);
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "show"}));
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_TRUE(listing(root.path).empty()) << "the stopped install's folder is gone";
  EXPECT_TRUE(installs.stop_all(std::chrono::milliseconds(0))) << "none is under way any more";

  // Once the program ends, an install is stopped before it writes anything.
  for (const ByteList& package : {make_zip({{"Nimbo.exe", "MZ"}}), bytes({0x4D, 0x5A, 1})}) {
    EXPECT_EQ(install_update(found(), package, launcher, hooks).error(), kInstallStopped);
    EXPECT_TRUE(listing(root.path).empty());
  }
  EXPECT_TRUE(launcher.launched.empty());
}

TEST(Install, WhatAKilledInstallLeftGoesAtTheNextLookAndNothingElse) {
  TempDir root;
  // A launched install: its folder holds the installer, which runs from there.
  FakeLauncher launcher;
  ASSERT_TRUE(install_update(found(), make_zip({{"Nimbo.exe", "MZ"}}), launcher, InstallHooks{nullptr, nullptr, root.path, nullptr}));
  const fs::path launched = fs::path(launcher.launched.at(0).first).parent_path();

  // An install under way in another process, held where it hides the window.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FakeLauncher never;
    InstallHooks hooks{[&] {
                         (void)!::write(ready[1], "r", 1);
                         for (;;) ::pause();
                       },
                       nullptr, root.path, nullptr};
    (void)install_update(found(), make_zip({{"Nimbo.exe", "MZ"}, {"data.bin", "d"}}), never, hooks);
    std::_Exit(1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  fs::path unfinished;
  for (const auto& e : fs::directory_iterator(root.path)) {
    if (e.path() != launched) unfinished = e.path();
  }
  ASSERT_FALSE(unfinished.empty());
  remove_leftover_folders(root.path, "Nimbo");
  EXPECT_TRUE(fs::exists(unfinished / "data.bin")) << "an install under way keeps its folder";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Copies of what it left under names and kinds that are not an install's folder of ours.
  const std::string name = unfinished.filename().string();
  const std::string random = name.substr(name.size() - 6);
  const fs::path elsewhere = root.path / "elsewhere";
  for (const fs::path& copy : {root.path / ("Other-0.2.13-updater-" + random), root.path / ("Nimbo-0.2.13-updater-" + random.substr(1)),
                               root.path / ("Nimbo--updater-" + random), root.path / ("Nimbo-0.2.13-installer-" + random), elsewhere}) {
    fs::copy(unfinished, copy, fs::copy_options::recursive);
  }
  fs::create_directory_symlink(elsewhere, root.path / "Nimbo-0.2.13-updater-link00");
  std::ofstream(root.path / "Nimbo-0.2.13-updater-file00") << "x";
  const std::vector<std::string> before = listing(root.path);

  remove_leftover_folders(root.path, "Nimbo");
  EXPECT_FALSE(fs::exists(unfinished)) << "the killed install's folder is gone";
  std::vector<std::string> expected;
  for (const std::string& entry : before) {
    if (!entry.starts_with(name)) expected.push_back(entry);
  }
  EXPECT_EQ(listing(root.path), expected) << "everything else stays, the launched install's folder too";
  EXPECT_TRUE(fs::exists(launched / "Nimbo.exe"));
}

TEST(InstallsUnderWay, TheEndWaitsOnlyForInstallsUnderWay) {
  InstallsUnderWay installs;
  {
    const InstallsUnderWay::Ticket ticket(&installs);
    EXPECT_FALSE(ticket.stop().stop_requested());
    EXPECT_FALSE(installs.stop_all(std::chrono::milliseconds(20))) << "one is under way";
    EXPECT_TRUE(ticket.stop().stop_requested());
  }
  EXPECT_TRUE(installs.stop_all(std::chrono::milliseconds(0)));
  const InstallsUnderWay::Ticket late(&installs);
  EXPECT_TRUE(late.stop().stop_requested()) << "one begun after the end is stopped at once";
  EXPECT_TRUE(installs.first_look_for_leftovers());
  EXPECT_FALSE(installs.first_look_for_leftovers());
}

}  // namespace
}  // namespace nimbo::updates
