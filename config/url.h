// Absolute URLs of the form scheme://[userinfo@]host[:port][/path][?query][#fragment],
// enough for the fixed addresses of the configuration and the deployment
// settings. The scheme and host are kept in lower case; an empty path of an
// http(s) address reads as "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace nimbo::config {

struct Url {
  std::string scheme;    // "http", "https", ...
  std::string userinfo;  // empty: none
  std::string host;      // a name, an IPv4 address or "[v6]"
  std::optional<std::uint16_t> port;
  std::string path;      // begins with "/" when not empty
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  static Result<Url> parse(std::string_view text);
  std::string to_string() const;

  friend bool operator==(const Url&, const Url&) = default;
};

}  // namespace nimbo::config
