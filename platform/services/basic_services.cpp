// The child-process, file-system, process and updater services.

#include <array>

#include "platform/args.h"
#include "base/echo.h"
#include "base/json.h"
#include "platform/services/services.h"

namespace nimbo::platform {

namespace {

// Answers the call with `body`'s result; handled.
template <class Body>
bool answer(Invocation& inv, Body body) {
  inv.responder.respond(body(inv));
  return true;
}

}  // namespace

// ---- shell ------------------------------------------------------------------

bool ChildProcessService::handle(Invocation& inv) {
  const std::string_view c = inv.command();
  if (c == "spawn" || c == "execute") {
    return answer(inv, [](Invocation& call) -> Result<Json> {
      Result<std::string> program = read_arg<std::string>(call, "program");
      if (!program) return program.failure();
      // No scope names a program, so the page may start none.
      return make_error("program not allowed on the configured shell scope: " + echo(program.value()));
    });
  }
  if (c == "open") {
    return answer(inv, [](Invocation& call) -> Result<Json> {
      Result<std::string> path = read_arg<std::string>(call, "path");
      if (!path) return path.failure();
      return make_error("path not allowed on the configured scope: " + echo(path.value()));
    });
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
      return answer(inv, [key = pc.key](Invocation& call) -> Result<Json> {
        Result<Json> path = read_arg<Json>(call, key);
        if (!path) return path.failure();
        const Json& given = path.value();
        // The scope of the access rules is empty: it allows no path.
        return make_error("forbidden path: " +
                          echo(given.is_string() ? given.get_ref<const std::string&>()
                                                 : given.dump(-1, ' ', false, Json::error_handler_t::replace)));
      });
    }
    if (c == "read_text_file_lines_next") {
      return answer(inv, [](Invocation& call) -> Result<Json> {
        Result<std::uint32_t> rid = read_arg<std::uint32_t>(call, "rid");
        if (!rid) return rid.failure();
        return make_error("resource id " + std::to_string(rid.value()) + " is invalid");
      });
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
      if (!code) {
        inv.responder.reject(code.error());
        return true;
      }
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
