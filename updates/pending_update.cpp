/*
 * Coordinates the update state: DownloadRun hands one answer to every waiter, each Ticket counts a
 * running install and shares one stop token, and stop_all stops them, then waits for zero.
 */
#include "updates/pending_update.h"

#include <utility>

namespace nimbo::updates {

void DownloadRun::finish(Status answer) {
  {
    std::lock_guard guard(mutex_);
    // Later answers are dropped, so every waiter sees the first.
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

InstallsUnderWay::Ticket::Ticket(InstallsUnderWay* installs) : installs_(installs) {
  if (installs_ == nullptr) return;
  std::lock_guard guard(installs_->mutex_);
  ++installs_->under_way_;
  // The token is copied under the lock, so an install begun after stop_all already sees a stop
  // request.
  stop_ = installs_->stop_.get_token();
}

InstallsUnderWay::Ticket::~Ticket() {
  if (installs_ == nullptr) return;
  {
    std::lock_guard guard(installs_->mutex_);
    --installs_->under_way_;
  }
  installs_->ended_.notify_all();
}

bool InstallsUnderWay::stop_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  stop_.request_stop();
  // This releases the lock while waiting, so ending tickets can decrement and notify.
  return ended_.wait_for(lock, limit, [this] { return under_way_ == 0; });
}

bool InstallsUnderWay::first_look_for_leftovers() {
  std::lock_guard guard(mutex_);
  // It returns the old flag, so only the first call is true.
  return !std::exchange(looked_, true);
}

Status clear_pending_update(PendingUpdate& pending) {
  return pending.with_lock([](PendingState& s) {
    s.found_update.reset();
    s.package_bytes.reset();
  });
}

}  // namespace nimbo::updates
