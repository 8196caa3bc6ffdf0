// Standard base64 (RFC 4648: the "A-Z a-z 0-9 + /" alphabet with "="
// padding), the text form of binary payloads in JSON-RPC requests. Pure.
#pragma once

#include <string>

#include "common/bytes.h"

namespace solvenby::base64 {

std::string encode(ByteView bytes);

}  // namespace solvenby::base64
