// The web page built into this executable (generated at build time from web/dist).
#pragma once

#include "base/asset_table.h"

namespace nimbo::platform {

AssetTable embedded_assets();

}  // namespace nimbo::platform
