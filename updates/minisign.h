// The package signature check: a minisign signature (base64 of the text of a
// signature file) against the release key (read at start from the settings,
// base/minisign_key.h), over libsodium's Ed25519 and BLAKE2b-512. Both kinds are
// accepted: "Ed" signs the bytes themselves, "ED" their BLAKE2b-512 digest.
// The trusted comment is covered by the global signature.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/minisign_key.h"
#include "base/result.h"

namespace nimbo::updates {

// The seam the download uses; tests swap it.
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  virtual Status verify(std::span<const std::uint8_t> data, std::string_view signature_base64,
                        const MinisignPublicKey& key) = 0;
};

// The real check.
Status verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                       const MinisignPublicKey& key);

class MinisignCheck final : public SignatureCheck {
 public:
  Status verify(std::span<const std::uint8_t> data, std::string_view signature_base64,
                const MinisignPublicKey& key) override {
    return verify_minisign(data, signature_base64, key);
  }
};

}  // namespace nimbo::updates
