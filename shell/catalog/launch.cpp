#include "shell/catalog/launch.h"

namespace nimbo::shell {

Status launch_app(std::string_view) { return make_error("launch failed: not built yet"); }

}  // namespace nimbo::shell
