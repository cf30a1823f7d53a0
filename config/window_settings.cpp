#include "config/window_settings.h"

namespace nimbo::config {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Theme theme_from_text(std::string_view text) {
  return equals_ignoring_case(text, "dark") ? Theme::Dark : Theme::Light;
}

TitleBarStyle title_bar_style_from_text(std::string_view text) {
  if (equals_ignoring_case(text, "transparent")) return TitleBarStyle::Transparent;
  if (equals_ignoring_case(text, "overlay")) return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.url = AppPath{"index.html"};
  w.title = "Nimbo";
  // The six settings that differ from the format's unset values: a frameless
  // 1280 x 800 window that cannot shrink below 900 x 600. The page draws its
  // own title bar.
  w.width = 1280;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  w.decorations = false;
  return w;
}

}  // namespace nimbo::config
