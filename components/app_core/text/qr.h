// QR codes of the receive, payment-link and point-of-sale views: a text's
// bytes as a QR symbol (ISO/IEC 18004) at error-correction level M in the
// smallest version that holds them, encoded by libqrencode in byte mode.
//
// Pure (the encoder keeps no state between calls); safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app::qr {

// The symbol's modules row by row, each row as long as the symbol is wide,
// true for a dark module, without a quiet zone around it.
using Matrix = std::vector<std::vector<bool>>;

// The encoder's refusals: when no version at level M holds the text, and
// its other failures.
inline constexpr contract::FixedMessage kDataTooLongSaid{"refusals.qrDataTooLong"};
inline constexpr contract::FixedMessage kInvalidVersionSaid{"refusals.qrInvalidVersion"};
inline constexpr contract::FixedMessage kInvalidCharacterSaid{"refusals.qrInvalidCharacter"};

// The QR symbol of the text's bytes (any bytes, NUL included; an empty text
// gives an empty version-1 symbol), or the encoder's refusal: kDataTooLongSaid
// past version 40-M's 2,331 bytes, kInvalidVersionSaid for an input the encoder
// calls invalid, kInvalidCharacterSaid for any other failure (out of memory),
// each with its phrase.
MessageOr<Matrix> render(std::string_view text);

}  // namespace solvenby::app::qr
