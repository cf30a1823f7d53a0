// Whether one path lies in another, compared component by component (so
// "/data-evil" is not inside "/data"). Purely lexical: resolve links first.
#pragma once

#include <filesystem>

namespace nimbo {

// True when `path` is `base` or lies below it.
inline bool is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of `base`
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

}  // namespace nimbo
