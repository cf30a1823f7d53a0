// Command tables: every command the page can call that is not a service's is
// one row, contributed by its subsystem through the builder:
//
//   builder.commands(catalog::commands());
//
// A row names the command key, where its body runs and the body itself. The
// body reads its arguments from the invocation (platform/args.h) and gives the
// answer as its result; the router sends it back.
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

struct Command {
  std::string key;  // "read_catalog", "plugin:app|version": matched whole, byte for byte
  RunsOn runs_on = RunsOn::MainThread;
  CommandBody body;
};

using CommandTable = std::vector<Command>;

}  // namespace nimbo::platform
