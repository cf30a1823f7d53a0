// Internal faults: an unexpected state that ordinary error handling does not
// cover. Thrown where it is found; what it ends depends on the thread that
// catches it (start-up: exit code 101; the main thread while serving the page:
// abort; an asynchronous command: only that command's task).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// Writes the fault and ends the program at once (abort): an internal fault
// while the main thread serves the page.
[[noreturn]] void abort_on_fault(std::string_view where, std::string_view message, std::string_view location);

// Runs `body` on the main thread while it serves the page; any fault aborts.
template <class F>
decltype(auto) serve_guarded(std::string_view where, F&& body) {
  try {
    return body();
  } catch (const InternalFault& f) {
    abort_on_fault(where, f.what(), f.location());
  } catch (const std::exception& e) {
    abort_on_fault(where, e.what(), "unknown");
  } catch (...) {
    abort_on_fault(where, "unknown exception", "unknown");
  }
}

}  // namespace nimbo
