// The application catalog: "catalog.json" in the per-user data folder,
// seeded with the built-in catalog when nothing stands at its path.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace nimbo::shell {

// `data_dir` is the application data folder ($XDG_DATA_HOME/com.tesvarn.app).
// Answers the JSON array of catalog entries, or the command's error text
// ("read catalog: …", "parse catalog: …").
Result<Json> read_catalog(const std::filesystem::path& data_dir);

// The 162 bytes written as "catalog.json" when nothing stands at its path.
std::string_view built_in_catalog();

}  // namespace nimbo::shell
