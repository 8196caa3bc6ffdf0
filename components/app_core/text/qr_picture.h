// QR codes read from pictures the front-end sends: raw grey pixels, one
// byte of luminance a pixel (0 black, 255 white), row by row from the top,
// each row left to right, no padding. The decoding is libzbar's.
//
// The text is not interpreted here: the callers decide whether it is an
// address, a payment link or a chat invite. Nothing is kept between calls;
// safe from any thread (each call builds its own reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app::qr {

// The most pixels a picture may have on each side.
inline constexpr std::uint64_t kMaxPictureSide = 480;
// The most characters (Unicode scalar values) a decoded text may hold.
inline constexpr std::size_t kMaxCodeChars = 2000;

inline constexpr contract::FixedMessage kPictureSizeSaid{"refusals.qrPictureSize"};
inline constexpr contract::FixedMessage kPictureDataSaid{"refusals.qrPictureData"};
inline constexpr contract::FixedMessage kCodeTooLongSaid{"refusals.qrCodeTooLong"};
inline constexpr contract::FixedMessage kPictureUnreadableSaid{"refusals.qrPictureUnreadable"};

// The text of the one QR code found in the picture, its bytes as the code
// holds them; none when the picture holds no code that decodes. Fails with
// kPictureSizeSaid for a side of 0 or above 480, kPictureDataSaid when the
// byte count is not width x height, kCodeTooLongSaid for a text of more than
// 2,000 characters, and kPictureUnreadableSaid for a fault of the reader,
// each with its phrase.
MessageOr<std::optional<std::string>> read_picture(std::uint64_t width, std::uint64_t height,
                                                   ByteView pixels);

}  // namespace solvenby::app::qr
