// The update commands' shared state: one lock over the update that the last
// check found and the package bytes that a download verified. Registered
// empty at start-up as the application's one managed value; the update
// commands fill in its records.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/json.h"

namespace nimbo::updates {

struct PendingUpdate {
  std::mutex lock;
  bool poisoned = false;                              // a task failed while holding the lock
  std::optional<Json> update;                         // the found update, as its record
  std::optional<std::vector<std::uint8_t>> package;   // the verified package bytes

  bool empty() const { return !update && !package; }
};

}  // namespace nimbo::updates
