#include "config/access/access_rules.h"

#include "base/echo.h"

namespace nimbo::config::access {
namespace {

bool origin_matches(const CommandOrigin& origin, const AccessRequest& request) {
  switch (origin.kind) {
    case CommandOrigin::Kind::Local: return request.own_page;
    case CommandOrigin::Kind::Remote:
      return origin.url_pattern.matches(request.page_url);
  }
  return false;
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
  for (const Glob& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

AccessDecision refuse(std::string_view key) { return AccessDecision{false, {}, refusal_text(key)}; }

}  // namespace

std::string refusal_text(std::string_view key) {
  std::string text = "Command ";
  text.append(nimbo::echo(key)).append(" not allowed by ACL");
  return text;
}

AccessDecision check_access(const AccessRules& rules, const AccessRequest& request) {
  const std::string_view key = request.key;
  const bool app_command = !key.starts_with(kCommandPrefix);
  if (app_command && request.own_page && !rules.app_commands_need_grant) {
    return AccessDecision{true, {}, {}};
  }
  // std::map<std::string, ...> has no heterogeneous lookup without a
  // transparent comparator; one copy of the key per command is cheap.
  const std::string owned(key);
  if (rules.denied.contains(owned)) return refuse(key);
  if (key == kChannelFetchCommand) return AccessDecision{true, {}, {}};
  auto it = rules.allowed.find(owned);
  if (it == rules.allowed.end()) return refuse(key);
  AccessDecision decision;
  for (const CommandGrant& grant : it->second) {
    if (!origin_matches(grant.origin, request)) continue;
    if (any_matches(grant.webview_patterns, request.webview_label) ||
        any_matches(grant.window_patterns, request.window_label)) {
      decision.grants.push_back(grant);
    }
  }
  if (decision.grants.empty()) return refuse(key);
  decision.allowed = true;
  return decision;
}

}  // namespace nimbo::config::access
