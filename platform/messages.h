// The bridge's wire format, JSON text both ways.
//
// Page -> shell: {"key": run key, "id": call number, "cmd": command key,
//                 "args": JSON text of the arguments | "bytes": base64 body}
// Shell -> page: {"kind":"reply","id":n,"ok":true,"value":v}
//                {"kind":"reply","id":n,"ok":false,"error":"text"}
//                {"kind":"event","handler":h,"event":name,"id":event id,"payload":p}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invocation.h"
#include "base/json.h"
#include "base/result.h"

namespace nimbo::platform {

struct PageRequest {
  std::string key;
  std::uint64_t id = 0;
  std::string cmd;
  std::optional<std::string> args;   // JSON text
  std::optional<std::string> bytes;  // base64
};

// The envelope; the error names what is wrong with it (for the standard-error line).
Result<PageRequest> parse_page_request(std::string_view text);

// What a malformed message still tells: its run key and call number, read
// from the text with every lone surrogate and invalid UTF-8 sequence
// replaced. Nothing when even that is not an object with both.
struct PageCall {
  std::string key;
  std::uint64_t id = 0;
};
std::optional<PageCall> page_call_of(std::string_view text);

// The first "\uXXXX" escape inside a JSON string of `text` that is half of a
// surrogate pair without its other half, as written ("\ud800"); empty when none.
std::string lone_surrogate_escape(std::string_view text);

// The arguments of a request: the parsed object, or the raw bytes.
Result<Payload> request_payload(const PageRequest& request);

// A message of the page as read before the application is asked anything:
// it depends on the text and the run key alone, so that a long message can be
// read away from the main thread.
struct ReadMessage {
  Result<PageRequest> request;
  // A malformed message: its run key and call number, when it still tells them.
  std::optional<PageCall> call;
  // The arguments, read only from a whole envelope that carries `run_key`.
  std::optional<Result<Payload>> payload;
};
ReadMessage read_page_message(std::string_view text, std::string_view run_key);

// Compares run keys in time independent of where they differ.
bool same_run_key(std::string_view expected, std::string_view given);

// Writes JSON for the page; text that is not valid UTF-8 is replaced, never an error.
std::string to_page_json(const Json& value);

// The bridge script's start values as JSON text, with the name of the web
// channel object the script talks to.
struct BridgeBoot;
std::string bridge_boot_json(const BridgeBoot& boot, std::string_view object_name);

std::string reply_message(std::uint64_t id, const Result<Json>& answer);
std::string event_message(std::uint32_t handler, std::string_view event, std::uint32_t event_id, const Json& payload);
// The same with the payload already written as JSON text (to_page_json's
// form), put into the message as it is.
std::string event_message_text(std::uint32_t handler, std::string_view event, std::uint32_t event_id,
                               std::string_view payload_json);

}  // namespace nimbo::platform
