// The catalog's rows in the application's command table.
#pragma once

#include "platform/commands.h"

namespace nimbo::shell::catalog {

// read_catalog (main thread) and launch_app (a runtime task).
platform::CommandTable commands();

}  // namespace nimbo::shell::catalog
