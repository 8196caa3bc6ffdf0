#include "shell/ui/app_icon.h"

#include <algorithm>
#include <cmath>

namespace solvenby::shell {

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kRim{176, 122, 24};
constexpr Rgb kFace{236, 184, 56};
constexpr Rgb kMark{150, 96, 12};

}  // namespace

IconImage coin_icon(int size) {
  size = std::max(size, 16);
  IconImage img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  const double c = size / 2.0;
  const double outer = size * 0.47;  // the coin's edge
  const double face = size * 0.40;   // inside the rim
  const double ring_out = size * 0.27, ring_in = size * 0.19;  // the mark: a ring with a bar
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - c, dy = y + 0.5 - c;
      const double d = std::sqrt(dx * dx + dy * dy);
      // Coverage of the coin's edge over one pixel, for a smooth outline.
      const double alpha = std::clamp(outer - d + 0.5, 0.0, 1.0);
      if (alpha <= 0) continue;
      Rgb px = d > face ? kRim : kFace;
      const bool ring = d <= ring_out && d >= ring_in;
      const bool bar = std::abs(dy) <= size * 0.04 && std::abs(dx) <= ring_out;
      if (ring || bar) px = kMark;
      // A light from the top left.
      const double shade = 1.0 + 0.12 * (-(dx + dy) / (2 * outer));
      std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::clamp(px.r * shade, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(px.g * shade, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(px.b * shade, 0.0, 255.0));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return img;
}

}  // namespace solvenby::shell
