// UTF-8 written from code points (address parts, JSON escapes), and the one
// reader of UTF-8 from outside: every site that checks outside bytes for
// UTF-8, or mends them, reads them here.
//
// The reader's rule for ill-formed bytes is the Unicode standard's "maximal
// subpart" rule (its U+FFFD substitution of maximal subparts, the one the
// Encoding Standard's decoder and so the web engine follow): at a byte where
// no well-formed sequence starts, the longest start of a well-formed sequence
// found there (at least that one byte) is one ill-formed part, replaced by one
// U+FFFD; reading goes on at the byte after it. So "\xE2\x82" (a sequence
// cut short) is one U+FFFD, "\xC0\xAF" (an overlong "/") two, and a
// surrogate's "\xED\xA0\x80" three.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends the UTF-8 form of `cp` (at most U+10FFFF; the caller has checked it).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What starts at one byte of a text: a code point and the bytes it takes, or
// an ill-formed part (its code point is U+FFFD) and the bytes it takes.
struct Utf8Read {
  char32_t code_point;
  std::size_t length;  // at least 1
  bool well_formed;
};

// Reads at text[at] (at < text.size()).
inline Utf8Read read_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  // The sequence's length, its lead's bits, and the range its second byte
  // must lie in (the narrower ranges keep out overlong forms, surrogates and
  // values past U+10FFFF); every later byte lies in 80..BF.
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};  // no sequence starts with this byte
  }
  std::size_t got = 1;
  for (; got < length && at + got < text.size(); ++got) {
    const unsigned char next = byte(at + got);
    if (next < low || next > high) break;
    cp = (cp << 6) | (next & 0x3F);
    low = 0x80, high = 0xBF;
  }
  if (got < length) return {kReplacementCharacter, got, false};
  return {cp, length, true};
}

// True when every byte of `text` is part of a well-formed sequence.
inline bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Read r = read_utf8(text, i);
    if (!r.well_formed) return false;
    i += r.length;
  }
  return true;
}

// `text` with each ill-formed part replaced by U+FFFD; well-formed text comes
// back as it is.
inline std::string to_valid_utf8(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // the well-formed bytes before this are in `out`
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Read r = read_utf8(text, i);
    if (!r.well_formed) {
      if (out.empty()) out.reserve(text.size() + 2);
      out.append(text.substr(copied, i - copied));
      out += kReplacementUtf8;
      copied = i + r.length;
    }
    i += r.length;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// The code points of `text`, each ill-formed part as U+FFFD.
inline std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Read r = read_utf8(text, i);
    out += r.code_point;
    i += r.length;
  }
  return out;
}

}  // namespace nimbo
