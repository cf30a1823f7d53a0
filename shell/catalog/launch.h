// Starts a catalog entry's program, detached.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace nimbo::shell {

// The command: starts `path` only when it is the path of an entry of the
// catalog in `data_dir` as the catalog reads at this moment; any other path is
// refused and nothing is started. Error texts read "launch failed: …".
Status launch_catalog_app(const std::filesystem::path& data_dir, std::string_view path);

// Starts `path` with no arguments and returns once it has been started;
// the error text reads "launch failed: …".
Status launch_app(std::string_view path);

}  // namespace nimbo::shell
