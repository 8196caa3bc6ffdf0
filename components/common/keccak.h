// Keccak in its original form (before SHA-3 changed the padding byte from
// 0x01 to 0x06): the Keccak-f[1600] permutation and the Keccak-256 and
// Keccak-512 hashes built on it, as Ethereum (addresses, the ethash dataset)
// and Monero (its fast hash and trees) use them.
//
// keccak_f1600 permutes a 25-lane state in place, lane i = x + 5y, each lane
// read little-endian from the byte state. keccak256 (rate 136 bytes) and
// keccak512 (rate 72 bytes) hash any input and have no failure. Pure,
// allocation-free functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace solvenby::keccak {

void keccak_f1600(std::array<std::uint64_t, 25>& state);

std::array<std::uint8_t, 32> keccak256(ByteView data);
std::array<std::uint8_t, 64> keccak512(ByteView data);

}  // namespace solvenby::keccak
