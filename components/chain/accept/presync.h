// Header presync of a peer's branch: before any block of a branch a peer
// offers is asked for, the branch is weighed by its headers alone, in two
// passes.
//
// The header pass takes headers with the hashes of their proofs, checks each
// in context (branch::check_header) and adds up the branch's work, keeping
// every id while the branch is short (at most full_list_cap) and every
// sample_interval-th id above the start. The proof pass (begun by
// PeerSync::next_request once the branch is worth having) takes the same
// headers again with their proofs, checks every proof of work and requires
// each id to be the one the header pass took; confirmed ids queue for
// download. A presync that the branch's work does not justify costs only
// these bounds: full_list_cap ids, one id per sample_interval headers, at
// most max_headers headers.
//
// Thread-safety: a PeerSync belongs to one peer session. check_branch_start,
// first_known_invalid and next_request run under the node's chain lock;
// accept_headers and add_headers_with_proofs run without it, the latter
// taking the shared PowContext's lock and the presync engine's lock itself,
// never both at once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chain/pow/pow_context.h"
#include "common/clock.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/rules/branch_headers.h"

namespace solvenby {

class ChainRecord;
class ChainFinality;

struct PresyncParams {
  std::uint64_t full_list_cap = 2000;
  std::uint64_t sample_interval = 1000;
  std::uint64_t max_headers = 10'000'000;
  std::uint64_t stall_secs = 360;
  bool operator==(const PresyncParams&) const = default;
};

struct PresyncFault {
  enum class Kind : std::uint8_t {
    BadWork = 0,       // a failed proof of work: the peer is banned
    Misbehaving = 1,   // a message breaking the rules: dropped, presync kept
    Inconsistent = 2,  // the proof pass contradicts the header pass
    Unusable = 3,      // the branch cannot be used or checked here
  };
  Kind kind = Kind::Unusable;
  std::string reason;

  const std::string& message() const { return reason; }
  static PresyncFault leaves_checkpoint() {
    return {Kind::Unusable, "a branch leaving the release's checkpoint"};
  }
  bool operator==(const PresyncFault&) const = default;
};

// What the peer session sends the peer next.
struct SyncRequest {
  struct Headers {
    std::vector<Hash256> locator;  // at most 64
    bool operator==(const Headers&) const = default;
  };
  struct HeadersWithProofs {
    std::vector<Hash256> locator;  // at most 64
    bool operator==(const HeadersWithProofs&) const = default;
  };
  struct Blocks {
    std::vector<Hash256> ids;  // 1 to 500
    bool operator==(const Blocks&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Headers, HeadersWithProofs, Blocks, Nothing> value;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
  bool operator==(const SyncRequest&) const = default;
};

struct AnnouncedTip {
  Hash256 id{};
  std::uint64_t justified = 0;
  bool operator==(const AnnouncedTip&) const = default;
};

// The presync state of one peer.
struct PeerSync {
  static constexpr std::size_t kMaxLocator = 64;
  static constexpr std::size_t kMaxBlockRequest = 500;

  explicit PeerSync(BranchView view) : header_view(std::move(view)) {}

  BranchView header_view;
  bool checkpoint_pending = false;
  std::uint64_t checkpoint_height = 0;
  Hash256 checkpoint_id{};
  std::optional<AnnouncedTip> announced_tip;
  std::optional<BranchView> proof_view;  // present once the proof pass began
  std::vector<Hash256> pending_ids;      // proof-checked, not yet confirmed
  std::deque<Hash256> download_queue;    // confirmed, first in first out
  std::vector<Hash256> requested_ids;    // the last block request
  std::vector<bool> known_flags;         // per header of the current proofs message
  std::vector<Hash256> sampled_ids;      // heights start + k * sample_interval, k >= 1
  std::vector<Hash256> full_ids;         // every id, while at most full_list_cap
  const NetworkParams* params = nullptr;
  PresyncParams limits;
  Hash256 start_id{};
  std::uint64_t start_height = 0;
  U512 start_work{};
  std::map<std::uint64_t, Hash256> seed_map;  // RandomX seeds at or below start_height
  std::uint64_t headers_with_proofs = 0;
  std::uint64_t last_progress = 0;
  bool full_list_overflowed = false;
  bool peer_has_more = true;
  bool stopped_at_future = false;
  bool requested_missing = false;
  bool known_invalid = false;
  bool accepted_without_more_work = false;

  // Whether start_work plus the header pass's work outweighs the active
  // tip (peer_sync.cpp).
  bool branch_is_better(const ChainFinality& chain) const;
  // What to ask the peer next; may begin the proof pass (peer_sync.cpp).
  SyncRequest next_request(const ChainFinality& chain);
};

namespace presync {

// A view at the indexed block `id`. Unusable "the fork point went missing",
// or with the text of the lane state's failure.
Result<BranchView, PresyncFault> branch_view_at(const ChainRecord& chain, const Hash256& id);

// A presync for a branch whose first new header is `first` (its parent must
// be indexed). Under the chain lock.
Result<PeerSync, PresyncFault> check_branch_start(const ChainRecord& chain,
                                                  const BlockHeader& first,
                                                  const PresyncParams& limits,
                                                  const WallClock& clock);

// Before each headers or headers-with-proofs message, under the chain lock:
// known_invalid, the RandomX seeds below the branch the message may need,
// and (in the proof pass) known_flags.
void first_known_invalid(PeerSync& sync, const ChainRecord& chain, std::span<const Hash256> ids);

// The header pass over one headers message; `more` when it held 2000.
Result<void, PresyncFault> accept_headers(PeerSync& sync,
                                          std::span<const HeaderWithProofHash> headers, bool more,
                                          const WallClock& clock);

// The proof pass over one headers-with-proofs message. RandomX hashes run as
// one batch per message (check_randomx_batch), each seed's cache from the
// shared context's engine when it holds the seed, else from `presync_engine`. A failure
// leaves pending_ids, download_queue and the verified cache as they were.
Result<void, PresyncFault> add_headers_with_proofs(PeerSync& sync,
                                                   std::span<const HeaderWithProof> items,
                                                   PowContext& shared,
                                                   PowContext& presync_engine,
                                                   const WallClock& clock,
                                                   unsigned batch_threads = 0);

}  // namespace presync

// The short-branch finality rules shared by the fork choice and peer sync
// (peer_sync.h).
namespace peer_sync {
// Blocks a short branch may reach above its start, and below the tip, for
// the finality rules of the header pass and the fork choice (the network
// record's reorg_depth: 2,880 / 2,880 / 60).
inline std::uint64_t short_fork_depth(const NetworkParams& p) { return p.reorg_depth; }
// The share of the node's own work above the start (basis points) that a
// short branch must bring (the record's extra_value: 5,000 / 5,000 / 0).
inline std::uint64_t short_fork_share_bp(const NetworkParams& p) { return p.extra_value; }
}  // namespace peer_sync

}  // namespace solvenby
