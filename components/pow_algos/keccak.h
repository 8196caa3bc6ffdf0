// The Keccak permutations and the original (pre-SHA-3, 0x01-padded) Keccak
// hashes that the KawPoW engine needs.
//
// keccak_f1600 and keccak_f800 permute a 25-word state in place (24 and 22
// rounds). keccak256/keccak512 are the Keccak hashes of Ethereum's dataset
// (not FIPS 202 SHA3: the padding byte is 0x01). All are pure functions,
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace solvenby::pow_algos::keccak {

void keccak_f1600(std::array<std::uint64_t, 25>& state);
void keccak_f800(std::array<std::uint32_t, 25>& state);

std::array<std::uint8_t, 32> keccak256(ByteView data);
std::array<std::uint8_t, 64> keccak512(ByteView data);

}  // namespace solvenby::pow_algos::keccak
