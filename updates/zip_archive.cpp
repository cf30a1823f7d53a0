#include "updates/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/echo.h"
#include "base/json_members.h"

namespace nimbo::updates {

namespace {

// The records of the format and the fixed parts of their sizes.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kLocalFixed = 30;
constexpr std::uint64_t kCentralFixed = 46;
constexpr std::uint64_t kEndFixed = 22;
constexpr std::uint64_t kZip64EndFixed = 56;
constexpr std::uint64_t kZip64LocatorSize = 20;
constexpr std::uint16_t kZip64Extra = 0x0001;
// A field of the 32-bit records that says its value is in the ZIP64 record.
constexpr std::uint32_t kInZip64 = 0xFFFFFFFF;

// General purpose bits.
constexpr std::uint16_t kEncrypted = 1 << 0;
constexpr std::uint16_t kSizesAfterData = 1 << 3;
constexpr std::uint16_t kStrongEncryption = 1 << 6;
// Bits 1 and 2 belong to the method: for LZMA, bit 1 says the stream ends with its end marker.
constexpr std::uint16_t kMethodBits = (1 << 1) | (1 << 2);

// "Version made by": the high byte names the system whose attributes the
// external attributes hold.
constexpr unsigned kMsDos = 0;
constexpr unsigned kUnix = 3;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kUnixType = 0170000;
constexpr std::uint32_t kUnixFile = 0100000;
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixLink = 0120000;
// What a zip program marks an entry it read from a pipe by: the pipe's bytes, a file.
constexpr std::uint32_t kUnixPipe = 0010000;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kLzma = 14;
// Methods whose decoders need little memory (stored, Deflate's 32 KiB
// window, bzip2's few megabytes), and LZMA, whose properties tell ahead
// what it takes. Others are refused, XZ among them: its dictionaries are
// told block by block inside the stream.
constexpr std::uint16_t kMethods[] = {kStored, 8, 12, kLzma};

// The registered methods by the names the refusal quotes.
struct MethodName {
  std::uint16_t method;
  std::string_view name;
};
constexpr MethodName kMethodNames[] = {
    {0, "uncompressed"}, {1, "shrinking"},    {2, "reduced-1"},        {3, "reduced-2"},      {4, "reduced-3"},
    {5, "reduced-4"},    {6, "imploded"},     {8, "deflation"},        {9, "deflation-64-bit"}, {10, "ibm-terse"},
    {12, "bzip"},        {14, "lzma"},        {18, "ibm-terse-new"},   {19, "ibm-lz777"},     {93, "zstd"},
    {95, "xz"},          {96, "jpeg"},        {97, "wav-pack"},        {98, "ppmd-1"},        {99, "aes"},
};

std::string method_name(std::uint16_t method) {
  for (const MethodName& m : kMethodNames) {
    if (m.method == method) return std::string(m.name);
  }
  return "method " + std::to_string(method);
}

const std::string kDamaged = "the archive cannot be read: it has no central directory, or a damaged one";

std::string entry_text(const std::string& name) { return "the archive entry `" + echo(name) + "`"; }

std::string unpacks_to_more(const std::string& name, std::uint64_t size) {
  return entry_text(name) + " unpacks to more than the " + std::to_string(size) + " bytes it declares";
}

std::string unpacks_short(const std::string& name, std::uint64_t got, std::uint64_t size) {
  return entry_text(name) + " unpacks to " + std::to_string(got) + " of the " + std::to_string(size) +
         " bytes it declares";
}

// As the decoder words a CRC that does not match: what the bytes give, then what the headers tell.
std::string bad_crc(std::uint32_t computed, std::uint32_t declared) {
  const auto hex = [](std::uint32_t v) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
      out.insert(out.begin(), kDigits[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    return out;
  };
  return "ZIP bad CRC: 0x" + hex(computed) + " should be 0x" + hex(declared);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// Where the central directory lies, and how far the archive's own offsets
// are off: an archive behind other bytes (a self-extracting stub) counts
// them from its own start.
struct Directory {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t shift = 0;
};

// The ZIP64 end record before an end record at `end`: where its locator
// says, or right before the locator.
std::optional<std::uint64_t> zip64_end(std::span<const std::uint8_t> bytes, std::uint64_t end) {
  if (end < kZip64LocatorSize) return std::nullopt;
  const std::uint64_t locator = end - kZip64LocatorSize;
  if (le32(bytes.data() + locator) != kZip64LocatorSignature) return std::nullopt;
  const auto record_at = [&](std::uint64_t at) {
    return at <= locator && locator - at >= kZip64EndFixed && le32(bytes.data() + at) == kZip64EndSignature;
  };
  const std::uint64_t recorded = le64(bytes.data() + locator + 8);
  if (record_at(recorded)) return recorded;
  if (locator >= kZip64EndFixed && record_at(locator - kZip64EndFixed)) return locator - kZip64EndFixed;
  return std::nullopt;
}

// An end record's directory: on one disk only, and right before the end
// record (or the ZIP64 end record, which comes before its locator).
struct EndFields {
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t here = 0;  // records on this disk
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the directory ends
};

std::optional<Directory> directory_of(std::span<const std::uint8_t> bytes, const EndFields& f) {
  if (f.disk != 0 || f.directory_disk != 0 || f.here != f.count || f.size > f.end || f.offset > f.end - f.size) {
    return std::nullopt;
  }
  const std::uint64_t start = f.end - f.size;
  if (f.count > 0 && (f.size < 4 || le32(bytes.data() + start) != kCentralSignature)) return std::nullopt;
  return Directory{start, f.size, f.count, start - f.offset};
}

// The end record is looked for from the archive's end back over the
// longest comment it may carry; the last one whose directory is there
// counts. Where a ZIP64 end record comes before it, that one's fields count.
std::optional<Directory> find_directory(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kEndFixed) return std::nullopt;
  const std::uint64_t lowest = bytes.size() > kEndFixed + 0xFFFF ? bytes.size() - kEndFixed - 0xFFFF : 0;
  for (std::uint64_t at = bytes.size() - kEndFixed + 1; at-- > lowest;) {
    const std::uint8_t* p = bytes.data() + at;
    if (le32(p) != kEndSignature || at + kEndFixed + le16(p + 20) > bytes.size()) continue;
    if (const std::optional<std::uint64_t> record = zip64_end(bytes, at)) {
      const std::uint8_t* z = bytes.data() + *record;
      const EndFields zip64{le32(z + 16), le32(z + 20), le64(z + 24), le64(z + 32),
                            le64(z + 40), le64(z + 48), *record};
      if (std::optional<Directory> found = directory_of(bytes, zip64)) return found;
    }
    const EndFields plain{le16(p + 4), le16(p + 6), le16(p + 8), le16(p + 10), le32(p + 12), le32(p + 16), at};
    if (std::optional<Directory> found = directory_of(bytes, plain)) return found;
  }
  return std::nullopt;
}

// The values a ZIP64 extra field holds for the 32-bit fields set to kInZip64, in their order.
bool read_zip64_extra(std::span<const std::uint8_t> extra, std::initializer_list<std::uint64_t*> fields) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = le16(extra.data() + at);
    const std::uint16_t length = le16(extra.data() + at + 2);
    if (extra.size() - at - 4 < length) return false;
    if (id == kZip64Extra) {
      std::size_t used = 0;
      for (std::uint64_t* field : fields) {
        if (*field != kInZip64) continue;
        if (length - used < 8) return false;
        *field = le64(extra.data() + at + 4 + used);
        used += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  for (const std::uint64_t* field : fields) {
    if (*field == kInZip64) return false;
  }
  return true;
}

// The place of a named entry under the folder; why it may not have one, or nothing.
std::optional<std::string> place_of(const std::string& name, std::filesystem::path& path) {
  if (name.empty()) return "the archive holds an entry without a name";
  // The system would end the name there: "..\0x" would be "..".
  if (name.find('\0') != std::string::npos) return "the archive holds an entry with a NUL character in its name";
  if (name.front() == '/') return entry_text(name) + " has an absolute path";
  // The parts joined by "/" and made a path once: a path that grows part
  // by part costs far more on a name of thousands of parts.
  std::string joined;
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return entry_text(name) + " leaves the folder (\"..\")";
    if (!part.empty() && part != ".") {
      if (!joined.empty()) joined += '/';
      joined += part;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  path = std::move(joined);
  return std::nullopt;
}

enum class Kind { File, Folder, Link, Other };

// A Unix system's mode, an MS-DOS folder attribute, else a name that ends in "/".
Kind kind_of(unsigned system, std::uint32_t external, const std::string& name) {
  if (system == kUnix) {
    const std::uint32_t type = (external >> 16) & kUnixType;
    if (type == kUnixLink) return Kind::Link;
    if (type == kUnixFolder) return Kind::Folder;
    if (type != 0 && type != kUnixFile && type != kUnixPipe) return Kind::Other;
  } else if (system == kMsDos && (external & kDosFolder) != 0) {
    return Kind::Folder;
  }
  return name.ends_with('/') ? Kind::Folder : Kind::File;
}

// An LZMA entry's data begins with the properties its decoder is set up
// from: a version (2 bytes), their size (2 bytes: 5), the lc/lp/pb byte and
// the dictionary's size (4 bytes, little-endian). The decoder takes the
// whole dictionary at once, whatever the entry unpacks to.
std::optional<std::string> lzma_refusal(const std::uint8_t* data, std::uint64_t packed, const std::string& name,
                                        std::uint64_t max_dictionary) {
  constexpr std::uint64_t kProperties = 9;
  if (packed < kProperties || le16(data + 2) != 5) return entry_text(name) + " has LZMA properties that cannot be read";
  const std::uint32_t dictionary = le32(data + 5);
  if (dictionary > max_dictionary) {
    return entry_text(name) + " needs an LZMA dictionary of " + std::to_string(dictionary) +
           " bytes, more than the limit of " + std::to_string(max_dictionary) + " bytes";
  }
  return std::nullopt;
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;

// The decoder's text; it may quote what the archive holds, so it is cut as echoes are.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? echo(text) : "the archive cannot be read";
}

// What the decoder reads of one entry: a local header made from the list,
// then the entry's packed bytes where the list puts them.
struct DecoderInput {
  std::array<std::uint8_t, kLocalFixed + 1 + 20> header{};
  std::span<const std::uint8_t> data;
  int given = 0;
};

la_ssize_t give_decoder_input(archive* /*a*/, void* input, const void** block) {
  auto* in = static_cast<DecoderInput*>(input);
  switch (in->given++) {
    case 0:
      *block = in->header.data();
      return static_cast<la_ssize_t>(in->header.size());
    case 1:
      *block = in->data.data();
      return static_cast<la_ssize_t>(in->data.size());
    default:
      return 0;
  }
}

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The header under a one-letter name, the sizes in a ZIP64 field so that
// any size fits, no data descriptor and none of the entry's own bits but
// its method's.
void make_header(const ZipEntry& entry, std::uint8_t* h) {
  put32(h, kLocalSignature);
  put16(h + 4, 45);  // the version that reads ZIP64 fields
  put16(h + 6, entry.flags & kMethodBits);
  put16(h + 8, entry.method);
  put32(h + 14, entry.crc);
  put32(h + 18, kInZip64);
  put32(h + 22, kInZip64);
  put16(h + 26, 1);
  put16(h + 28, 20);
  h[30] = 'e';
  put16(h + 31, kZip64Extra);
  put16(h + 33, 16);
  put64(h + 35, entry.size);
  put64(h + 43, entry.packed_size);
}

// One record of the central directory as it lists its entry, with what
// the entry's kind and its local header are found by.
struct Record {
  ZipEntry entry;
  unsigned system = 0;  // of "version made by"
  std::uint32_t external = 0;
  std::uint64_t local = 0;   // the local header's offset, as the archive counts
  std::uint64_t length = 0;  // of the record
};

// The record at `at` of a directory that ends at `end`; nothing when it is damaged.
std::optional<Record> read_record(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t end) {
  if (end - at < kCentralFixed || le32(bytes.data() + at) != kCentralSignature) return std::nullopt;
  const std::uint8_t* p = bytes.data() + at;
  const std::uint64_t name_length = le16(p + 28);
  const std::uint64_t extra_length = le16(p + 30);
  Record r;
  r.length = kCentralFixed + name_length + extra_length + le16(p + 32);
  if (end - at < r.length) return std::nullopt;
  r.entry.name.assign(reinterpret_cast<const char*>(p + kCentralFixed), name_length);
  r.entry.flags = le16(p + 8);
  r.entry.method = le16(p + 10);
  r.entry.crc = le32(p + 16);
  r.entry.packed_size = le32(p + 20);
  r.entry.size = le32(p + 24);
  r.system = p[5];
  r.external = le32(p + 38);
  r.local = le32(p + 42);
  if (!read_zip64_extra(std::span(p + kCentralFixed + name_length, extra_length),
                        {&r.entry.size, &r.entry.packed_size, &r.local})) {
    return std::nullopt;
  }
  return r;
}

// Why the entry may not be unpacked for its name, its kind, its encryption
// or its method, or nothing; its place and kind are set on the way.
std::optional<std::string> refusal(Record& r) {
  ZipEntry& entry = r.entry;
  if (std::optional<std::string> why = place_of(entry.name, entry.path)) return why;
  const Kind kind = kind_of(r.system, r.external, entry.name);
  if (kind == Kind::Link) return entry_text(entry.name) + " is a link";
  if (kind == Kind::Other) return entry_text(entry.name) + " is neither a file nor a folder";
  entry.folder = kind == Kind::Folder;
  if (!entry.folder && entry.path.empty()) return "the archive holds an entry without a name";
  if ((entry.flags & (kEncrypted | kStrongEncryption)) != 0) return entry_text(entry.name) + " is encrypted";
  if (std::find(std::begin(kMethods), std::end(kMethods), entry.method) == std::end(kMethods)) {
    return entry_text(entry.name) + " is compressed by a method that is not supported (" +
           method_name(entry.method) + ")";
  }
  return std::nullopt;
}

// The entry's local header, where its data begins, must tell the same
// entry: a reader that goes by the local headers meets what is checked
// here. Sets where the data begins.
std::optional<std::string> local_header_refusal(std::span<const std::uint8_t> bytes, const Directory& directory,
                                                Record& r) {
  ZipEntry& entry = r.entry;
  if (r.local > directory.start - directory.shift) return kDamaged;
  const std::uint64_t local = r.local + directory.shift;
  if (directory.start - local < kLocalFixed || le32(bytes.data() + local) != kLocalSignature) return kDamaged;
  const std::uint8_t* l = bytes.data() + local;
  const std::uint64_t name_length = le16(l + 26);
  const std::uint64_t extra_length = le16(l + 28);
  if (directory.start - local - kLocalFixed < name_length + extra_length) return kDamaged;
  const std::uint16_t flags = le16(l + 6);
  const auto same_size = [](std::uint32_t field, std::uint64_t value) { return field == kInZip64 || field == value; };
  // With a data descriptor the sizes and the CRC follow the data instead.
  const bool sizes_agree = (flags & kSizesAfterData) != 0 ||
                           (le32(l + 14) == entry.crc && same_size(le32(l + 18), entry.packed_size) &&
                            same_size(le32(l + 22), entry.size));
  const bool agrees = le16(l + 8) == entry.method && (flags & kEncrypted) == (entry.flags & kEncrypted) &&
                      std::string_view(reinterpret_cast<const char*>(l + kLocalFixed), name_length) == entry.name &&
                      sizes_agree;
  if (!agrees) return entry_text(entry.name) + " has a local header that does not match the central directory";
  entry.data_offset = local + kLocalFixed + name_length + extra_length;
  return std::nullopt;
}

// Why the entry's data may not be unpacked, or nothing: it lies before the
// directory; a stored entry's data is its content, so its length is known
// here; an LZMA entry's dictionary is told at its start; an empty file's
// CRC is that of no bytes, 0.
std::optional<std::string> data_refusal(std::span<const std::uint8_t> bytes, const Directory& directory,
                                        const ZipEntry& entry, const ZipLimits& limits) {
  // The CRC of no bytes is 0. The decoder checks the CRC when it reaches
  // the end of the packed bytes, which an entry without any never does;
  // here an empty file of any method is checked before anything is written.
  if (!entry.folder && entry.size == 0 && entry.crc != 0) return bad_crc(0, entry.crc);
  const std::uint64_t room = directory.start - entry.data_offset;
  if (entry.method == kStored) {
    const std::uint64_t held = std::min(entry.packed_size, room);
    if (held < entry.size) return unpacks_short(entry.name, held, entry.size);
    if (entry.packed_size > entry.size) return unpacks_to_more(entry.name, entry.size);
  }
  if (entry.packed_size > room) return kDamaged;
  if (entry.method == kLzma) {
    return lzma_refusal(bytes.data() + entry.data_offset, entry.packed_size, entry.name, limits.max_lzma_dictionary);
  }
  return std::nullopt;
}

// Where the approved entries go under the folder: a tree of their paths'
// parts, each place a file or a folder, with the entry that first put it
// there. Two entries meet in one place when their paths are equal part by
// part, as the unpack makes them ("./a" and "a", "a//b" and "a/b"); names
// that differ only in case are different files. A place is found by its
// folder's place and its own name under a keyed hash, so that names chosen
// to share one hash cannot make the reading slow.
class Places {
 public:
  Places() { places_.push_back({false, 0}); }  // the folder itself

  // Why `entries.back()` cannot go where its path puts it, or nothing: two
  // files in one place, or a file where another entry needs a folder. A
  // folder may be listed more than once, and before or after what it holds.
  // The names are viewed in `entries`, which must keep its place in memory.
  std::optional<std::string> take(const std::vector<ZipEntry>& entries) {
    const std::size_t index = entries.size() - 1;
    const ZipEntry& entry = entries.back();
    const std::string_view path = entry.path.native();  // its parts joined by "/"
    std::size_t at = 0;
    for (std::size_t begin = 0; begin < path.size();) {
      const std::size_t slash = std::min(path.find('/', begin), path.size());
      const bool file = !entry.folder && slash == path.size();
      const auto [child, added] = ids_.try_emplace(Key{at, path.substr(begin, slash - begin)}, places_.size());
      if (added) {
        places_.push_back({file, index});
      } else {
        const Place& there = places_[child->second];
        const auto other = [&] { return "`" + echo(entries[there.entry].name) + "`"; };
        if (there.file && file) return entry_text(entry.name) + " names the same file as " + other();
        if (there.file) return entry_text(entry.name) + " needs a folder where " + other() + " is a file";
        if (file) return entry_text(entry.name) + " is a file where " + other() + " needs a folder";
      }
      at = child->second;
      begin = slash + 1;
    }
    return std::nullopt;
  }

 private:
  struct Place {
    bool file;
    std::size_t entry;
  };
  struct Key {
    std::size_t folder;
    std::string_view name;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return json_key_hash(k.name) ^ (k.folder * 0x9E3779B97F4A7C15ull);
    }
  };
  std::vector<Place> places_;
  std::unordered_map<Key, std::size_t, KeyHash> ids_;
};

}  // namespace

Result<ZipArchive> ZipArchive::read(std::span<const std::uint8_t> bytes, const ZipLimits& limits) {
  const std::optional<Directory> directory = find_directory(bytes);
  if (!directory) return make_error(kDamaged);
  if (directory->count > limits.max_entries) {
    return make_error("the archive holds more than the limit of " + std::to_string(limits.max_entries) + " entries");
  }
  const std::uint64_t end = directory->start + directory->size;
  std::vector<ZipEntry> entries;
  entries.reserve(directory->count);
  std::uint64_t declared = 0;
  Places places;
  std::uint64_t at = directory->start;
  for (std::uint64_t i = 0; i < directory->count; ++i) {
    std::optional<Record> record = read_record(bytes, at, end);
    if (!record) return make_error(kDamaged);
    at += record->length;
    ZipEntry& entry = record->entry;
    if (std::optional<std::string> why = refusal(*record)) return make_error(*why);
    if (std::optional<std::string> why = local_header_refusal(bytes, *directory, *record)) return make_error(*why);
    if (std::optional<std::string> why = data_refusal(bytes, *directory, entry, limits)) return make_error(*why);
    if (entry.size > limits.max_unpacked_bytes - declared) {
      return make_error("the archive unpacks to more than the limit of " + std::to_string(limits.max_unpacked_bytes) +
                        " bytes");
    }
    declared += entry.size;
    entries.push_back(std::move(entry));
    if (std::optional<std::string> why = places.take(entries)) return make_error(*why);
  }
  if (at != end) return make_error(kDamaged);
  return ZipArchive(bytes, std::move(entries));
}

Status ZipArchive::unpack(std::size_t index, const Take& take) const {
  const ZipEntry& entry = entries_.at(index);
  DecoderInput input;
  make_header(entry, input.header.data());
  input.data = bytes_.subspan(entry.data_offset, entry.packed_size);
  const Reader reader(archive_read_new());
  if (!reader) return make_error("the archive reader could not be started");
  archive* a = reader.get();
  archive_read_support_format_zip_streamable(a);
  if (archive_read_open(a, &input, nullptr, give_decoder_input, nullptr) != ARCHIVE_OK) {
    return make_error(archive_text(a));
  }
  archive_entry* header = nullptr;
  if (archive_read_next_header(a, &header) != ARCHIVE_OK) return make_error(archive_text(a));
  std::uint64_t given = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // The decoder checks the CRC and the sizes at the entry's end: a
    // warning then comes with the last piece, which is counted first.
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return make_error(archive_text(a));
    if (offset < 0 || static_cast<std::uint64_t>(offset) != given) {
      return make_error(entry_text(entry.name) + " gives its bytes out of order");
    }
    if (size > entry.size - given) return make_error(unpacks_to_more(entry.name, entry.size));
    given += size;
    if (rc == ARCHIVE_WARN) {
      return make_error(given < entry.size ? unpacks_short(entry.name, given, entry.size) : archive_text(a));
    }
    if (size == 0) continue;
    if (Status taken = take(std::span(static_cast<const std::uint8_t*>(block), size)); !taken) return taken;
  }
  if (given < entry.size) return make_error(unpacks_short(entry.name, given, entry.size));
  return ok_status();
}

}  // namespace nimbo::updates
