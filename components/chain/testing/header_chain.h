// Mined regtest header chains over a loaded chain state, for the presync
// and sync-request tests: the node's own blocks go into the block index
// (and the active chain) with the work the branch check counts, and a
// peer's branch is a run of headers checked the same way but kept out of
// the index. Headers are lane 0 (SHA-256d), ground with the regtest grinder,
// lane 1 (native scrypt) or lane 2 (native RandomX) ground with a light
// machine of the seed.
#pragma once

#include <stdexcept>
#include <vector>

#include "chain/accept/presync.h"
#include "chain/chain_state.h"
#include "chain/testing/state_access.h"
#include "consensus/pow/pow_check.h"
#include "consensus/rules/branch_headers.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby::chain_testing {

// The active chain's ids by height.
class ActiveIds final : public BlockIdSource {
 public:
  explicit ActiveIds(const ChainState& cs) : cs_(cs) {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    if (height >= cs_.active_ids().size()) return std::nullopt;
    return cs_.active_id_at(height);
  }

 private:
  const ChainState& cs_;
};

struct HeaderRun {
  std::vector<HeaderWithProofHash> headers;
  std::vector<Hash256> ids;
  std::vector<IndexEntry> entries;  // as the index would hold them
};

// `count` headers on the indexed block `parent`, `spacing` seconds apart.
// With `index`, each goes into the block index; with `activate` also onto
// the active chain (parent must be its tip). `now` bounds the header times.
// Gives a lane-2 header a nonce whose RandomX hash under `seed` meets (or,
// with `meet` false, misses) its lane's target.
inline void grind_randomx(BlockHeader& h, pow_algos::RandomxLight& rx, const NetworkParams& params,
                          bool meet = true) {
  const auto target = pow::lane_target(h.bits, h.algo, params);
  if (!target) throw std::runtime_error("no lane target");
  for (;; ++h.nonce) {
    const auto enc = h.encode();
    if (pow::meets_target(rx.hash_light(enc), true, *target) == meet) return;
  }
}

// Gives a lane-1 header a nonce whose scrypt hash meets (or, with `meet`
// false, misses) its lane's target.
inline void grind_scrypt(BlockHeader& h, const NetworkParams& params, bool meet = true) {
  const auto target = pow::lane_target(h.bits, h.algo, params);
  if (!target) throw std::runtime_error("no lane target");
  for (;; ++h.nonce) {
    const auto enc = h.encode();
    if (pow::meets_target(*pow::scrypt_pow_hash(enc), true, *target) == meet) return;
  }
}

// With `rx`, the headers are lane 2 hashed under that light machine's seed,
// which must be the native seed of their heights; else with `scrypt` they
// are lane 1.
inline HeaderRun mine_headers(ChainState& cs, const Hash256& parent, std::size_t count,
                              std::uint64_t spacing, std::uint64_t salt, bool index,
                              bool activate, std::uint64_t now,
                              pow_algos::RandomxLight* rx = nullptr, bool scrypt = false) {
  auto view = presync::branch_view_at(cs, parent);
  if (!view) throw std::runtime_error(view.error().reason);
  const ActiveIds ids(cs);
  IndexEntry prev = cs.block_index().at(parent);
  HeaderRun run;
  for (std::size_t i = 0; i < count; ++i) {
    BlockHeader h;
    const std::uint64_t height = view->tip_height + 1;
    h.version = height < cs.params().version5_height ? 4 : 5;
    h.prev_id = view->tip_id;
    h.time = view->tip_header.time + spacing;
    h.nonce = salt << 32;
    if (rx) {
      h.algo = 2;
      h.bits = cs.params().lane_limit_bits[2];
      const auto seed = native_seed(height, ids);
      if (!seed) throw std::runtime_error("no native seed");
      h.extra = seed->bytes;
      grind_randomx(h, *rx, cs.params());
    } else if (scrypt) {
      h.algo = 1;
      h.bits = cs.params().lane_limit_bits[1];
      grind_scrypt(h, cs.params());
    } else {
      h.bits = cs.params().lane_limit_bits[0];
      if (!pow::grind_nonce(h, cs.params(), 1'000'000)) throw std::runtime_error("grind failed");
    }
    const Hash256 proof_hash = PowProof{}.hash();
    auto work = branch::check_header(*view, h, proof_hash, now, cs.params(), ids);
    if (!work) throw std::runtime_error(work.error().message());
    IndexEntry e;
    e.header = h;
    e.height = height;
    e.chain_work = prev.chain_work + U512(*work);
    e.lane_last = prev.lane_last;
    e.lane_last[h.algo] = view->tip_id;
    e.proof_hash = proof_hash;
    e.work_hash = h.hash();
    run.headers.push_back(HeaderWithProofHash{h, proof_hash});
    run.ids.push_back(view->tip_id);
    run.entries.push_back(e);
    if (index) chain_testing::ChainStateAccess::block_index(cs).insert_or_assign(view->tip_id, e);
    if (activate) chain_testing::ChainStateAccess::active_chain(cs).push_back(view->tip_id);
    prev = e;
  }
  return run;
}

inline std::vector<HeaderWithProof> with_proofs(std::span<const HeaderWithProofHash> headers) {
  std::vector<HeaderWithProof> out;
  for (const auto& h : headers) out.push_back(HeaderWithProof{h.header, PowProof{}});
  return out;
}

}  // namespace solvenby::chain_testing
