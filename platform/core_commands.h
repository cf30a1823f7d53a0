// The platform's own command groups that the page calls: "app", "event",
// "path" and "window". Other groups and commands are not handled here (the
// router answers that nothing handles them).
#pragma once

#include <string_view>

#include "platform/invocation.h"

namespace nimbo::platform {

class App;

// The groups that belong to the platform itself rather than to a service.
bool is_core_group(std::string_view group);

// True when handled (answered or left to a task).
bool handle_core_command(App& app, std::string_view group, Invocation& inv);

// Event names hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace nimbo::platform
