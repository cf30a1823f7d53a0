#include "shell/catalog/launch.h"

#include <string>

#include "base/echo.h"
#include "base/json.h"
#include "platform/process_launch.h"
#include "shell/catalog/catalog.h"

namespace nimbo::shell {

Status launch_catalog_app(const std::filesystem::path& data_dir, std::string_view path) {
  Result<Json> catalog = read_catalog(data_dir);
  if (!catalog) return make_error("launch failed: " + catalog.error());
  for (const Json& entry : catalog.value()) {
    const auto found = entry.find("path");
    if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == path) {
      return launch_app(path);
    }
  }
  return make_error("launch failed: " + nimbo::echo(path) + " is not a program of the application catalog");
}

Status launch_app(std::string_view path) {
  Result<int> started = platform::spawn_detached(path);
  if (!started) return make_error("launch failed: " + started.error());
  return ok_status();
}

}  // namespace nimbo::shell
