/*
 * Tests the asset server end to end against a small table built at test time. Each file is
 * Brotli-compressed into the embedded form and looked up through a static function pointer.
 * Requests are then checked for the key chosen, the content type and the decompressed body.
 * Further tests cover path trimming and decoding, type selection, fresh decompression on each get,
 * corrupt data, the empty table and the generated perfect hash.
 */
#include "platform/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/embed/asset_hash.h"
#include "base/fault.h"

namespace nimbo::platform {
namespace {

// A small table in the embedded form, built at test time.
using Files = std::vector<std::pair<std::string, std::string>>;

// Owns the compressed bytes and the entries that describe them, and serves them through a static
// lookup, so only one fixture can be live at a time.
class FixtureTable {
 public:
  explicit FixtureTable(Files files, bool corrupt = false) {
    for (auto& [key, bytes] : files) {
      // The bound is padded, and the buffer is shrunk to the size Brotli writes back through size.
      std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
      std::vector<std::uint8_t> out(size);
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
      out.resize(size);
      // A corrupt table keeps only the first half of each compressed stream, which decompression
      // must reject.
      if (corrupt) out.resize(out.size() / 2);
      keys_.push_back(key);
      data_.push_back(std::move(out));
      sizes_.push_back(bytes.size());
    }
    // Entries are made in a second pass, once keys_, data_ and sizes_ have stopped growing, so a
    // push_back cannot move storage an entry was made from.
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], data_[i], sizes_[i]});
    // The most recently constructed fixture is what lookup reads; the destructor clears it.
    current() = this;
  }
  ~FixtureTable() { current() = nullptr; }
  // Copies are deleted, which also leaves no implicit move, because current() holds this object's
  // address.
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  AssetTable table() const { return AssetTable(entries_, &lookup, {}); }

 private:
  static FixtureTable*& current() {
    static FixtureTable* t = nullptr;
    return t;
  }
  // A plain function pointer cannot capture the fixture, so the lookup reaches it through
  // current() and scans linearly, matching keys byte for byte.
  static const AssetEntry* lookup(std::string_view key) {
    for (const AssetEntry& e : current()->entries_) {
      if (e.key == key) return &e;
    }
    return nullptr;
  }
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<std::size_t> sizes_;
  std::vector<AssetEntry> entries_;
};

const std::string kHtml = "<!doctype html><html><head><title>Nimbo</title></head><body></body></html>";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest-of-png";
const std::string kIco = std::string("\x00\x00\x01\x00\x01\x00", 6) + "icon";

// Returned as a prvalue, so the fixture is built directly in the caller's variable and the pointer
// in current() stays valid with no copy or move.
FixtureTable page_files() {
  return FixtureTable(Files{
      {"/index.html", kHtml},
      {"/assets/index-Bj-V40gI.js", "console.log('app');"},
      {"/assets/app-EIAa9yiw.js", "export const v = 1;"},
      {"/assets/index-nm5COXwv.css", "body{margin:0}"},
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
      {"/favicon.ico", kIco},
      {"/favicon.png", kPng},
      {"/avatars/default.png", kPng},
      {"/avatars/user-default.png", kPng},
      {"/about.html", "<html><body>about</body></html>"},
      {"/docs/index.html", "<html><body>docs</body></html>"},
      {"/notes/caf\xC3\xA9.txt", "plain words"},
      {"/data.json", "{\"a\":1}"},
      {"/\xEF\xBF\xBD.txt", "replacement"},
  });
}

