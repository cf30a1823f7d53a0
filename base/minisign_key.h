// The release key: a minisign public key, given as the standard base64 of
// the text of its two-line public-key file ("untrusted comment: ..." and the
// key line, the base64 of "Ed", the 8-byte key id and the 32-byte Ed25519
// key). Read once where the setting enters; the parsed key is what the
// signature check is handed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbo {

class MinisignPublicKey {
 public:
  static constexpr std::size_t kIdBytes = 8;
  static constexpr std::size_t kKeyBytes = 32;
  // Longer texts are refused unread; the usual one is 152 characters.
  static constexpr std::size_t kTextLimit = 4096;

  // The key that `base64` holds, or why it is refused: "empty", "longer than
  // 4096 characters", "not standard base64", "does not decode to UTF-8
  // text", "not a two-line minisign public-key file", "the first line is not
  // an \"untrusted comment:\" line", "the key line is not a minisign Ed25519
  // public key".
  static Result<MinisignPublicKey> parse(std::string_view base64);

  // No key: empty text, zero id and key bytes; the signature check refuses it.
  MinisignPublicKey() = default;

  bool empty() const { return base64_.empty(); }
  // The key id as stored in the file (minisign shows it as a little-endian number).
  const std::array<std::uint8_t, kIdBytes>& id() const { return id_; }
  const std::array<std::uint8_t, kKeyBytes>& key() const { return key_; }
  // The text the key was read from, as given.
  const std::string& base64() const { return base64_; }

  friend bool operator==(const MinisignPublicKey&, const MinisignPublicKey&) = default;

 private:
  std::string base64_;
  std::array<std::uint8_t, kIdBytes> id_{};
  std::array<std::uint8_t, kKeyBytes> key_{};
};

}  // namespace nimbo
