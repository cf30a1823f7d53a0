// The router: every message of a page's bridge comes here. It reads the
// envelope, checks the run key and the access rules, reads the arguments and
// hands the call to its command's row (platform/commands.h) or to the
// service of its group; a key that nothing handles is answered "Command {}
// not found". A message that carries the run key and a call number always
// gets one answer, also when the rest of it is malformed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/commands.h"

namespace nimbo::platform {

class App;

// A command key taken apart: "plugin:{group}|{name}" names a service's (or
// the platform's own group's) command; any other key is one of the
// application's own commands, its name the whole key.
struct CommandKey {
  bool plugin = false;
  std::string_view group;  // "sql"; empty for the application's own commands
  std::string_view name;   // "load"; "read_catalog"
};
CommandKey parse_command_key(std::string_view key);

class Router {
 public:
  // Adds a table's rows; a key that is already taken is an internal fault.
  void add(CommandTable table);
  bool has(std::string_view key) const;

  // One message from the page of `window_label`, whose address the host read
  // from the web view.
  void route(App& app, std::string_view window_label, std::string_view page_url, std::string_view text) const;

  // An allowed call: its row, else the service of its group; neither: "Command {} not found".
  void dispatch(Invocation& invocation) const;

  // The application's own commands (keys without "plugin:"): runs the row
  // whose key is the name, where the row says. False: no row has that name,
  // and the invocation is untouched.
  bool dispatch_command(Invocation& invocation) const;

 private:
  void run(const Command& command, Invocation& invocation) const;

  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace nimbo::platform
