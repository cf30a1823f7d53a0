/*
 * Collects this process's arguments and starts the installer through the runner program named at
 * construction. process_arguments splits the NUL-separated /proc/self/cmdline.
 * RunnerLauncher::launch checks the runner, then spawns it detached with two arguments.
 */
#include "updates/installer_runner.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/os_error.h"
#include "platform/process_launch.h"

namespace nimbo::updates {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so "a\0b\0" gives "a" then "b". start then steps past the last
  // NUL and the loop ends without an empty entry.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Status RunnerLauncher::launch(const std::string& program, const std::string& parameters) {
  if (runner_.empty()) {
    return make_error("the installer cannot be started: no installer runner is set (NIMBO_INSTALLER_RUNNER)");
  }
  const std::string failed = "the installer runner `" + runner_ + "` cannot be started: ";
  // Only a runner given as a path is checked for execute permission here; a bare name is passed on
  // unchecked.
  if (runner_.find('/') != std::string::npos && ::access(runner_.c_str(), X_OK) != 0) {
    return make_error(failed + platform::os_error_text(errno));
  }
  // The parameter text stays one argument and is not split into words.
  const std::vector<std::string> args = {program, parameters};
  Result<int> started = platform::spawn_detached(runner_, args);
  if (!started) return make_error(failed + started.error());
  return ok_status();
}

}  // namespace nimbo::updates
