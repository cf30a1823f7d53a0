#include "base/fault.h"

#include <cstdio>
#include <cstdlib>

namespace nimbo {

void abort_on_fault(std::string_view where, std::string_view message, std::string_view location) {
  std::fprintf(stderr, "nimbo: internal fault on the main thread while %.*s at %.*s: %.*s\n",
               static_cast<int>(where.size()), where.data(), static_cast<int>(location.size()), location.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace nimbo
