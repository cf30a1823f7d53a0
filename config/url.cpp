/*
 * Parses absolute URLs into their parts and writes them back as text. parse first checks every
 * byte, then works left to right: the scheme up to the first colon, the required "//", and the
 * authority up to the first '/', '?' or '#'. It then splits userinfo, host and port inside the
 * authority, and takes fragment, query and path from what remains. Scheme and host are lowercased
 * as they are copied, so to_string yields a canonical form. Any failure returns an error at once.
 */
#include "config/url.h"

#include <cctype>

namespace nimbo::config {
namespace {

// ASCII-only folding, unaffected by the C locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Printable ASCII other than space, or any byte of a UTF-8 sequence.
bool is_url_byte(char c) {
  // The cast keeps bytes 0x80 and above positive; as a signed char they would fail the comparison.
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

bool is_host_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  for (char c : text) {
    if (!is_url_byte(c)) return make_error("invalid character in URL (space or control character)");
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return make_error("relative URL without a base");
  Url url;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool ok = is_alpha(c) || (i > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return make_error("relative URL without a base");
    url.scheme += lower(c);
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return make_error("expected \"//\" after the scheme");
  rest.remove_prefix(2);

  std::size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

  // The last '@' splits, so "a@b@host" gives userinfo "a@b"; the authority already stops before
  // any path, so "/a@b" stays in the path.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    if (url.userinfo.empty()) return make_error("empty user information");
    authority.remove_prefix(at + 1);
  }

  std::string_view host_text;
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return make_error("invalid IPv6 address");
    host_text = authority.substr(0, close + 1);
    for (char c : host_text.substr(1, host_text.size() - 2)) {
      if (!is_hex(c) && c != ':' && c != '.') return make_error("invalid IPv6 address");
    }
    // Only the character set inside the brackets is checked; "[]" passes the empty loop and is
    // refused here.
    if (host_text.size() == 2) return make_error("invalid IPv6 address");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return make_error("invalid character after IPv6 address");
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    std::size_t port_colon = authority.find(':');
    host_text = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(port_colon + 1);
    }
    for (char c : host_text) {
      if (!is_host_char(c)) return make_error("invalid domain character");
    }
  }
  if (host_text.empty()) return make_error("empty host");
  for (char c : host_text) url.host += lower(c);

  if (has_port) {
    if (port_text.empty()) return make_error("invalid port number");
    unsigned long value = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return make_error("invalid port number");
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Checked after each digit, so the sum never grows past 655359: "65536" fails at its last
      // digit, while "0080" passes as 80 and prints back as ":80".
      if (value > 65535) return make_error("invalid port number");
    }
    url.port = static_cast<std::uint16_t>(value);
  }

  // The fragment is cut first, so in "/p#a?b" the '?' belongs to the fragment and no query is set.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  if (url.path.empty() && (url.scheme == "http" || url.scheme == "https")) url.path = "/";
  return url;
}

std::string Url::to_string() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace nimbo::config
