// Headers for the header-chain tests, mined by trying nonces until the
// scrypt check gives the wanted verdict. The tests use targets near 2^255
// (and 2^248 for a harder step), where a nonce passes every second or
// 128th try, so a chain of a few hundred headers takes little time.
#pragma once

#include <cstdint>
#include <vector>

#include "btc_sync/headers/header_chain.h"
#include "btc_sync/headers/retarget.h"

namespace solvenby::btc_sync_test {

// Regtest's rules with the minimum-difficulty rule and retargeting as asked:
// easy mining on any of Litecoin's header rules.
inline LtcPowParams easy_params(bool min_difficulty, bool retarget, std::int32_t min_version = 1) {
  LtcPowParams p = ltc_chain::pow_params(LtcNetwork::Regtest);
  p.min_difficulty_allowed = min_difficulty;
  p.no_retargeting = !retarget;
  p.min_version = min_version;
  return p;
}

// A header on `prev` with the given fields and a nonce that makes the
// scrypt check give `pass`.
inline BtcBlockHeader mine(const LtcPowParams& params, const Hash256& prev, std::uint32_t time,
                        std::uint32_t bits, bool pass = true, std::int32_t version = 0x20000000,
                        std::uint8_t salt = 0) {
  BtcBlockHeader h;
  h.version = version;
  h.prev_hash = prev;
  h.merkle_root.bytes[0] = salt;  // tells apart branches with the same times
  h.time = time;
  h.bits = bits;
  for (h.nonce = 0;; ++h.nonce)
    if (ltc_rules::check_proof_of_work(params, h) == pass) return h;
}

// `n` valid headers on the chain's tip (or on the block at `from`), each
// `spacing` seconds after its parent, carrying the parent's bits.
inline std::vector<BtcBlockHeader> extend(const HeaderChain& chain, std::size_t n,
                                       std::uint32_t spacing = 150, std::uint8_t salt = 0,
                                       std::optional<std::uint32_t> from = std::nullopt) {
  const HeaderEntry& base = from ? *chain.entry_at(*from) : chain.tip();
  std::vector<BtcBlockHeader> out;
  Hash256 prev = base.hash;
  std::uint32_t time = base.header.time;
  const std::uint32_t bits = base.carried_bits;
  for (std::size_t i = 0; i < n; ++i) {
    time += spacing;
    out.push_back(mine(chain.params(), prev, time, bits, true, 0x20000000, salt));
    prev = out.back().hash();
  }
  return out;
}

// A checkpoint of a made-up block at `height` with the given time and bits
// (its earlier times `spacing` apart), mined to pass the check.
inline LtcCheckpoint made_checkpoint(const LtcPowParams& params, std::uint32_t height,
                                     std::uint32_t time, std::uint32_t bits,
                                     std::uint32_t window_start_time, std::uint32_t spacing = 150) {
  LtcCheckpoint c;
  c.header = mine(params, Hash256{}, time, bits);
  c.height = height;
  c.bits = bits;
  for (int i = 0; i < 10; ++i)
    c.prev_times[i] = time - spacing * static_cast<std::uint32_t>(10 - i);
  c.window_start_time = window_start_time;
  return c;
}

}  // namespace solvenby::btc_sync_test
