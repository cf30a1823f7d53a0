/*
 * Tests verify_minisign with keys and signatures made here through libsodium in the layout of
 * minisign files. Where the minisign program is installed, it also tests files that program
 * writes. KeyPair builds a public key text and signatures of either kind, and package supplies
 * fixed test bytes. replace_line swaps one line of a signature file to make tampered or malformed
 * inputs. Each signature is passed as base64 of the file text, as verify_minisign takes it.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/echo.h"

namespace nimbo::updates {
namespace {

std::string b64(const void* data, std::size_t size) {
  // The encoded length includes the terminating NUL: 3 bytes give 4 characters plus the NUL, and
  // pop_back drops the NUL.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}
std::string b64(std::string_view s) { return b64(s.data(), s.size()); }

// A minisign key pair made here, and signatures in both forms.
struct KeyPair {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  KeyPair() {
    EXPECT_GE(sodium_init(), 0);
    // The id is random, so each KeyPair, such as key and other below, gets its own id.
    randombytes_buf(id.data(), id.size());
    crypto_sign_keypair(pk.data(), sk.data());
  }

  std::string pubkey_text() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    // A public key file holds "Ed", the id and the key, in base64, under an untrusted comment
    // line.
    return "untrusted comment: minisign public key\n" + b64(raw) + "\n";
  }
  // The key as the settings read it at start.
  MinisignPublicKey pubkey() const { return MinisignPublicKey::parse(b64(pubkey_text())).value(); }

  // Builds a signature file the way verify_minisign reads it. The signature covers the bytes or
  // their BLAKE2b-512 digest, and the global signature covers that signature plus the trusted
  // text.
  std::string sign(const std::vector<std::uint8_t>& data, bool prehashed, const std::string& trusted) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), sk.data());
    }
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(sig.data()), sig.size());
    std::vector<unsigned char> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), sk.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(raw) + "\ntrusted comment: " + trusted +
           "\n" + b64(global.data(), global.size()) + "\n";
  }
};

std::vector<std::uint8_t> package() {
  std::vector<std::uint8_t> bytes(100000);
  // 100,000 varied bytes are more than one 64 KiB slice, so the prehashed check hashes 65,536
  // bytes, then 34,464.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

// index counts from 0. In a signature file, 1 is the signature line, 2 the trusted comment and 3
// the global signature. Every line is written back followed by "\n".
std::string replace_line(std::string text, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(static_cast<std::size_t>(index)) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, BothKindsVerify) {
  const KeyPair key;
  const auto data = package();
  for (const bool prehashed : {false, true}) {
    EXPECT_TRUE(verify_minisign(data, b64(key.sign(data, prehashed, "timestamp:1 file:nimbo.exe")), key.pubkey()))
        << (prehashed ? "prehashed" : "legacy");
  }
  // Empty data has a signature too.
  EXPECT_TRUE(verify_minisign({}, b64(key.sign({}, true, "empty")), key.pubkey()));
}

TEST(Minisign, TamperingIsRefused) {
  const KeyPair key, other;
  const auto data = package();
  for (const bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    const std::string sig = key.sign(data, prehashed, "timestamp:1");

    auto flipped = data;
    // One flipped bit in the package must fail the package signature for either kind.
    flipped[5000] ^= 1;
    EXPECT_EQ(verify_minisign(flipped, b64(sig), key.pubkey()).error(),
              "the package signature does not verify with the release key");
    auto longer = data;
    longer.push_back(0);
    EXPECT_FALSE(verify_minisign(longer, b64(sig), key.pubkey()));

    // Another key: its id differs; with the same id its signature still fails.
    EXPECT_NE(verify_minisign(data, b64(sig), other.pubkey()).error().find("not with the release key"),
              std::string::npos);
    // A copy of the other secret key under this key's id gets past the id check, so the Ed25519
    // check itself must refuse it.
    KeyPair same_id = other;
    same_id.id = key.id;
    EXPECT_EQ(verify_minisign(data, b64(sig), same_id.pubkey()).error(),
              "the package signature does not verify with the release key");

    // The trusted comment is covered by the global signature, which is checked.
    EXPECT_EQ(verify_minisign(data, b64(replace_line(sig, 2, "trusted comment: timestamp:2")), key.pubkey()).error(),
              "the trusted comment's signature does not verify with the release key");
    // 64 bytes decode to the right length, so this global line passes parsing and fails only in
    // verification.
    std::array<unsigned char, crypto_sign_BYTES> junk{};
    junk.fill(7);
    EXPECT_EQ(verify_minisign(data, b64(replace_line(sig, 3, b64(junk.data(), junk.size()))), key.pubkey()).error(),
              "the trusted comment's signature does not verify with the release key");
  }
}

TEST(Minisign, MalformedInputsAreRefusedWithTheirCause) {
  const KeyPair key;
  const auto data = package();
  const std::string sig = key.sign(data, true, "t");
  // The key's own faults are refused where it is read, at start
  // (base/minisign_key_test.cpp); a record made without one has none.
  struct Case {
    std::string signature;
    MinisignPublicKey pubkey;
    std::string error_part;
  };
  // Each case fails a different step. The empty key is refused even though its signature is good.
  // "untrusted comment: x\nAAAA\n" has two lines, so the count check refuses it. "EX" plus 72
  // bytes has the right 74-byte length, so only the algorithm check refuses it.
  const Case cases[] = {
      {"not base64!", key.pubkey(), "the signature is not valid base64"},
      {b64(sig), MinisignPublicKey(), "no release key is set"},
      {b64("\xc3\x28"), key.pubkey(), "`" + b64("\xc3\x28") + "` does not decode to UTF-8 text; expected a valid base64 signature file"},
      // A feed's signature of megabytes is quoted by its start only.
      {b64("\xc3\x28" + std::string(3'000'000, 's')), key.pubkey(),
       "`" + echo(b64("\xc3\x28" + std::string(3'000'000, 's'))) + "` does not decode to UTF-8 text"},
      {b64("untrusted comment: x\nAAAA\n"), key.pubkey(), "invalid signature"},
      {b64(replace_line(sig, 1, b64("EX" + std::string(72, 'a')))), key.pubkey(), "unsupported algorithm"},
      {b64(replace_line(sig, 2, "no trusted comment")), key.pubkey(), "invalid signature"},
  };
  for (const Case& c : cases) {
    Status s = verify_minisign(data, c.signature, c.pubkey);
    ASSERT_FALSE(s) << c.error_part;
    EXPECT_NE(s.error().find(c.error_part), std::string::npos) << s.error().substr(0, 400);
  }
  // A long signature from the feed is quoted cut short.
  const std::string wide = b64(std::string(30000, '\xff'));
  Status s = verify_minisign(data, wide, key.pubkey());
  ASSERT_FALSE(s);
  // The base64 of 30,000 0xff bytes is quoted by its first 200 characters and an ellipsis, which
  // keeps the whole message under 400 characters.
  EXPECT_NE(s.error().find("`" + wide.substr(0, 200) + "\u2026` does not decode to UTF-8 text"), std::string::npos);
  EXPECT_LT(s.error().size(), 400u);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A signature made by the minisign program itself, both of its forms.
TEST(Minisign, FilesOfTheMinisignProgram) {
  // The test is skipped when the shell cannot find the program.
  if (std::system("command -v " NIMBO_MINISIGN_PROGRAM " >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the minisign program is not installed";
  }
  // mkdtemp replaces the trailing X characters in place, so tmpl then names the new directory.
  char tmpl[] = "/tmp/nimbo-minisign-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  const auto data = package();
  {
    std::ofstream out(dir / "pkg.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const std::string d = dir.string();
  // -W makes a key with no password, so the signing steps need no input.
  ASSERT_EQ(std::system(("cd " + d + " && " NIMBO_MINISIGN_PROGRAM " -G -W -p k.pub -s k.key >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("cd " + d + " && " NIMBO_MINISIGN_PROGRAM " -S -s k.key -m pkg.bin -x h.sig -t 'file:pkg.bin' >/dev/null 2>&1").c_str()), 0);
  // -l makes the legacy form. h.sig, signed without it, also carries the trusted comment
  // file:pkg.bin.
  ASSERT_EQ(std::system(("cd " + d + " && " NIMBO_MINISIGN_PROGRAM " -S -l -s k.key -m pkg.bin -x l.sig >/dev/null 2>&1").c_str()), 0);
  const MinisignPublicKey pub = MinisignPublicKey::parse(b64(read_text(dir / "k.pub"))).value();
  for (const char* sig : {"h.sig", "l.sig"}) {
    EXPECT_TRUE(verify_minisign(data, b64(read_text(dir / sig)), pub)) << sig;
    auto tampered = data;
    // Flipping the top bit of the last byte must fail both forms.
    tampered.back() ^= 0x80;
    EXPECT_FALSE(verify_minisign(tampered, b64(read_text(dir / sig)), pub)) << sig;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nimbo::updates
