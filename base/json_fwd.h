// The JSON type's name without its definition, for headers that only pass
// JSON values along: including it costs next to nothing. Code that builds or
// reads JSON includes base/json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace nimbo {
struct JsonKeyHash;
template <class Key, class T, class IgnoredLess, class Allocator, class Hash = JsonKeyHash>
class JsonMembers;  // base/json_members.h

using Json = nlohmann::basic_json<JsonMembers>;
}  // namespace nimbo
