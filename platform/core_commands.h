// The platform's own command groups that the page calls: "app", "event",
// "path" and "window", one table that the builder always adds. Other
// commands of these groups are not handled (the router answers that nothing
// handles them); no service serves a group of the platform's own.
#pragma once

#include <string_view>

#include "platform/commands.h"

namespace nimbo::platform {

// The groups that belong to the platform itself rather than to a service.
bool is_core_group(std::string_view group);

// The rows of "plugin:app|…", "plugin:event|…", "plugin:path|…" and "plugin:window|…".
CommandTable core_commands();

// Event names hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace nimbo::platform
