// The platform's own services that the page calls: "app", "event", "path"
// and "window", one table that the builder always adds, without a set-up or
// an exit. Another command of theirs has no row, and the router answers that
// nothing handles it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/app_description.h"
#include "platform/commands.h"

namespace nimbo::platform {

class Host;

// What the rows reach of the application that received the call.
struct CoreContext {
  const AppDescription& description;
  Host& host;  // the windows and the engine's version (main thread)
  // The page's event listeners and the events (App::listen, App::unlisten, App::emit).
  std::function<std::uint32_t(std::string_view window_label, std::uint64_t document, std::string event,
                              std::uint32_t handler)>
      listen;
  std::function<void(std::string_view event, std::uint32_t event_id)> unlisten;
  std::function<void(std::string event, Json payload)> emit;
};

// The context of the application that received a call (platform/app.cpp).
using CoreContextOf = std::function<CoreContext(const Invocation&)>;

// The rows of "plugin:app|…", "plugin:event|…", "plugin:path|…" and "plugin:window|…".
CommandTable core_commands(CoreContextOf context_of);

// Event names hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace nimbo::platform
