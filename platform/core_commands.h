// The platform's own services that the page calls: "app", "event", "path"
// and "window", one table that the builder always adds, without a set-up or
// an exit. Another command of theirs has no row, and the router answers that
// nothing handles it.
#pragma once

#include <string_view>

#include "platform/commands.h"

namespace nimbo::platform {

// The rows of "plugin:app|…", "plugin:event|…", "plugin:path|…" and "plugin:window|…".
CommandTable core_commands();

// Event names hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace nimbo::platform
