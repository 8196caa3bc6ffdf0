// CRC-32 as zlib, PNG and Ethernet compute it: reflected polynomial
// 0xEDB88320, initial value and final xor 0xFFFFFFFF. A check sum against
// slips, not an authenticator. Pure, safe on any thread at once.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace solvenby::crc32 {

// The CRC-32 of data; of "123456789" it is 0xCBF43926.
std::uint32_t of(ByteView data);

}  // namespace solvenby::crc32
