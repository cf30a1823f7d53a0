#include "config/settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "config/fixed_text.h"
#include "nimbo/build_settings.h"
#include "base/fault.h"

namespace nimbo::config {
namespace {

// base64 of "untrusted comment: minisign public key 0123456789ABCDEF\n<key line>\n"
// for a made-up key: 152 characters, like every key of this form.
constexpr std::string_view kOtherKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1FCQWdNRUJRWUhDQWtLQ3d3TkRnOFFFUklURkJVV0Z4Z1pHaHNjSFI0ZklDRWlJeVFsSmljbwo=";

struct FakeEnvironment {
  std::map<std::string, std::string> values;
  std::function<const char*(const char*)> getenv() const {
    return [this](const char* name) -> const char* {
      auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

TEST(SettingsTest, BuiltValuesAreTheDefaultsAndValid) {
  DeploymentSettings built = built_deployment_settings();
  // The address as parsed and serialized: "http://127.0.0.1:8787/".
  EXPECT_EQ(built.api_base_url, Url::parse(build_settings::kApiBaseUrl).value().to_string());
  EXPECT_EQ(built.update_manifest_url.to_string(), build_settings::kUpdateManifestUrl);
  EXPECT_EQ(built.updater_pubkey.base64(), build_settings::kUpdaterPubkey);
  EXPECT_TRUE(check_api_base_url(built.api_base_url).ok());
  EXPECT_TRUE(check_update_manifest_url(build_settings::kUpdateManifestUrl).ok());
  EXPECT_TRUE(check_updater_pubkey(built.updater_pubkey.base64()).ok());
  EXPECT_EQ(built.updater_pubkey.base64().size(), 152u);

  std::ostringstream err;
  FakeEnvironment env;
  EXPECT_EQ(load_deployment_settings(env.getenv(), err), built);
  EXPECT_EQ(err.str(), "");
}

// A folder of files for the path settings, removed after the test.
class SettingFiles {
 public:
  SettingFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbo-settings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    write("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", 0600);
    write("not-a-cert.pem", "hello\n", 0600);
    write("runner", "#!/bin/sh\n", 0700);
    write("not-executable", "#!/bin/sh\n", 0600);
  }
  ~SettingFiles() { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string folder() const { return dir_.string(); }

 private:
  void write(const char* name, const char* text, std::filesystem::perms mode) {
    std::ofstream(dir_ / name) << text;
    std::filesystem::permissions(dir_ / name, mode);
  }
  void write(const char* name, const char* text, int mode) {
    write(name, text, static_cast<std::filesystem::perms>(mode));
  }
  std::filesystem::path dir_;
};

TEST(SettingsTest, ValidatorsAcceptAndRefuse) {
  const SettingFiles files;
  using Check = Status (*)(std::string_view);
  struct Case {
    Check check;
    std::string value;
    bool ok;
  };
  const std::string with_nul("a\0b", 3);
  const Case cases[] = {
      {check_api_base_url, "", true},
      {check_api_base_url, "http://127.0.0.1:8787", true},
      {check_api_base_url, "https://chat.example.org/prefix/", true},
      {check_api_base_url, "ftp://host/", false},
      {check_api_base_url, "127.0.0.1:8787", false},
      {check_api_base_url, "http://host/?x=1", false},
      {check_api_base_url, "http://host/#frag", false},
      {check_api_base_url, "http://user:pw@host/", false},
      {check_update_manifest_url, "https://127.0.0.1:4443/public/Nimbo/latest.json", true},
      {check_update_manifest_url, "http://127.0.0.1:4443/public/Nimbo/latest.json", false},
      {check_update_manifest_url, "", false},
      {check_update_manifest_url, "releases.tesvarn.app/latest.json", false},
      {check_updater_pubkey, std::string(kOtherKey), true},
      {check_updater_pubkey, "", false},
      {check_updater_pubkey, std::string(kOtherKey.substr(0, 148)), false},
      {check_update_ca_file, files.path("ca.pem"), true},
      {check_update_ca_file, "", false},
      {check_update_ca_file, with_nul, false},
      {check_update_ca_file, files.path("missing.pem"), false},
      {check_update_ca_file, files.folder(), false},
      {check_update_ca_file, files.path("not-a-cert.pem"), false},
      {check_installer_runner, files.path("runner"), true},
      {check_installer_runner, "/usr/bin/true", true},
      {check_installer_runner, "", false},
      {check_installer_runner, with_nul, false},
      {check_installer_runner, files.path("missing"), false},
      {check_installer_runner, files.folder(), false},
      {check_installer_runner, "runner", false},
      {check_installer_runner, "bin/true", false},
      {check_installer_runner, files.path("not-executable"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.check(c.value).ok(), c.ok) << "'" << c.value << "'";
  }
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

TEST(SettingsTest, PubkeyMustBeAMinisignPublicKeyFile) {
  const std::string key_line = base64(std::string("Ed") + std::string(40, '\x07'));
  ASSERT_EQ(key_line.size(), 56u);
  const std::string comment = "untrusted comment: minisign public key 0123456789ABCDEF";
  auto file = [&](std::string_view first, std::string_view second) {
    return base64(std::string(first) + "\n" + std::string(second) + "\n");
  };
  EXPECT_TRUE(check_updater_pubkey(file(comment, key_line)).ok());
  // A key id with leading zeros is written without them: a shorter file.
  EXPECT_TRUE(check_updater_pubkey(file("untrusted comment: minisign public key 23456789ABCDEF", key_line)).ok());
  EXPECT_FALSE(check_updater_pubkey(std::string(4100, 'A')).ok());

  // Same length, wrong content.
  const std::string wrong_algorithm = base64(std::string("ED") + std::string(40, '\x07'));
  EXPECT_FALSE(check_updater_pubkey(file(comment, wrong_algorithm)).ok());
  const std::string short_key = base64(std::string("Ed") + std::string(37, '\x07'));
  EXPECT_FALSE(check_updater_pubkey(file(comment + "xxxx", short_key)).ok());
  std::string trusted = comment;
  trusted.replace(0, 9, "trustedxx");  // same length, no "untrusted comment:"
  EXPECT_FALSE(check_updater_pubkey(file(trusted, key_line)).ok());
  // URL-safe alphabet or stray characters are not standard base64.
  std::string url_safe = file(comment, key_line);
  url_safe[10] = '-';
  EXPECT_FALSE(check_updater_pubkey(url_safe).ok());
  // A file that is not UTF-8 text, which the signature check could never read.
  EXPECT_FALSE(check_updater_pubkey(file("untrusted comment: \xFF", key_line)).ok());
}

TEST(SettingsTest, EnvironmentOverridesWhenValid) {
  const SettingFiles files;
  FakeEnvironment env;
  env.values = {
      {"NIMBO_API_BASE_URL", "http://127.0.0.1:9999"},
      {"NIMBO_UPDATE_MANIFEST_URL", "https://127.0.0.1:4443/public/Nimbo/latest.json"},
      {"NIMBO_UPDATER_PUBKEY", std::string(kOtherKey)},
      {"NIMBO_UPDATE_CA_FILE", files.path("ca.pem")},
      {"NIMBO_INSTALLER_RUNNER", files.path("runner")},
  };
  std::ostringstream err;
  DeploymentSettings s = load_deployment_settings(env.getenv(), err);
  EXPECT_EQ(s.api_base_url, "http://127.0.0.1:9999/");
  EXPECT_EQ(s.update_manifest_url.to_string(), "https://127.0.0.1:4443/public/Nimbo/latest.json");
  EXPECT_EQ(s.updater_pubkey.base64(), kOtherKey);
  EXPECT_EQ(s.update_ca_file, files.path("ca.pem"));
  EXPECT_EQ(s.installer_runner, files.path("runner"));
  EXPECT_EQ(err.str(), "");

  // An empty API address is valid: the page's own origin.
  env.values = {{"NIMBO_API_BASE_URL", ""}};
  EXPECT_EQ(load_deployment_settings(env.getenv(), err).api_base_url, "");
}

TEST(SettingsTest, InvalidValuesAreRefusedAndTheBuiltValueStays) {
  FakeEnvironment env;
  env.values = {
      {"NIMBO_UPDATE_MANIFEST_URL", "http://insecure.example/latest.json"},
      {"NIMBO_UPDATER_PUBKEY", "c2VjcmV0"},
      {"NIMBO_UPDATE_CA_FILE", ""},
  };
  std::ostringstream err;
  DeploymentSettings s = load_deployment_settings(env.getenv(), err);
  EXPECT_EQ(s, built_deployment_settings());

  const std::string text = err.str();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_NE(lines[0].find("NIMBO_UPDATE_MANIFEST_URL"), std::string::npos);
  EXPECT_NE(lines[0].find("https"), std::string::npos);
  EXPECT_NE(lines[1].find("NIMBO_UPDATER_PUBKEY"), std::string::npos);
  EXPECT_NE(lines[2].find("NIMBO_UPDATE_CA_FILE"), std::string::npos);
  // The refused values are not echoed.
  EXPECT_EQ(text.find("insecure.example"), std::string::npos);
  EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos);
}

// The page fetches from the address as the shell parsed it: spaces around it
// and a host's case are gone, and an address the web engine would refuse is
// refused at start.
TEST(SettingsTest, TheApiAddressIsHandedOnAsParsed) {
  const std::pair<std::string_view, std::string_view> read[] = {
      {"", ""},
      {"  http://127.0.0.1:8787  ", "http://127.0.0.1:8787/"},
      {"http://127.0.0.1:8787/ ", "http://127.0.0.1:8787/"},
      {"\thttps://Chat.Example.org:443/prefix/\n", "https://chat.example.org/prefix/"},
  };
  for (const auto& [text, href] : read) {
    Result<std::string> url = read_api_base_url(text);
    ASSERT_TRUE(url) << text << ": " << url.error();
    EXPECT_EQ(url.value(), href);
  }
  EXPECT_EQ(read_api_base_url("http://bad^host:8787").error(), "not an absolute address (invalid domain character)");

  FakeEnvironment env;
  env.values = {{"NIMBO_API_BASE_URL", "  http://127.0.0.1:9999/ "}};
  std::ostringstream err;
  EXPECT_EQ(load_deployment_settings(env.getenv(), err).api_base_url, "http://127.0.0.1:9999/");
  env.values = {{"NIMBO_API_BASE_URL", "http://bad^host:8787"}};
  EXPECT_EQ(load_deployment_settings(env.getenv(), err).api_base_url, built_deployment_settings().api_base_url);
  EXPECT_EQ(err.str(),
            "nimbo: NIMBO_API_BASE_URL refused: not an absolute address (invalid domain character); the built "
            "value stays\n");
}

TEST(SettingsTest, TheFeedAddressIsReadOnceIntoAnHttpsAddress) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"latest.json", "not an absolute address (relative URL without a base)"},
      {"http://updates.test/latest.json", "the release feed must be fetched over https"},
      {"ftp://updates.test/latest.json", "the release feed must be fetched over https"},
  };
  for (const auto& [text, error] : refused) {
    Result<HttpsUrl> url = read_update_manifest_url(text);
    ASSERT_FALSE(url) << text;
    EXPECT_EQ(url.error(), error);
    EXPECT_EQ(check_update_manifest_url(text).error(), error);
  }
  // Only an https address makes one, and it keeps the standard's form.
  EXPECT_FALSE(HttpsUrl::of(Url::parse("http://updates.test/").value()));
  Result<HttpsUrl> url = read_update_manifest_url("HTTPS://Updates.Test:443/public/{{target}}/latest.json");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url.value().url().scheme, "https");
  EXPECT_EQ(url.value().to_string(), "https://updates.test/public/%7B%7Btarget%7D%7D/latest.json");
}

// The built values go through the environment's checks at start; one that
// fails is a fault of the build, whatever the environment sets.
TEST(SettingsTest, ABuiltValueThatFailsItsCheckIsAFaultAtStart) {
  const SettingFiles files;
  const SettingTexts good = built_setting_texts();
  const auto load = [](const SettingTexts& built, const FakeEnvironment& env = {}) {
    std::ostringstream err;
    return load_deployment_settings(built, env.getenv(), err);
  };
  // An empty CA file or runner is none; others are checked as the environment's would be.
  SettingTexts with_files = good;
  const std::string ca = files.path("ca.pem");
  const std::string runner = files.path("runner");
  with_files.update_ca_file = ca;
  with_files.installer_runner = runner;
  const DeploymentSettings s = load(with_files);
  EXPECT_EQ(s.update_ca_file, ca);
  EXPECT_EQ(s.installer_runner, runner);
  EXPECT_EQ(load(good).update_ca_file, "");

  const std::string missing_ca = files.path("missing.pem");
  struct Case {
    SettingTexts built;
    std::string fault;
  };
  const auto with = [&](auto field, std::string_view value) {
    SettingTexts t = good;
    t.*field = value;
    return t;
  };
  const Case cases[] = {
      {with(&SettingTexts::api_base_url, "ftp://host/"),
       "the built value of NIMBO_API_BASE_URL is refused: the scheme must be http or https"},
      {with(&SettingTexts::update_manifest_url, "http://releases.example/latest.json"),
       "the built value of NIMBO_UPDATE_MANIFEST_URL is refused: the release feed must be fetched over https"},
      {with(&SettingTexts::update_manifest_url, ""),
       "the built value of NIMBO_UPDATE_MANIFEST_URL is refused: not an absolute address (relative URL without a "
       "base)"},
      {with(&SettingTexts::updater_pubkey, "c2VjcmV0"),
       "the built value of NIMBO_UPDATER_PUBKEY is refused: not a two-line minisign public-key file"},
      {with(&SettingTexts::update_ca_file, missing_ca),
       "the built value of NIMBO_UPDATE_CA_FILE is refused: cannot be read: No such file or directory"},
      {with(&SettingTexts::installer_runner, "runner"),
       "the built value of NIMBO_INSTALLER_RUNNER is refused: not an absolute path"},
  };
  FakeEnvironment valid_env;
  valid_env.values = {{"NIMBO_UPDATE_MANIFEST_URL", "https://127.0.0.1:4443/latest.json"}};
  for (const Case& c : cases) {
    for (const FakeEnvironment& env : {FakeEnvironment{}, valid_env}) {
      try {
        (void)load(c.built, env);
        ADD_FAILURE() << "no fault: " << c.fault;
      } catch (const InternalFault& fault) {
        EXPECT_EQ(fault.location(), kContextFaultLocation);
        EXPECT_EQ(std::string(fault.what()), "internal fault: unexpected error result: " + c.fault);
      }
    }
  }
}

}  // namespace
}  // namespace nimbo::config
