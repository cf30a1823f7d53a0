// Command tables: every command the page can call is one row. The
// application's own commands come from their subsystems through the builder,
//
//   builder.commands(catalog::commands());
//
// and each service's ("plugin:{service}|{command}") with the service
// (platform/app.h). A row names the command key, where its body runs and the
// body itself. The body reads its arguments from the invocation
// (platform/args.h) and gives the answer as its result; the router sends it
// back. A body that must answer at another time than when it returns (later,
// from threads of its own; or before what it does next) answers through the
// invocation's responder itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace nimbo::platform {

struct Invocation;

enum class RunsOn {
  MainThread,   // at once, inside the router's handling of the message
  RuntimeTask,  // a detached task on the runtime's workers; network and process work goes here
};

using CommandBody = std::function<Result<Json>(Invocation&)>;
// Answers through `invocation.responder`, exactly once: the SQL service moves
// it to the database's executor, which answers from its thread; the process
// service answers before it ends the program.
using AnsweringBody = std::function<void(Invocation&)>;

struct Command {
  std::string key;  // "read_catalog", "plugin:app|version": matched whole, byte for byte
  RunsOn runs_on = RunsOn::MainThread;
  CommandBody body = {};       // its result is the answer
  AnsweringBody answers = {};  // instead of `body`, on the main thread: it answers itself
};

using CommandTable = std::vector<Command>;

}  // namespace nimbo::platform
