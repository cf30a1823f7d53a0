/*
 * Checks a downloaded package against a minisign signature and the release key. verify_minisign
 * decodes the base64 signature file, and read_signature splits it through lines_of into fixed-size
 * fields. The key id is then compared before any signature math. Next the package signature is
 * checked over the bytes or their digest, and last the global signature over the signature plus
 * the trusted comment. Each step returns its first error with the cause.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/echo.h"
#include "base/utf8.h"

namespace nimbo::updates {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyIdBytes = MinisignPublicKey::kIdBytes;
static_assert(MinisignPublicKey::kKeyBytes == crypto_sign_PUBLICKEYBYTES);
// The signature line's bytes are two algorithm bytes, the key id, then the Ed25519 signature, in
// that order.
constexpr std::size_t kSigBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;  // 74

// The lines of a minisign file, without their line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Lines end in LF or CRLF. "a\r\nb\n" gives "a" and "b", with no empty line after the final line
  // end. A blank line inside the text still counts, and so it fails the four-line check.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string hex_id(const unsigned char* id) {
  // minisign shows key ids as the little-endian number in upper-case hex.
  std::string out;
  char byte[3];
  // Counts i down from the last byte, so an id whose first two bytes are 0x01 and 0xAB ends in
  // "AB01". byte holds two hex digits and the NUL.
  for (std::size_t i = kKeyIdBytes; i-- > 0;) {
    std::snprintf(byte, sizeof byte, "%02X", id[i]);
    out += byte;
  }
  return out;
}

// The signature file's text from its base64 (the feed's, quoted cut short).
Result<std::string> decode_signature_file(std::string_view base64) {
  auto bytes = nimbo::decode_base64(base64);
  if (!bytes) return make_error("the signature is not valid base64");
  std::string text(bytes->begin(), bytes->end());
  // Checked before any parsing, so binary input is reported with its quoted base64 rather than as
  // a malformed line.
  if (!is_valid_utf8(text)) {
    return make_error("the signature `" + echo(base64) +
                      "` does not decode to UTF-8 text; expected a valid base64 signature file");
  }
  return text;
}

// The parsed fields of a signature file. prehashed is set by "ED", and trusted_comment is the text
// after kTrusted, which is the text the global signature covers.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global{};
};

Result<Signature> read_signature(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  // kTrusted ends in a space, so a line such as "trusted comment:x" is refused here as well.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return make_error(
        "invalid signature: expected an untrusted comment, a signature, a trusted comment and a global signature");
  }
  auto sig = nimbo::decode_base64(lines[1]);
  if (!sig || sig->size() != kSigBytes) return make_error("invalid signature: the signature line is malformed");
  Signature s;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else {
    return make_error("invalid signature: unsupported algorithm");
  }
  std::copy_n(sig->begin() + 2, kKeyIdBytes, s.key_id.begin());
  std::copy_n(sig->begin() + 2 + kKeyIdBytes, s.signature.size(), s.signature.begin());
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = nimbo::decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return make_error("invalid signature: the global signature line is malformed");
  }
  std::copy(global->begin(), global->end(), s.global.begin());
  return s;
}

}  // namespace

Status verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                       const MinisignPublicKey& k) {
  if (k.empty()) return make_error("no release key is set");
  // sodium_init runs on every check. libsodium returns a non-negative value when it is already set
  // up, so only a failure stops here.
  if (sodium_init() < 0) return make_error("the signature check could not be started");
  Result<std::string> sig_text = decode_signature_file(signature_base64);
  if (!sig_text) return make_error(sig_text.error());
  Result<Signature> sig = read_signature(sig_text.value());
  if (!sig) return make_error(sig.error());
  const Signature& s = sig.value();

  // The key id is compared before any signature math, so a signature from another key reports both
  // ids instead of a bare verification failure.
  if (k.id() != s.key_id) {
    return make_error("the signature was made with key " + hex_id(s.key_id.data()) + ", not with the release key " +
                      hex_id(k.id().data()));
  }
  int verified = -1;
  if (s.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    // In slices that stay in the processor's cache while the hash copies them into its block buffer.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    constexpr std::size_t kSlice = 64 * 1024;
    // With 100,000 bytes this hashes 65,536 bytes, then 34,464. Empty data runs no update and is
    // checked against the digest of no bytes.
    for (std::size_t at = 0; at < data.size(); at += kSlice) {
      crypto_generichash_update(&state, data.data() + at, std::min(kSlice, data.size() - at));
    }
    crypto_generichash_final(&state, digest.data(), digest.size());
    verified = crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(), k.key().data());
  } else {
    verified = crypto_sign_verify_detached(s.signature.data(), data.data(), data.size(), k.key().data());
  }
  if (verified != 0) return make_error("the package signature does not verify with the release key");

  // The global message is the 64-byte signature followed by the trusted comment without its
  // prefix. This check comes after the package signature, so a changed package is reported as such
  // even when the comment changed too.
  std::vector<unsigned char> global_message(s.signature.begin(), s.signature.end());
  global_message.insert(global_message.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global.data(), global_message.data(), global_message.size(), k.key().data()) != 0) {
    return make_error("the trusted comment's signature does not verify with the release key");
  }
  return ok_status();
}

}  // namespace nimbo::updates
