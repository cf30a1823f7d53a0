// The process side of the install on this host: the running program's
// arguments, and the installer runner that starts the downloaded installer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "updates/launcher.h"

namespace nimbo::updates {

// The running process's arguments, program path first (/proc/self/cmdline).
std::vector<std::string> process_arguments();

// Starts `runner` with the installer program and its parameter text; a
// runner that is not set, not executable or cannot start is an error.
class RunnerLauncher final : public Launcher {
 public:
  explicit RunnerLauncher(std::string runner) : runner_(std::move(runner)) {}
  Status launch(const std::string& program, const std::string& parameters) override;

 private:
  std::string runner_;
};

}  // namespace nimbo::updates
