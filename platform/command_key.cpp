#include "platform/command_key.h"

namespace nimbo::platform {

namespace {

// The page names a service's command "plugin:{service}|{command}".
constexpr std::string_view kServicePrefix = "plugin:";

}  // namespace

CommandKey parse_command_key(std::string_view key) {
  CommandKey parsed;
  if (!key.starts_with(kServicePrefix)) {
    parsed.name = key;
    return parsed;
  }
  parsed.of_service = true;
  const std::string_view rest = key.substr(kServicePrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) {
    parsed.name = key;  // names nothing: no service
    return parsed;
  }
  parsed.service = rest.substr(0, bar);
  parsed.name = rest.substr(bar + 1);
  return parsed;
}

}  // namespace nimbo::platform
