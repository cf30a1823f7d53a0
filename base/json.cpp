#include "base/json.h"

#include <string>

#include "base/echo.h"

namespace nimbo {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

namespace {

// The JSON reader's message quotes the token it stopped in ("…; last read:
// '<token>'; expected …"), which may be most of the text: the token is cut.
std::string cut_reader_error(std::string_view message) {
  constexpr std::string_view kLastRead = "last read: '";
  const std::size_t at = message.find(kLastRead);
  if (at == std::string_view::npos) return echo(message);
  const std::size_t start = at + kLastRead.size();
  std::size_t end = message.rfind("'; expected ");
  if (end == std::string_view::npos || end < start) end = message.rfind('\'');
  if (end == std::string_view::npos || end < start) end = message.size();
  return std::string(message.substr(0, start)) + echo(message.substr(start, end - start)) +
         echo(message.substr(end));
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxJsonNesting)) {
    return make_error(std::string(kJsonTooDeep));
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return make_error(cut_reader_error(e.what()));
  }
}

}  // namespace nimbo
