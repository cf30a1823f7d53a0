#include "base/echo.h"

#include <algorithm>

namespace nimbo {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the first `chars` characters of `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size(); ++n) {
    if (n == chars) return i;
    ++i;
    while (i < text.size() && continuation(text[i])) ++i;
  }
  return text.size();
}

}  // namespace

std::string echo(std::string_view text) {
  const std::size_t keep = prefix_bytes(text, kEchoLength);
  if (keep == text.size()) return std::string(text);
  std::string out(text.substr(0, keep));
  out += kEllipsis;
  return out;
}

std::string cut_echoes(std::string_view message) {
  // Past this many bytes the text has more than twice kEchoLength characters
  // and is cut as a whole: nothing beyond it is copied.
  static constexpr std::size_t kKeptBytes = 4 * (2 * kEchoLength) + 4;
  std::string out;
  const auto append = [&out](std::string_view piece) {
    out.append(piece.substr(0, kKeptBytes - std::min(out.size(), kKeptBytes)));
  };
  std::size_t i = 0;
  while (i < message.size() && out.size() < kKeptBytes) {
    const std::size_t open = message.find('"', i);
    if (open == std::string_view::npos) {
      append(message.substr(i));
      break;
    }
    std::size_t close = message.find('"', open + 1);
    if (close == std::string_view::npos) close = message.size();
    append(message.substr(i, open + 1 - i));
    append(echo(message.substr(open + 1, close - open - 1)));
    if (close < message.size()) append("\"");
    i = close + 1;
  }
  if (prefix_bytes(out, 2 * kEchoLength) < out.size()) return echo(out);
  return out;
}

}  // namespace nimbo
