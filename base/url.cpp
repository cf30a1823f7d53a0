#include "base/url.h"

#include <idn2.h>

#include <array>
#include <limits>
#include <vector>

#include "base/hex.h"
#include "base/utf8.h"

namespace nimbo {
namespace {

using Cp = char32_t;
using Text = std::u32string;
constexpr Cp kEof = 0xFFFFFFFF;

constexpr char kEmptyHost[] = "empty host";
constexpr char kBadIdn[] = "invalid international domain name";
constexpr char kBadPort[] = "invalid port number";
constexpr char kBadIpv4[] = "invalid IPv4 address";
constexpr char kBadIpv6[] = "invalid IPv6 address";
constexpr char kBadDomainCharacter[] = "invalid domain character";
constexpr char kNoBase[] = "relative URL without a base";
constexpr char kTooLong[] = "URLs more than 4 GB are not supported";

// ---- Code points ----------------------------------------------------------------

bool is_ascii_alpha(Cp c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(Cp c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(Cp c) { return hex_value(c) >= 0; }
bool is_ascii_alphanumeric(Cp c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
Cp ascii_lower(Cp c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_forbidden_host_code_point(Cp c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(Cp c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::string encode_utf8(const Text& text) {
  std::string out;
  for (Cp c : text) append_utf8(out, c);
  return out;
}

bool is_ascii(const Text& text) {
  for (Cp c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

// ---- Percent-encoding -------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(Cp c, EncodeSet set) {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// UTF-8 percent-encodes one code point, appending to `out`.
template <class Out>
void percent_encode(Out& out, Cp c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out += static_cast<typename Out::value_type>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += static_cast<typename Out::value_type>(kHex[b >> 4]);
    out += static_cast<typename Out::value_type>(kHex[b & 0xF]);
  }
}

std::string percent_encode(const Text& text, EncodeSet set) {
  std::string out;
  for (Cp c : text) percent_encode(out, c, set);
  return out;
}

// ---- Hosts ------------------------------------------------------------------------

// Values past 2^40 are all too large for an address part; they stop growing there.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

struct Ipv4Number {
  std::uint64_t value;
};

std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return Ipv4Number{0};
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kNumberCap) value = kNumberCap;
  }
  return Ipv4Number{value};
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<Ipv4Number> n = parse_ipv4_number(part);
    if (!n) return make_error(kBadIpv4);
    numbers.push_back(n->value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error(kBadIpv4);
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error(kBadIpv4);
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

using Ipv6 = std::array<std::uint16_t, 8>;

Result<Ipv6> parse_ipv6(const Text& input) {
  Ipv6 address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> Cp { return pointer < input.size() ? input[pointer] : kEof; };
  const auto fail = [] { return make_error(kBadIpv6); };

  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return fail();
    pointer += 2;
    compress = ++piece_index;
  }
  while (c() != kEof) {
    if (piece_index == 8) return fail();
    if (c() == ':') {
      if (compress) return fail();
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(c()));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return fail();
      pointer -= length;
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (c() != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(c())) return fail();
        while (is_ascii_digit(c())) {
          const unsigned number = c() - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (c() == ':') {
      ++pointer;
      if (c() == kEof) return fail();
    } else if (c() != kEof) {
      return fail();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    for (std::uint16_t v = address[i];; v >>= 4) {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      if (v < 0x10) break;
    }
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

Result<std::string> parse_opaque_host(const Text& input) {
  for (Cp c : input) {
    if (is_forbidden_host_code_point(c)) return make_error(kBadDomainCharacter);
  }
  return percent_encode(input, EncodeSet::C0Control);
}

// libidn2's ASCII form of a domain (lower case), or nothing when it refuses it.
std::optional<std::string> idn2_ascii(const std::string& utf8) {
  char* ascii = nullptr;
  const int rc = idn2_to_ascii_8z(utf8.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || ascii == nullptr) {
    idn2_free(ascii);
    return std::nullopt;
  }
  std::string out(ascii);
  idn2_free(ascii);
  for (char& ch : out) ch = static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
  return out;
}

// The standard's domain to ASCII, not strict. An ASCII domain is taken
// lower-cased whatever UTS #46 would say of it: a label that begins with
// "xn--" is not decoded, so "xn--", "xn--a" and the Punycode of a character
// the mapping refuses pass as written (whether a host of that name can be
// reached shows where it is used). Any other domain goes through UTS #46
// ToASCII, non-transitional, without the STD3 rules, and there a Punycode
// label is decoded and checked like the rest.
Result<std::string> domain_to_ascii(const Text& domain) {
  if (is_ascii(domain)) {
    std::string out;
    out.reserve(domain.size());
    for (Cp c : domain) out += static_cast<char>(ascii_lower(c));
    return out;
  }
  // What the mapping keeps of a forbidden code point makes the domain invalid in any case.
  for (Cp c : domain) {
    if (is_forbidden_domain_code_point(c)) return make_error(kBadDomainCharacter);
  }
  std::optional<std::string> ascii = idn2_ascii(encode_utf8(domain));
  if (!ascii) return make_error(kBadIdn);
  return std::move(*ascii);
}

Result<std::string> parse_host(const Text& input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return make_error(kBadIpv6);
    Result<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return make_error(address.error());
    return "[" + serialize_ipv6(address.value()) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  const Text domain = decode_utf8(percent_decode(encode_utf8(input)));
  Result<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  const std::string& host = ascii.value();
  if (host.empty()) return make_error(kBadIdn);
  for (const char c : host) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return make_error(kBadDomainCharacter);
  }
  if (ends_in_a_number(host)) {
    Result<std::uint32_t> ipv4 = parse_ipv4(host);
    if (!ipv4) return make_error(ipv4.error());
    return serialize_ipv4(ipv4.value());
  }
  return ascii;
}

// ---- The parser -------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_windows_drive_letter(const Text& s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool equals_ignoring_case(const Text& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool is_single_dot(const Text& s) { return equals_ignoring_case(s, ".") || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(const Text& s) {
  return equals_ignoring_case(s, "..") || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The code points of `text` without leading and trailing C0 controls and
// spaces, and without any tab or newline.
Text clean_input(std::string_view text) {
  const Text all = decode_utf8(text);
  std::size_t begin = 0;
  std::size_t end = all.size();
  while (begin < end && all[begin] <= 0x20) ++begin;
  while (end > begin && all[end - 1] <= 0x20) --end;
  Text out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (all[i] != 0x09 && all[i] != 0x0A && all[i] != 0x0D) out += all[i];
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = bytes[i] == '%' && i + 2 < bytes.size() ? hex_value(bytes[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(bytes[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

Result<Url> Url::parse(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return make_error(kTooLong);
  const Text input = clean_input(text);
  const auto size = static_cast<std::ptrdiff_t>(input.size());

  Url url;
  std::vector<std::string> segments;
  bool special = false;
  State state = State::SchemeStart;
  Text buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  const auto remaining_starts_with = [&](std::ptrdiff_t p, Cp a) { return p + 1 < size && input[p + 1] == a; };
  const auto is_slash = [&](Cp c) { return c == '/' || (special && c == '\\'); };
  const auto ends_authority = [&](Cp c) { return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\'); };

  for (std::ptrdiff_t p = 0;; ++p) {
    const Cp c = p < size ? input[static_cast<std::size_t>(p)] : kEof;
    switch (state) {
      case State::SchemeStart:
        if (!is_ascii_alpha(c)) return make_error(kNoBase);
        buffer += ascii_lower(c);
        state = State::Scheme;
        break;

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
          break;
        }
        if (c != ':') return make_error(kNoBase);
        url.scheme = encode_utf8(buffer);
        special = is_special_scheme(url.scheme);
        buffer.clear();
        if (url.scheme == "file") {
          state = State::File;
        } else if (special) {
          state = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with(p, '/')) {
          state = State::PathOrAuthority;
          ++p;
        } else {
          url.opaque_path = true;
          state = State::OpaquePath;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (Cp code_point : buffer) {
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, code_point, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer.empty()) return make_error(kEmptyHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return make_error(kEmptyHost);
          Result<std::string> host = parse_host(buffer, !special);
          if (!host) return make_error(host.error());
          url.host = std::move(host).value();
          buffer.clear();
          state = State::Port;
        } else if (ends_authority(c)) {
          --p;
          if (special && buffer.empty()) return make_error(kEmptyHost);
          Result<std::string> host = parse_host(buffer, !special);
          if (!host) return make_error(host.error());
          url.host = std::move(host).value();
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += c;
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (Cp digit : buffer) {
              port = port * 10 + (digit - '0');
              if (port > 65535) return make_error(kBadPort);
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return make_error(kBadPort);
        }
        break;

      case State::File:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer is the path's first segment
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            Result<std::string> host = parse_host(buffer, false);
            if (!host) return make_error(host.error());
            url.host = host.value() == "localhost" ? std::string() : std::move(host).value();
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            // Shorten the path; a file URL keeps its drive letter.
            if (!(url.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) &&
                !segments.empty()) {
              segments.pop_back();
            }
            if (!is_slash(c)) segments.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!is_slash(c)) segments.emplace_back();
          } else {
            if (url.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            segments.push_back(encode_utf8(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          percent_encode(buffer, c, EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ') {
          url.path += remaining_starts_with(p, '?') || remaining_starts_with(p, '#') ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode(url.path, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          *url.query += percent_encode(buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (p >= size) break;
  }

  if (!url.opaque_path) {
    for (const std::string& segment : segments) url.path += "/" + segment;
  }
  return url;
}

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.starts_with("//")) {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace nimbo
