#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nimbo::platform {

namespace {

namespace fs = std::filesystem;

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

Result<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (!is_set(h)) return make_error("no home folder (HOME is unset)");
  if (h[0] != '/') return make_error("no home folder (HOME is not an absolute path)");
  return fs::path(h);
}

std::string state_of(const char* value) { return is_set(value) ? "is not an absolute path" : "is unset"; }

Result<fs::path> xdg(const char* variable, const char* fallback_below_home) {
  const char* v = std::getenv(variable);
  if (v != nullptr && v[0] == '/') return fs::path(v);
  Result<fs::path> h = home();
  if (h) return h.value() / fallback_below_home;
  // Neither way to the folder is open: name both.
  const char* given_home = std::getenv("HOME");
  const std::string name(variable);
  if (!is_set(given_home) && !is_set(v)) return make_error("no home folder (HOME and " + name + " are unset)");
  return make_error("no home folder (HOME " + state_of(given_home) + " and " + name + " " + state_of(v) + ")");
}

Result<fs::path> with_identifier(Result<fs::path> base, std::string_view identifier) {
  if (!base) return base;
  return base.value() / std::string(identifier);
}

}  // namespace

Result<fs::path> resolve_base_directory(std::uint16_t code, std::string_view identifier) {
  switch (static_cast<BaseDirectory>(code)) {
    case BaseDirectory::Cache:
      return xdg("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
      return xdg("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return xdg("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Temp: {
      const char* t = std::getenv("TMPDIR");
      return fs::path(t != nullptr && t[0] == '/' ? t : "/tmp");
    }
    case BaseDirectory::AppConfig:
      return with_identifier(xdg("XDG_CONFIG_HOME", ".config"), identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: {
      Result<fs::path> dir = with_identifier(xdg("XDG_DATA_HOME", ".local/share"), identifier);
      if (!dir) return make_error("the application data folder is unknown: " + dir.error() +
                                  "; nothing is kept in this session");
      return dir;
    }
    case BaseDirectory::AppCache:
      return with_identifier(xdg("XDG_CACHE_HOME", ".cache"), identifier);
    case BaseDirectory::Home:
      return home();
    default:
      break;
  }
  if (code >= 1 && code <= 23) return make_error("the folder " + std::to_string(code) + " has no place on this system");
  return make_error("unknown folder " + std::to_string(code));
}

Result<fs::path> app_data_directory(std::string_view identifier) {
  return with_identifier(xdg("XDG_DATA_HOME", ".local/share"), identifier);
}

}  // namespace nimbo::platform
