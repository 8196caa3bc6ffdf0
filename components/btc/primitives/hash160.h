// The hashes of Bitcoin's scripts and keys that the rest of the project does
// not use: RIPEMD-160 and HASH160 (RIPEMD-160 of SHA-256). Pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace solvenby::btc {

using Hash160 = std::array<std::uint8_t, 20>;

Hash160 ripemd160(ByteView data);
// RIPEMD-160(SHA-256(data)): key hashes, script hashes, key fingerprints.
Hash160 hash160(ByteView data);

}  // namespace solvenby::btc
