// JSON as the shell speaks it: objects keep the order their members were
// written in, so native records come out in the key order their writers chose,
// and find a member by a hash index (base/json_members.h), so that an object
// of many members is read in time in proportion to its size.
//
// Every JSON text that comes from outside (the page's messages, a server's
// answer) is read with parse_json: arrays and objects nested deeper than
// kMaxJsonNesting are refused before any value is built, so that neither the
// reading nor the value's destruction can run out of stack. The whole text is
// read: a NUL byte outside a string is an error, as is anything after the
// value. A key written twice keeps its first place and its last value.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_fwd.h"
#include "base/json_members.h"
#include "base/result.h"

namespace nimbo {

inline constexpr std::size_t kMaxJsonNesting = 128;
inline constexpr std::string_view kJsonTooDeep = "JSON nested deeper than 128 levels";

// True when arrays and objects nest deeper than `limit` anywhere in the text
// (strings are skipped). One pass, no recursion.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// Why parse_json refused a text.
enum class JsonRefusal {
  TooDeep,  // nested deeper than kMaxJsonNesting: the text is kJsonTooDeep
  NotJson,  // a NUL byte outside a string, or the reader's description of the fault
};

struct JsonError : Error {
  JsonRefusal kind = JsonRefusal::NotJson;
};

// The value of a JSON text, or why it is refused.
Result<Json, JsonError> parse_json(std::string_view text);
}  // namespace nimbo
