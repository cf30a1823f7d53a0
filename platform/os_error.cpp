#include "platform/os_error.h"

#include <cstring>

namespace nimbo::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r: answers a pointer to the text, in `buffer` or static.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace nimbo::platform
