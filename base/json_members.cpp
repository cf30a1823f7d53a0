#include "base/json_members.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nimbo {
namespace {

using HashKey = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

// Drawn once, by the first caller; a static's initialisation is safe when
// several threads read JSON at once.
const HashKey& process_hash_key() {
  static const HashKey key = [] {
    // Without a random source the index could be made slow at will; the
    // system's source does not fail where the program runs.
    if (sodium_init() < 0) {
      std::fputs("nimbo: the random number source could not be started\n", stderr);
      std::abort();
    }
    HashKey drawn;
    randombytes_buf(drawn.data(), drawn.size());
    return drawn;
  }();
  return key;
}

}  // namespace

std::uint64_t json_key_hash(std::string_view key) noexcept {
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
  const HashKey& hash_key = process_hash_key();
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(), hash_key.data());
  std::uint64_t hash;
  std::memcpy(&hash, out, sizeof hash);
  return hash;
}

}  // namespace nimbo
