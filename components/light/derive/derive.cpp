/*
 * Replays the stake-relevant rules over a window of blocks to rebuild the stakes, delegation,
 * minted total and finality state that the next period begins with. derive_branch copies the
 * previous state into a Working, then takes the blocks in order: it matches the served
 * transactions with the proven changes, runs finality, counts votes and applies the transactions.
 * A block's finality lists and burns wait in the Working for its child's epoch step. The steps
 * block w owes to its parent run after the loop, and the result stands only if the rebuilt record
 * hashes to the expected root.
 */
#include "light/derive/derive.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/checked_math.h"
#include "common/persistent_map.h"
#include "consensus/base/subsidy.h"
#include "consensus/finality/ffg_block.h"
#include "consensus/finality/finality_data.h"
#include "consensus/rules/genesis.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake_epoch.h"
#include "consensus/stake/staking_reward.h"
#include "light/periods/drawn_set.h"
#include "light/periods/vote_lookups.h"

namespace solvenby::derive {

namespace {

using StakeTable = PersistentMap<OutPoint, StakeEntry>;

// The branch as the finality rules read it, cut at the block being
// processed (nothing above it is known to the rules), with the first
// look-up failure kept aside.
class CutView final : public FfgChainView {
 public:
  CutView(const ChainView& chain, std::optional<LightError>& failure)
      : chain_(chain), failure_(failure) {}

  // Highest height answered. It starts with no cut; derive_branch sets it to the block whose
  // finality step runs, and unrewarded_at to one below its block.
  std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    return ask(chain_.block_id_at, height);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t height) const override {
    return ask(chain_.draw_seed_at, height);
  }

 private:
  template <class F>
  std::optional<Hash256> ask(const F& f, std::uint64_t height) const {
    // After the first failure nothing more is looked up, so the error kept is the first one. The
    // rules see a failure as a missing block, which is why derive_branch tests failure before it
    // believes a rule's answer.
    if (height > top || failure_ || !f) return std::nullopt;
    auto r = f(height);
    if (!r) {
      failure_ = std::move(r).error();
      return std::nullopt;
    }
    return *r;
  }

  const ChainView& chain_;
  std::optional<LightError>& failure_;
};

class MapCommittees final : public CommitteeProvider {
 public:
  explicit MapCommittees(const CommitteeMap& m) : m_(m) {}
  const std::vector<std::uint32_t>* committee(std::uint64_t epoch,
                                              std::uint32_t index) const override {
    auto it = m_.find(epoch);
    if (it == m_.end() || index >= it->second.size()) return nullptr;
    // Points into the caller's map, so it is good only while that map lives and keeps this entry;
    // committee_lookup copies the list for that reason.
    return &it->second[index];
  }

