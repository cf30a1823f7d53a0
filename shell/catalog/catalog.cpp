#include "shell/catalog/catalog.h"

namespace nimbo::shell {

Result<Json> read_catalog(const std::filesystem::path&) {
  return make_error("read catalog: not built yet");
}

}  // namespace nimbo::shell
