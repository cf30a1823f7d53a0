// Start-up helpers: a named thread with a stack of a given size that the main
// thread waits for, and the exits for faults during start-up.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace nimbo::platform {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // 8 MiB

enum class ThreadEnd { Finished, Faulted };

// Starts a thread named `name` (at most 15 characters) with `stack_size`
// bytes of stack, runs `body` there and waits for it without a time-out. A
// fault that escapes `body` is written to standard error (its message and
// location) and reported as Faulted. The error is the system's when the
// thread cannot be started.
Result<ThreadEnd> run_thread_and_wait(const char* name, std::size_t stack_size, const std::function<void()>& body);

// Writes "nimbo: {message}" on standard error and ends the process at once
// with exit code 101.
[[noreturn]] void exit_start_up_failure(std::string_view message);

// The program's outer frame: runs `body` and turns an internal fault that
// escapes it on the main thread into its message and exit code 101.
int run_main_guarded(const std::function<int()>& body);

}  // namespace nimbo::platform
