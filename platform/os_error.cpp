#include "platform/os_error.h"

#include <cstring>

namespace nimbo::platform {

std::string os_error_words(int error_number) {
  char buffer[256];
  // GNU strerror_r: answers a pointer to the text, in `buffer` or static.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

std::string os_error_text(int error_number) {
  return os_error_words(error_number) + " (os error " + std::to_string(error_number) + ")";
}

OsFailure os_failure(int error_number) {
  OsFailure failure;
  failure.text = os_error_text(error_number);
  failure.error_number = error_number;
  return failure;
}

}  // namespace nimbo::platform
