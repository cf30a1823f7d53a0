// Parsing the fixed texts of the configuration: they always parse, so a
// failure is an internal fault of the context thread, reported at one place.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace nimbo::config {

// Where every internal fault of build_app_context is reported.
inline constexpr std::string_view kContextFaultLocation = "src\\lib:295:14";

// Throws nimbo::InternalFault "internal fault: unexpected error result:
// <description>" at kContextFaultLocation.
[[noreturn]] void fixed_text_fault(const std::string& description);

// The value of a parse of a fixed text, or the fault above.
template <class T>
T expect_fixed(Result<T> result) {
  if (!result.ok()) fixed_text_fault(result.error());
  return std::move(result).value();
}

}  // namespace nimbo::config
