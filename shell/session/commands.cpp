#include "shell/session/commands.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "platform/app.h"
#include "platform/args.h"
#include "platform/invocation.h"
#include "shell/session/remembered_session.h"

namespace nimbo::shell::session {

namespace {

using platform::Invocation;

// Without a home folder nothing is kept: the page goes on with web storage alone.
constexpr char kNoDataFolder[] = "the application data folder is unknown: the remembered session is not kept";

using Work = std::function<Result<Json>(const std::filesystem::path& data_dir)>;

// Reads nothing more of the call: queues `work` on the copy's executor, which answers.
void queue(platform::SerialExecutor& copies, Invocation& inv, Work work) {
  // "app" is the application that received the call: its data folder holds the copy.
  const std::filesystem::path data_dir = inv.app->data_dir();
  if (data_dir.empty()) return inv.responder.reject(kNoDataFolder);
  auto responder = std::make_shared<platform::Responder>(std::move(inv.responder));
  const bool queued = copies.post([responder, data_dir, work = std::move(work)] { responder->respond(work(data_dir)); });
  if (!queued) responder->reject("the program is ending: the remembered session is not changed");
}

Result<Json> read(const std::filesystem::path& data_dir) {
  Result<std::optional<RememberedSession>> copy = read_copy(data_dir);
  if (!copy) return copy.failure();
  if (!copy.value()) return Json(nullptr);
  Json answer = Json::object();
  answer["token"] = std::move(copy.value()->token);
  answer["user"] = std::move(copy.value()->user);
  return answer;
}

Result<Json> done(Status status) {
  if (!status) return status.failure();
  return Json(nullptr);
}

}  // namespace

platform::CommandTable commands(std::shared_ptr<platform::SerialExecutor> copies) {
  auto remembered = [copies](Invocation& inv) { queue(*copies, inv, read); };
  auto remember = [copies](Invocation& inv) {
    Result<std::string> token = platform::read_arg<std::string>(inv, "token");
    if (!token) return inv.responder.reject(token.error());
    Result<std::string> user = platform::read_arg<std::string>(inv, "user");
    if (!user) return inv.responder.reject(user.error());
    RememberedSession session{std::move(token).value(), std::move(user).value()};
    queue(*copies, inv, [session = std::move(session)](const std::filesystem::path& data_dir) {
      return done(write_copy(data_dir, session));
    });
  };
  auto forget = [copies](Invocation& inv) {
    queue(*copies, inv, [](const std::filesystem::path& data_dir) { return done(remove_copy(data_dir)); });
  };
  return {
      {.key = "remembered_session", .answers = remembered},
      {.key = "remember_session", .answers = remember},
      {.key = "forget_remembered_session", .answers = forget},
  };
}

}  // namespace nimbo::shell::session
