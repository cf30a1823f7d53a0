#include "shell/catalog/launch.h"

#include <string>

#include "platform/process_launch.h"

namespace nimbo::shell {

Status launch_app(std::string_view path) {
  Result<int> started = platform::spawn_detached(path);
  if (!started) return make_error("launch failed: " + started.error());
  return ok_status();
}

}  // namespace nimbo::shell
