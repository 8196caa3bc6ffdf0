// The derivation against a staked regtest chain built by the node's own
// chain code: fed window by window from the chain's blocks, it gives back at
// every voter period start the root the header commits to and the snapshot
// the node stored; and the refusals of served data and of broken rules,
// each with its text.
#include "light/derive/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "consensus/base/subsidy.h"
#include "consensus/finality/attestation.h"
#include "consensus/rules/genesis.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {
namespace {

using chain_testing::StakeChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// A node's chain state in a folder of its own, with the staked chain on it.
struct StakedChain {
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<StakeChain> chain;
};

class DeriveOnChain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(own)); }

  void open(StakedChain& w) {
    auto loaded = ChainState::create(w.dir.path() / "chain", regtest());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    w.cs.emplace(std::move(*loaded));
    w.cs->set_move_hooks(chain_tip_hooks());
    w.chain.emplace(*w.cs);
    use(w);
  }
  void use(StakedChain& w) {
    cs = &*w.cs;
    chain = &*w.chain;
  }

  Block block_at(std::uint64_t h) const {
    auto b = cs->read_block(cs->active_id_at(h));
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
      wb.id = cs->active_id_at(k);
      wb.seed = cs->block_index().at(wb.id).work_hash;
      wb.rejected = std::count_if(child.votes.begin(), child.votes.end(), [](const Vote& v) {
                      return !v.approve;
                    }) >= static_cast<std::ptrdiff_t>(vote::kCancelVotes);
      in.window.push_back(std::move(wb));
      for (const Transaction& tx : b.transactions) {
        if (makes_stake_change(tx)) in.txs[k].push_back(tx);
      }
    }
    auto governing = cs->stake_snapshot_at(cs->active_id_at(w - 1));
    EXPECT_TRUE(governing) << governing.error().debug();
    if (governing) in.governing = **governing;
    in.expected = cs->block_index().at(cs->active_id_at(w)).header.stake_root;
    return in;
  }

  derive::ChainView view() const {
    derive::ChainView v;
    v.block_id_at = [this](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
      if (h >= cs->active_ids().size()) return std::optional<Hash256>{};
      return std::optional<Hash256>{cs->active_id_at(h)};
    };
    v.draw_seed_at = [this](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
      if (h >= cs->active_ids().size()) return std::optional<Hash256>{};
      return std::optional<Hash256>{cs->block_index().at(cs->active_id_at(h)).work_hash};
    };
    return v;
  }

  derive::DerivationOutcome derive(const PeriodState& previous, const Inputs& in, std::uint64_t w,
                                   const Hash256& claimed = {}) const {
    return derive::derive_branch(regtest(), previous, in.window, in.txs, in.governing, w,
                                 in.expected, claimed, view());
  }

  StakedChain own;
  ChainState* cs = nullptr;
  StakeChain* chain = nullptr;
};

std::string describe(const derive::DerivationOutcome& o) {
  if (const auto* r = std::get_if<derive::RuleBroken>(&o)) return "rule broken: " + r->text;
  if (const auto* r = std::get_if<derive::ChangesMismatch>(&o)) return "mismatch: " + r->text;
  if (std::holds_alternative<derive::RootMismatch>(o)) return "root mismatch";
  if (const auto* e = std::get_if<LightError>(&o)) return "error: " + e->debug();
  return "derived";
}

