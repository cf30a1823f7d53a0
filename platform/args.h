// Reading one named argument of a command. Every failure is the bridge's
// argument error, "invalid args `{key}` for command `{command}`: {reason}",
// with the reason "command {} missing required key {}", "command {} expected
// a value for key {} but the IPC call used a bytes payload", or the JSON
// reader's type message ("invalid type: integer `5`, expected a string").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invocation.h"
#include "base/json.h"
#include "base/result.h"

namespace nimbo::platform {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// How the JSON reader names a value it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"" (a long string cut by
// echo()), "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(const Json& found, std::string_view expected);

// Conversion of one JSON value to a C++ value; the error is the JSON reader's reason.
template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static Result<std::string> read(const Json& v);
};
template <>
struct ArgReader<bool> {
  static Result<bool> read(const Json& v);
};
template <>
struct ArgReader<std::int64_t> {
  static Result<std::int64_t> read(const Json& v);
};
template <>
struct ArgReader<std::int32_t> {
  static Result<std::int32_t> read(const Json& v);
};
template <>
struct ArgReader<std::uint32_t> {
  static Result<std::uint32_t> read(const Json& v);
};
template <>
struct ArgReader<std::uint16_t> {
  static Result<std::uint16_t> read(const Json& v);
};
template <>
struct ArgReader<Json> {
  static Result<Json> read(const Json& v) { return v; }
};
template <>
struct ArgReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(const Json& v);
};

namespace detail {
// The value under `key`, nullptr when absent; an error when the call carried bytes.
Result<const Json*> find_arg(const Invocation& inv, std::string_view key);
}  // namespace detail

// A required argument: absent (or, for a non-optional type, missing) is an error.
template <class T>
Result<T> read_arg(const Invocation& inv, std::string_view key) {
  Result<const Json*> found = detail::find_arg(inv, key);
  if (!found) return make_error(found.error());
  if (found.value() == nullptr) {
    return make_error(invalid_args_text(
        key, inv.command(),
        "command " + std::string(inv.command()) + " missing required key " + std::string(key)));
  }
  Result<T> value = ArgReader<T>::read(*found.value());
  if (!value) return make_error(invalid_args_text(key, inv.command(), value.error()));
  return value;
}

// An optional argument: absent or null reads as nothing.
template <class T>
Result<std::optional<T>> read_optional_arg(const Invocation& inv, std::string_view key) {
  Result<const Json*> found = detail::find_arg(inv, key);
  if (!found) return make_error(found.error());
  if (found.value() == nullptr || found.value()->is_null()) return std::optional<T>();
  Result<T> value = ArgReader<T>::read(*found.value());
  if (!value) return make_error(invalid_args_text(key, inv.command(), value.error()));
  return std::optional<T>(std::move(value).value());
}

}  // namespace nimbo::platform
