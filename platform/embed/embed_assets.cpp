// Build-time generator of the embedded web files.
//
//   nimbo_embed assets <dist-dir> <out.cpp>
//       Compresses every file below <dist-dir> with brotli and writes the
//       AssetTable data: entries in key order, an exact-match lookup over a
//       perfect hash found here, and the CSP hashes of inline scripts.
//       Prints each file's size raw and compressed.
//   nimbo_embed text <symbol> <in-file> <out.cpp>
//       Writes the file's bytes as `std::string_view nimbo::embedded::<symbol>()`.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/embed/asset_hash.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/index-….js"
  std::string bytes;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt"}) {
    const std::string e(ext);
    if (key.size() >= e.size() && key.compare(key.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::string compress(const std::string& bytes, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Every inline <script> (one without a src attribute) of an HTML document, as
// its CSP source hash 'sha256-…'.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = html.substr(pos, tag_end - pos);
    std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) {
      std::string body = html.substr(tag_end + 1, close - tag_end - 1);
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
      char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
      sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
      hashes.push_back("'sha256-" + std::string(b64) + "'");
    }
    pos = close;
  }
  return hashes;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 24 == 23) out << '\n';
  }
}

int embed_assets(const fs::path& dist, const fs::path& out_path) {
  if (!fs::is_directory(dist)) {
    std::cerr << "nimbo_embed: " << dist << " is not a folder (was the web page built?)\n";
    return 1;
  }
  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    files.push_back({key, read_file(item.path()), {}});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
    std::cerr << "nimbo_embed: " << dist << " has no index.html\n";
    return 1;
  }

  // Brotli's best quality takes about a second for each of the large scripts:
  // the files are compressed side by side, by at most one worker a core.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  std::vector<std::future<void>> workers;
  for (std::size_t w = 0; w < std::min(cores, files.size()); ++w) {
    workers.push_back(std::async(std::launch::async, [&files, &next] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        files[i].compressed = compress(files[i].bytes, is_text(files[i].key));
      }
    }));
  }
  for (auto& worker : workers) worker.get();

  std::vector<std::string> hashes;
  std::size_t raw_total = 0, packed_total = 0;
  for (File& f : files) {
    raw_total += f.bytes.size();
    packed_total += f.compressed.size();
    std::printf("embed %-48s %10zu bytes -> %10zu compressed\n", f.key.c_str(), f.bytes.size(),
                f.compressed.size());
    if (f.key.size() >= 5 && f.key.compare(f.key.size() - 5, 5, ".html") == 0) {
      for (auto& h : inline_script_hashes(f.bytes)) hashes.push_back(h);
    }
  }
  std::printf("embed %zu files: %zu bytes -> %zu compressed\n", files.size(), raw_total, packed_total);

  std::vector<std::string_view> keys;
  for (const File& f : files) keys.push_back(f.key);
  const nimbo::embed::PerfectHash ph = nimbo::embed::find_perfect_hash(keys);

  std::ostringstream out;
  out << "// Generated by nimbo_embed from the built web page; do not edit.\n"
         "#include <cstdint>\n#include <cstring>\n#include <span>\n#include <string_view>\n\n"
         "#include \"base/asset_table.h\"\n#include \"platform/embed/asset_hash.h\"\n"
         "#include \"platform/embedded_assets.h\"\n\n"
         "namespace {\n\nusing nimbo::AssetEntry;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << "\nconstexpr std::uint8_t kData" << i << "[] = {\n";
    write_bytes(out, files[i].compressed);
    if (files[i].compressed.empty()) out << "0";
    out << "};\n\n";
  }
  out << "constexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_string(files[i].key) << ", std::span<const std::uint8_t>(kData" << i << ", "
        << files[i].compressed.size() << "), " << files[i].bytes.size() << "},\n";
  }
  out << "};\n\nconstexpr std::uint64_t kSeed = " << ph.seed << "ull;\n";
  out << "constexpr int kSlots[" << ph.slots.size() << "] = {";
  for (int s : ph.slots) out << s << ',';
  out << "};\n\n";
  out << "constexpr std::string_view kScriptHashes[] = {";
  for (const auto& h : hashes) out << cpp_string(h) << ", ";
  if (hashes.empty()) out << "\"\"";
  out << "};\n\n";
  out << "const AssetEntry* lookup(std::string_view key) {\n"
         "  const int index = kSlots[nimbo::embed::asset_slot(key, kSeed, std::size(kSlots))];\n"
         "  if (index < 0) return nullptr;\n"
         "  const AssetEntry& entry = kEntries[index];\n"
         "  if (entry.key.size() != key.size() || std::memcmp(entry.key.data(), key.data(), key.size()) != 0) "
         "return nullptr;\n"
         "  return &entry;\n}\n\n}  // namespace\n\n"
         "namespace nimbo::platform {\n\n"
         "AssetTable embedded_assets() {\n"
         "  return AssetTable(kEntries, &lookup, std::span<const std::string_view>(kScriptHashes, "
      << hashes.size() << "));\n}\n\n}  // namespace nimbo::platform\n";
  write_file(out_path, out.str());
  return 0;
}

int embed_text(const std::string& symbol, const fs::path& in_path, const fs::path& out_path) {
  const std::string bytes = read_file(in_path);
  std::ostringstream out;
  out << "// Generated by nimbo_embed from " << in_path.filename().string() << "; do not edit.\n"
      << "#include <string_view>\n\nnamespace nimbo::embedded {\n\nnamespace {\nconstexpr char kText[] = {\n";
  write_bytes(out, bytes);
  out << "0};\n}  // namespace\n\nstd::string_view " << symbol << "() { return {kText, " << bytes.size()
      << "}; }\n\n}  // namespace nimbo::embedded\n";
  write_file(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "assets") return embed_assets(args[1], args[2]);
    if (args.size() == 4 && args[0] == "text") return embed_text(args[1], args[2], args[3]);
    std::cerr << "usage: nimbo_embed assets <dist-dir> <out.cpp> | text <symbol> <in-file> <out.cpp>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "nimbo_embed: " << e.what() << "\n";
    return 1;
  }
}