// One run over a chain with new stakes, votes and attestations, finality
// switching on, a stake burned by evidence, an unstake, a service node
// registered and a stake delegated to it, a staker that falls silent and
// sits out, and a block
// its child's votes cancel.
TEST_F(DeriveOnChain, EveryPeriodGivesTheHeadersRootAndTheNodesSnapshot) {
  const NetworkParams& p = regtest();
  const std::uint64_t L = p.snapshot_interval;
  const std::set<std::uint64_t> stake_at{110, 115, 120, 125, 130, 135, 140, 214};
  PeriodState state = PeriodState::empty();
  std::uint32_t silent = 0;
  bool saw_active = false, saw_finality = false, saw_sits_out = false;
  bool saw_rejected = false, saw_burn = false, saw_unstake = false, saw_node = false;
  bool saw_delegated = false;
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
      // A staker with enough self stake registers a service node, and
      // another stake is handed to it.
      if (h == 176) {
        o.extra = {chain->stake_of_coinbases(43, 74, h)};
        o.extra_fees = StakeChain::kFee;
      }
      if (h == 200) {
        o.extra = {chain->node_registration_of(chain->stakers().back().n, cs->active_id_at(80), h)};
        o.extra_fees = StakeChain::kFee;
      }
      if (h == 203) {
        const PublicKey node = chain->signer().key(chain->stakers().back().n);
        o.extra = {chain->delegation_tx(chain->stakers()[4], node, cs->active_id_at(81), h)};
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
    saw_node = saw_node || !state.delegation.nodes().empty();
    saw_delegated = saw_delegated || std::any_of(state.drawn.begin(), state.drawn.end(),
                                                 [](const StakeEntry& e) { return e.delegated(); });
    saw_burn = saw_burn || (state.finality && !state.finality->banned_keys.empty() &&
                            state.unspent.size() < stakes_before);
    if (stake::snapshot_height(w + L, p) == w) {
      auto snap = cs->load_snapshot(cs->active_id_at(w), w, w);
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
  EXPECT_TRUE(saw_node);
  EXPECT_TRUE(saw_delegated);
}

// Block 230 starts a period and cancels 229, which unstakes a stake handed
// to a service node and carries evidence against that stake's key in the
// same block: the revert puts the stake back and burns it again. Block 231
// then cancels 230. Every period derived from the stored state of the one
// before gives the node's stake-root record and its stake set.
TEST_F(DeriveOnChain, ACancelOfAPeriodStartThatCancelledKeepsTheNodesStakeState) {
  const NetworkParams& p = regtest();
  const std::uint64_t L = p.snapshot_interval;
  const std::uint64_t w = 230;
  ASSERT_EQ(w % L, 0u);
  const std::set<std::uint64_t> stake_at{110, 115, 120, 125, 130, 135, 140};
  PeriodState state = PeriodState::empty();
  std::uint32_t silent = 0;
  OutPoint unstaked{};
  for (std::uint64_t at = L; at <= w + 2 * L; at += L) {
    SCOPED_TRACE(at);
    while (cs->tip_height() < at) {
      const std::uint64_t h = cs->tip_height() + 1;
      StakeChain::Options o;
      o.stake = stake_at.contains(h);
      if (h == 176) {
        o.extra = {chain->stake_of_coinbases(43, 74, h)};
        o.extra_fees = StakeChain::kFee;
      }
      if (h == 200) {
        o.extra = {chain->node_registration_of(chain->stakers().back().n, cs->active_id_at(80), h)};
        o.extra_fees = StakeChain::kFee;
      }
      if (h == 203) {
        const PublicKey node = chain->signer().key(chain->stakers().back().n);
        o.extra = {chain->delegation_tx(chain->stakers()[0], node, cs->active_id_at(81), h)};
        o.extra_fees = StakeChain::kFee;
      }
      if (h == w - 1) {
        const StakeChain::Staker& s = chain->stakers()[0];
        unstaked = s.outpoint;
        const OutPoint one[1] = {s.outpoint};
        o.extra = {chain->unstake_tx(one, h)};
        o.extra_fees = StakeChain::kFee;
        chain->attested.clear();
        const std::vector<Attestation> made = chain->attestations();
        ASSERT_FALSE(made.empty());
        o.evidence = {chain->double_vote(s, made.front().data)};
        silent = s.n;
      }
      o.silent = silent;
      o.reject_parent = h == w || h == w + 1;
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << h << ": " << r.error().debug();
    }
    const Inputs in = inputs(at);
    if (at == w) {
      ASSERT_TRUE(in.window.back().rejected);
      // 229 burns the new unbonding in the same block; 230's revert takes
      // that back and burns the restored stake.
      auto cancelled = cs->finality_entry_at(cs->active_id_at(w - 1));
      auto cancelling = cs->finality_entry_at(cs->active_id_at(w));
      ASSERT_TRUE(cancelled && cancelling);
      ASSERT_EQ((*cancelled)->burns.size(), 1u);
      EXPECT_TRUE((*cancelled)->burns.front().same_block);
      ASSERT_EQ((*cancelling)->burns.size(), 1u);
      EXPECT_EQ((*cancelling)->burns.front().outpoint, unstaked);
      EXPECT_FALSE((*cancelling)->burns.front().same_block);
    }
    if (at == w + L) {
      ASSERT_TRUE(in.window.front().rejected);
    }
    const derive::DerivationOutcome out = derive(state, in, at);
    ASSERT_TRUE(std::holds_alternative<derive::Derived>(out)) << describe(out);
    // The next period starts from the state as the store reads it back.
    auto stored = codec::decode_whole(std::get<derive::Derived>(out).state.to_bytes(),
                                      [](codec::Reader& r) { return PeriodState::decode(r); });
    ASSERT_TRUE(stored) << stored.error().message();
    state = std::move(*stored);
    auto record = cs->stake_root_record(at);
    ASSERT_TRUE(record && *record);
    EXPECT_EQ(state.root, **record);
    // The node's stake set at the tip, the period's first block, without
    // that block's own changes (the period state is of the state before
    // them).
    auto stakes = cs->all_stakes();
    ASSERT_TRUE(stakes) << stakes.error().debug();
    const StakeChanges own = block_at(at).stake_changes();
    std::vector<OutPoint> node_set(own.unstaked), light_set;
    for (const StakeEntry& e : *stakes) {
      if (std::find(own.staked.begin(), own.staked.end(), e.outpoint) == own.staked.end()) {
        node_set.push_back(e.outpoint);
      }
    }
    std::sort(node_set.begin(), node_set.end());
    for (const StakeEntry& e : state.unspent) light_set.push_back(e.outpoint);
    std::sort(light_set.begin(), light_set.end());
    EXPECT_EQ(light_set, node_set);
    if (at == w - L) {
      // The stake to be unstaked is handed to the service node.
      const OutPoint handed = chain->stakers()[0].outpoint;
      const auto e = std::find_if(state.unspent.begin(), state.unspent.end(),
                                  [&](const StakeEntry& x) { return x.outpoint == handed; });
      ASSERT_NE(e, state.unspent.end());
      EXPECT_TRUE(e->delegated());
    }
    if (at >= w) {
      EXPECT_TRUE(std::find(light_set.begin(), light_set.end(), unstaked) == light_set.end());
    }
  }
}

// Refusals, each on one period of a chain the node accepted, with one input
// changed: served data that does not make the proven changes, and blocks
// that break a stake, record or finality rule. The texts are what the
// caller stores as a verdict's detail.
//
// The chain and its derived states are built once for all these tests,
// which only change copies of the inputs.
class DeriveRefusals : public DeriveOnChain {
 protected:
  static void TearDownTestSuite() {
    shared.reset();
    states.clear();
  }

  void SetUp() override {
    if (shared) {
      use(*shared);
      return;
    }
    shared = std::make_unique<StakedChain>();
    ASSERT_NO_FATAL_FAILURE(open(*shared));
    const std::uint64_t L = regtest().snapshot_interval;
    states[0] = PeriodState::empty();
    for (std::uint64_t w = L; w <= 190; w += L) {
      while (cs->tip_height() < w) {
        const std::uint64_t h = cs->tip_height() + 1;
        StakeChain::Options o;
        o.stake = std::set<std::uint64_t>{110, 115, 120, 125, 130, 135, 140}.contains(h);
        if (h == 180) {
          chain->attested.clear();
          const std::vector<Attestation> made = chain->attestations();
          ASSERT_FALSE(made.empty());
          o.evidence = {chain->double_vote(chain->stakers()[0], made.front().data)};
        }
        if (h >= 180) o.silent = chain->stakers()[0].n;
        auto r = chain->next(o);
        ASSERT_TRUE(r) << "height " << h << ": " << r.error().debug();
      }
      auto out = derive(states.at(w - L), inputs(w), w);
      ASSERT_TRUE(std::holds_alternative<derive::Derived>(out)) << w << " " << describe(out);
      states[w] = std::get<derive::Derived>(out).state;
    }
  }

  static derive::WindowBlock& at(Inputs& in, std::uint64_t h) {
    for (derive::WindowBlock& b : in.window) {
      if (b.height == h) return b;
    }
    std::abort();
  }

  // A copy of the stake transaction at `h` whose stake output carries
  // `amount`, its deposit signed again by its staker's key.
  Transaction restaked(const Inputs& in, std::uint64_t h, std::uint64_t amount) const {
    Transaction tx = in.txs.at(h).front();
    TxOutput& out = tx.outputs.front();
    OutputKind::Stake s = *out.kind.get<OutputKind::Stake>();
    out.amount = amount;
    for (const StakeChain::Staker& st : chain->stakers()) {
      if (st.finality_key != s.finality_key) continue;
      const auto message = StakeDeposit::message(out);
      const Hash256 digest = ffg::message_hash(regtest(), cs->genesis_id(), "deposit",
                                               ByteView(message->data(), message->size()));
      s.deposit_signature = st.finality.sign(digest.view());
    }
    out.kind = OutputKind(s);
    return tx;
  }

  static void replace_stake(Inputs& in, std::uint64_t h, Transaction tx) {
    in.txs[h] = {tx};
    at(in, h).created = {OutPoint{tx.txid(), 0}};
  }

  static void add_record_tx(Inputs& in, std::uint64_t h, const Transaction& tx) {
    in.txs[h].push_back(tx);
    if (!tx.inputs.empty()) at(in, h).ids.push_back(tx.txid());
  }

  static inline std::unique_ptr<StakedChain> shared;
  static inline std::map<std::uint64_t, PeriodState> states;
};

TEST_F(DeriveRefusals, EachBrokenInputGivesItsOutcomeAndText) {
  const NetworkParams& p = regtest();
  const auto& st = chain->stakers();
  const Transaction registration = chain->node_registration_of(st[0].n, cs->active_id_at(50), 115);
  Transaction malformed = registration;
  malformed.extensions.front().data = Bytes{1, 2, 3};
  Transaction no_input = registration;
  no_input.inputs.clear();

  struct Case {
    const char* name;
    std::uint64_t w;
    std::function<void(DeriveRefusals&, Inputs&)> change;
    std::string text;  // empty: a root mismatch
    bool mismatch = false;
    bool without_finality = false;  // the previous state carries none
  };
  const OutPoint two_keys[2] = {std::min(st[0].outpoint, st[1].outpoint),
                                std::max(st[0].outpoint, st[1].outpoint)};
  const auto unstake_two = [&](DeriveRefusals&, Inputs& in) {
    in.txs[135].push_back(chain->unstake_tx(two_keys, 135));
    at(in, 135).spent = {two_keys[0], two_keys[1]};
  };
  const auto unstake_later = [&](DeriveRefusals&, Inputs& in) {
    const OutPoint later[1] = {st[3].outpoint};
    in.txs[112].push_back(chain->unstake_tx(later, 112));
    at(in, 112).spent = {later[0]};
  };
  const std::vector<Case> cases = {
      {"a served transaction missing", 120, [](DeriveRefusals&, Inputs& in) { in.txs.erase(115); },
       "the stake transactions of block 115 don't match its stake changes", true},
      {"a served transaction the block's changes don't name", 120,
       [&](DeriveRefusals&, Inputs& in) { in.txs[112].push_back(registration); },
       "the stake transactions of block 112 don't match its stake changes", true},
      {"a made-up unstake the block's changes don't name, before any rule sees it", 120,
       [&](DeriveRefusals&, Inputs& in) {
         const OutPoint later[1] = {st[3].outpoint};
         in.txs[112].push_back(chain->unstake_tx(later, 112));
       },
       "the stake transactions of block 112 don't match its stake changes", true},
      {"a stake one unit below the minimum", 120,
       [&](DeriveRefusals&, Inputs& in) {
         replace_stake(in, 115, restaked(in, 115, p.min_stake - 1));
       },
       "block 115 creates a stake that breaks the rules"},
      {"a stake of exactly the minimum is no broken rule", 120,
       [&](DeriveRefusals&, Inputs& in) { replace_stake(in, 115, restaked(in, 115, p.min_stake)); },
       ""},
      {"a stake whose deposit signature is not its own", 120,
       [&](DeriveRefusals&, Inputs& in) {
         Transaction tx = in.txs.at(115).front();
         tx.outputs.front().amount += 1;
         replace_stake(in, 115, tx);
       },
       "block 115 creates a stake that breaks the rules"},
      {"the same stake created twice", 120,
       [](DeriveRefusals&, Inputs& in) {
         in.txs[115].push_back(in.txs.at(110).front());
         at(in, 115).created.push_back(at(in, 110).created.front());
         std::sort(at(in, 115).created.begin(), at(in, 115).created.end());
       },
       "block 115 creates a stake that already exists"},
      // The finality state sees a broken unstake first; without one, the
      // transaction rules do.
      {"an unstake of stakes of two finality keys", 140, unstake_two,
       "block 135 breaks finality's rules: " +
           BlockError::bad_finality_data("an unstake spends stakes of several keys").message()},
      {"the same without finality state", 140, unstake_two,
       "block 135 spends stakes against the rules: " + TxError::stakes_of_several_keys().message(),
       false, true},
      {"an unstake of a stake not yet created", 120, unstake_later,
       "block 112 breaks finality's rules: " +
           BlockError::bad_finality_data("an unknown stake spent").message()},
      {"the same without finality state", 120, unstake_later,
       "block 112 spends a stake that doesn't exist", false, true},
      {"a node registration without its self stake", 120,
       [&](DeriveRefusals&, Inputs& in) { add_record_tx(in, 115, registration); },
       "block 115 carries a record against the rules: " +
           std::string(message(RecordError::BelowMinimum))},
      {"a record that does not decode", 120,
       [&](DeriveRefusals&, Inputs& in) { add_record_tx(in, 115, malformed); },
       "block 115 carries a malformed record: " + std::string(message(RecordError::Malformed))},
      {"a record in a transaction without inputs", 120,
       [&](DeriveRefusals&, Inputs& in) { add_record_tx(in, 115, no_input); },
       "block 115 carries a record without an input"},
      {"a vote by a burned stake", 190,
       [&](DeriveRefusals&, Inputs& in) {
         Vote v;
         v.stake = st[0].outpoint;
         v.block_id = at(in, 185).id;
         at(in, 185).child_votes.push_back(v);
       },
       "block 186 carries a vote by a burned stake"},
      {"an attestation the block does not carry in its own chain", 190,
       [&](DeriveRefusals&, Inputs& in) {
         for (derive::WindowBlock& b : in.window) {
           if (b.attestations.empty()) continue;
           b.attestations.front().data.target_block.bytes[0] ^= 1;
           break;
         }
       },
       "breaks finality's rules: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in = inputs(c.w);
    PeriodState previous = states.at(c.w - p.snapshot_interval);
    if (c.without_finality) {
      previous.finality.reset();
      for (derive::WindowBlock& b : in.window) {
        b.attestations.clear();
        b.evidence.clear();
      }
    }
    c.change(*this, in);
    const derive::DerivationOutcome out = derive(previous, in, c.w);
    if (c.text.empty()) {
      EXPECT_TRUE(std::holds_alternative<derive::RootMismatch>(out)) << describe(out);
    } else if (c.mismatch) {
      ASSERT_TRUE(std::holds_alternative<derive::ChangesMismatch>(out)) << describe(out);
      EXPECT_EQ(std::get<derive::ChangesMismatch>(out).text, c.text);
    } else {
      ASSERT_TRUE(std::holds_alternative<derive::RuleBroken>(out)) << describe(out);
      const std::string& text = std::get<derive::RuleBroken>(out).text;
      if (c.text.starts_with("breaks")) {
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
      } else {
        EXPECT_EQ(text, c.text);
      }
    }
  }
}

// A block its child's votes cancel counts neither its new stake nor its
// coins: the record differs from the node's by that stake and that mint.
TEST_F(DeriveRefusals, ACancelledBlockAddsNoStakeAndNoCoins) {
  Inputs in = inputs(120);
  at(in, 115).rejected = true;
  const auto out = derive(states.at(110), in, 120);
  ASSERT_TRUE(std::holds_alternative<derive::RootMismatch>(out)) << describe(out);
  const StakeRootRecord& got = std::get<derive::RootMismatch>(out).record;
  const StakeRootRecord& node = states.at(120).root;
  EXPECT_EQ(got.voting_count + got.rest_count + 1, node.voting_count + node.rest_count);
  // Before voting pays, a block mints its finder's share of the subsidy.
  EXPECT_EQ(node.registry.minted_total - got.registry.minted_total,
            subsidy::block_subsidy(115, regtest()).miner_share);
}

// Without the previous period's finality state the finality sub-root is the
// one the node's pages claim: the right one derives, a wrong one does not.
TEST_F(DeriveRefusals, WithoutFinalityStateTheClaimedRootDecides) {
  PeriodState previous = states.at(120);
  previous.finality.reset();
  Inputs in = inputs(130);
  for (derive::WindowBlock& b : in.window) {
    b.attestations.clear();
    b.evidence.clear();
  }
  const Hash256 right = states.at(130).root.registry.finality_root;
  Hash256 wrong = right;
  wrong.bytes[31] ^= 1;
  const auto bad = derive(previous, in, 130, wrong);
  ASSERT_TRUE(std::holds_alternative<derive::RootMismatch>(bad)) << describe(bad);
  EXPECT_EQ(std::get<derive::RootMismatch>(bad).record.registry.finality_root, wrong);
  const auto good = derive(previous, in, 130, right);
  ASSERT_TRUE(std::holds_alternative<derive::Derived>(good)) << describe(good);
  const PeriodState& st = std::get<derive::Derived>(good).state;
  EXPECT_FALSE(st.finality.has_value());
  EXPECT_EQ(st.root, states.at(130).root);
}

// A failing look-up of the branch is the answer, whatever else holds.
TEST_F(DeriveRefusals, AChainViewFailureIsTheAnswer) {
  const Inputs in = inputs(190);
  derive::ChainView broken = view();
  broken.block_id_at = [](std::uint64_t) -> LightResult<std::optional<Hash256>> {
    return fail(LightError::corrupt("a header's parent is missing"));
  };
  const auto out = derive::derive_branch(regtest(), states.at(180), in.window, in.txs, in.governing,
                                         190, in.expected, {}, broken);
  ASSERT_TRUE(std::holds_alternative<LightError>(out)) << describe(out);
  EXPECT_EQ(std::get<LightError>(out), LightError::corrupt("a header's parent is missing"));
}

}  // namespace
}  // namespace solvenby
