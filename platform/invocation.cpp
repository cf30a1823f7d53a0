#include "platform/invocation.h"

#include "platform/router.h"

namespace nimbo::platform {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) respond(make_error(ended_without_answer_text(command_)));
    command_ = std::move(other.command_);
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) respond(make_error(ended_without_answer_text(command_)));
}

void Responder::respond(Result<Json> answer) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(answer));
}

std::string ended_without_answer_text(std::string_view command) {
  return "Command " + std::string(command) + " ended without an answer";
}

std::string_view Invocation::command() const { return parse_command_key(key).name; }

}  // namespace nimbo::platform
