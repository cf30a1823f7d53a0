// JSON as the shell speaks it: objects keep the order their members were
// written in, so native records come out in the key order their writers chose.
//
// Every JSON text that comes from outside (the page's messages, a server's
// answer) is read with parse_json: arrays and objects nested deeper than
// kMaxJsonNesting are refused before any value is built, so that neither the
// reading nor the value's destruction can run out of stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace nimbo {
using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonNesting = 128;
inline constexpr std::string_view kJsonTooDeep = "JSON nested deeper than 128 levels";

// True when arrays and objects nest deeper than `limit` anywhere in the text
// (strings are skipped). One pass, no recursion.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// The value of a JSON text; the error is kJsonTooDeep or the reader's
// description of the fault.
Result<Json> parse_json(std::string_view text);
}  // namespace nimbo
