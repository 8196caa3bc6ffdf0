// Small generated stake sets for the stake, vote and reward tests.
#pragma once

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/stake.h"

namespace solvenby::testing_stakes {

inline Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

inline PublicKey key_of(std::uint32_t n) {
  PublicKey k{};
  k[0] = 0x02;
  for (int i = 0; i < 4; ++i) k[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return k;
}

// Entry n: a txid derived from n, index n % 3, the given amount, its own
// voting key key_of(n) and a reward lock of its own.
inline StakeEntry make_entry(std::uint32_t n, std::uint64_t amount, std::uint64_t height = 0) {
  StakeEntry e;
  std::uint8_t seed[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  e.outpoint.txid = hashes::sha256(ByteView(seed, 4));
  e.outpoint.index = n % 3;
  e.amount = amount;
  e.lock = filled(0x10);
  e.voting_key = key_of(n);
  e.effective_voting_key = e.voting_key;
  e.reward_lock = hashes::sha256(ByteView(seed, 4));
  e.reward_lock.bytes[0] ^= 0xff;
  e.height = height;
  return e;
}

inline std::vector<StakeEntry> make_entries(std::uint32_t count, std::uint64_t amount) {
  std::vector<StakeEntry> v;
  for (std::uint32_t i = 0; i < count; ++i) v.push_back(make_entry(i, amount + i));
  return v;
}

}  // namespace solvenby::testing_stakes
