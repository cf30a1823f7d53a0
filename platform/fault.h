// Internal faults: an unexpected state that ordinary error handling does not
// cover. Thrown where it is found; what it ends depends on the thread that
// catches it (start-up: exit code 101; the main thread while serving the page:
// abort; an asynchronous command: only that command's task).
#pragma once

#include <stdexcept>
#include <string>

namespace nimbo {

class InternalFault : public std::runtime_error {
 public:
  // `location` is "file:line:column" of the place that reports the fault.
  InternalFault(const std::string& message, std::string location)
      : std::runtime_error(message), location_(std::move(location)) {}

  const std::string& location() const { return location_; }

 private:
  std::string location_;
};

}  // namespace nimbo
