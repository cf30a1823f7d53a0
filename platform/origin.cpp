#include "platform/origin.h"

#include <variant>

namespace nimbo::platform {

std::string app_url(std::string_view path) {
  std::string url(kAppOrigin);
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

std::string start_url(const config::WindowSettings& window) {
  if (const auto* app_path = std::get_if<config::AppPath>(&window.url)) return app_url(app_path->path);
  return std::get<config::ExternalUrl>(window.url).url.to_string();
}

bool is_own_page(std::string_view page_url) {
  if (!page_url.starts_with(kAppOrigin)) return false;
  const std::string_view rest = page_url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace nimbo::platform
