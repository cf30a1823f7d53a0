// Absolute URLs as the WHATWG URL Standard reads and writes them: the basic
// URL parser without a base, and the URL serializer.
//
// Special schemes (http, https, ws, wss, ftp, file) take backslashes as
// slashes and need no "//"; their host is a domain (lower-cased; a
// non-ASCII one converted to its ASCII form by UTS #46 through libidn2,
// while an ASCII one, "xn--" labels and all, is taken as written), an
// IPv4 address (hex and octal parts and shortened forms normalised) or an
// IPv6 address in brackets; the scheme's default port is dropped; "." and
// ".." segments (also as "%2e") are resolved. Other schemes keep an opaque
// host or an opaque path. Tabs and newlines anywhere, and C0 controls and
// spaces around the text, are dropped; what the path, query and fragment may
// not hold is percent-encoded.
//
// What the standard refuses is refused with one of these texts: "empty host",
// "invalid international domain name", "invalid port number", "invalid IPv4
// address", "invalid IPv6 address", "invalid domain character", "relative
// URL without a base", "URLs more than 4 GB are not supported".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace nimbo {

struct Url {
  std::string scheme;    // lower case, without ":": "http", "https", "nimbo", ...
  std::string username;  // percent-encoded; empty: none
  std::string password;  // percent-encoded; empty: none
  // Serialized: a domain, "127.0.0.1", "[::1]", an opaque host or "" (file:///x);
  // none for a URL without an authority ("mailto:x", "nimbo:/x").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none: no port, or the scheme's default port
  // Serialized: "/" and the segments ("/a/b", "/" for an http address without
  // a path, "" for "nimbo://localhost"), or the opaque path of "mailto:x".
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  static Result<Url> parse(std::string_view text);
  // The serialized URL (the standard's href).
  std::string to_string() const;

  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  friend bool operator==(const Url&, const Url&) = default;
};

// An absolute https: address. Only `of` makes one, so a value of this type
// is known to be https wherever it goes.
class HttpsUrl {
 public:
  // The address when its scheme is https; nothing otherwise.
  static std::optional<HttpsUrl> of(Url url) {
    if (url.scheme != "https") return std::nullopt;
    return HttpsUrl(std::move(url));
  }

  const Url& url() const { return url_; }
  std::string to_string() const { return url_.to_string(); }

  friend bool operator==(const HttpsUrl&, const HttpsUrl&) = default;

 private:
  explicit HttpsUrl(Url url) : url_(std::move(url)) {}
  Url url_;
};

// Every "%" and two hexadecimal digits as the byte they name; any other "%"
// stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace nimbo
