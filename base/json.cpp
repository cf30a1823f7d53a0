#include "base/json.h"

#include <algorithm>
#include <string>

#include "base/echo.h"

namespace nimbo {

namespace {

// What one pass over a JSON text finds outside its strings: nesting past a
// limit, and the first NUL byte.
struct TextScan {
  bool too_deep = false;
  std::size_t nul = std::string_view::npos;
};

TextScan scan_text(std::string_view text, std::size_t limit) {
  TextScan scan;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
      if (++depth > limit) {
        scan.too_deep = true;
        return scan;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == '\0' && scan.nul == std::string_view::npos) {
      scan.nul = i;
    }
  }
  return scan;
}

// The reader takes a NUL byte for the end of the text, so one outside a
// string would end the text early: it is refused here, where it stands
// (lines and columns counted as the reader counts them).
std::string nul_error(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": a NUL byte outside a string";
}

}  // namespace

bool json_nesting_exceeds(std::string_view text, std::size_t limit) { return scan_text(text, limit).too_deep; }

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

Result<Json, JsonError> parse_json(std::string_view text) {
  const TextScan scan = scan_text(text, kMaxJsonNesting);
  if (scan.too_deep) return JsonError{{std::string(kJsonTooDeep)}, JsonRefusal::TooDeep};
  if (scan.nul != std::string_view::npos) return JsonError{{nul_error(text, scan.nul)}, JsonRefusal::NotJson};
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return JsonError{{cut_reader_error(e.what())}, JsonRefusal::NotJson};
  }
}

}  // namespace nimbo
