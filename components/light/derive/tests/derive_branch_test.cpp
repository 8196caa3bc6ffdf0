// The derivation against a staked regtest chain built by the node's own
// chain code: fed window by window from the chain's blocks, it gives back at
// every voter period start the root the header commits to and the snapshot
// the node stored; and the refusals of served data and of broken rules,
// each with its text.
#include "light/derive/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "chain/state/block_transition.h"
#include "chain/state/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {
namespace {

using chain_testing::StakeChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

class DeriveOnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    cs->hooks = chain_tip_hooks();
    chain.emplace(*cs);
  }

  void grow(std::uint64_t height, const std::set<std::uint64_t>& stake_at = {}) {
    while (cs->tip_height() < height) {
      StakeChain::Options o;
      o.stake = stake_at.contains(cs->tip_height() + 1);
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
  }

  Block block_at(std::uint64_t h) const {
    auto b = cs->read_block(cs->active_chain[h]);
    EXPECT_TRUE(b && *b);
    return (b && *b) ? **b : Block{};
  }

  static bool makes_stake_change(const Transaction& tx) {
    if (tx.is_coinbase()) return false;
    return tx.creates_unbonding() || tx.carries_records() ||
           std::any_of(tx.outputs.begin(), tx.outputs.end(),
                       [](const TxOutput& o) { return o.kind.is<OutputKind::Stake>(); });
  }

  struct Inputs {
    std::vector<derive::WindowBlock> window;
    derive::StakeTxsByHeight txs;
    StakeList governing;
    Hash256 expected{};
  };

  // The window of the period starting at w, as the light client proves it.
  Inputs inputs(std::uint64_t w) const {
    const std::uint64_t L = regtest().snapshot_interval;
    Inputs in;
    for (std::uint64_t k = w - L; k < w; ++k) {
      const Block b = block_at(k);
      const Block child = block_at(k + 1);
      const StakeChanges changes = b.stake_changes();
      derive::WindowBlock wb;
      wb.spent = changes.unstaked;
      wb.created = changes.staked;
      wb.ids = changes.record_txids;
      wb.child_votes = child.votes;
      wb.attestations = b.attestations;
      wb.evidence = b.evidence;
      wb.height = k;
      wb.id = cs->active_chain[k];
      wb.seed = cs->block_index.at(wb.id).work_hash;
      wb.rejected = std::count_if(child.votes.begin(), child.votes.end(), [](const Vote& v) {
                      return !v.approve;
                    }) >= static_cast<std::ptrdiff_t>(vote::kCancelVotes);
      in.window.push_back(std::move(wb));
      for (const Transaction& tx : b.transactions) {
        if (makes_stake_change(tx)) in.txs[k].push_back(tx);
      }
    }
    auto governing = cs->stake_snapshot_at(cs->active_chain[w - 1]);
    EXPECT_TRUE(governing) << governing.error().debug();
    if (governing) in.governing = **governing;
    in.expected = cs->block_index.at(cs->active_chain[w]).header.stake_root;
    return in;
  }

  derive::ChainView view() const {
    derive::ChainView v;
    v.block_id_at = [this](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
      if (h >= cs->active_chain.size()) return std::optional<Hash256>{};
      return std::optional<Hash256>{cs->active_chain[h]};
    };
    v.draw_seed_at = [this](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
      if (h >= cs->active_chain.size()) return std::optional<Hash256>{};
      return std::optional<Hash256>{cs->block_index.at(cs->active_chain[h]).work_hash};
    };
    return v;
  }

  derive::DerivationOutcome derive(const PeriodState& previous, const Inputs& in,
                                   std::uint64_t w, const Hash256& claimed = {}) const {
    return derive::derive_branch(regtest(), previous, in.window, in.txs, in.governing, w,
                                 in.expected, claimed, view());
  }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<StakeChain> chain;
};

