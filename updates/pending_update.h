// The update commands' shared state: one lock over the update that the last
// check found and the package bytes that a download verified, and the
// record of one found update. Created empty at start-up; nothing of it is
// ever written to disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/minisign_key.h"
#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"
#include "config/deployment_settings.h"
#include "updates/feed.h"
#include "updates/package_buffer.h"

namespace nimbo::updates {

inline constexpr std::string_view kPoisonedText = "poisoned lock: another task failed inside";

// The update that a check found, with what the download and the install need.
struct FoundUpdate {
  nimbo::SemVer version;          // as the feed reader parsed it
  nimbo::SemVer current_version;  // the running version, as start-up parsed it
  std::optional<std::string> notes;
  std::optional<FeedDate> date;
  nimbo::Url download_url;  // as the feed reader parsed it; the download takes only https
  std::string signature;  // base64 of a minisign signature file
  Json feed;              // the whole feed document as received
  std::string target;     // "windows": the installer handed to the runner is the Windows one
  std::string app_name;   // "Nimbo"
  MinisignPublicKey pubkey;  // the release key
  config::InstallMode install_mode = config::InstallMode::Passive;
  std::vector<std::string> installer_args;
  std::vector<std::string> program_args;  // as the process was started, program path first
  std::string program_folder;
};

// The package download under way. A download asked for while it runs
// waits for its answer rather than fetching the package a second time.
class DownloadRun {
 public:
  // The download's answer; the first one counts.
  void finish(Status answer);
  // Blocks until the answer is there.
  Status wait();
  // How many calls wait for the answer now.
  std::size_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<Status> answer_;
  std::size_t waiting_ = 0;
};

// The installs of this run that are writing their folders. When the program
// ends (its window closed, a termination signal) stop_all() tells them to
// stop: each removes what it wrote and starts nothing, and stop_all() waits
// for that. An install that begins after it is stopped at once.
class InstallsUnderWay {
 public:
  // Counts one install as under way for as long as it lives.
  class Ticket {
   public:
    explicit Ticket(InstallsUnderWay* installs);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // Asked to stop: the program is ending.
    const std::stop_token& stop() const { return stop_; }

   private:
    InstallsUnderWay* installs_;
    std::stop_token stop_;
  };

  // Tells every install to stop and waits until none is under way, for at
  // most `limit`; false when one was still under way then.
  bool stop_all(std::chrono::milliseconds limit);

  // True once a run: the look for the folders that installs of earlier runs
  // left when they were killed.
  bool first_look_for_leftovers();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::stop_source stop_;
  std::size_t under_way_ = 0;
  bool looked_ = false;
};

// The members guarded by the lock.
struct PendingState {
  std::optional<FoundUpdate> found_update;
  std::optional<PackageBuffer> package_bytes;
  // Set from the moment a download takes the update until it puts it back.
  std::shared_ptr<DownloadRun> download;
};

class PendingUpdate {
 public:
  // Runs `step` on the members under the lock. A poisoned lock is released
  // at once and answers kPoisonedText without running the step. A step that
  // ends by an exception poisons the lock for the rest of the run.
  template <class F, class R = std::invoke_result_t<F, PendingState&>>
  auto with_lock(F&& step) -> Result<std::conditional_t<std::is_void_v<R>, Unit, R>> {
    std::lock_guard guard(mutex_);
    if (poisoned_) return make_error(std::string(kPoisonedText));
    try {
      if constexpr (std::is_void_v<R>) {
        step(state_);
        return Unit{};
      } else {
        return step(state_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // True when neither member holds anything.
  bool empty() {
    std::lock_guard guard(mutex_);
    return !state_.found_update && !state_.package_bytes;
  }

  bool poisoned() {
    std::lock_guard guard(mutex_);
    return poisoned_;
  }

  // Beside the state, with a lock of its own: the end of the program waits
  // for them without holding the state's lock.
  InstallsUnderWay& installs() { return installs_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  PendingState state_;
  InstallsUnderWay installs_;
};

// Empties both members (old values destroyed); kPoisonedText when poisoned.
Status clear_pending_update(PendingUpdate& pending);

}  // namespace nimbo::updates
