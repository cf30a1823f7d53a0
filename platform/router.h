// The router: every message of a page's bridge comes here. It reads the
// envelope, checks the run key and the access rules, reads the arguments and
// runs the row of the command's key (platform/commands.h); a key that no row
// has is answered "Command {} not found". A message that carries the run key
// and a call number always gets one answer, also when the rest of it is
// malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/command_key.h"
#include "platform/commands.h"

namespace nimbo::platform {

class App;
struct ReadMessage;  // platform/messages.h

class Router {
 public:
  // Adds a table's rows; a key that is already taken is an internal fault.
  void add(CommandTable table);

  // One message from the page of `window_label`, whose address the host read
  // from the web view, as read_page_message read it; `document` is the
  // window's document that sent it (its answer is dropped once that
  // document has gone). Main thread.
  void route(App& app, std::string_view window_label, std::string_view page_url, std::uint64_t document,
             ReadMessage message) const;

  // An allowed call: the row of its key runs, an application command's or a
  // service's alike; no row: "Command {} not found".
  void dispatch(Invocation& invocation) const;

 private:
  // Runs the row of the invocation's key; false when there is none.
  bool run_row(Invocation& invocation) const;

  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace nimbo::platform
