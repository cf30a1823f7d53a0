#include "platform/messages.h"

#include <sodium.h>

#include "base/echo.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "platform/window_request.h"

namespace nimbo::platform {

namespace {

// The code unit of a "\uXXXX" escape starting at text[i] (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t i) {
  // Six characters are needed: the backslash, "u" and four hex digits.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int v = hex_value(text[k]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Visits every lone surrogate escape inside the strings of `text`: `found`
// gets its offset; the text is not changed.
template <class Found>
void for_each_lone_surrogate(std::string_view text, Found found) {
  // Outside strings only a quote matters; inside, escapes are stepped over so that an escaped
  // quote does not end the string.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const int unit = escaped_unit(text, i);
      if (unit < 0) {
        ++i;  // a two-character escape
        continue;
      }
      // A high escape directly followed by a low escape forms a valid 12-character pair; 11 here
      // plus the loop's ++ steps past it.
      if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
        i += 11;  // a whole pair
        continue;
      }
      if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
        // The visitor returns false to stop the scan early.
        if (!found(i)) return;
      }
      // Together with the loop's ++, this steps past the six characters of the escape.
      i += 5;
    }
  }
}

}  // namespace

// Returns the first lone escape as written, or an empty string when there is none.
std::string lone_surrogate_escape(std::string_view text) {
  std::string escape;
  for_each_lone_surrogate(text, [&](std::size_t at) {
    escape = std::string(text.substr(at, 6));
    return false;
  });
  return escape;
}

std::optional<PageCall> page_call_of(std::string_view text) {
  std::string clean = to_valid_utf8(text);
  std::vector<std::size_t> lone;
  for_each_lone_surrogate(clean, [&](std::size_t at) {
    lone.push_back(at);
    return true;
  });
  // Each lone escape's four hex digits become "fffd", the replacement character. The length stays
  // the same, so the recorded offsets remain valid.
  for (const std::size_t at : lone) clean.replace(at + 2, 4, "fffd");
  Result<Json> parsed = parse_json(clean);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const Json& j = parsed.value();
  const auto key = j.find("key");
  const auto id = j.find("id");
  // The id must be an unsigned integer, or there is no call to answer.
  if (key == j.end() || !key->is_string() || id == j.end() || !id->is_number_unsigned()) return std::nullopt;
  return PageCall{key->get<std::string>(), id->get<std::uint64_t>()};
}

Result<PageRequest> parse_page_request(std::string_view text) {
  // A strict request is refused outright, and the offending escape appears in the error.
  if (const std::string lone = lone_surrogate_escape(text); !lone.empty()) {
    return make_error("the text holds a lone surrogate (" + lone + "), which is not valid Unicode");
  }
  Result<Json> parsed = parse_json(text);
  if (!parsed) return make_error("not JSON: " + parsed.error());
  const Json& j = parsed.value();
  if (!j.is_object()) return make_error("not an object");
  PageRequest r;
  const auto key = j.find("key");
  if (key == j.end() || !key->is_string()) return make_error("no run key");
  r.key = key->get<std::string>();
  const auto id = j.find("id");
  if (id == j.end() || !id->is_number_unsigned()) return make_error("no call number");
  r.id = id->get<std::uint64_t>();
  const auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return make_error("no command name");
  r.cmd = cmd->get<std::string>();
  // "args" and "bytes" are optional; each must be a string when present.
  if (const auto args = j.find("args"); args != j.end()) {
    if (!args->is_string()) return make_error("arguments are not JSON text");
    r.args = args->get<std::string>();
  }
  if (const auto bytes = j.find("bytes"); bytes != j.end()) {
    if (!bytes->is_string()) return make_error("bytes are not base64 text");
    r.bytes = bytes->get<std::string>();
  }
  return r;
}

Result<Payload> request_payload(const PageRequest& request) {
  if (request.bytes) {
    const std::string& b64 = *request.bytes;
    // Every 4 base64 characters give at most 3 bytes; for 8 characters there is room for 9.
    Bytes out(b64.size() / 4 * 3 + 3);
    std::size_t len = 0;
    // With no characters to ignore, any non-base64 character or bad padding makes the decode fail.
    if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
      return make_error("the bytes payload is not valid base64");
    }
    out.resize(len);
    return Payload(std::move(out));
  }
  // Bytes take precedence over args; with neither, the payload is an empty object.
  if (!request.args) return Payload(Json::object());
  Result<Json> args = parse_json(*request.args);
  if (!args) return make_error("the arguments are not valid JSON (" + args.error() + ")");
  return Payload(std::move(args).value());
}

ReadMessage read_page_message(std::string_view text, std::string_view run_key) {
  // When the request fails, only the call is recovered; when the run key differs, the payload
  // stays unset.
  ReadMessage read{parse_page_request(text), std::nullopt, std::nullopt};
  if (!read.request) {
    read.call = page_call_of(text);
  } else if (same_run_key(run_key, read.request.value().key)) {
    read.payload = request_payload(read.request.value());
  }
  return read;
}

bool same_run_key(std::string_view expected, std::string_view given) {
  // An empty expected key never matches; keys of equal length are compared in constant time.
  if (expected.size() != given.size() || expected.empty()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// The output is compact with no indent, non-ASCII characters are kept as they are, and invalid
// UTF-8 is replaced instead of throwing.
std::string to_page_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string bridge_boot_json(const BridgeBoot& boot, std::string_view object_name) {
  Json j = Json::object();
  j["runKey"] = boot.run_key;
  j["windowLabel"] = boot.window_label;
  j["origin"] = boot.origin;
  j["apiBaseUrl"] = boot.api_base_url;
  j["objectName"] = object_name;
  return to_page_json(j);
}

std::string reply_message(std::uint64_t id, const Result<Json>& answer) {
  Json m = Json::object();
  m["kind"] = "reply";
  m["id"] = id;
  m["ok"] = answer.ok();
  if (answer.ok()) {
    m["value"] = answer.value();
  } else {
    m["error"] = answer.error();
  }
  return to_page_json(m);
}

std::string event_message(std::uint32_t handler, std::string_view event, std::uint32_t event_id, const Json& payload) {
  return event_message_text(handler, event, event_id, to_page_json(payload));
}

std::string event_message_text(std::uint32_t handler, std::string_view event, std::uint32_t event_id,
                               std::string_view payload_json) {
  Json m = Json::object();
  m["kind"] = "event";
  m["handler"] = handler;
  m["event"] = event;
  m["id"] = event_id;
  // The compact text of the object ends with its brace: "payload" goes last, as written.
  std::string text = to_page_json(m);
  // This drops the closing brace and appends ,"payload":<text>}. The payload text is inserted
  // verbatim and must already be valid JSON.
  text.pop_back();
  text += ",\"payload\":";
  text += payload_json;
  text += '}';
  return text;
}

}  // namespace nimbo::platform
