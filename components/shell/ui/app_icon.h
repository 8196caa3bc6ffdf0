// The program's icon: a gold coin drawn in code, as straight (not
// premultiplied) RGBA rows, 4 bytes a pixel, for the window and later the
// tray. Outside the coin the pixels are fully transparent.
#pragma once

#include <cstdint>
#include <vector>

namespace solvenby::shell {

inline constexpr int kIconSize = 256;

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top down
};

// The coin at `size` x `size` pixels (at least 16).
IconImage coin_icon(int size = kIconSize);

}  // namespace solvenby::shell
