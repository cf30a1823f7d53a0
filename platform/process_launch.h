// Starting a program detached from the shell: input at its end, output
// discarded without a pipe, nothing of the shell's own descriptors inherited,
// a session of its own, default signal handling, never waited for in the
// caller and never killed; a small thread reaps it when it ends.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbo::platform {

// `path` is a program path, or a bare name searched in PATH (empty entries
// skipped). The child sees `path` as its name and then `args`. Answers the
// child's process id, or the reason it did not start ("program not found",
// os_error_text: "{the system's words} (os error {errno})", …).
Result<int> spawn_detached(std::string_view path, std::span<const std::string> args = {});

}  // namespace nimbo::platform
