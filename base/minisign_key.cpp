#include "base/minisign_key.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/utf8.h"

namespace nimbo {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::size_t kKeyLineBytes = 2 + MinisignPublicKey::kIdBytes + MinisignPublicKey::kKeyBytes;  // 42

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view base64) {
  if (base64.empty()) return make_error("empty");
  if (base64.size() > kTextLimit) return make_error("longer than " + std::to_string(kTextLimit) + " characters");
  const std::optional<std::vector<unsigned char>> file = decode_base64(base64);
  if (!file) return make_error("not standard base64");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  if (!is_valid_utf8(text)) return make_error("does not decode to UTF-8 text");

  // Two lines, each ended by "\n" or "\r\n"; the second one's end may be missing.
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return make_error("not a two-line minisign public-key file");
  const std::string_view comment = without_cr(text.substr(0, newline));
  std::string_view rest = text.substr(newline + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  const std::string_view key_line = without_cr(rest);
  if (!comment.starts_with(kUntrusted)) return make_error("the first line is not an \"untrusted comment:\" line");
  if (key_line.empty() || key_line.find('\n') != std::string_view::npos) {
    return make_error("not a two-line minisign public-key file");
  }

  const std::optional<std::vector<unsigned char>> bytes = decode_base64(key_line);
  if (!bytes || bytes->size() != kKeyLineBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return make_error("the key line is not a minisign Ed25519 public key");
  }
  MinisignPublicKey key;
  key.base64_ = std::string(base64);
  std::copy_n(bytes->begin() + 2, kIdBytes, key.id_.begin());
  std::copy_n(bytes->begin() + 2 + kIdBytes, kKeyBytes, key.key_.begin());
  return key;
}

}  // namespace nimbo
