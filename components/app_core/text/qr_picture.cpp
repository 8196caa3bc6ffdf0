#include "app_core/text/qr_picture.h"

#include <zbar.h>

#include <memory>
#include <new>

namespace solvenby::app::qr {

namespace {

// zbar.h declares its C interface inside namespace zbar for C++.
using namespace zbar;

struct ScannerFree {
  void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageFree {
  void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// Unicode scalar values of a UTF-8 text: every byte that does not continue
// a sequence starts one (a byte that is not UTF-8 counts as one too).
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

MessageOr<std::optional<std::string>> scan(std::uint64_t width, std::uint64_t height, ByteView pixels) {
  std::unique_ptr<zbar_image_scanner_t, ScannerFree> scanner(zbar_image_scanner_create());
  std::unique_ptr<zbar_image_t, ImageFree> image(zbar_image_create());
  if (!scanner || !image) return fail(contract::Message(kPictureUnreadableSaid));
  // QR codes only, their bytes as they are (no guess at a character set).
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

  // The image refers to the copy, which outlives it (no cleanup handler).
  const Bytes copy(pixels.begin(), pixels.end());
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
  zbar_image_set_data(image.get(), copy.data(), copy.size(), nullptr);

  const int found = zbar_scan_image(scanner.get(), image.get());
  if (found < 0) return fail(contract::Message(kPictureUnreadableSaid));
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s != nullptr;
       s = zbar_symbol_next(s)) {
    if (zbar_symbol_get_type(s) != ZBAR_QRCODE) continue;
    const char* data = zbar_symbol_get_data(s);
    if (data == nullptr) continue;
    std::string text(data, zbar_symbol_get_data_length(s));
    if (char_count(text) > kMaxCodeChars) return fail(contract::Message(kCodeTooLongSaid));
    return std::optional<std::string>(std::move(text));
  }
  return std::optional<std::string>();
}

}  // namespace

MessageOr<std::optional<std::string>> read_picture(std::uint64_t width, std::uint64_t height,
                                                   ByteView pixels) {
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return fail(contract::Message(kPictureSizeSaid));
  }
  if (pixels.size() != width * height) return fail(contract::Message(kPictureDataSaid));
  // The reader is C and reports its faults by value; what can still escape
  // here (an allocation of the copy or the text) is the reader's fault too.
  try {
    return scan(width, height, pixels);
  } catch (const std::bad_alloc&) {
    return fail(contract::Message(kPictureUnreadableSaid));
  }
}

}  // namespace solvenby::app::qr
