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

#include "platform/app_description.h"
#include "platform/commands.h"
#include "platform/invocation.h"

namespace nimbo::platform {

class App;
class Runtime;
struct ReadMessage;  // platform/messages.h

// What routing needs of the application that receives the messages.
struct RouteContext {
  std::string_view run_key;  // every message must carry it
  const AccessCheck& access;
  // The responder of call `id` from that document of the window.
  std::function<Responder(std::string_view key, std::string window_label, std::uint64_t document, std::uint64_t id)>
      responder_for;
  Runtime& runtime;  // runs the task rows
  App* app = nullptr;  // handed on to each invocation, not looked into here
};

class Router {
 public:
  // Adds a table's rows; a key that is already taken is an internal fault.
  void add(CommandTable table);

  // One message from the page of `window_label`, whose address the host read
  // from the web view, as read_page_message read it; `document` is the
  // window's document that sent it (its answer is dropped once that
  // document has gone). Main thread.
  void route(const RouteContext& context, std::string_view window_label, std::string_view page_url,
             std::uint64_t document, ReadMessage message) const;

 private:
  // An allowed call: the row of its key runs, an application command's or a
  // service's alike; no row: "Command {} not found".
  void dispatch(Runtime& runtime, Invocation& invocation) const;
  // Runs the row of the invocation's key; false when there is none.
  bool run_row(Runtime& runtime, Invocation& invocation) const;

  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace nimbo::platform
