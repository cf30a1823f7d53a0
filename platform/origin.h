// The own origin: the one address space whose pages hold the bridge.
#pragma once

#include <string>
#include <string_view>

#include "config/window_settings.h"

namespace nimbo::platform {

inline constexpr std::string_view kAppScheme = "nimbo";
inline constexpr std::string_view kAppOrigin = "nimbo://localhost";

// The address of an application path on the own origin: "index.html" -> "nimbo://localhost/index.html".
std::string app_url(std::string_view path);

// The absolute address a window opens: its path on the own origin, or its external address.
std::string start_url(const config::WindowSettings& window);

// True when `page_url` is a page of the own origin (the address the host
// read from the web view, never a claim of the page). The one check of the
// own origin: the router's access decision, the host's navigation rules and
// its scheme all ask it.
bool is_own_page(std::string_view page_url);

}  // namespace nimbo::platform
