// Block templates: a complete block on the node's tip for one lane, every
// root filled in, only the nonce and the proof of work left to the miner.
//
// The coinbase pays the two funds (their cut plus their share of the voter
// payouts), the drawn voters and, when anything is left, the payout lock.
// The stake votes on the tip are taken in draw order (at most 5); while too
// few have arrived for the block check (vote::enough_votes) the answer is
// WaitingForVotes. Pending transactions are taken best fee rate
// first within what the attestations and evidence leave of the block's
// byte and signature budgets.
//
// The caller holds the node's chain lock and then its pool lock for the
// whole call; nothing is read from a clock and nothing is changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chain/chain_state.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "consensus/stake/vote.h"
#include "consensus/stake/voter_draw.h"
#include "node/mempool/mempool.h"

namespace solvenby {

// What the caller hands in for the block's finality lists, already checked.
struct TemplateExtras {
  std::vector<Attestation> attestations;
  std::vector<Evidence> evidence;
};

struct MinerError {
  enum class Kind : std::uint8_t {
    HeightTagOverflow = 0,
    RewardOverflow = 1,
    WaitingForVotes = 2,
    ChainState = 3,
    LaneCapped = 4,
    UnsupportedAlgo = 5,
  };
  Kind kind = Kind::ChainState;
  std::uint64_t found = 0;   // WaitingForVotes
  std::uint64_t needed = 0;  // WaitingForVotes
  std::uint8_t algo = 0;     // LaneCapped, UnsupportedAlgo
  std::string chain_text;    // ChainState: the ChainError's text
  // ChainState: the block rule the template breaks, when the block check
  // refused it for one.
  std::optional<BlockError> rule;

  static MinerError of(Kind k) { return MinerError{k, 0, 0, 0, {}, {}}; }
  static MinerError waiting_for_votes(std::uint64_t found, std::uint64_t needed) {
    return MinerError{Kind::WaitingForVotes, found, needed, 0, {}, {}};
  }
  static MinerError chain_state(const ChainError& e) {
    return MinerError{Kind::ChainState, 0, 0, 0, e.message(),
                      e.kind == ChainError::Kind::Invalid ? std::optional(e.block) : std::nullopt};
  }
  static MinerError lane_capped(std::uint8_t algo) {
    return MinerError{Kind::LaneCapped, 0, 0, algo, {}, {}};
  }
  static MinerError unsupported_algo(std::uint8_t algo) {
    return MinerError{Kind::UnsupportedAlgo, 0, 0, algo, {}, {}};
  }

  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind); }
  std::string message() const;
  bool operator==(const MinerError&) const = default;
};

namespace miner {

inline constexpr std::uint64_t kTemplateBytes = 996'000;
inline constexpr std::uint64_t kBlockDelay = 600;

struct VoterContext {
  std::uint64_t tip_time = 0;
  const StakeList* snapshot = nullptr;
  const NetworkParams* params = nullptr;
  Hash256 draw_seed{};  // the tip's work hash in the block index
  vote::BurnedKeyTest burned;  // the tip's finality state's burned keys
  std::span<const Vote> received;
  Hash256 tip_id{};
};

struct DrawnVotes {
  std::vector<Vote> votes;  // draw order, at most 5
  std::uint64_t cancel_count = 0;
};

// The votes a block at `time` carries: of the voters eligible at that time,
// in draw order, those with a received vote that vote::counted_vote counts
// on the tip (the rule the block check applies to each vote), at most 5.
Result<DrawnVotes, MinerError> draw_voters(const VoterContext& ctx, std::uint64_t time);

// The voter context of a block on the chain's tip over the `received`
// votes (kept by reference): the tip's voting snapshot, held here for the
// context to point into, and its finality state's burned keys. None while
// voting is not open for the tip.
struct TipVoters {
  std::shared_ptr<const StakeList> snapshot;
  VoterContext context;
};
Result<std::optional<TipVoters>, MinerError> tip_voters(const ChainState& chain,
                                                        std::span<const Vote> received);

// `now` is Unix seconds (0 without a clock reading); `votes` are the stake
// votes the node received for the tip.
Result<Block, MinerError> build_template(const ChainState& chain, const Mempool& pool,
                                         const Hash256& payout_lock, std::uint64_t now,
                                         std::span<const Vote> votes, std::uint8_t algo,
                                         const TemplateExtras& extras);

// The lane entries of the last eleven blocks of the branch ending at `id`,
// oldest first: what the median time and the header check read.
Result<std::vector<LaneEntry>, ChainError> recent_entries(const ChainState& chain,
                                                          const Hash256& id);

}  // namespace miner
}  // namespace solvenby
