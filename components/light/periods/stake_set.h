// Assembly of a voter period's whole stake state from a node's finality
// snapshot and state pages, trusting nothing the node sends: the snapshot
// must hash to the stake root asked for, every page record must come in key
// order, within the declared counts and inside the declared chunk hashes,
// and the finished set must rebuild that stake root field for field.
//
// A refusal is a small code; the caller words it and asks another node.
// The builder takes no locks and owns everything handed to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake_root.h"
#include "wire/payload_records.h"

namespace solvenby {

enum class StakeSetError : std::uint8_t {
  OutOfOrder = 0,
  TooMany = 1,
  RootMismatch = 2,
  OverLimits = 3,  // more than this client will hold; no words
};

// "out of order", "with more stakes than can exist", "that doesn't rebuild
// its root"; empty for OverLimits.
std::string_view stake_set_words(StakeSetError e);

namespace stakes {
// What the caller passes as the most stakes of both lists together.
inline constexpr std::uint64_t kMaxStakes = 2'200'000;
// The page number past which a download gives up ("with too many pages").
inline constexpr std::uint32_t kLastPage = 5075;
// What add_state_page answers for an accepted page.
inline constexpr std::uint8_t kPageAccepted = 255;
// The most records of each finality list this client holds.
inline constexpr std::uint32_t kMaxValidators = 1'000'000;
inline constexpr std::uint32_t kMaxFinalityStakes = 2'200'000;
inline constexpr std::uint32_t kMaxUnbonding = 1'000'000;
inline constexpr std::uint32_t kMaxProvenKeys = 1'000'000;
inline constexpr std::uint32_t kMaxBannedKeys = 1'000'000;
}  // namespace stakes

struct StakeSet {
  StakeRootRecord root;
  std::vector<StakeEntry> stakes;  // the tree (voting) stakes, outpoint order
  std::vector<StakeEntry> rest;    // outpoint order
  DelegationState delegation;
  FfgState finality;
};

struct StakeSetBuilder {
  // The nine checked lists after the tree stakes, in serving order.
  enum List : std::size_t {
    Rest,
    Nodes,
    Pending,
    Tombs,
    Validators,
    FinalityStakes,
    Unbonding,
    Proven,
    Banned,
    kLists
  };

  FfgCheckpoints checkpoints;
  std::vector<WeightedLeaf> stake_chunks;
  std::vector<StakeEntry> stakes;
  std::vector<WeightedLeaf> leaves;  // the current unverified chunk
  std::vector<StakeEntry> rest;
  ffg::SnapshotLists finality;
  std::vector<ChunkVerifier> checks;  // kLists of them
  StakeRootRecord expected;
  DelegationTotals delegation_totals;
  DelegationState delegation;
  // The last key accepted into each delegation map (its largest).
  std::optional<PublicKey> last_node;
  std::optional<OutPoint> last_pending;
  std::optional<PublicKey> last_tomb;

  bool tree_complete() const { return stakes.size() >= expected.voting_count; }
  bool list_complete(std::size_t list) const {
    return checks[list].builder.count() >= checks[list].expected.count;
  }
};

namespace stakes {

// The builder for a download of the state behind `expected_root`.
std::variant<StakeSetBuilder, StakeSetError> start_stake_set(FinalitySnapshot snapshot,
                                                             const Hash256& expected_root,
                                                             std::uint64_t max_stakes);

// One page: kPageAccepted, or the code of the first refusal (0, 1 or 2).
std::uint8_t add_state_page(StakeSetBuilder& builder, std::vector<StakeEntry> tree_stakes,
                            std::vector<StakeEntry> rest_stakes, DelegationPage delegation,
                            FfgListsPage finality);

// The verified set, or OutOfOrder / RootMismatch.
std::variant<StakeSet, StakeSetError> finish_stake_set(StakeSetBuilder builder);

// A tomb's chunk record: the 33-byte key, then its u32 little-endian.
Bytes encode_tomb(const KeyU32& tomb);

}  // namespace stakes
}  // namespace solvenby
