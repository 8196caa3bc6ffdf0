// Lower-case hexadecimal text of bytes, and its parse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::hex {

// Two lower-case digits per byte, first byte first.
std::string encode(ByteView data);

// The same digits written as ASCII bytes into `out`, for text that must stay
// in a caller's buffer (a Secret, a fixed array) and never in a std::string.
// False, with `out` untouched, unless out.size() == 2 * data.size().
bool encode_into(ByteView data, std::span<std::uint8_t> out);

// Parses an even number of hex digits (either case). No prefix, no
// whitespace. Returns nothing on any other character or an odd length.
std::optional<Bytes> decode(std::string_view text);

// Parses exactly out.size() bytes of hex into `out`; false (out unspecified)
// on a wrong length or a non-digit.
bool decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace solvenby::hex