 private:
  const CommitteeMap& m_;
};

// A stake entry as the chain keeps it between period starts: its own
// voting key, no node fields (they are filled at each period start).
StakeEntry bare(StakeEntry e) {
  e.effective_voting_key = e.voting_key;
  e.commission = 0;
  e.node_reward_lock = Hash256{};
  return e;
}

std::vector<StakeEntry> entries_of(const StakeTable& table) {
  std::vector<StakeEntry> out;
  out.reserve(table.size());
  table.for_each([&](const OutPoint&, const StakeEntry& e) { out.push_back(e); });
  return out;
}

// Turns a table entry back into the coin of the output that created it, so that the transaction
// check can look up a spent stake. The fields filled at period starts are not part of an output
// and stay out.
Coin coin_of(const StakeEntry& e) {
  OutputKind::Stake s;
  s.voting_key = e.voting_key;
  s.reward_lock = e.reward_lock;
  s.finality_key = e.finality_key;
  s.deposit_signature = e.deposit_signature;
  return Coin{TxOutput{e.amount, e.lock, OutputKind{s}}, e.height, false};
}

RuleBroken broken(std::string text) {
  return RuleBroken{std::move(text)};
}

RuleBroken finality_broken(std::uint64_t h, std::string_view rule) {
  return broken(fmt::format("block {} breaks finality's rules: {}", h, rule));
}

RuleBroken minted_overflows() {
  return broken("the minted total overflows");
}

// The working state of one derivation.
struct Working {
  StakeTable table;
  DelegationState delegation;
  std::optional<FfgState> finality;
  FfgLists lists;                 // of the block processed last
  std::vector<BurnRecord> burns;  // the same
  std::uint64_t minted = 0;
};

// Drops stakes that were slashed, with their delegation entries.
void remove_slashed(Working& ws, std::span<const BurnRecord> burns) {
  std::vector<OutPoint> gone;
  for (const BurnRecord& b : burns) {
    // An outpoint no longer in the table, such as a stake the same block has spent, is passed
    // over; its delegation entry went when it was spent.
    if (ws.table.erase(b.outpoint)) gone.push_back(b.outpoint);
  }
  StateDelegationView view(ws.delegation);
  delegation::remove_spent(view, gone);
}

// The stakes whose validator missed its finality vote, which vote unpaid in
// the block at `height`; judged on the state after its parent.
std::set<OutPoint> unrewarded_at(const NetworkParams& params, const std::optional<FfgState>& after,
                                 std::uint64_t height, std::span<const Vote> votes,
                                 const StakeList& governing, CutView& view) {
  std::set<OutPoint> out;
  if (!after || votes.empty() || !governing.active) return out;
  // Works on a copy: the real state goes through this epoch transition later, in epoch_step, and
  // must not do so twice.
  FfgState judged = *after;
  const std::uint64_t E = params.epoch_length;
  if (E != 0 && height % E == 0) {
    // height - 1 needs a block below, and both calls are made only where a parent exists. With an
    // epoch length of 32, block 64 runs epoch 2 here and sees the chain up to 63. The cut stays on
    // the view, so the caller sets top again before its next finality step.
    view.top = height - 1;
    judged.process_epoch(params, height / E, view);
  }
  for (const Vote& v : votes) {
    if (judged.missed_attestation(params, height, v.stake)) out.insert(v.stake);
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> minted_at(const NetworkParams& params, std::uint64_t height,
                                       const StakeList& governing, const Hash256& parent_seed,
                                       std::span<const Vote> votes, std::uint64_t running_total,
                                       const std::set<OutPoint>& unrewarded) {
  const subsidy::BlockSubsidy split = subsidy::block_subsidy(height, params);
  if (!governing.active) return split.miner_share;
  const std::uint64_t scheduled = height == 0 ? 0 : subsidy::supply_at(height - 1, params);
  // Stops the subtraction below from wrapping; the difference is what the schedule has released up
  // to the parent and no block has minted.
  if (running_total > scheduled) return std::nullopt;
  const RewardLimits limits =
      reward::block_staking_reward(governing, parent_seed, votes, split.staking_share,
                                   scheduled - running_total, params, unrewarded);
  const auto payouts = checked::mul(limits.per_voter, limits.payouts.size());
  if (!payouts) return std::nullopt;
  // If the votes scale the miner's share to 80 and four voters get 3 each, the block mints 80 + 4
  // * 3 = 92. Both the product and the sum answer none on overflow.
  return checked::add(limits.scale(split.miner_share), *payouts);
}

Result<std::vector<BurnRecord>, std::string> epoch_step(FfgState& state,
                                                        const FfgLists& parent_lists,
                                                        std::span<const BurnRecord> parent_burns,
                                                        const NetworkParams& params,
                                                        std::uint64_t height, bool parent_rejected,
                                                        const FfgChainView& chain) {
  auto r =
      ffg::epoch_step(state, parent_lists, parent_burns, params, height, parent_rejected, chain);
  if (!r) return fail(r.error().message());
  return std::move(*r);
}

std::optional<std::vector<std::uint32_t>> committee_lookup(const CommitteeMap& committees,
                                                           std::uint64_t epoch,
                                                           std::uint32_t index) {
  const std::vector<std::uint32_t>* c = MapCommittees(committees).committee(epoch, index);
  if (c == nullptr) return std::nullopt;
  return *c;
}

StakeList voting_snapshot_of(const PeriodState& state) {
  return stakes::voting_list(state);
}

DerivationOutcome derive_branch(const NetworkParams& params, const PeriodState& previous,
                                std::span<const WindowBlock> window,
                                const StakeTxsByHeight& stake_txs, const StakeList& governing,
                                std::uint64_t w, const Hash256& expected_root,
                                const Hash256& claimed_root, const ChainView& chain) {
  std::optional<LightError> failure;
  CutView view(chain, failure);
  const Hash256 genesis_id = genesis::block(params).id();
  static const std::vector<Transaction> kNone;

  Working ws;
  // The stored entries carry the node fields filled for the last period; bare takes them off,
  // since the replay works on what the chain itself keeps.
  for (const StakeEntry& e : previous.unspent) ws.table.insert_or_assign(e.outpoint, bare(e));
  ws.delegation = previous.delegation;
  ws.finality = previous.finality;
  ws.minted = previous.root.registry.minted_total;

  for (std::size_t i = 0; i < window.size(); ++i) {
    const WindowBlock& b = window[i];
    const std::uint64_t h = b.height;
    // The first block has no parent in the window. Its epoch step, its mint and the count of the
    // votes it carries were worked out when it was block w of the previous derivation, so here
    // they are skipped or read from previous.
    const WindowBlock* before = i == 0 ? nullptr : &window[i - 1];

    // The block's stake transactions.
    auto found = stake_txs.find(h);
    const std::vector<Transaction>& txs = found == stake_txs.end() ? kNone : found->second;

    // The served transactions must make the proven changes. This comes
    // before any rule runs on them: transactions a node made up must not
    // pass for a rule the block breaks.
    const StakeChanges proven{b.spent, b.created, b.ids};
    if (auto mismatch = match_changes(txs, proven, h)) return ChangesMismatch{std::move(*mismatch)};

    // The stakes that vote unpaid in this block, judged on its parent's
    // finality state (they earn no share of what the block mints).
    std::set<OutPoint> unrewarded;
    // This must run before epoch_step changes the state below. A cancelled block mints nothing and
    // needs no list.
    if (before != nullptr && !b.rejected) {
      unrewarded = unrewarded_at(params, ws.finality, h, before->child_votes, governing, view);
      if (failure) return *failure;
    }

    // Finality.
    std::vector<BurnRecord> slashed;
    if (ws.finality) {
      FfgState& fs = *ws.finality;
      view.top = h;
      if (before != nullptr) {
        // Takes the lists and burns that the block before left in ws, to undo its changes if this
        // block cancels it.
        auto burns = epoch_step(fs, ws.lists, ws.burns, params, h, before->rejected, view);
        if (failure) return *failure;
        if (!burns) return finality_broken(h, burns.error());
        // These stakes stay in the table until the end of the round, so the block's own
        // transactions still find them.
        slashed = std::move(*burns);
      }
      if (auto c =
              ffg::check_attestations(b.attestations, b.evidence, ffg::count_deposits(txs), params);
          !c) {
        return finality_broken(h, c.error().message());
      }
      CommitteeMap committees;
      if (!b.attestations.empty() && params.epoch_length != 0) {
        const std::uint64_t e = h / params.epoch_length;
        // Loads the committees of the block's epoch and the one before: with 32 blocks to an
        // epoch, block 70 is in epoch 2 and loads 1 and 2. In epoch 0 the start stays at 0 instead
        // of wrapping.
        for (std::uint64_t epoch = e == 0 ? 0 : e - 1; epoch <= e; ++epoch) {
          const auto seed = ffg_state::committee_seed_light(params, epoch, view);
          if (failure) return *failure;
          if (!seed) continue;
          committees.emplace(epoch, ffg_state::committees(params, fs, epoch, *seed));
        }
      }
      const std::vector<ffg::FfgChange> changes = ffg::changes_of_block(txs, false);
      const ffg::BlockFinalityInput input{h, false, b.attestations, changes, b.evidence};
      auto lists = ffg::block_step(fs, params, genesis_id, input, view, MapCommittees(committees),
                                   true, slashed);
      if (failure) return *failure;
      if (!lists) return finality_broken(h, lists.error().message());
      ws.lists = std::move(*lists);
      ws.burns = slashed;
      // Votes by stakes whose finality key is burned, carried by the child.
      if (!fs.banned_keys.empty()) {
        // These votes sit in the next block, so the message names h + 1. They are tested after
        // block_step, so a ban made in this block's step already counts.
        for (const Vote& v : b.child_votes) {
          const StakeEntry* e = governing.find(v.stake);
          if (e != nullptr && fs.is_banned(e->finality_key)) {
            return broken(fmt::format("block {} carries a vote by a burned stake", h + 1));
          }
        }
      }
    }

    // The votes on the block before, as service-node duties.
    if (before != nullptr && governing.active) {
      // Counted before this block's records change the delegation, and also when this block is
      // itself cancelled.
      stake::count_duties_light(ws.delegation, governing, before->seed, before->child_votes);
    }

    // A block its child cancels counts neither its transactions nor its
    // coins; only what its evidence slashed stands.
    if (!b.rejected) {
      // The minted total.
      std::optional<std::uint64_t> minted;
      if (before == nullptr) {
        minted = previous.minted_step;
      } else {
        minted = minted_at(params, h, governing, before->seed, before->child_votes, ws.minted,
                           unrewarded);
      }
      const auto total = minted ? checked::add(ws.minted, *minted) : std::nullopt;
      // Several cases end here: a total already too high before the block, an overflow, or a sum
      // above the supply scheduled for h.
      if (!total || *total > subsidy::supply_at(h, params)) return minted_overflows();
      ws.minted = *total;

      // The stake transactions, in the order served.
      const bool records = std::any_of(txs.begin(), txs.end(),
                                       [](const Transaction& t) { return t.carries_records(); });
      KeyWeights weights;
      // The weights are taken once, before the first transaction, and only if some transaction
      // carries records. After that merge_delegation and apply_changes keep them in step with the
      // stakes spent and created.
      if (records) weights = stake::apply_delegations_light(ws.delegation, entries_of(ws.table));
      StateDelegationView dview(ws.delegation);
      // Reads the live table, so a record is judged after the stakes its own transaction spends
      // are gone and those it creates are in.
      const delegation::StakeLookup lookup = [&](const OutPoint& op) -> const StakeEntry* {
        return ws.table.find(op);
      };
      for (const Transaction& tx : txs) {
        const Hash256 txid = tx.txid();
        std::optional<TxError> context_error;
        // Held back rather than reported here, because the message depends on whether the
        // transaction spends or creates a stake.
        if (auto c = validate::check_tx_context_free(tx); !c) context_error = c.error();
        if (tx.creates_unbonding()) {
          // The inputs are passed over twice: the first pass only collects coins, and nothing
          // leaves the table until the whole transaction has passed the check.
          CoinView spent;
          for (const TxInput& in : tx.inputs) {
            const StakeEntry* e = ws.table.find(in.prevout);
            if (e == nullptr) {
              return broken(fmt::format("block {} spends a stake that doesn't exist", h));
            }
            spent.add(in.prevout, coin_of(*e));
          }
          std::optional<TxError> refused = context_error;
          if (!refused) {
            auto r = validate::check_tx_with_id(tx, txid, spent, h, params, genesis_id);
            if (!r) refused = r.error();
          }
          if (refused) {
            return broken(
                fmt::format("block {} spends stakes against the rules: {}", h, refused->message()));
          }
          for (const TxInput& in : tx.inputs) {
            if (const StakeEntry* e = ws.table.find(in.prevout); e != nullptr) {
              // Reads the entry through a pointer into the table, so it has to come before the
              // erase.
              if (records) stake::merge_delegation(weights, dview, *e);
              ws.table.erase(in.prevout);
            }
            const OutPoint one[1] = {in.prevout};
            delegation::remove_spent(dview, one);
          }
        }
        for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
          const TxOutput& out = tx.outputs[n];
          const OutputKind::Stake* s = out.kind.get<OutputKind::Stake>();
          // Outputs of other kinds still advance n, since an outpoint names the output's place
          // among all outputs.
          if (s == nullptr) continue;
          const OutPoint op{txid, n};
          if (context_error || out.amount < params.min_stake ||
              !validate::deposit_signature_valid(out, params, genesis_id)) {
            return broken(fmt::format("block {} creates a stake that breaks the rules", h));
          }
          // Without this test insert_or_assign would silently replace the stake already there.
          if (ws.table.find(op) != nullptr) {
            return broken(fmt::format("block {} creates a stake that already exists", h));
          }
          StakeEntry e = StakeEntry::from_output(op, out.amount, out.lock, *s, h);
          if (records) stake::apply_changes(weights, e);
          ws.table.insert_or_assign(op, std::move(e));
        }
        if (tx.carries_records()) {
          auto recs = delegation::records_of_tx(tx);
          if (!recs) {
            if (recs.error() == RecordError::InCoinbase) {
              return broken(fmt::format("block {} carries a record without an input", h));
            }
            return broken(
                fmt::format("block {} carries a malformed record: {}", h, message(recs.error())));
          }
          if (!recs->empty()) {
            if (tx.inputs.empty()) {
              return broken(fmt::format("block {} carries a record without an input", h));
            }
            // The first input's outpoint is handed over, hence the test for empty inputs above:
            // front() on an empty list is undefined.
            auto applied =
                delegation::apply_records_light(ws.delegation, *recs, tx.inputs.front().prevout,
                                                lookup, weights, params, h, governing.total);
            if (!applied) {
              return broken(fmt::format("block {} carries a record against the rules: {}", h,
                                        message(applied.error())));
            }
          }
        }
      }
    }

    // What the block's finality step slashed.
    remove_slashed(ws, slashed);
  }

  const WindowBlock* last = window.empty() ? nullptr : &window.back();
  std::set<OutPoint> unrewarded_w;
  if (last != nullptr) {
    unrewarded_w = unrewarded_at(params, ws.finality, w, last->child_votes, governing, view);
    if (failure) return *failure;
  }

  // Finality at w.
  Hash256 finality_root = claimed_root;
  if (ws.finality) {
    view.top = w;
    const bool rejected = last != nullptr && last->rejected;
    auto burns = epoch_step(*ws.finality, ws.lists, ws.burns, params, w, rejected, view);
    if (failure) return *failure;
    if (!burns) return finality_broken(w, burns.error());
    remove_slashed(ws, *burns);
    finality_root = ws.finality->root();
  }

  // The votes on the last window block.
  if (last != nullptr && governing.active) {
    stake::count_duties_light(ws.delegation, governing, last->seed, last->child_votes);
  }

  // The stake epoch.
  std::vector<StakeEntry> stakes = entries_of(ws.table);
  // The zero test keeps the remainder defined. With a stake epoch of 100, w = 300 runs the
  // boundary and 350 does not.
  if (params.stake_epoch != 0 && w % params.stake_epoch == 0) {
    auto done = stake::process_stake_epoch_light(ws.delegation, stakes, w, ws.minted, params);
    if (!done) {
      return broken(fmt::format("the epoch boundary at {} fails: {}", w, message(done.error())));
    }
  }

  // The drawn set.
  for (StakeEntry& e : stakes) e = stake::fill_delegation_fields_light(ws.delegation, std::move(e));
  std::vector<VotedBlock> voted;
  voted.reserve(window.size());
  for (const WindowBlock& b : window) voted.push_back(VotedBlock{b.seed, b.child_votes});
  DrawnSet ds = drawn_set(stakes, w, governing, voted, params);

  // The stake-root record.
  std::vector<StakeEntry> rest;
  {
    std::set<OutPoint> drawn;
    // The record takes drawn and remaining stakes apart: with five stakes and two drawn, rest
    // holds three, in the order of stakes.
    for (const StakeEntry& e : ds.drawn) drawn.insert(e.outpoint);
    for (const StakeEntry& e : stakes) {
      if (!drawn.contains(e.outpoint)) rest.push_back(e);
    }
  }
  const auto [registry_hash, node_count] = delegation::registry_hash(ws.delegation.root());
  const StakeRootRecord record =
      stake_root::build(ds.drawn, rest, ds.active ? 1 : 0,
                        RegistryRecord{ws.minted, registry_hash, node_count, finality_root});
  if (record.failed()) return broken("stake amounts overflow");

  // The header's root.
  if (stake_root::root_v3(record) != expected_root) return RootMismatch{record};

  // What block w mints, carried for the next window's first block.
  std::uint64_t step = 0;
  if (last != nullptr) {
    auto m =
        minted_at(params, w, governing, last->seed, last->child_votes, ws.minted, unrewarded_w);
    if (!m) return minted_overflows();
    // Not added to ws.minted, so the record's total ends at w - 1. The next derivation adds this
    // step when it processes w as its first block, and leaves it out if w is cancelled.
    step = *m;
  }

  PeriodState out;
  out.root = record;
  out.unspent = std::move(stakes);
  // The record is already built, so the lists can be moved out. unspent keeps all stakes, the
  // drawn ones included.
  out.drawn = std::move(ds.drawn);
  out.sits_out = std::move(ds.sits_out);
  out.delegation = std::move(ws.delegation);
  out.minted_step = step;
  out.finality = std::move(ws.finality);
  return Derived{std::move(out)};
}

}  // namespace solvenby::derive
