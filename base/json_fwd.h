// The JSON type's name without its definition, for headers that only pass
// JSON values along: including it costs next to nothing. Code that builds or
// reads JSON includes base/json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace nimbo {
using Json = nlohmann::ordered_json;
}  // namespace nimbo
