// Test helper: resolves a permission or set member through the catalogs to the
// command names it allows and denies, following sets and default sets.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "config/access/access_rules.h"

namespace nimbo::config::access::testing {

struct Resolved {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// `member` is "id" (of `catalog`) or "<catalog>:<id>"; "default" names the
// default set. Nothing when the member names nothing.
inline std::optional<Resolved> resolve(const std::map<std::string, PermissionManifest>& catalogs,
                                       std::string catalog, std::string member, int depth = 0) {
  if (depth > 8) return std::nullopt;
  if (auto colon = member.rfind(':'); colon != std::string::npos) {
    catalog = member.substr(0, colon);
    member = member.substr(colon + 1);
  }
  auto c = catalogs.find(catalog);
  if (c == catalogs.end()) return std::nullopt;
  const PermissionManifest& m = c->second;
  if (auto e = m.permissions.find(member); e != m.permissions.end()) {
    return Resolved{e->second.allowed_commands, e->second.denied_commands};
  }
  const PermissionSet* set = nullptr;
  if (auto s = m.permission_sets.find(member); s != m.permission_sets.end()) set = &s->second;
  else if (member == "default" && m.default_set) set = &*m.default_set;
  if (!set) return std::nullopt;
  Resolved out;
  for (const std::string& inner : set->permissions) {
    auto r = resolve(catalogs, catalog, inner, depth + 1);
    if (!r) return std::nullopt;
    out.allowed.insert(out.allowed.end(), r->allowed.begin(), r->allowed.end());
    out.denied.insert(out.denied.end(), r->denied.begin(), r->denied.end());
  }
  return out;
}

// The command key group of a catalog: "core:window" -> "window", "fs" -> "fs".
inline std::string group_of(const std::string& catalog) {
  return catalog.starts_with("core:") ? catalog.substr(5) : catalog;
}

}  // namespace nimbo::config::access::testing
