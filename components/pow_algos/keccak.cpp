/*
 * Permutes the caller's 25 words in place with the shared round code.
 */
#include "pow_algos/keccak.h"

#include "common/keccak_rounds.h"

namespace solvenby::pow_algos {

void keccak_f800(std::array<std::uint32_t, 25>& state) {
  keccak::detail::permute<std::uint32_t>(state, 22);
}

}  // namespace solvenby::pow_algos
