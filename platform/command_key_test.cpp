/*
 * Checks that a command key is split at the first bar after a case-sensitive plugin: prefix, and
 * that a prefixed key with no bar keeps the whole key as its name and has no service.
 */
#include "platform/command_key.h"

#include <gtest/gtest.h>

namespace nimbo::platform {
namespace {

TEST(CommandKey, IsTakenApartOnce) {
  struct Case {
    std::string_view key;
    bool of_service;
    std::string_view service, name;
  };
  // plugin:a|b|c keeps the later bar in the name.
  const Case cases[] = {
      {"plugin:sql|load", true, "sql", "load"},
      {"plugin:window|internal_toggle_maximize", true, "window", "internal_toggle_maximize"},
      {"plugin:|x", true, "", "x"},
      {"plugin:sql", true, "", "plugin:sql"},
      {"plugin:a|b|c", true, "a", "b|c"},
      {"read_catalog", false, "", "read_catalog"},
      {"Plugin:sql|load", false, "", "Plugin:sql|load"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const CommandKey k = parse_command_key(c.key);
    EXPECT_EQ(k.of_service, c.of_service) << c.key;
    EXPECT_EQ(k.service, c.service) << c.key;
    EXPECT_EQ(k.name, c.name) << c.key;
  }
}

}  // namespace
}  // namespace nimbo::platform
