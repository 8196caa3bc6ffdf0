// Regression-test header chains for the light client's tests, made with the
// consensus code: each header carries the bits its lane must have, a time a
// minute after its parent, and a nonce ground until its proof passes; the
// builder's own branch view checks every header it makes, so a chain that
// builds is one the consensus rules accept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "consensus/base/network_params.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/retarget.h"
#include "consensus/rules/branch_headers.h"
#include "consensus/rules/genesis.h"

namespace solvenby::light_testing {

inline const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

// The ids of a chain by height, as the builder knows them.
class ChainIds final : public BlockIdSource {
 public:
  std::map<std::uint64_t, Hash256> ids;
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    auto it = ids.find(height);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
};

class HeaderChain {
 public:
  explicit HeaderChain(const NetworkParams& params = regtest())
      : params_(&params),
        genesis_(genesis::block(params)),
        view_(genesis_.header, genesis_.id(), 0, genesis_state(), genesis_recent()) {
    ids_.ids[0] = genesis_.id();
  }

  const Block& genesis() const { return genesis_; }
  const Hash256& tip_id() const { return view_.tip_id; }
  std::uint64_t tip_height() const { return view_.tip_height; }
  const BlockHeader& tip_header() const { return view_.tip_header; }
  const std::vector<HeaderWithProof>& headers() const { return made_; }
  // The id of the header at `height` on this chain.
  Hash256 id_at(std::uint64_t height) const { return ids_.ids.at(height); }

  // The chain's next header on `lane`; `salt` adds seconds to its time so
  // siblings differ. `stake_root`, when given, replaces the parent's.
  HeaderWithProof next(std::uint64_t salt = 0, std::uint8_t lane = 0,
                       std::optional<Hash256> stake_root = std::nullopt) {
    HeaderWithProof h = draft(salt, lane, stake_root);
    add(h);
    return h;
  }

  // A header as next() would make it, without adding it.
  HeaderWithProof draft(std::uint64_t salt = 0, std::uint8_t lane = 0,
                        std::optional<Hash256> stake_root = std::nullopt) const {
    const std::uint64_t height = view_.tip_height + 1;
    HeaderWithProof h;
    h.header.version = height >= params_->version5_height ? 5 : 4;
    h.header.prev_id = view_.tip_id;
    h.header.stake_root = stake_root.value_or(view_.tip_header.stake_root);
    h.header.time = view_.tip_header.time + 60 + salt;
    h.header.algo = lane;
    h.header.bits = pow::retarget_lane(lane, view_.state.lanes, *params_).value();
    if (lane == static_cast<std::uint8_t>(PowAlgo::randomx)) {
      h.header.extra = branch::native_seed(view_, ids_).value().bytes;
    } else if (lane == static_cast<std::uint8_t>(PowAlgo::scrypt)) {
      const U256 target = pow::lane_target(h.header.bits, lane, *params_).value();
      for (;; ++h.header.nonce) {
        const auto enc = h.header.encode();
        if (pow::meets_target(pow::scrypt_pow_hash(enc).value(), true, target)) break;
      }
    } else {
      EXPECT_TRUE(pow::grind_nonce(h.header, *params_, 1'000'000).has_value());
    }
    return h;
  }

  // Adds a header made elsewhere (a RandomX one mined by a test).
  void add(const HeaderWithProof& h) {
    auto work = branch::check_header(view_, h.header, h.proof.hash(), h.header.time, *params_, ids_);
    ASSERT_TRUE(work.has_value()) << work.error().message();
    ids_.ids[view_.tip_height] = view_.tip_id;
    made_.push_back(h);
  }

  // `n` more headers on lane 0.
  std::vector<HeaderWithProof> extend(std::size_t n, std::uint64_t salt = 0) {
    std::vector<HeaderWithProof> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(next(i == 0 ? salt : 0));
    return out;
  }

  // A copy of this chain to grow a branch from.
  HeaderChain fork() const { return *this; }

  // The native seed the next header must name on the RandomX lane.
  Hash256 next_seed() const { return branch::native_seed(view_, ids_).value(); }

 private:
  MultiState genesis_state() const {
    MultiState s;
    s.next_height = 1;
    return s;
  }
  std::vector<LaneEntry> genesis_recent() const {
    return {LaneEntry{genesis_.header.time, genesis_.header.bits, genesis_.header.algo}};
  }

  const NetworkParams* params_;
  Block genesis_;
  BranchView view_;
  ChainIds ids_;
  std::vector<HeaderWithProof> made_;  // every header added, in order
};

}  // namespace solvenby::light_testing
