// The folders that the path commands name by number, in their XDG form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace nimbo::platform {

// The numbering the page uses ("directory": 14 is the application data folder).
enum class BaseDirectory : std::uint16_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

// The folder for `code`, or an error text naming why it has none here.
// $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME count only when
// absolute; otherwise ~/.local/share, ~/.config and ~/.cache.
Result<std::filesystem::path> resolve_base_directory(std::uint16_t code, std::string_view identifier);

// $XDG_DATA_HOME/<identifier>: the catalog, the local database and the web view's profile.
Result<std::filesystem::path> app_data_directory(std::string_view identifier);

}  // namespace nimbo::platform
