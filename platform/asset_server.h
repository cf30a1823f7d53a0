// What the custom scheme answers: the request address's path resolved against
// the embedded files with the page's fallbacks, the file decompressed afresh,
// and its content type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/asset_table.h"

namespace nimbo::platform {

struct AssetResponse {
  std::string key;           // the entry served, e.g. "/index.html"
  std::string content_type;  // "text/html", "text/javascript", ...
  std::vector<std::uint8_t> body;
};

// The request path P of an address such as "nimbo://localhost/a/b?x#y":
// query and fragment dropped, one trailing "/" removed, percent-escapes
// decoded (invalid UTF-8 becomes U+FFFD), empty read as "index.html", one
// leading "/" removed.
std::string asset_request_path(std::string_view url);

// The keys tried for P, in order: "/P", "/P.html", "/P/index.html", "/index.html".
std::vector<std::string> asset_candidates(std::string_view path);

// Content type for the request path P and the bytes served: an .svg path by
// its extension, else by the content's signature, else (no signature, or
// plain text) by the extension.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content);

// The type an extension gives ("css" -> "text/css"; anything unknown -> "text/html").
std::string_view content_type_for_extension(std::string_view path);

// The answer for a request address; nothing only when not even "/index.html"
// is in the table.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view url);

}  // namespace nimbo::platform
