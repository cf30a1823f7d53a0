// The child-process, file-system, process and updater services.

#include <array>

#include "platform/args.h"
#include "platform/services/services.h"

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
