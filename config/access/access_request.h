// The access check's question: which page asks for which command. The router
// fills it for every call; the rules (config/access/access_rules.h) answer it.
#pragma once

#include <string_view>

namespace nimbo::config::access {

struct AccessRequest {
  std::string_view key;            // as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  bool own_page = false;           // decided by the router from the page's own URL
  std::string_view page_url;       // the page's address, for remote-origin grants
};

}  // namespace nimbo::config::access
