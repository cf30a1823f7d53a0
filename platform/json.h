// JSON as the shell speaks it: objects keep the order their members were
// written in, so native records come out in their specified key order.
#pragma once

#include <nlohmann/json.hpp>

namespace nimbo {
using Json = nlohmann::ordered_json;
}  // namespace nimbo