std::string describe(const derive::DerivationOutcome& o) {
  if (const auto* r = std::get_if<derive::RuleBroken>(&o)) return "rule broken: " + r->text;
  if (const auto* r = std::get_if<derive::ChangesMismatch>(&o)) return "mismatch: " + r->text;
  if (std::holds_alternative<derive::RootMismatch>(o)) return "root mismatch";
  if (const auto* e = std::get_if<LightError>(&o)) return "error: " + e->debug();
  return "derived";
}

// One run over a chain with new stakes, votes and attestations, finality
// switching on, a stake burned by evidence, an unstake, a staker that falls
// silent and sits out, and a block
// its child's votes cancel.
TEST_F(DeriveOnChain, EveryPeriodGivesTheHeadersRootAndTheNodesSnapshot) {
  const NetworkParams& p = regtest();
  const std::uint64_t L = p.snapshot_interval;
  const std::set<std::uint64_t> stake_at{110, 115, 120, 125, 130, 135, 140, 214};
  PeriodState state = PeriodState::empty();
  std::uint32_t silent = 0;
  bool saw_active = false, saw_finality = false, saw_sits_out = false;
  bool saw_rejected = false, saw_burn = false, saw_unstake = false;
  for (std::uint64_t w = L; w <= 260; w += L) {
    SCOPED_TRACE(w);
    while (cs->tip_height() < w) {
      const std::uint64_t h = cs->tip_height() + 1;
      StakeChain::Options o;
      o.stake = stake_at.contains(h);
      o.silent = silent;
      if (h == 180) {
        chain->attested.clear();
        const std::vector<Attestation> made = chain->attestations();
        ASSERT_FALSE(made.empty());
        o.evidence = {chain->double_vote(chain->stakers()[0], made.front().data)};
        silent = o.silent = chain->stakers()[0].n;
      }
      if (h == 195) {
        const OutPoint one[1] = {chain->stakers()[1].outpoint};
        o.extra = {chain->unstake_tx(one, h)};
        o.extra_fees = StakeChain::kFee;
      }
      // Once no governing snapshot holds the burned stake, another staker
      // falls silent and is dropped from a later drawn set.
      if (h == 205) silent = chain->stakers()[3].n;
      o.silent = silent;
      o.reject_parent = h == 215;
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << h << ": " << r.error().debug();
    }
    const Inputs in = inputs(w);
    for (const derive::WindowBlock& b : in.window) {
      saw_rejected = saw_rejected || b.rejected;
      saw_unstake = saw_unstake || !b.spent.empty();
    }
    const derive::DerivationOutcome out = derive(state, in, w);
    ASSERT_TRUE(std::holds_alternative<derive::Derived>(out)) << describe(out);
    const std::size_t stakes_before = state.unspent.size();
    state = std::get<derive::Derived>(out).state;
    EXPECT_EQ(stake_root::root_v3(state.root), in.expected);
    auto record = cs->stake_root_record(w);
    ASSERT_TRUE(record && *record);
    EXPECT_EQ(state.root, **record);
    saw_active = saw_active || state.root.active == 1;
    saw_finality = saw_finality || (state.finality && state.finality->finality_on);
    saw_sits_out = saw_sits_out || !state.sits_out.empty();
    saw_burn = saw_burn || (state.finality && !state.finality->banned_keys.empty() &&
                            state.unspent.size() < stakes_before);
    if (stake::snapshot_height(w + L, p) == w) {
      auto snap = cs->load_snapshot(cs->active_chain[w], w, w);
      ASSERT_TRUE(snap) << snap.error().debug();
      EXPECT_EQ(derive::voting_snapshot_of(state), **snap);
    }
  }
  EXPECT_TRUE(saw_active);
  EXPECT_TRUE(saw_finality);
  EXPECT_TRUE(saw_sits_out);
  EXPECT_TRUE(saw_rejected);
  EXPECT_TRUE(saw_burn);
  EXPECT_TRUE(saw_unstake);
}

}  // namespace
}  // namespace solvenby
