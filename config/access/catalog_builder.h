// Shared pieces of the catalog tables (internal to config/access).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "config/access/access_rules.h"

namespace nimbo::config::access::detail {

using Names = std::span<const std::string_view>;

std::vector<std::string> texts(Names names);

// A default set "default" with an empty description and `members` as given.
PermissionSet default_set(Names members);

// An entry that allows `allowed` and denies `denied`, every optional field absent.
PermissionEntry command_entry(std::string_view identifier, Names allowed, Names denied);

// The two command permissions of each command: every "allow-" entry, then
// every "deny-" entry, in command order. Identifiers listed in `skip` are left
// out (the catalog writes them as rows of their own).
void add_command_permissions(std::map<std::string, PermissionEntry>& permissions, Names commands,
                             Names skip = {});

PermissionManifest build_fs_catalog();

}  // namespace nimbo::config::access::detail