TEST(AssetServer, AnswersEachRequestWithItsFileAndType) {
  const FixtureTable fixture = page_files();
  const AssetTable table = fixture.table();
  struct Case {
    std::string url, key, type;
  };
  const std::vector<Case> cases = {
      {"nimbo://localhost/", "/index.html", "text/html"},
      {"nimbo://localhost", "/index.html", "text/html"},
      {"nimbo://localhost/index.html", "/index.html", "text/html"},
      {"nimbo://localhost/assets/index-nm5COXwv.css?v=2#x", "/assets/index-nm5COXwv.css", "text/css"},
      {"nimbo://localhost/assets/index-Bj-V40gI.js/", "/assets/index-Bj-V40gI.js", "text/javascript"},
      {"nimbo://localhost/assets/app-EIAa9yiw.js", "/assets/app-EIAa9yiw.js", "text/javascript"},
      {"nimbo://localhost/settings/profile", "/index.html", "text/html"},
      {"nimbo://localhost/Index.html", "/index.html", "text/html"},
      {"nimbo://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
      {"nimbo://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"nimbo://localhost/favicon.png", "/favicon.png", "image/png"},
      {"nimbo://localhost/avatars/default.png", "/avatars/default.png", "image/png"},
      {"nimbo://localhost/avatars/user-default.png", "/avatars/user-default.png", "image/png"},
      {"nimbo://localhost/about", "/about.html", "text/html"},
      {"nimbo://localhost/docs", "/docs/index.html", "text/html"},
      {"nimbo://localhost/docs/", "/docs/index.html", "text/html"},
      {"nimbo://localhost/notes/caf%C3%A9.txt", "/notes/caf\xC3\xA9.txt", "text/plain"},
      {"nimbo://localhost/%FF.txt", "/\xEF\xBF\xBD.txt", "text/plain"},
      {"nimbo://localhost/data.json", "/data.json", "application/json"},
      // A missing script is answered with the page document, typed by its content.
      {"nimbo://localhost/assets/missing.js", "/index.html", "text/html"},
      {"nimbo://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"nimbo://localhost/?only=query", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<AssetResponse> r = serve_asset(table, c.url);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->content_type, c.type);
    // Comparing against a fresh get checks that the served body is the whole decompressed file.
    const std::optional<std::vector<std::uint8_t>> expected = table.get(c.key);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(r->body, *expected);
  }
}

TEST(AssetServer, RequestPathFollowsTheTrimAndDecodeRules) {
  // %zz is not an escape and stays as written; %C3 alone is one ill-formed part and becomes one
  // replacement character, while the three-byte escape yields three.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nimbo://localhost/", "index.html"},
      {"nimbo://localhost", "index.html"},
      {"nimbo://localhost/a/b/", "a/b"},
      {"nimbo://localhost//a", "/a"},
      {"nimbo://localhost/a%20b?x=1", "a b"},
      {"nimbo://localhost/a#frag/x?y", "a"},
      {"nimbo://localhost/%zz", "%zz"},
      {"nimbo://localhost/%C3", "\xEF\xBF\xBD"},
      {"nimbo://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(asset_request_path(url), path) << url;
  EXPECT_EQ(asset_candidates("a"),
            (std::vector<std::string>{"/a", "/a.html", "/a/index.html", "/index.html"}));
}

TEST(AssetServer, ContentTypeComesFromSignatureThenExtension) {
  const auto bytes = [](const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  struct Case {
    std::string path, content, type;
  };
  // The extension decides only when sniffing finds nothing: kPng under x.txt is image/png, leading
  // white space is skipped before <!DOCTYPE, and <divx> is not HTML because the tag must be
  // followed by a space or '>'.
  const std::vector<Case> cases = {
      {"x.css", "body{}", "text/css"},        {"x.less", "", "text/css"},
      {"x.sass", "", "text/css"},             {"x.styl", "", "text/css"},
      {"x.csv", "a,b", "text/csv"},           {"x.html", "plain", "text/html"},
      {"x.ico", "not an icon", "image/vnd.microsoft.icon"},
      {"x.js", "let a", "text/javascript"},   {"x.mjs", "", "text/javascript"},
      {"x.json", "{}", "application/json"},   {"x.jsonld", "{}", "application/ld+json"},
      {"x.mp4", "", "video/mp4"},             {"x.bin", "", "application/octet-stream"},
      {"x.rtf", "", "application/rtf"},       {"x.svg", "<html >", "image/svg+xml"},
      {"x.txt", "words", "text/plain"},       {"x.unknown", "", "text/html"},
      {"noextension", "", "text/html"},       {"x.txt", kPng, "image/png"},
      {"x.js", kIco, "image/vnd.microsoft.icon"},
      {"x.css", "  <!DOCTYPE html><p>", "text/html"},
      {"x.css", "<div>", "text/html"},        {"x.css", "<divx>", "text/css"},
      {"x.js", "<B>bold", "text/html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path, bytes(c.content)), c.type) << c.path << " / " << c.content;
  }
}

TEST(AssetTable, DecompressesAfreshOnEveryGet) {
  const FixtureTable fixture(Files{{"/a.txt", "hello"}});
  const AssetTable table = fixture.table();
  std::optional<std::vector<std::uint8_t>> first = table.get("/a.txt");
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->begin(), first->end()), "hello");
  (*first)[0] = 'J';
  const std::optional<std::vector<std::uint8_t>> second = table.get("/a.txt");
  EXPECT_EQ(std::string(second->begin(), second->end()), "hello");
  EXPECT_FALSE(table.get("/missing").has_value());
  // Lookups are case-sensitive, so /A.txt is absent.
  EXPECT_FALSE(table.get("/A.txt").has_value());
}

TEST(AssetTable, CorruptEmbeddedDataIsAnInternalFault) {
  const FixtureTable fixture(Files{{"/a.txt", std::string(4000, 'x') + "tail"}}, /*corrupt=*/true);
  // A decompression failure is thrown as InternalFault rather than returned as an empty optional.
  EXPECT_THROW((void)fixture.table().get("/a.txt"), InternalFault);
}

TEST(AssetTable, EmptyTableFindsNothing) {
  const AssetTable table;
  EXPECT_EQ(table.find("/index.html"), nullptr);
  // With no /index.html to fall back on, serve_asset answers nothing.
  EXPECT_FALSE(serve_asset(table, "nimbo://localhost/").has_value());
}

TEST(AssetHash, GeneratedLookupPutsEveryKeyInASlotOfItsOwn) {
  const std::vector<std::string_view> keys = {"/avatars/user-default.png", "/index.html", "/assets/index-Bj-V40gI.js",
                                              "/avatars/default.png",      "/assets/app-EIAa9yiw.js",
                                              "/favicon.ico",              "/logo.svg",
                                              "/assets/index-nm5COXwv.css", "/favicon.png"};
  const embed::PerfectHash ph = embed::find_perfect_hash(keys);
  // The generated table has at least two slots per key (here 18 or more for nine keys), and
  // asset_slot must land each key on the slot holding its own index.
  EXPECT_GE(ph.slots.size(), keys.size() * 2);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(ph.slots[embed::asset_slot(keys[i], ph.seed, ph.slots.size())], static_cast<int>(i)) << keys[i];
  }
}

}  // namespace
}  // namespace nimbo::platform
