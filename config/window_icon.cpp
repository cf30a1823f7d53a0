// The default window icon, drawn at compile time: a dark navy square with
// rounded corners and three tall rounded outlines in lightening shades of blue.
#include "config/window_icon.h"

#include <array>
#include <cstdint>

namespace nimbo::config {
namespace {

constexpr int kSize = 32;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kNavy{15, 23, 42};
constexpr Rgb kShades[3] = {{125, 211, 252}, {186, 230, 253}, {224, 242, 254}};

constexpr double sqrt_c(double v) {
  if (v <= 0) return 0;
  double x = v > 1 ? v : 1;
  for (int i = 0; i < 40; ++i) x = 0.5 * (x + v / x);
  return x;
}
constexpr double abs_c(double v) { return v < 0 ? -v : v; }
constexpr double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a pixel centred at (px, py) by the outline of a capsule: a
// vertical segment from (cx, cy - half) to (cx, cy + half) widened by
// `radius`, stroked `width` wide, edges softened over one pixel.
constexpr double capsule_outline(double px, double py, double cx, double cy) {
  constexpr double half = 7.5, radius = 2.2, width = 1.4;
  double dy = py < cy - half ? py - (cy - half) : (py > cy + half ? py - (cy + half) : 0.0);
  double dx = px - cx;
  double distance = sqrt_c(dx * dx + dy * dy) - radius;
  return clamp01(width / 2 + 0.5 - abs_c(distance));
}

// Six transparent pixels in each corner: three, two and one along the edge.
constexpr bool in_rounded_square(int x, int y) {
  int cx = x < kSize / 2 ? x : kSize - 1 - x;
  int cy = y < kSize / 2 ? y : kSize - 1 - y;
  return cx + cy >= 3;
}

constexpr std::uint8_t byte(double v) { return static_cast<std::uint8_t>(v + 0.5); }

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
  constexpr double centres[3] = {9.0, 16.0, 23.0};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::size_t i = static_cast<std::size_t>((y * kSize + x) * 4);
      if (!in_rounded_square(x, y)) continue;  // transparent black
      Rgb c = kNavy;
      for (int k = 0; k < 3; ++k) {
        double a = capsule_outline(x + 0.5, y + 0.5, centres[k], 16.0);
        c = {c.r + (kShades[k].r - c.r) * a, c.g + (kShades[k].g - c.g) * a,
             c.b + (kShades[k].b - c.b) * a};
      }
      rgba[i] = byte(c.r);
      rgba[i + 1] = byte(c.g);
      rgba[i + 2] = byte(c.b);
      rgba[i + 3] = 255;
    }
  }
  return rgba;
}

constexpr auto kPixels = draw();

}  // namespace

WindowIcon make_default_window_icon() {
  return WindowIcon{kSize, kSize, std::span<const std::uint8_t>(kPixels)};
}

}  // namespace nimbo::config
