// The stake state a voter period begins with, rebuilt without whole blocks:
// the stake-relevant consensus rules replayed over the L blocks of the
// previous period (the window) of one branch, from the stored state of the
// previous period, and the stake root that gives compared with the one the
// period's first header commits to.
//
// The caller gathers and proves the inputs (each window block's proven stake
// changes, the served stake transactions per height, the governing voters)
// and hands in two look-ups of the branch being checked. Everything else is
// pure: no store, no node, no clock; the working maps are copies of the
// previous state's persistent maps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "consensus/stake/vote.h"
#include "light/light_error.h"
#include "light/periods/stake_changes.h"
#include "light/stakes/period_state.h"

namespace solvenby::derive {

// One block of the window, as its proven tail and vote checks give it.
struct WindowBlock {
  std::vector<OutPoint> spent;            // the stakes its proven changes spend, sorted
  std::vector<OutPoint> created;          // the stakes they create, sorted
  std::vector<Hash256> ids;               // the record-carrying transaction ids they name
  std::vector<Vote> child_votes;          // the votes its child carries about it
  std::vector<Attestation> attestations;  // empty without finality state
  std::vector<Evidence> evidence;         // empty without finality state
  std::uint64_t height = 0;
  Hash256 id{};
  Hash256 seed{};         // its draw seed
  bool rejected = false;  // its child's votes cancel it
  bool operator==(const WindowBlock&) const = default;
};

// The branch being checked: its block id and draw seed at a height (none
// when the branch has no block there). A failure (a store error) replaces
// the whole derivation's answer.
struct ChainView {
  std::function<LightResult<std::optional<Hash256>>(std::uint64_t)> block_id_at;
  std::function<LightResult<std::optional<Hash256>>(std::uint64_t)> draw_seed_at;
};

// The transactions of the accepted stake diff, per window height, in the
// order served.
using StakeTxsByHeight = std::map<std::uint64_t, std::vector<Transaction>>;

// The state derived, whose stake root is the header's.
struct Derived {
  PeriodState state;
  bool operator==(const Derived&) const = default;
};
// A rule a window block breaks: the text names the block and the rule.
struct RuleBroken {
  std::string text;
  bool operator==(const RuleBroken&) const = default;
};
// The served transactions of a block do not make its proven stake changes:
// "the stake transactions of block {} don't match its stake changes".
struct ChangesMismatch {
  std::string text;
  bool operator==(const ChangesMismatch&) const = default;
};
// Every rule held but the record hashes to another root than the header's.
struct RootMismatch {
  StakeRootRecord record;
  bool operator==(const RootMismatch&) const = default;
};

// Derived, RuleBroken, ChangesMismatch, RootMismatch, or the chain view's
// error.
using DerivationOutcome =
    std::variant<Derived, RuleBroken, ChangesMismatch, RootMismatch, LightError>;

// The coins block `height` mints given the votes it carries on its parent
// (drawn with `parent_seed` from `governing`), the minted total so far and
// the stakes that vote unpaid: the miner's subsidy share scaled by the votes
// plus the voters' payouts when voting is active, else the whole miner
// share. None when the total lies above the scheduled supply before the
// block or the arithmetic overflows.
std::optional<std::uint64_t> minted_at(const NetworkParams& params, std::uint64_t height,
                                       const StakeList& governing, const Hash256& parent_seed,
                                       std::span<const Vote> votes, std::uint64_t running_total,
                                       const std::set<OutPoint>& unrewarded = {});

// The finality step of the block at `height` before its own contents: the
// parent's changes reverted when the block cancels it (`parent_rejected`),
// then the epoch transition. Answers the stakes the revert burns, or the
// rule's text.
Result<std::vector<BurnRecord>, std::string> epoch_step(FfgState& state,
                                                        const FfgLists& parent_lists,
                                                        std::span<const BurnRecord> parent_burns,
                                                        const NetworkParams& params,
                                                        std::uint64_t height, bool parent_rejected,
                                                        const FfgChainView& chain);

// Committees per epoch, as the attestation checks of one block read them.
using CommitteeMap = std::map<std::uint64_t, EpochCommittees>;

// A copy of committee `index` of `epoch`; none when either is not there.
std::optional<std::vector<std::uint32_t>> committee_lookup(const CommitteeMap& committees,
                                                           std::uint64_t epoch,
                                                           std::uint32_t index);

// The voting snapshot a period state gives: its drawn set with its voting
// total and flag, as the snapshot's stored form reads them back; the empty
// snapshot when that form does not read whole.
StakeList voting_snapshot_of(const PeriodState& state);

// The state of the period starting at `w` from `previous` (the state of the
// period starting at w - L) and the window (heights w - L .. w - 1, in
// order). `governing` is the voting snapshot that governs the window's
// blocks; `expected_root` the stake root of block w's header; `claimed_root`
// the root a node's stake-diff pages name, taken as the finality sub-root
// when `previous` has no finality state.
DerivationOutcome derive_branch(const NetworkParams& params, const PeriodState& previous,
                                std::span<const WindowBlock> window,
                                const StakeTxsByHeight& stake_txs, const StakeList& governing,
                                std::uint64_t w, const Hash256& expected_root,
                                const Hash256& claimed_root, const ChainView& chain);

}  // namespace solvenby::derive
