#include "app_core/text/qr.h"

#include <qrencode.h>

#include <cerrno>
#include <limits>
#include <memory>

namespace solvenby::app::qr {

namespace {

struct InputFree {
  void operator()(QRinput* in) const { QRinput_free(in); }
};
struct CodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// libqrencode reports its failures through errno: ERANGE when the data does
// not fit any version at the level, EINVAL for an input it refuses, ENOMEM.
contract::Message encoder_text(int err) {
  switch (err) {
    case ERANGE:
      return kDataTooLongSaid;
    case EINVAL:
      return kInvalidVersionSaid;
    default:
      return kInvalidCharacterSaid;
  }
}

}  // namespace

MessageOr<Matrix> render(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail(contract::Message(kDataTooLongSaid));
  // Version 0: the encoder picks the smallest version that holds the data.
  errno = 0;
  std::unique_ptr<QRinput, InputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
  if (!input) return fail(encoder_text(errno));
  // One byte segment (the encoder refuses an empty one; no segment at all
  // is the empty text).
  if (!text.empty() && QRinput_append(input.get(), QR_MODE_8, static_cast<int>(text.size()),
                                      reinterpret_cast<const unsigned char*>(text.data())) != 0)
    return fail(encoder_text(errno));
  errno = 0;
  std::unique_ptr<QRcode, CodeFree> code(QRcode_encodeInput(input.get()));
  if (!code) return fail(encoder_text(errno));

  const auto width = static_cast<std::size_t>(code->width);
  Matrix rows(width, std::vector<bool>(width));
  for (std::size_t y = 0; y < width; ++y)
    for (std::size_t x = 0; x < width; ++x) rows[y][x] = (code->data[y * width + x] & 1) != 0;
  return rows;
}

}  // namespace solvenby::app::qr
