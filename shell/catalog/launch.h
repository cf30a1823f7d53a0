// Starts a catalog entry's program, detached.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace nimbo::shell {

// Starts `path` with no arguments and returns once it has been started;
// the error text reads "launch failed: …".
Status launch_app(std::string_view path);

}  // namespace nimbo::shell
