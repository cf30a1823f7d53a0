// The services the shell registers, by registration name: "sql" (the page's
// SQLite databases), "shell" (child processes), "fs" (scoped file access) and
// "process" (exit and restart). Each is its table of rows; the SQL service
// also has a set-up and an exit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/invocation.h"
#include "platform/runtime.h"
#include "base/result.h"

namespace nimbo::platform {

std::unique_ptr<Service> make_sql_service();
std::unique_ptr<Service> make_process_service();
std::unique_ptr<Service> make_fs_service();

// Child processes. Native callers start programs with spawn_detached
// (platform/process_launch.h); the page's "spawn" and "execute" name programs
// that its scope must allow, and the scope allows none.
std::unique_ptr<Service> make_child_process_service();

}  // namespace nimbo::platform
