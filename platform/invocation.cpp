/*
 * Guarantees that every call gets exactly one answer: a Responder passes the first answer to its
 * sink, and one dropped unanswered sends the "ended without an answer" error.
 */
#include "platform/invocation.h"

#include "base/echo.h"
#include "platform/command_key.h"

namespace nimbo::platform {

Responder::Responder(std::string_view command, Sink sink)
    : unanswered_(ended_without_answer_text(command)), sink_(std::move(sink)) {}

// A pending sink is answered with the error before it is overwritten; the source's sink is cleared
// so its destructor stays silent.
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) respond(make_error(std::move(unanswered_)));
    unanswered_ = std::move(other.unanswered_);
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) respond(make_error(std::move(unanswered_)));
}

void Responder::respond(Result<Json> answer) {
  if (!sink_) return;
  // The sink is taken out before it is called, so any later or re-entrant respond finds nothing
  // and is ignored.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(answer));
}

std::string ended_without_answer_text(std::string_view command) {
  return "Command " + echo(command) + " ended without an answer";
}

std::string_view Invocation::command() const { return parse_command_key(key).name; }

}  // namespace nimbo::platform
