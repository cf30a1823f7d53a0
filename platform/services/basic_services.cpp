// The child-process, file-system and process services: tables of rows with
// no state of their own.

#include <array>

#include "platform/args.h"
#include "base/echo.h"
#include "base/json.h"
#include "platform/services/services.h"

namespace nimbo::platform {

namespace {

// ---- shell ------------------------------------------------------------------

Result<Json> spawn_or_execute(Invocation& inv) {
  // A missing or non-string program gets the argument error from read_arg. Only a readable name
  // reaches the scope refusal, which echoes it back.
  Result<std::string> program = read_arg<std::string>(inv, "program");
  if (!program) return program.failure();
  // No scope names a program, so the page may start none.
  return make_error("program not allowed on the configured shell scope: " + echo(program.value()));
}

// Same order as for spawn: argument errors come first, then whatever path was given is refused.
Result<Json> shell_open(Invocation& inv) {
  Result<std::string> path = read_arg<std::string>(inv, "path");
  if (!path) return path.failure();
  return make_error("path not allowed on the configured scope: " + echo(path.value()));
}

// ---- fs ---------------------------------------------------------------------

struct PathCommand {
  // command is the name after "plugin:fs|", and key is the argument holding the path. Both view
  // string literals, so the constexpr table owns no storage.
  std::string_view command, key;
};
// Every command that names a path, with the key of the (first) path.
constexpr std::array<PathCommand, 18> kPathCommands = {{
    {"exists", "path"},        {"mkdir", "path"},          {"read_dir", "path"},
    {"read_file", "path"},     {"read_text_file", "path"}, {"read_text_file_lines", "path"},
    {"stat", "path"},          {"lstat", "path"},          {"open", "path"},
    {"write_file", "path"},    {"write_text_file", "path"}, {"remove", "path"},
    {"truncate", "path"},      {"create", "path"},         {"watch", "paths"},
    {"rename", "oldPath"},     {"copy_file", "fromPath"},  {"size", "path"},
}};

// Returns a body bound to one key. The key is read as raw Json, so watch's array of paths, or a
// value of any other type, reaches the refusal rather than a type error.
CommandBody forbidden_path(std::string_view key) {
  return [key](Invocation& inv) -> Result<Json> {
    Result<Json> path = read_arg<Json>(inv, key);
    if (!path) return path.failure();
    // A string is echoed as its content, anything else as compact JSON with invalid UTF-8
    // replaced, e.g. ["/a",1].
    const Json& given = path.value();
    // The scope of the access rules is empty: it allows no path.
    return make_error("forbidden path: " +
                      echo(given.is_string() ? given.get_ref<const std::string&>()
                                             : given.dump(-1, ' ', false, Json::error_handler_t::replace)));
  };
}

Result<Json> read_text_file_lines_next(Invocation& inv) {
  Result<std::uint32_t> rid = read_arg<std::uint32_t>(inv, "rid");
  if (!rid) return rid.failure();
  // Any id that reads as uint32 is refused, e.g. rid 5 gives "resource id 5 is invalid". A missing
  // or mistyped rid gets the argument error first.
  return make_error("resource id " + std::to_string(rid.value()) + " is invalid");
}

// ---- process ----------------------------------------------------------------

// Both answer before the event loop is told to end.
void process_restart(Invocation& inv) {
  // Resolving first means the page gets its answer before the restart request is made.
  inv.responder.resolve(nullptr);
  inv.app->request_restart();
}

void process_exit(Invocation& inv) {
  // The code may be absent, which exits with 0, but when present it must read as int32.
  Result<std::optional<std::int32_t>> code = read_optional_arg<std::int32_t>(inv, "code");
  // A bad code rejects the call and no exit is requested.
  if (!code) return inv.responder.reject(code.error());
  inv.responder.resolve(nullptr);
  inv.app->request_exit(code.value().value_or(0));
}

}  // namespace

std::unique_ptr<Service> make_child_process_service() {
  // All three rows run on the main thread and answer through their return value.
  CommandTable rows = {
      {"plugin:shell|spawn", RunsOn::MainThread, spawn_or_execute},
      {"plugin:shell|execute", RunsOn::MainThread, spawn_or_execute},
      {"plugin:shell|open", RunsOn::MainThread, shell_open},
  };
  return std::make_unique<Service>("shell", std::move(rows));
}

std::unique_ptr<Service> make_fs_service() {
  CommandTable rows;
  // One row per table entry, each bound to its own path key.
  for (const PathCommand& pc : kPathCommands) {
    rows.push_back({"plugin:fs|" + std::string(pc.command), RunsOn::MainThread, forbidden_path(pc.key)});
  }
  rows.push_back({"plugin:fs|read_text_file_lines_next", RunsOn::MainThread, read_text_file_lines_next});
  return std::make_unique<Service>("fs", std::move(rows));
}

std::unique_ptr<Service> make_process_service() {
  // These rows name no RunsOn, so that field keeps its default; their bodies answer through the
  // responder themselves.
  CommandTable rows = {
      {.key = "plugin:process|restart", .answers = process_restart},
      {.key = "plugin:process|exit", .answers = process_exit},
  };
  return std::make_unique<Service>("process", std::move(rows));
}

}  // namespace nimbo::platform
