// The remembered session's copy: "remembered-session.json" in the data
// folder, the user's alone (0600), holding the bearer token and the user's
// JSON text as the page keeps them. It is the record of a remembered
// sign-in that the page trusts at a start: written whole or not at all, and
// removed with an unlink, which needs no free space, so that a sign-out
// holds on a full disk too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/data_folder.h"

namespace nimbo::shell::session {

inline constexpr const char* kCopyFile = platform::kSessionCopyFile;
// Where a copy is written before it is moved into place.
inline constexpr const char* kCopyTempFile = platform::kSessionCopyTempFile;
// The largest copy, as the bytes of its file: a user with a picture avatar
// and banner is about 1.1 million characters.
inline constexpr std::size_t kCopyLimit = 4 << 20;

struct RememberedSession {
  std::string token;  // never empty
  std::string user;   // the user's JSON text, as the page wrote it

  bool operator==(const RememberedSession&) const = default;
};

// The copy, or nothing when there is none. A copy that cannot be read (a
// folder or a link in its place, past the limit, not a copy's JSON) is an
// error whose text says so.
Result<std::optional<RememberedSession>> read_copy(const std::filesystem::path& data_dir);

// Writes the copy in place of any earlier one: a temporary file beside it,
// written, flushed to disk and renamed over it. A write that fails leaves no
// temporary file; when the earlier copy held another token it is removed
// too, so that an older account is never brought back.
Status write_copy(const std::filesystem::path& data_dir, const RememberedSession& session);

// Removes the copy (and a temporary file that a stopped write left); a copy
// that is not there is no error.
Status remove_copy(const std::filesystem::path& data_dir);

}  // namespace nimbo::shell::session
