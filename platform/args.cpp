/*
 * Builds the texts of argument errors, and reads JSON values into C++ values for the ArgReader
 * specializations. All integer readers share read_integer, which range-checks the value against
 * the target type. find_arg looks up a named argument in an invocation's JSON arguments and
 * refuses a call that carried bytes.
 */
#include "platform/args.h"

#include <limits>

#include "base/echo.h"

namespace nimbo::platform {

// For example, ("path", "join", "missing") gives "invalid args `path` for command `join`:
// missing".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The string is shortened by echo() and then dumped with the replace handler, so invalid
      // UTF-8 turns into replacement characters instead of throwing.
      return "string " + Json(echo(value.get_ref<const std::string&>())).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value falls through to "unknown value".
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

namespace {

// An unsigned value is compared with Int's maximum as uint64. A signed one is checked against the
// minimum, and a positive one against the maximum, also as uint64, so that signed and unsigned
// values are never mixed. Examples: 70000 as u16 gives "invalid value: integer `70000`, expected
// u16"; -1 as u32 fails against the minimum of 0; 1.5 as i64 gives the type error, "floating point
// `1.5`".
template <class Int>
Result<Int> read_integer(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const std::uint64_t n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return make_error("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected));
    }
    return static_cast<Int>(n);
  }
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
      return make_error("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected));
    }
    return static_cast<Int>(n);
  }
  return make_error(invalid_type_text(v, expected));
}

}  // namespace

Result<std::string> ArgReader<std::string>::read(const Json& v) {
  if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
  return v.get<std::string>();
}

Result<bool> ArgReader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return make_error(invalid_type_text(v, "a boolean"));
  return v.get<bool>();
}

Result<std::int64_t> ArgReader<std::int64_t>::read(const Json& v) { return read_integer<std::int64_t>(v, "i64"); }
Result<std::int32_t> ArgReader<std::int32_t>::read(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }
Result<std::uint32_t> ArgReader<std::uint32_t>::read(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> ArgReader<std::uint16_t>::read(const Json& v) { return read_integer<std::uint16_t>(v, "u16"); }

// The first item that is not a string fails the whole read, and the message names only that item,
// not its position.
Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::read(const Json& v) {
  if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) return make_error(invalid_type_text(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

namespace detail {

// A bytes payload is an error. A missing key gives nullptr, which read_arg turns into "missing
// required key" and read_optional_arg treats as absent.
Result<const Json*> find_arg(const Invocation& inv, std::string_view key) {
  if (std::holds_alternative<Bytes>(inv.args)) {
    return make_error(invalid_args_text(key, inv.command(),
                                        "command " + std::string(inv.command()) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json& args = std::get<Json>(inv.args);
  // When the arguments are not an object, every key reads as absent.
  if (!args.is_object()) return static_cast<const Json*>(nullptr);
  const auto it = args.find(std::string(key));
  if (it == args.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

}  // namespace detail

}  // namespace nimbo::platform
