#include "shell/session/remembered_session.h"

#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace nimbo::shell::session {
namespace {

namespace fs = std::filesystem;
using platform::OsStatus;

const std::string kTooLarge = "the remembered session is larger than " + std::to_string(kCopyLimit) + " bytes";

Error unreadable(const std::string& why) { return make_error("the remembered session's copy cannot be read: " + why); }
Error unwritable(const std::string& why) { return make_error("the remembered session could not be kept: " + why); }

// The whole file, from a regular file of at most kCopyLimit bytes; nothing
// when no file is there. A link in its place is refused, not followed, and a
// FIFO cannot stall the reader.
Result<std::optional<std::string>> read_file(const fs::path& path) {
  auto read = platform::read_regular_file(path, kCopyLimit, platform::Links::Refuse);
  if (read) return std::optional<std::string>(std::move(read).value());
  switch (read.failure().refusal) {
    case platform::ReadRefusal::Missing:
      return std::optional<std::string>();
    case platform::ReadRefusal::Link:
      return unreadable("a symbolic link stands in its place");
    case platform::ReadRefusal::NotRegular:
    case platform::ReadRefusal::Folder:
      return unreadable("it is not a regular file");
    case platform::ReadRefusal::TooLarge:
      return unreadable(kTooLarge);
    case platform::ReadRefusal::System:
      break;
  }
  return unreadable(read.error());
}

Result<RememberedSession> parse_copy(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed) return unreadable(parsed.error());
  const Json& copy = parsed.value();
  if (!copy.is_object()) return unreadable("it is not a JSON object");
  const auto token = copy.find("token");
  const auto user = copy.find("user");
  if (token == copy.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return unreadable("it holds no token");
  }
  if (user == copy.end() || !user->is_string()) return unreadable("it holds no user");
  return RememberedSession{token->get<std::string>(), user->get<std::string>()};
}

}  // namespace

Result<std::optional<RememberedSession>> read_copy(const fs::path& data_dir) {
  Result<std::optional<std::string>> text = read_file(data_dir / kCopyFile);
  if (!text) return text.failure();
  if (!text.value()) return std::optional<RememberedSession>();
  Result<RememberedSession> copy = parse_copy(*text.value());
  if (!copy) return copy.failure();
  return std::optional<RememberedSession>(std::move(copy).value());
}

Status write_copy(const fs::path& data_dir, const RememberedSession& session) {
  // Whether the copy now there belongs to this session: a failed write keeps
  // it then (an older user of the same account), and removes it otherwise.
  Result<std::optional<RememberedSession>> earlier = read_copy(data_dir);
  const bool same_account = earlier && earlier.value() && earlier.value()->token == session.token;

  Status written = [&]() -> Status {
    if (session.token.empty()) return unwritable("the token is empty");
    if (!is_valid_utf8(session.token) || !is_valid_utf8(session.user)) return unwritable("a text is not UTF-8");
    Json copy = Json::object();
    copy["token"] = session.token;
    copy["user"] = session.user;
    const std::string text = copy.dump();
    if (text.size() > kCopyLimit) return make_error(kTooLarge);
    if (OsStatus put = platform::replace_file_whole(data_dir / kCopyFile, text, kCopyTempFile); !put) {
      return unwritable(put.error());
    }
    return ok_status();
  }();
  if (written) return written;

  (void)platform::remove_file(data_dir / kCopyTempFile);
  if (!same_account) (void)platform::remove_file(data_dir / kCopyFile);
  platform::sync_folder(data_dir);
  return written;
}

Status remove_copy(const fs::path& data_dir) {
  Status removed = platform::remove_file(data_dir / kCopyFile);
  (void)platform::remove_file(data_dir / kCopyTempFile);
  platform::sync_folder(data_dir);
  if (!removed) return make_error("the remembered session's copy could not be removed: " + removed.error());
  return ok_status();
}

}  // namespace nimbo::shell::session
