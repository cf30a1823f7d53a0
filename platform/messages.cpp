#include "platform/messages.h"

#include <sodium.h>

namespace nimbo::platform {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<Json> parse_page_json(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxJsonNesting)) {
    return make_error("JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
}

Result<PageRequest> parse_page_request(std::string_view text) {
  Result<Json> parsed = parse_page_json(text);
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
    Bytes out(b64.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
      return make_error("the bytes payload is not valid base64");
    }
    out.resize(len);
    return Payload(std::move(out));
  }
  if (!request.args) return Payload(Json::object());
  Result<Json> args = parse_page_json(*request.args);
  if (!args) return make_error("the arguments are not valid JSON (" + args.error() + ")");
  return Payload(std::move(args).value());
}

bool same_run_key(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size() || expected.empty()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

std::string to_page_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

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
  Json m = Json::object();
  m["kind"] = "event";
  m["handler"] = handler;
  m["event"] = event;
  m["id"] = event_id;
  m["payload"] = payload;
  return to_page_json(m);
}

}  // namespace nimbo::platform
