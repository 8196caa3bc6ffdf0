// Standard base64 (RFC 4648: the "A-Z a-z 0-9 + /" alphabet with "="
// padding), the text form of binary payloads in JSON-RPC requests. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::base64 {

std::string encode(ByteView bytes);
// The bytes of `text`, read up to its first "="; nothing when a character
// before it is outside the alphabet.
std::optional<Bytes> decode(std::string_view text);

}  // namespace solvenby::base64
