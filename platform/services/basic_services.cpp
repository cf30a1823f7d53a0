// The child-process, file-system, process and updater services.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/args.h"
#include "platform/services/services.h"

extern char** environ;

namespace nimbo::platform {

// ---- shell ------------------------------------------------------------------

bool ChildProcessService::handle(Invocation& inv) {
  const std::string_view c = inv.command();
  if (c == "spawn" || c == "execute") {
    Result<std::string> program = read_arg<std::string>(inv, "program");
    if (!program) return inv.responder.reject(program.error()), true;
    // No scope names a program, so the page may start none.
    inv.responder.reject("program not allowed on the configured shell scope: " + program.value());
    return true;
  }
  if (c == "open") {
    Result<std::string> path = read_arg<std::string>(inv, "path");
    if (!path) return inv.responder.reject(path.error()), true;
    inv.responder.reject("path not allowed on the configured scope: " + path.value());
    return true;
  }
  return false;
}

Result<int> ChildProcessService::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.back() == '/') return make_error("program path has no file name");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return make_error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

std::unique_ptr<Service> make_child_process_service() { return std::make_unique<ChildProcessService>(); }

// ---- fs ---------------------------------------------------------------------

namespace {

class FsService final : public Service {
 public:
  FsService() : Service("fs") {}

  bool handle(Invocation& inv) override {
    struct PathCommand {
      std::string_view command, key;
    };
    // Every command that names a path, with the key of the (first) path.
    static constexpr std::array<PathCommand, 18> kPathCommands = {{
        {"exists", "path"},        {"mkdir", "path"},          {"read_dir", "path"},
        {"read_file", "path"},     {"read_text_file", "path"}, {"read_text_file_lines", "path"},
        {"stat", "path"},          {"lstat", "path"},          {"open", "path"},
        {"write_file", "path"},    {"write_text_file", "path"}, {"remove", "path"},
        {"truncate", "path"},      {"create", "path"},         {"watch", "paths"},
        {"rename", "oldPath"},     {"copy_file", "fromPath"},  {"size", "path"},
    }};
    const std::string_view c = inv.command();
    for (const PathCommand& pc : kPathCommands) {
      if (pc.command != c) continue;
      Result<Json> path = read_arg<Json>(inv, pc.key);
      if (!path) return inv.responder.reject(path.error()), true;
      const std::string shown =
          path.value().is_string() ? path.value().get<std::string>() : path.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      // The scope of the access rules is empty: it allows no path.
      inv.responder.reject("forbidden path: " + shown);
      return true;
    }
    if (c == "read_text_file_lines_next") {
      Result<std::uint32_t> rid = read_arg<std::uint32_t>(inv, "rid");
      if (!rid) return inv.responder.reject(rid.error()), true;
      inv.responder.reject("resource id " + std::to_string(rid.value()) + " is invalid");
      return true;
    }
    return false;
  }
};

// ---- process ----------------------------------------------------------------

class ProcessService final : public Service {
 public:
  ProcessService() : Service("process") {}

  bool handle(Invocation& inv) override {
    const std::string_view c = inv.command();
    if (c == "restart") {
      inv.responder.resolve(nullptr);
      inv.app->request_restart();
      return true;
    }
    if (c == "exit") {
      Result<std::optional<std::int32_t>> code = read_optional_arg<std::int32_t>(inv, "code");
      if (!code) return inv.responder.reject(code.error()), true;
      inv.responder.resolve(nullptr);
      inv.app->request_exit(code.value().value_or(0));
      return true;
    }
    return false;
  }
};

class UpdaterService final : public Service {
 public:
  UpdaterService() : Service("updater") {}
  bool handle(Invocation&) override { return false; }
};

}  // namespace

std::unique_ptr<Service> make_fs_service() { return std::make_unique<FsService>(); }
std::unique_ptr<Service> make_process_service() { return std::make_unique<ProcessService>(); }
std::unique_ptr<Service> make_updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace nimbo::platform
