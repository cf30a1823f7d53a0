#include "shell/catalog/app_entry.h"

#include <array>
#include <cstddef>

namespace nimbo::shell {
namespace {

// The members in their order: the key order of the written object and the
// element order of the array form.
struct Member {
  std::string_view key;
  bool required;  // a text; otherwise a text or null
};
constexpr std::array<Member, 5> kMembers{{
    {"id", true},
    {"name", true},
    {"description", false},
    {"icon", false},
    {"path", true},
}};

constexpr std::string_view kExpectedText = "a string";
constexpr std::string_view kArrayLength = "struct AppEntry with 5 elements";

std::optional<std::string> member_value(const AppEntry& e, std::size_t index) {
  switch (index) {
    case 0: return e.id;
    case 1: return e.name;
    case 2: return e.description;
    case 3: return e.icon;
    default: return e.path;
  }
}

void set_member(AppEntry& e, std::size_t index, std::optional<std::string> value) {
  switch (index) {
    case 0: e.id = std::move(*value); break;
    case 1: e.name = std::move(*value); break;
    case 2: e.description = std::move(value); break;
    case 3: e.icon = std::move(value); break;
    default: e.path = std::move(*value); break;
  }
}

int member_index(std::string_view key) {
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (kMembers[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

std::string expected_entry() {
  std::string text;
  describe_app_entry(text);
  return text;
}

// A member's value: a text, or (for an optional member) null.
Result<std::optional<std::string>> read_member_value(JsonCursor& in, const Member& member) {
  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing a value");
  if (in.peek() == '"') {
    auto text = in.read_string();
    if (!text) return Error{text.error()};
    return std::optional<std::string>(std::move(text.value()));
  }
  if (in.peek() == 'n' && !member.required) {
    if (auto s = in.read_literal("null"); !s) return Error{s.error()};
    return std::optional<std::string>();
  }
  return in.type_error(kExpectedText);
}

Result<AppEntry> read_object_form(JsonCursor& in) {
  in.advance();  // '{'
  AppEntry entry;
  std::array<bool, kMembers.size()> seen{};

  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing an object");
  if (in.peek() != '}') {
    for (;;) {
      if (in.peek() != '"') return in.fault_at("key must be a string", in.offset());
      auto key = in.read_string();
      if (!key) return Error{key.error()};
      const int index = member_index(key.value());
      if (index >= 0 && seen[index]) {
        return in.fault_at("duplicate field `" + key.value() + "`", in.offset() - 1);
      }

      in.skip_whitespace();
      if (in.at_end()) return in.fault_at_end("EOF while parsing an object");
      if (in.peek() != ':') return in.fault_at("expected `:`", in.offset());
      in.advance();

      if (index < 0) {
        if (auto skipped = in.skip_value(); !skipped) return Error{skipped.error()};
      } else {
        auto value = read_member_value(in, kMembers[index]);
        if (!value) return Error{value.error()};
        set_member(entry, index, std::move(value.value()));
        seen[index] = true;
      }

      in.skip_whitespace();
      if (in.at_end()) return in.fault_at_end("EOF while parsing an object");
      if (in.peek() == '}') break;
      if (in.peek() != ',') return in.fault_at("expected `,` or `}`", in.offset());
      in.advance();
      in.skip_whitespace();
      if (in.at_end()) return in.fault_at_end("EOF while parsing an object");
      if (in.peek() == '}') return in.fault_at("trailing comma", in.offset());
    }
  }

  const std::size_t close = in.offset();
  in.advance();  // '}'
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (kMembers[i].required && !seen[i]) {
      return in.fault_at("missing field `" + std::string(kMembers[i].key) + "`", close);
    }
  }
  return entry;
}

Result<AppEntry> read_array_form(JsonCursor& in) {
  in.advance();  // '['
  AppEntry entry;
  for (std::size_t k = 0; k < kMembers.size(); ++k) {
    in.skip_whitespace();
    if (in.at_end()) return in.fault_at_end("EOF while parsing a list");
    if (in.peek() == ']') {
      return in.fault_at("invalid length " + std::to_string(k) + ", expected " + std::string(kArrayLength),
                         in.offset());
    }
    if (k > 0) {
      if (in.peek() != ',') return in.fault_at("expected `,` or `]`", in.offset());
      in.advance();
      in.skip_whitespace();
      if (!in.at_end() && in.peek() == ']') return in.fault_at("trailing comma", in.offset());
    }
    auto value = read_member_value(in, kMembers[k]);
    if (!value) return Error{value.error()};
    set_member(entry, k, std::move(value.value()));
  }

  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing a list");
  if (in.peek() == ',') {
    in.advance();
    in.skip_whitespace();
    if (in.at_end()) return in.fault_at_end("EOF while parsing a value");
    if (in.peek() == ']') return in.fault_at("trailing comma", in.offset());
    return in.fault_at("trailing characters", in.offset());
  }
  if (in.peek() != ']') return in.fault_at("expected `,` or `]`", in.offset());
  in.advance();
  return entry;
}

}  // namespace

Result<AppEntry> read_app_entry(JsonCursor& in) {
  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing a value");
  if (in.peek() == '{') return read_object_form(in);
  if (in.peek() == '[') return read_array_form(in);
  return in.type_error(expected_entry());
}

Result<std::vector<AppEntry>> read_app_entry_list(std::string_view text) {
  JsonCursor in(text);
  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing a value");
  if (in.peek() != '[') return in.type_error("a sequence");
  in.advance();

  std::vector<AppEntry> entries;
  in.skip_whitespace();
  if (in.at_end()) return in.fault_at_end("EOF while parsing a list");
  if (in.peek() == ']') {
    in.advance();
  } else {
    for (;;) {
      auto entry = read_app_entry(in);
      if (!entry) return Error{entry.error()};
      entries.push_back(std::move(entry.value()));

      in.skip_whitespace();
      if (in.at_end()) return in.fault_at_end("EOF while parsing a list");
      if (in.peek() == ']') {
        in.advance();
        break;
      }
      if (in.peek() != ',') return in.fault_at("expected `,` or `]`", in.offset());
      in.advance();
      in.skip_whitespace();
      if (!in.at_end() && in.peek() == ']') return in.fault_at("trailing comma", in.offset());
    }
  }

  in.skip_whitespace();
  if (!in.at_end()) return in.fault_at("trailing characters", in.offset());
  return entries;
}

void write_app_entry(const AppEntry& entry, std::string& out) {
  out += '{';
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kMembers[i].key;
    out += "\":";
    const auto value = member_value(entry, i);
    if (value) {
      out += '"';
      append_json_escaped(out, *value);
      out += '"';
    } else {
      out += "null";
    }
  }
  out += '}';
}

void write_app_entry_list(const std::vector<AppEntry>& entries, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    write_app_entry(entries[i], out);
  }
  out += ']';
}

void describe_app_entry(std::string& out) { out += "struct AppEntry"; }

Json app_entry_json(const AppEntry& entry) {
  Json object = Json::object();
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    const auto value = member_value(entry, i);
    object[std::string(kMembers[i].key)] = value ? Json(*value) : Json(nullptr);
  }
  return object;
}

}  // namespace nimbo::shell
