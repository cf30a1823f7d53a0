// A window's icon: RGBA pixels, rows top to bottom, held by reference (the
// default icon is fixed data of the program).
#pragma once

#include <cstdint>
#include <span>

namespace nimbo::config {

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// The default window icon of this program: 32 x 32 pixels, 4,096 bytes.
WindowIcon make_default_window_icon();

}  // namespace nimbo::config
