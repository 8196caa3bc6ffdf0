// Keccak-f[800], the 32-bit-lane Keccak permutation (22 rounds) that KawPoW
// runs over its header and mix. The 64-bit permutation and the Keccak hashes
// are in common/keccak.h.
//
// Pure function, safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace solvenby::pow_algos {

void keccak_f800(std::array<std::uint32_t, 25>& state);

}  // namespace solvenby::pow_algos
