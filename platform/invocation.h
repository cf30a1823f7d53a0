// One command call as the router hands it to a handler: the command key, the
// arguments, the single answer's responder, the calling window and web view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace nimbo::platform {

class App;

using Bytes = std::vector<std::uint8_t>;
// A JSON object of named arguments, or raw bytes when the page sent a body of bytes.
using Payload = std::variant<Json, Bytes>;

// Carries the one answer of a call back to its caller, from any thread. The
// first answer counts; later ones are ignored. A responder that is destroyed
// without having answered (its task ended by an internal fault, or the
// handler dropped it) answers that the command ended without an answer, so
// the caller never waits forever.
class Responder {
 public:
  using Sink = std::function<void(Result<Json>)>;

  Responder() = default;
  // `command`: the key as the page sent it, named (cut) in the text of an
  // answer that never came.
  Responder(std::string_view command, Sink sink);
  Responder(Responder&& other) noexcept { *this = std::move(other); }
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(Result<Json> answer);
  void resolve(Json value) { respond(std::move(value)); }
  void reject(std::string text) { respond(make_error(std::move(text))); }
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  std::string unanswered_;  // ended_without_answer_text(command)
  Sink sink_;
};

// The text a caller gets when a command ends without an answer (the command
// cut by echo()).
std::string ended_without_answer_text(std::string_view command);

struct Invocation {
  std::string key;  // as the page sent it: "plugin:sql|load", "read_catalog"
  Payload args = Json::object();
  Responder responder;
  App* app = nullptr;  // the application that received the call
  std::string window_label;
  std::string webview_label;
  std::uint64_t document = 0;  // the window's document that made the call (App::document_of)

  // The command's own name: the part after "|" of a "plugin:" key, else the whole key.
  std::string_view command() const;
};

}  // namespace nimbo::platform
