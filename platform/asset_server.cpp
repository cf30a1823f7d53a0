/*
 * Turns a custom-scheme request address into one embedded file and its content type.
 * asset_request_path reduces the address to a relative path, asset_candidates expands it into the
 * keys to try, and serve_asset returns the first key the table both finds and decompresses. The
 * type is then picked from the requested path and the served bytes: a fixed signature check first,
 * then a fixed extension table, with .svg paths always typed by extension.
 */
#include "platform/asset_server.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/url.h"
#include "base/utf8.h"

namespace nimbo::platform {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::span<const std::uint8_t> content, std::string_view sig) {
  return content.size() >= sig.size() &&
         std::equal(sig.begin(), sig.end(), content.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The HTML signatures of the WHATWG sniffing rules: after leading white
// space, one of these tags (case-insensitive) followed by a space or ">".
bool looks_like_html(std::span<const std::uint8_t> content) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",  "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",   "<!--"};
  std::size_t start = 0;
  while (start < content.size() &&
         (content[start] == ' ' || content[start] == '\t' || content[start] == '\n' ||
          content[start] == '\r' || content[start] == '\f')) {
    ++start;
  }
  for (std::string_view tag : kTags) {
    // A tag needs one byte after it for the space-or-'>' check, so content that ends right after
    // the tag is not taken as HTML.
    if (content.size() < start + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      // Only the content is upper-cased, so the tags in kTags must stay in upper case.
      same = std::toupper(content[start + k]) == static_cast<unsigned char>(tag[k]);
    }
    const std::uint8_t end = content[start + tag.size()];
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

// The type that the content's own signature gives, or empty when it has none
// (plain text counts as none).
std::string_view sniffed_type(std::span<const std::uint8_t> content) {
  if (starts_with_bytes(content, "\x89PNG\r\n\x1A\n")) return "image/png";
  // The length is given explicitly because this signature begins with NUL bytes, which would end a
  // plain C string.
  if (starts_with_bytes(content, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(content, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a")) return "image/gif";
  // Twelve bytes are checked first, so subspan(8) is in range and still holds four bytes to
  // compare.
  if (content.size() >= 12 && starts_with_bytes(content, "RIFF") &&
      starts_with_bytes(content.subspan(8), "WEBP")) {
    return "image/webp";
  }
  if (starts_with_bytes(content, "wOF2")) return "font/woff2";
  if (starts_with_bytes(content, "wOFF")) return "font/woff";
  if (starts_with_bytes(content, "%PDF-")) return "application/pdf";
  if (looks_like_html(content)) return "text/html";
  return {};
}

}  // namespace

std::string asset_request_path(std::string_view url) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  // Skip "scheme://host"; the path starts at the first "/" after the authority.
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    const std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // The trailing slash is dropped before decoding, so an escaped %2F at the end is kept.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // Bytes that are not UTF-8 read as U+FFFD, one for each ill-formed part.
  std::string path = to_valid_utf8(percent_decode(rest));
  if (path.empty()) path = "index.html";
  // Only one leading slash is removed: //a becomes /a, whose candidates then start with //a.
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::vector<std::string> asset_candidates(std::string_view path) {
  const std::string p(path);
  return {"/" + p, "/" + p + ".html", "/" + p + "/index.html", "/index.html"};
}

std::string_view content_type_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // Without a dot the whole path is compared as the extension, so noextension matches nothing and
  // falls to text/html.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Mapping {
    std::string_view ext, type;
  };
  static constexpr std::array<Mapping, 15> kTypes = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
  }};
  if (ext == "txt") return "text/plain";
  for (const Mapping& m : kTypes) {
    if (m.ext == ext) return m.type;
  }
  return "text/html";
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  // An SVG path skips sniffing, so SVG text that starts like an HTML tag is still served as
  // image/svg+xml.
  if (ends_with(path, ".svg")) return std::string(content_type_for_extension(path));
  if (const std::string_view sniffed = sniffed_type(content); !sniffed.empty()) return std::string(sniffed);
  return std::string(content_type_for_extension(path));
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view url) {
  const std::string path = asset_request_path(url);
  for (std::string& key : asset_candidates(path)) {
    if (table.find(key) == nullptr) continue;
    std::optional<std::vector<std::uint8_t>> body = table.get(key);
    if (!body) continue;
    // The type follows the requested path, not the key served: assets/missing.js falling back to
    // /index.html is sniffed as HTML from its bytes rather than typed as JavaScript.
    std::string type = content_type_for(path, *body);
    return AssetResponse{std::move(key), std::move(type), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace nimbo::platform
