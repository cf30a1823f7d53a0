// The operating system's text for an error number, as the commands show it:
// "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace nimbo::platform {

std::string os_error_text(int error_number);

}  // namespace nimbo::platform
