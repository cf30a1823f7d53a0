/*
 * Parses JSON only after a quick scan refuses texts nested deeper than kMaxJsonNesting; errors
 * from the parser are turned into error results.
 */
#include "platform/json.h"

#include <string>

namespace nimbo {

// Brackets inside strings are ignored, and a closer without a matching opener never drops the
// depth below zero. For "[[1]]" with a limit of 1, the depth reaches 2, so the result is true.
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

// The depth scan runs first, so that overly deep text never reaches the parser.
Result<Json> parse_json(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxJsonNesting)) {
    return make_error(std::string(kJsonTooDeep));
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace nimbo
