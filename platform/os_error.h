// The operating system's text for an error number, as the commands show it:
// "No such file or directory (os error 2)", and a failure of a call to the
// system that carries its number beside that text.
#pragma once

#include <string>

#include "base/result.h"

namespace nimbo::platform {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The system's words alone, "No such file or directory": only for the texts
// that have always shown them without the number (a folder that cannot be
// made, a database file that cannot be opened, the lines on standard error).
std::string os_error_words(int error_number);

// A call to the system that failed: its error number, with os_error_text of
// it as the text. It passes on as a plain Error.
struct OsFailure : Error {
  int error_number = 0;
};
using OsStatus = Result<Unit, OsFailure>;

OsFailure os_failure(int error_number);

}  // namespace nimbo::platform
