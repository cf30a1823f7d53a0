/*
 * Builds the context from a two-file asset table and a fake environment, then checks each part of
 * it: the identity and configuration texts, page security and packaging, the updater object and
 * its key, the main window, the pixels of the default icon, the assets, and that two builds
 * compare equal. build_quietly reads variables only from the map it is given and fails the test if
 * anything is written to the error stream. The file also covers the install-mode and window-text
 * parsers, and checks that a fixed text that fails to parse ends in an InternalFault.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/fault.h"

namespace nimbo::config {
namespace {

// A small asset table of two files.
constexpr std::uint8_t kIndexBytes[] = {1, 2, 3};
constexpr std::uint8_t kLogoBytes[] = {4, 5};
constexpr nimbo::AssetEntry kEntries[] = {
    {"/index.html", kIndexBytes, 10},
    {"/logo.svg", kLogoBytes, 20},
};
constexpr std::string_view kHashes[] = {"'sha256-abc'"};

// A linear search that returns the entry's own address, so the tests can compare the result with
// &kEntries[i]; an unknown key gives null.
const nimbo::AssetEntry* lookup(std::string_view key) {
  for (const auto& e : kEntries)
    if (e.key == key) return &e;
  return nullptr;
}

nimbo::AssetTable assets() { return nimbo::AssetTable(kEntries, &lookup, kHashes); }

// The lambda returns c_str pointers into env, which stay valid because env outlives the build
// call. A name that is not in the map returns null, so an empty map leaves every setting at its
// built-in default.
AppContext build_quietly(const std::map<std::string, std::string>& env = {}) {
  std::ostringstream err;
  AppContext ctx = build_app_context(
      assets(),
      [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      err);
  // Any refusal written while the settings load fails the calling test.
  EXPECT_EQ(err.str(), "");
  return ctx;
}

TEST(AppContextTest, IdentityAndConfigurationTexts) {
  AppContext ctx = build_quietly();
  EXPECT_EQ(ctx.identity.name, "Nimbo");
  EXPECT_EQ(ctx.identity.version.to_string(), "0.2.12");
  EXPECT_LT(ctx.identity.version, SemVer::parse("0.2.13").value());
  EXPECT_GT(ctx.identity.version, SemVer::parse("0.2.11").value());
  EXPECT_TRUE(ctx.identity.version.pre_release.empty());
  EXPECT_TRUE(ctx.identity.version.build.empty());
  EXPECT_EQ(ctx.identity.code_name, "project_nimbo");
  EXPECT_EQ(ctx.identity.description, "Nimbo desktop");
  EXPECT_EQ(ctx.identity.package_name, "project-nimbo");

  const AppConfiguration& c = ctx.configuration;
  EXPECT_FALSE(c.schema.has_value());
  EXPECT_EQ(c.product_name, "Nimbo");
  EXPECT_EQ(c.main_binary_name, "Nimbo");
  EXPECT_EQ(c.version, "0.2.12");
  EXPECT_EQ(c.identifier, "com.tesvarn.app");
  // Two separate texts of the same value.
  EXPECT_NE(static_cast<const void*>(ctx.identity.name.data()),
            static_cast<const void*>(c.product_name.data()));
}

TEST(AppContextTest, PageSecurityBuildAndPackaging) {
  AppContext ctx = build_quietly();
  const AppConfiguration& c = ctx.configuration;
  EXPECT_FALSE(c.app.security.csp.has_value());  // no Content-Security-Policy header
  EXPECT_FALSE(c.app.security.dev_csp.has_value());
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_TRUE(c.app.security.capabilities.empty());
  // Comparing with a default-constructed SecuritySettings also covers the members not checked one
  // by one above.
  EXPECT_EQ(c.app.security, SecuritySettings{});
  EXPECT_FALSE(c.app.tray_icon.has_value());
  EXPECT_FALSE(c.app.private_platform_api || c.app.global_api_object || c.app.shared_web_context);

  ASSERT_TRUE(c.build.dev_url.has_value());
  EXPECT_EQ(c.build.dev_url->scheme, "http");
  EXPECT_EQ(c.build.dev_url->host, "localhost");
  EXPECT_EQ(c.build.frontend_dist, std::filesystem::path("../dist"));

  const std::vector<std::string> icons = {"icons/icon.ico", "icons/32x32.png",
                                          "icons/128x128.png", "icons/128x128@2x.png",
                                          "icons/icon.icns"};
  EXPECT_EQ(c.bundle.icon, icons);
}

TEST(AppContextTest, UpdaterSettingsInKeyOrder) {
  AppContext ctx = build_quietly();
  const AppConfiguration& c = ctx.configuration;
  ASSERT_EQ(c.plugins.size(), 1u);
  ASSERT_TRUE(c.plugins.contains("updater"));
  const Json& updater = c.updater_settings();
  std::vector<std::string> keys;
  // The keys are gathered by iterating the object, so this check fixes the order in which the Json
  // type keeps them.
  for (auto it = updater.begin(); it != updater.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ(updater["endpoints"], Json::array());
  ASSERT_TRUE(updater["pubkey"].is_string());
  // No NIMBO_UPDATER_PUBKEY is set here, so this is the length of the built-in key's base64 text.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["pubkey"], ctx.settings.updater_pubkey.base64());
  EXPECT_EQ(updater["windows"], Json({{"installMode", "passive"}}));
  // dump() gives the compact form without spaces, so the whole object can be compared as one
  // string.
  EXPECT_EQ(updater.dump(),
            R"({"endpoints":[],"pubkey":")" + ctx.settings.updater_pubkey.base64() +
                R"(","windows":{"installMode":"passive"}})");
}

TEST(AppContextTest, TheInstallModeIsReadBackAsItsEnum) {
  // Each mode must round-trip: to_json writes its text, and from_json reads back an object equal
  // to the original.
  for (const auto& [mode, text] : {std::pair{InstallMode::BasicUi, "basicUi"}, std::pair{InstallMode::Quiet, "quiet"},
                                   std::pair{InstallMode::Passive, "passive"}}) {
    UpdaterSettings settings;
    settings.pubkey = "KEY";
    settings.windows_install_mode = mode;
    const Json written = settings.to_json();
    EXPECT_EQ(written["windows"]["installMode"], text);
    EXPECT_EQ(UpdaterSettings::from_json(written), settings);
  }
  // Only the three texts, as written.
  for (const char* other : {"Passive", "passive ", "silent", ""}) {
    // The test starts from a valid default object and replaces only installMode, so the throw can
    // only come from the mode check.
    Json written = UpdaterSettings{}.to_json();
    written["windows"]["installMode"] = other;
    EXPECT_THROW((void)UpdaterSettings::from_json(written), InternalFault) << other;
  }
  // With no environment override, the built configuration reads back as Passive.
  EXPECT_EQ(build_quietly().configuration.updater().windows_install_mode, InstallMode::Passive);
}

TEST(AppContextTest, EnvironmentKeyBecomesTheUpdaterKey) {
  const std::string key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1FCQWdNRUJRWUhDQWtLQ3d3TkRnOFFFUklURkJVV0Z4Z1pHaHNjSFI0ZklDRWlJeVFsSmljbwo=";
  // The environment value replaces the built-in key in both places: the deployment settings and
  // the serialized updater object.
  AppContext ctx = build_quietly({{"NIMBO_UPDATER_PUBKEY", key}});
  EXPECT_EQ(ctx.settings.updater_pubkey.base64(), key);
  EXPECT_EQ(ctx.configuration.updater_settings()["pubkey"], key);
}

TEST(AppContextTest, TheMainWindow) {
  AppContext ctx = build_quietly();
  ASSERT_EQ(ctx.configuration.app.windows.size(), 1u);
  const WindowSettings& w = ctx.configuration.app.windows[0];
  EXPECT_EQ(w.label, "main");
  ASSERT_TRUE(std::holds_alternative<AppPath>(w.url));
  EXPECT_EQ(std::get<AppPath>(w.url).path, "index.html");
  EXPECT_EQ(w.title, "Nimbo");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.center || w.maximized || w.fullscreen);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.shadow && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.theme.has_value());     // follows the system
  EXPECT_FALSE(w.devtools.has_value());  // the shell decides

  // Only the six settings differ from the format's unset values.
  WindowSettings unset;
  // An unset WindowSettings starts at 800 by 600 with decorations. Copying the six chosen values
  // into it and then comparing the whole struct shows that no other member differs.
  EXPECT_EQ(unset.width, 800);
  EXPECT_EQ(unset.height, 600);
  EXPECT_TRUE(unset.decorations);
  unset.title = w.title;
  unset.width = w.width;
  unset.height = w.height;
  unset.min_width = w.min_width;
  unset.min_height = w.min_height;
  unset.decorations = w.decorations;
  EXPECT_EQ(w, unset);
}

TEST(AppContextTest, WindowTextsReadInAnyCase) {
  // Case is ignored but whitespace is not: any text other than some casing of "dark", including
  // "dark " and "", reads as Light.
  EXPECT_EQ(theme_from_text("dark"), Theme::Dark);
  EXPECT_EQ(theme_from_text("DaRk"), Theme::Dark);
  EXPECT_EQ(theme_from_text("light"), Theme::Light);
  EXPECT_EQ(theme_from_text("dark "), Theme::Light);
  EXPECT_EQ(theme_from_text(""), Theme::Light);
  EXPECT_EQ(title_bar_style_from_text("Overlay"), TitleBarStyle::Overlay);
  EXPECT_EQ(title_bar_style_from_text("TRANSPARENT"), TitleBarStyle::Transparent);
  EXPECT_EQ(title_bar_style_from_text("visible"), TitleBarStyle::Visible);
  // An unknown title-bar text such as "hidden" falls back to Visible.
  EXPECT_EQ(title_bar_style_from_text("hidden"), TitleBarStyle::Visible);
}

TEST(AppContextTest, DefaultWindowIcon) {
  AppContext ctx = build_quietly();
  const WindowIcon& icon = ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Fixed data, not a copy.
  EXPECT_EQ(icon.rgba.data(), make_default_window_icon().rgba.data());

  // Returns the four RGBA bytes of pixel (x, y) in the row-major, 32-pixel-wide buffer. For
  // example, (3, 0) starts at byte 12 and (0, 1) at byte 128; 32 × 32 × 4 = 4096 bytes in all.
  auto px = [&](int x, int y) { return icon.rgba.subspan(static_cast<std::size_t>((y * 32 + x) * 4), 4); };
  auto alpha = [&](int x, int y) { return px(x, y)[3]; };
  // Six fully transparent pixels in each corner, opaque elsewhere.
  int transparent = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (alpha(x, y) == 0) ++transparent;
      else EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
    }
  // 24 is six pixels times four corners, and every other pixel was required to be 255 above.
  EXPECT_EQ(transparent, 24);
  // Beyond the four corners, (2, 0), (0, 2) and (1, 1) must be transparent and (3, 0) opaque, so
  // the top-left cut reaches two pixels from the corner along each edge.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {2, 0}, {0, 2}, {1, 1}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(alpha(3, 0), 255);
  // Navy background, near the edge and between the outlines.
  for (auto [x, y] : {std::pair{1, 16}, {16, 1}, {28, 28}}) {
    auto p = px(x, y);
    // Only R, G and B are compared here; the alpha of these pixels was already checked in the loop
    // above.
    EXPECT_EQ((std::array{p[0], p[1], p[2]}), (std::array<std::uint8_t, 3>{15, 23, 42})) << x << "," << y;
  }
  // The three outlines, left to right, each lighter than the one before.
  auto brightest_in_columns = [&](int from, int to) {
    int best = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = from; x <= to; ++x) {
        auto p = px(x, y);
        best = std::max(best, p[0] + p[1] + p[2]);
      }
    return best;
  };
  int left = brightest_in_columns(5, 12), middle = brightest_in_columns(13, 19),
      right = brightest_in_columns(20, 26);
  // The background sum is 15+23+42=80. The left outline must exceed it by more than 300, and the
  // right one may be at most 224+242+254=720.
  EXPECT_GT(left, 15 + 23 + 42 + 300);
  EXPECT_LT(left, middle);
  EXPECT_LT(middle, right);
  EXPECT_LE(right, 224 + 242 + 254);
}

TEST(AppContextTest, AssetsAndAbsentMembers) {
  AppContext ctx = build_quietly();
  ASSERT_NE(ctx.assets, nullptr);
  // Pointer equality shows that the context's table looks up into kEntries itself and returns no
  // copies.
  EXPECT_EQ(ctx.assets->find("/index.html"), &kEntries[0]);
  EXPECT_EQ(ctx.assets->find("/logo.svg"), &kEntries[1]);
  EXPECT_EQ(ctx.assets->find("/missing"), nullptr);
  EXPECT_EQ(ctx.assets->entries().data(), kEntries);
  EXPECT_EQ(ctx.assets->script_hashes().size(), 1u);
  EXPECT_FALSE(ctx.extra_bytes.has_value());
  EXPECT_FALSE(ctx.extra_texts.has_value());
}

TEST(AppContextTest, TwoBuildsAreEqual) {
  AppContext a = build_quietly();
  AppContext b = build_quietly();
  EXPECT_EQ(a.configuration, b.configuration);
  EXPECT_EQ(a.identity.name, b.identity.name);
  EXPECT_TRUE(identical(a.identity.version, b.identity.version));
  EXPECT_EQ(a.access_rules, b.access_rules);
  EXPECT_EQ(a.settings, b.settings);
  // Both contexts point at the same fixed pixel data.
  EXPECT_EQ(a.default_window_icon.rgba.data(), b.default_window_icon.rgba.data());
}

TEST(AppContextTest, FixedTextFailureIsAnInternalFault) {
  try {
    (void)expect_fixed(SemVer::parse("0.2"));
    FAIL() << "no fault";
  } catch (const InternalFault& fault) {
    EXPECT_EQ(fault.location(), "src\\lib:295:14");
    const std::string message = fault.what();
    // rfind with position 0 is a prefix test: the message must start with the fixed text, and the
    // next check requires further text after it.
    EXPECT_EQ(message.rfind("internal fault: unexpected error result: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("internal fault: unexpected error result: ").size());
  }
  // A text that parses passes through unchanged, here with its port 5173.
  EXPECT_EQ(expect_fixed(Url::parse("http://localhost:5173/")).port, 5173);
}

}  // namespace
}  // namespace nimbo::config
