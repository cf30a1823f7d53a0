// The settings of one window, in the shell's window-settings format. Every
// field starts at the format's value for an unset field; the configuration
// sets what this program changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.h"

namespace nimbo::config {

// The page the window opens: a path served from the embedded files, or an
// absolute address (http, https or another scheme).
struct AppPath {
  // Relative to the embedded files, without a leading slash, as the default in WindowSettings
  // shows.
  std::string path;  // "index.html"
  // Defaulted equality compares the path text exactly, so "index.html" and "/index.html" differ.
  friend bool operator==(const AppPath&, const AppPath&) = default;
};
struct ExternalUrl {
  Url url;
  friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
using WindowUrl = std::variant<AppPath, ExternalUrl>;

struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Compared field by field, which the equality of the PreventOverflow variant relies on.
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// yes/no, or a margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

// theme_from_text never fails: a misspelt "drak" reads as Light.
enum class Theme { Light, Dark };
// "dark" in any letter case reads as dark, any other text as light.
Theme theme_from_text(std::string_view text);

// No text is refused: "Overlay" maps to Overlay, "hidden" to Visible.
enum class TitleBarStyle { Visible, Transparent, Overlay };
// "transparent" and "overlay" in any letter case; any other text is visible.
TitleBarStyle title_bar_style_from_text(std::string_view text);

// Coordinates as doubles, both starting at 0.
struct Position {
  double x = 0;
  double y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// All four channels start at zero, so a default Color is transparent black, with alpha 0.
struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class EffectState { FollowsWindowActiveState, Active, Inactive };

// Each optional member left empty is unset in the format, which differs from a zero value: a
// radius of 0.0 is a set radius.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// The default for field 20; main_window_settings replaces it with its own title.
inline constexpr std::string_view kDefaultWindowTitle = "Tether";

// Fields are numbered in the format's order, and each initialiser is the format's unset value, so
// a default-constructed WindowSettings is a window with nothing set. main_window_settings sets
// label, url and title again and changes width, height, min_width, min_height and decorations.
struct WindowSettings {
  std::string label = "main";                                  // 1
  bool create = true;                                          // 2
  WindowUrl url = AppPath{"index.html"};                       // 3
  std::optional<std::string> user_agent;                       // 4
  bool drag_drop_enabled = true;                               // 5
  bool center = false;                                         // 6
  std::optional<double> x;                                     // 7
  std::optional<double> y;                                     // 8
  // Width and height are plain doubles that always hold a value, while the minimum and maximum
  // sizes stay absent unless given; main_window_settings gives 1280 x 800 with a 900 x 600
  // minimum.
  double width = 800;                                          // 9
  double height = 600;                                         // 10
  std::optional<double> min_width;                             // 11
  std::optional<double> min_height;                            // 12
  std::optional<double> max_width;                             // 13
  std::optional<double> max_height;                            // 14
  // Three states: absent, a bool, or a margin; std::nullopt differs from false.
  std::optional<PreventOverflow> prevent_overflow;             // 15
  bool resizable = true;                                       // 16
  bool maximizable = true;                                     // 17
  bool minimizable = true;                                     // 18
  bool closable = true;                                        // 19
  std::string title = std::string(kDefaultWindowTitle);        // 20
  bool fullscreen = false;                                     // 21
  bool focus = true;                                           // 22
  bool focusable = true;                                       // 23
  bool transparent = false;                                    // 24
  bool maximized = false;                                      // 25
  bool visible = true;                                         // 26
  bool decorations = true;                                     // 27
  bool always_on_bottom = false;                               // 28
  bool always_on_top = false;                                  // 29
  bool visible_on_all_workspaces = false;                      // 30
  bool content_protected = false;                              // 31
  bool skip_taskbar = false;                                   // 32
  std::optional<std::string> window_classname;                 // 33
  std::optional<Theme> theme;                                  // 34 absent: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;      // 35
  std::optional<Position> traffic_light_position;              // 36
  bool hidden_title = false;                                   // 37
  bool accept_first_mouse = false;                             // 38
  std::optional<std::string> tabbing_identifier;               // 39
  std::optional<std::string> additional_browser_args;          // 40
  bool shadow = true;                                          // 41
  std::optional<WindowEffects> window_effects;                 // 42
  bool incognito = false;                                      // 43
  std::optional<std::string> parent;                           // 44
  // Stored in parsed form; one read with Url::parse has a scheme, "//" and a non-empty host.
  std::optional<Url> proxy_url;                                // 45
  bool zoom_hotkeys_enabled = false;                           // 46
  bool browser_extensions_enabled = false;                     // 47
  bool use_https_scheme = false;                               // 48
  std::optional<bool> devtools;                                // 49 absent: the shell decides
  std::optional<Color> background_color;                       // 50
  std::optional<BackgroundThrottling> background_throttling;   // 51
  bool javascript_disabled = false;                            // 52
  bool allow_link_preview = true;                              // 53
  bool disable_input_accessory_view = false;                   // 54
  std::optional<std::string> data_directory;                   // 55
  // Exactly 16 bytes when present; std::array fixes the size at compile time.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // 56
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;   // 57
  std::optional<std::string> activity_name;                    // 58
  std::optional<std::string> created_by_activity_name;         // 59
  std::optional<std::string> requested_by_scene_identifier;    // 60
  bool general_autofill_enabled = true;                        // 61

  // Compares all 61 fields in order; every member type needs its own ==, which is why the nested
  // types default theirs.
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// The window "main" of this program.
WindowSettings main_window_settings();

}  // namespace nimbo::config
