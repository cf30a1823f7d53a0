// The services the shell registers, by registration name: "sql" (the page's
// SQLite databases), "shell" (child processes), "fs" (scoped file access),
// "process" (exit and restart) and "updater".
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
// Its commands belong to the application updates; until they are built it
// handles none.
std::unique_ptr<Service> make_updater_service();

// Child processes. Native callers start programs through it; the page's
// "spawn" and "execute" name programs that its scope must allow, and the
// scope allows none.
class ChildProcessService final : public Service {
 public:
  ChildProcessService() : Service("shell") {}
  bool handle(Invocation& invocation) override;

  // Native callers start programs with spawn_detached (platform/process_launch.h).
};

std::unique_ptr<Service> make_child_process_service();

}  // namespace nimbo::platform
