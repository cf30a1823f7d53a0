// A command key taken apart: "plugin:{service}|{name}" names a command of a
// service (a registered one, or one of the platform's own: app, event, path,
// window); any other key is one of the application's own commands, its name
// the whole key.
#pragma once

#include <string_view>

namespace nimbo::platform {

struct CommandKey {
  bool of_service = false;
  std::string_view service;  // "sql"; empty for the application's own commands
  std::string_view name;     // "load"; "read_catalog"
};
CommandKey parse_command_key(std::string_view key);

}  // namespace nimbo::platform
