// A small regression-test header chain built block by block, with the lane
// state, recent lane entries and ids the header and branch checks need.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/pow_hooks.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/pow/retarget.h"

namespace solvenby::chain_fixture {

inline constexpr std::uint64_t kGenesisTime = 1'700'000'000;
inline constexpr std::uint32_t kRegtestBits = 0x207fffff;

// The error of a check's answer, or a marker error when it passed, so that
// a wrongly passing check fails a comparison instead of reading no error.
template <class R>
BlockError error_of(const R& r) {
  if (r) return BlockError::pow_engine("the check passed");
  return r.error();
}

// Hooks for chains that never reach an engine: every engine call fails.
class NoEngines : public PowHooks {
 public:
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(const Hash256&) override {
    return fail(BlockError::pow_engine("no engine"));
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(std::uint64_t) override {
    return fail(BlockError::pow_engine("no engine"));
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t, const Hash256&, const Hash256&,
                                                    std::uint64_t) override {
    return fail(std::string("no engine"));
  }
};

struct Chain {
  static inline const NetworkParams& params = NetworkParams::of(Network::regtest);
  std::vector<BlockHeader> headers;
  std::vector<Hash256> ids;
  std::vector<LaneEntry> entries;  // every header's, oldest first
  MultiState state;

  Chain() {
    BlockHeader g;
    g.version = 4;
    g.time = kGenesisTime;
    g.bits = kRegtestBits;
    g.nonce = 1;
    add(g);
  }

  std::uint64_t next_height() const { return state.next_height; }
  const Hash256& tip_id() const { return ids.back(); }
  const BlockHeader& tip() const { return headers.back(); }

  Hash256 native_seed_for(std::uint64_t height) const {
    return ids.at(seeds::native_seed_height(height));
  }

  // The next header on `lane`, `spacing` seconds after the tip, unmined.
  BlockHeader next(std::uint8_t lane = 0, std::uint64_t spacing = 60) const {
    BlockHeader h;
    h.version = next_height() < params.version5_height ? 4 : 5;
    h.prev_id = tip_id();
    h.time = tip().time + spacing;
    h.bits = kRegtestBits;
    h.algo = lane;
    if (lane == 2) h.extra = native_seed_for(next_height()).bytes;
    return h;
  }

  // Mines `h` with the regtest grinder (SHA-256d, which is what lane 0
  // checks) and appends it.
  void mine_and_add(BlockHeader h) {
    if (!pow::grind_nonce(h, params, 1'000'000)) throw std::runtime_error("grind failed");
    add(h);
  }

  void add(const BlockHeader& h) {
    const std::uint64_t height = next_height();
    const Hash256 seed = height == 0 ? Hash256{} : native_seed_for(height);
    auto next_state = state.advance(h, height, seed);
    if (!next_state) throw std::runtime_error("advance failed: " + next_state.error().debug());
    state = std::move(*next_state);
    headers.push_back(h);
    ids.push_back(h.id_from_proof_hash(PowProof{}.hash()));
    entries.push_back(LaneEntry{h.time, h.bits, h.algo});
  }

  // The lane entries of the last eleven headers.
  std::span<const LaneEntry> recent() const {
    const std::size_t n = std::min<std::size_t>(entries.size(), 11);
    return std::span<const LaneEntry>(entries).last(n);
  }
};

// The id-at-height hook over a chain's ids.
class ChainIds : public BlockIdSource {
 public:
  explicit ChainIds(const std::vector<Hash256>& ids) : ids_(ids) {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    if (height >= ids_.size()) return std::nullopt;
    return ids_[height];
  }

 private:
  const std::vector<Hash256>& ids_;
};

}  // namespace solvenby::chain_fixture
