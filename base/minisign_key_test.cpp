#include "base/minisign_key.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbo {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// "Ed", the id 01..08, the key bytes 0x20..0x3F.
std::string key_bytes(std::string_view algorithm = "Ed") {
  std::string bytes(algorithm);
  for (char c = 1; c <= 8; ++c) bytes += c;
  for (char c = 0x20; c < 0x40; ++c) bytes += c;
  return bytes;
}

const std::string kComment = "untrusted comment: minisign public key 0807060504030201";

TEST(MinisignPublicKeyTest, ReadsTheTwoLineFile) {
  const std::string key_line = base64(key_bytes());
  // Line ends "\n" or "\r\n", the last one optional.
  for (const std::string& file : {kComment + "\n" + key_line + "\n", kComment + "\r\n" + key_line + "\r\n",
                                  kComment + "\n" + key_line, "untrusted comment:\n" + key_line + "\n"}) {
    const std::string text = base64(file);
    Result<MinisignPublicKey> key = MinisignPublicKey::parse(text);
    ASSERT_TRUE(key.ok()) << file << ": " << key.error();
    EXPECT_EQ(key.value().base64(), text);
    EXPECT_EQ(key.value().id(), (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(key.value().key()[0], 0x20);
    EXPECT_EQ(key.value().key()[31], 0x3F);
    EXPECT_FALSE(key.value().empty());
  }
  EXPECT_TRUE(MinisignPublicKey().empty());
}

TEST(MinisignPublicKeyTest, RefusesWithTheCause) {
  const std::string key_line = base64(key_bytes());
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "empty"},
      {std::string(4100, 'A'), "longer than 4096 characters"},
      {base64(kComment + "\n" + key_line).substr(1), "not standard base64"},
      {base64("untrusted comment: \xC3\x28\n" + key_line), "does not decode to UTF-8 text"},
      {base64(kComment), "not a two-line minisign public-key file"},
      {base64(kComment + "\n"), "not a two-line minisign public-key file"},
      {base64(kComment + "\n" + key_line + "\n\n"), "not a two-line minisign public-key file"},
      {base64(kComment + "\n" + key_line + "\n" + key_line), "not a two-line minisign public-key file"},
      {base64("trusted comment: x\n" + key_line), "the first line is not an \"untrusted comment:\" line"},
      {base64(kComment + "\n" + base64(key_bytes("ED"))), "the key line is not a minisign Ed25519 public key"},
      {base64(kComment + "\n" + base64(key_bytes().substr(0, 41))),
       "the key line is not a minisign Ed25519 public key"},
      {base64(kComment + "\n" + key_line.substr(1)), "the key line is not a minisign Ed25519 public key"},
  };
  for (const auto& [text, error] : cases) {
    Result<MinisignPublicKey> key = MinisignPublicKey::parse(text);
    ASSERT_FALSE(key.ok()) << error;
    EXPECT_EQ(key.error(), error);
  }
}

}  // namespace
}  // namespace nimbo
