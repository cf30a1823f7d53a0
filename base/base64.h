// Strict standard base64 (with padding), as the release key and the
// signatures of the update feed are written.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nimbo {

// The bytes of `text`, or nothing when it is not strict standard base64.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);

}  // namespace nimbo
