#include "config/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <vector>

#include "base/url.h"
#include "config/fixed_text.h"
#include "nimbo/build_settings.h"

namespace nimbo::config {
namespace {

constexpr off_t kCaFileLimit = 1 << 20;

}  // namespace

Result<std::string> read_api_base_url(std::string_view value) {
  if (value.empty()) return std::string();  // the page's own origin
  auto url = Url::parse(value);
  if (!url) return make_error("not an absolute address (" + url.error() + ")");
  const Url& u = url.value();
  if (u.scheme != "http" && u.scheme != "https") return make_error("the scheme must be http or https");
  if (u.includes_credentials()) return make_error("user information is not allowed");
  if (u.query || u.fragment) return make_error("a query or fragment is not allowed");
  return u.to_string();
}

Status check_api_base_url(std::string_view value) {
  Result<std::string> url = read_api_base_url(value);
  if (!url) return url.failure();
  return ok_status();
}

Result<HttpsUrl> read_update_manifest_url(std::string_view value) {
  auto url = Url::parse(value);
  if (!url) return make_error("not an absolute address (" + url.error() + ")");
  std::optional<HttpsUrl> https = HttpsUrl::of(std::move(url).value());
  if (!https) return make_error("the release feed must be fetched over https");
  return std::move(*https);
}

Status check_update_manifest_url(std::string_view value) {
  Result<HttpsUrl> url = read_update_manifest_url(value);
  if (!url) return url.failure();
  return ok_status();
}

Result<MinisignPublicKey> read_updater_pubkey(std::string_view value) { return MinisignPublicKey::parse(value); }

Status check_updater_pubkey(std::string_view value) {
  Result<MinisignPublicKey> key = read_updater_pubkey(value);
  if (!key) return key.failure();
  return ok_status();
}

Status check_update_ca_file(std::string_view value) {
  if (value.empty()) return make_error("the path is empty");
  if (value.find('\0') != std::string_view::npos) return make_error("the path holds a NUL byte");
  const std::string path(value);
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return make_error("cannot be read: " + std::generic_category().message(errno));
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  if (info.st_size > kCaFileLimit) return make_error("larger than 1 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot be read");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return make_error("holds no PEM certificate");
  }
  return ok_status();
}

Status check_installer_runner(std::string_view value) {
  if (value.empty()) return make_error("the program is empty");
  if (value.find('\0') != std::string_view::npos) return make_error("the program holds a NUL byte");
  if (value.front() != '/') return make_error("not an absolute path");
  const std::string path(value);
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return make_error("cannot be found: " + std::generic_category().message(errno));
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  if (::access(path.c_str(), X_OK) != 0) return make_error("not executable");
  return ok_status();
}

namespace {

// A setting whose value is its checked text.
template <Status (*check)(std::string_view)>
Result<std::string> checked_text(std::string_view value) {
  if (Status status = check(value); !status) return status.failure();
  return std::string(value);
}

// Where an empty built value means none: the empty text, unchecked.
enum class Empty { Checked, IsNone };

// One setting: its built value, checked as the environment's is (a refusal
// is a fault of the build), replaced by the environment's when that is valid.
template <class T>
T setting(const char* name, std::string_view built, Result<T> (*read)(std::string_view), Empty empty,
          const std::function<const char*(const char*)>& getenv, std::ostream& err) {
  Result<T> value = [&]() -> Result<T> {
    if constexpr (std::is_same_v<T, std::string>) {
      if (built.empty() && empty == Empty::IsNone) return std::string();
    }
    return read(built);
  }();
  if (!value) fixed_text_fault("the built value of " + std::string(name) + " is refused: " + value.error());
  if (const char* text = getenv(name); text != nullptr) {
    Result<T> given = read(text);
    if (given) return std::move(given).value();
    err << "nimbo: " << name << " refused: " << given.error() << "; the built value stays\n";
  }
  return std::move(value).value();
}

}  // namespace

SettingTexts built_setting_texts() {
  return SettingTexts{
      build_settings::kApiBaseUrl,   build_settings::kUpdateManifestUrl, build_settings::kUpdaterPubkey,
      build_settings::kUpdateCaFile, build_settings::kInstallerRunner,
  };
}

DeploymentSettings built_deployment_settings() {
  std::ostringstream unused;
  return load_deployment_settings([](const char*) -> const char* { return nullptr; }, unused);
}

DeploymentSettings load_deployment_settings(
    const std::function<const char*(const char*)>& getenv, std::ostream& err) {
  return load_deployment_settings(built_setting_texts(), getenv, err);
}

DeploymentSettings load_deployment_settings(
    const SettingTexts& built, const std::function<const char*(const char*)>& getenv, std::ostream& err) {
  // Braces evaluate in order: the refusal lines come in the order of the settings.
  return DeploymentSettings{
      setting("NIMBO_API_BASE_URL", built.api_base_url, &read_api_base_url, Empty::Checked, getenv, err),
      setting("NIMBO_UPDATE_MANIFEST_URL", built.update_manifest_url, &read_update_manifest_url, Empty::Checked,
              getenv, err),
      setting("NIMBO_UPDATER_PUBKEY", built.updater_pubkey, &read_updater_pubkey, Empty::Checked, getenv, err),
      setting("NIMBO_UPDATE_CA_FILE", built.update_ca_file, &checked_text<check_update_ca_file>, Empty::IsNone,
              getenv, err),
      setting("NIMBO_INSTALLER_RUNNER", built.installer_runner, &checked_text<check_installer_runner>,
              Empty::IsNone, getenv, err),
  };
}

}  // namespace nimbo::config
