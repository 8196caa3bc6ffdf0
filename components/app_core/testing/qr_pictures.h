// Pictures for the QR-reading tests: a symbol that qr::render drew, as the
// front-end sends a camera frame (one grey byte a pixel, row by row), with
// the 4-module quiet zone the matrix leaves to its drawer.
#pragma once

#include <cstdint>
#include <string_view>

#include "app_core/text/qr.h"
#include "common/bytes.h"

namespace solvenby::app_core_testing {

struct Picture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Bytes pixels;
};

// The symbol `scale` pixels a module on a white square of side `side` (0:
// just big enough), the symbol at its top-left after the quiet zone.
inline Picture picture_of(const app::qr::Matrix& m, std::uint64_t scale, std::uint64_t side = 0) {
  constexpr std::uint64_t kQuiet = 4;
  const std::uint64_t drawn = (m.size() + 2 * kQuiet) * scale;
  if (side == 0) side = drawn;
  Picture p{side, side, Bytes(side * side, 0xFF)};
  for (std::uint64_t y = 0; y < m.size(); ++y)
    for (std::uint64_t x = 0; x < m.size(); ++x) {
      if (!m[y][x]) continue;
      for (std::uint64_t dy = 0; dy < scale; ++dy)
        for (std::uint64_t dx = 0; dx < scale; ++dx) {
          const std::uint64_t py = (y + kQuiet) * scale + dy, px = (x + kQuiet) * scale + dx;
          if (py < side && px < side) p.pixels[py * side + px] = 0x00;
        }
    }
  return p;
}

// The text rendered and drawn as large as fits a 480-pixel picture.
inline Picture picture_of_text(std::string_view text) {
  const auto m = app::qr::render(text);
  if (!m) return {};
  const std::uint64_t scale = std::max<std::uint64_t>(1, 480 / (m->size() + 8));
  return picture_of(*m, std::min<std::uint64_t>(scale, 6));
}

}  // namespace solvenby::app_core_testing
