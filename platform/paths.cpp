#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nimbo::platform {

namespace {

namespace fs = std::filesystem;

Result<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0' || h[0] != '/') return make_error("the home folder is unknown (HOME is not set)");
  return fs::path(h);
}

Result<fs::path> xdg(const char* variable, const char* fallback_below_home) {
  const char* v = std::getenv(variable);
  if (v != nullptr && v[0] == '/') return fs::path(v);
  Result<fs::path> h = home();
  if (!h) return h;
  return h.value() / fallback_below_home;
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
    case BaseDirectory::AppLocalData:
      return with_identifier(xdg("XDG_DATA_HOME", ".local/share"), identifier);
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
  return resolve_base_directory(static_cast<std::uint16_t>(BaseDirectory::AppData), identifier);
}

}  // namespace nimbo::platform
