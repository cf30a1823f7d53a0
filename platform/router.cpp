#include "platform/router.h"

#include <cstdio>
#include <memory>

#include "config/access/access_rules.h"
#include "base/echo.h"
#include "base/fault.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "platform/messages.h"
#include "platform/origin.h"
#include "platform/runtime.h"

namespace nimbo::platform {

namespace {

std::string not_found_text(std::string_view key) { return "Command " + echo(key) + " not found"; }

}  // namespace

void Router::add(CommandTable table) {
  for (Command& command : table) {
    if (command.key.empty() || static_cast<bool>(command.body) == static_cast<bool>(command.answers)) {
      throw InternalFault("a command row without a key or without exactly one body", "platform/router.cpp:add");
    }
    if (command.answers && command.runs_on != RunsOn::MainThread) {
      throw InternalFault("the command " + command.key + " answers itself off the main thread",
                          "platform/router.cpp:add");
    }
    if (commands_.contains(command.key)) {
      throw InternalFault("the command " + command.key + " is in two tables", "platform/router.cpp:add");
    }
    std::string key = command.key;
    commands_.emplace(std::move(key), std::move(command));
  }
}

void Router::route(const RouteContext& context, std::string_view window_label, std::string_view page_url,
                   std::uint64_t document, ReadMessage message) const {
  const std::string label(window_label);
  Result<PageRequest>& parsed = message.request;
  if (!parsed) {
    // A message that proves it comes from this run's bridge and names its
    // call is answered, so that the call settles; anything else is dropped.
    const std::optional<PageCall>& call = message.call;
    if (call && same_run_key(context.run_key, call->key)) {
      std::fprintf(stderr, "nimbo: refused call %llu from the page of window %s: %s\n",
                   static_cast<unsigned long long>(call->id), label.c_str(), parsed.error().c_str());
      context.responder_for(std::string(), label, document, call->id).reject("malformed message: " + parsed.error());
      return;
    }
    std::fprintf(stderr, "nimbo: dropped a message from the page of window %s: %s\n", label.c_str(),
                 parsed.error().c_str());
    return;
  }
  PageRequest& request = parsed.value();
  if (!same_run_key(context.run_key, request.key) || !message.payload) {
    std::fprintf(stderr, "nimbo: dropped command %s from window %s: wrong run key\n",
                 to_page_json(Json(echo(request.cmd))).c_str(), label.c_str());
    return;
  }

  Invocation inv;
  inv.responder = context.responder_for(request.cmd, label, document, request.id);
  inv.key = std::move(request.cmd);
  inv.app = context.app;
  inv.window_label = label;
  inv.webview_label = label;
  inv.document = document;

  const AccessCheck& access = context.access;
  const Status allowed = access ? access(AccessRequest{inv.key, inv.window_label, inv.webview_label,
                                                       is_own_page(page_url), page_url})
                                : Status(make_error(config::access::refusal_text(inv.key)));
  if (!allowed) {
    inv.responder.reject(allowed.error().empty() ? config::access::refusal_text(inv.key) : allowed.error());
    return;
  }

  Result<Payload>& payload = *message.payload;
  if (!payload) {
    inv.responder.reject("invalid args for command `" + std::string(inv.command()) + "`: " + payload.error());
    return;
  }
  inv.args = std::move(payload).value();
  dispatch(context.runtime, inv);
}

void Router::dispatch(Runtime& runtime, Invocation& inv) const {
  if (!run_row(runtime, inv)) inv.responder.reject(not_found_text(inv.key));
}

bool Router::run_row(Runtime& runtime, Invocation& inv) const {
  const auto row = commands_.find(inv.key);
  if (row == commands_.end()) return false;
  const Command& command = row->second;
  if (command.answers) {
    command.answers(inv);
  } else if (command.runs_on == RunsOn::MainThread) {
    inv.responder.respond(command.body(inv));
  } else {
    // The whole invocation moves into a detached task, its arguments still unread.
    runtime.spawn([inv = std::make_shared<Invocation>(std::move(inv)), body = command.body] {
      inv->responder.respond(body(*inv));
    });
  }
  return true;
}

}  // namespace nimbo::platform
