#include "platform/left_cache.h"

#include <unistd.h>

#include <system_error>

#include "base/path_within.h"

namespace nimbo::platform {

namespace fs = std::filesystem;

void remove_left_cache(const fs::path& cache, const fs::path& data_dir) {
  if (cache.empty() || !cache.is_absolute()) return;
  std::error_code ec;
  const fs::path real_cache = fs::weakly_canonical(cache, ec);
  if (ec) return;
  if (!data_dir.empty()) {
    const fs::path real_data = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
    // A data folder that cannot be resolved cannot be told apart: keep all.
    if (ec || is_within(real_cache, real_data) || is_within(real_data, real_cache)) return;
  }
  fs::remove_all(cache, ec);
  if (cache.parent_path().filename() != "QtWebEngine") return;
  ::rmdir(cache.parent_path().c_str());
  ::rmdir(cache.parent_path().parent_path().c_str());  // the identifier's folder
}

}  // namespace nimbo::platform
