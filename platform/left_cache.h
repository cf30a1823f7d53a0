// The web view's HTTP cache that an earlier version kept on disk, in the
// identifier's cache folder, with answers of the server in it. It is never
// read again, so the start removes it.
#pragma once

#include <filesystem>

namespace nimbo::platform {

// Removes the earlier cache folder `cache` and the folders above it that held
// nothing else (the engine's folder and the identifier's). Nothing is removed
// when `cache` is, holds or lies in `data_dir` once links are resolved: with
// the cache and data locations one folder, the old cache's path is the web
// view's profile of this version, and the data folder is never touched.
void remove_left_cache(const std::filesystem::path& cache, const std::filesystem::path& data_dir);

}  // namespace nimbo::platform
