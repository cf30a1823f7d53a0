#include "updates/pending_update.h"

namespace nimbo::updates {

void DownloadRun::finish(Status answer) {
  {
    std::lock_guard guard(mutex_);
    if (answer_) return;
    answer_ = std::move(answer);
  }
  finished_.notify_all();
}

Status DownloadRun::wait() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  finished_.wait(lock, [this] { return answer_.has_value(); });
  --waiting_;
  return *answer_;
}

std::size_t DownloadRun::waiting() {
  std::lock_guard guard(mutex_);
  return waiting_;
}

Status clear_pending_update(PendingUpdate& pending) {
  return pending.with_lock([](PendingState& s) {
    s.found_update.reset();
    s.package_bytes.reset();
  });
}

}  // namespace nimbo::updates
