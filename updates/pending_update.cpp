#include "updates/pending_update.h"

namespace nimbo::updates {

Status clear_pending_update(PendingUpdate& pending) {
  return pending.with_lock([](PendingState& s) {
    s.found_update.reset();
    s.package_bytes.reset();
  });
}

}  // namespace nimbo::updates
