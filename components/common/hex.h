// Lower-case hexadecimal text of bytes, and its parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::hex {

// Two lower-case digits per byte, first byte first.
std::string encode(ByteView data);

// Parses an even number of hex digits (either case). No prefix, no
// whitespace. Returns nothing on any other character or an odd length.
std::optional<Bytes> decode(std::string_view text);

// Parses exactly out.size() bytes of hex into `out`; false (out unspecified)
// on a wrong length or a non-digit.
bool decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace solvenby::hex
