// ChainSync: one peer session's share of chain sync, in both directions.
//
// As the asking side it sends header requests with a block locator, follows
// the answers either straight into block downloads or into a presync of a
// competing branch (PeerSync, chain/state/presync.h), fetches the blocks it
// lacks with GetBlocks, hands each arriving block to the node's block
// acceptance, and reacts to stalls, timeouts and faulty answers. As the
// answering side it serves block ids, blocks and header lists (with or
// without proofs) within the peer's serve window.
//
// Every handler returns Continue, End (the session ends without an error)
// or the error of a failed send. The chain lock is taken only for look-ups
// and the presync's index checks, and is never held across a send, a proof
// check of a header list, a block's merged-mining proof check
// (merged_precheck.h) or the block acceptance.
//
// Thread-safety: a ChainSync belongs to its session's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/accept/presync.h"
#include "chain/state/acceptance.h"
#include "common/hash256.h"
#include "common/result.h"
#include "node/peer/seed_stamp.h"
#include "node/session/answer_serving.h"
#include "node/session/session_node.h"
#include "wire/message.h"

namespace solvenby {

// The one pending header request of a session.
struct PendingHeaders {
  std::vector<Hash256> locator;  // at most 64
  std::uint64_t sent_at = 0;     // Unix seconds
  std::uint32_t number = 0;
  bool with_proofs = false;
};

// Block ids due again 60 seconds after insertion; at most 64 ids.
class ExpiringIdSet {
 public:
  static constexpr std::size_t kMax = 64;
  static constexpr auto kDelay = std::chrono::seconds(60);
  // An id already held keeps its time; a full set takes nothing new.
  void insert(const Hash256& id, Clock::TimePoint now);
  bool contains(const Hash256& id) const { return due_.contains(id); }
  // The ids whose time has come, removed from the set, oldest first.
  std::vector<Hash256> take_expired(Clock::TimePoint now);
  std::size_t size() const { return due_.size(); }

 private:
  std::map<Hash256, Clock::TimePoint> due_;
};

// Block ids this session no longer asks for; at most 1,000 (a full set is
// emptied whole before the next insert).
class IgnoredIds {
 public:
  static constexpr std::size_t kMax = 1000;
  void insert(const Hash256& id);
  bool contains(const Hash256& id) const { return ids_.contains(id); }
  std::size_t size() const { return ids_.size(); }
  const std::set<Hash256>& ids() const { return ids_; }

 private:
  std::set<Hash256> ids_;
};

// What the peer announced last (Message::Tip).
struct PeerTip {
  Hash256 id{};
  std::uint64_t justified = 0;
};

// Block acceptance as the session calls it: the block and the source peer's
// number. The default is the node's own block acceptance (Node::accept_block).
using PeerBlockAcceptor =
    std::function<Result<AddOutcome, ChainError>(SessionNode&, const Block&, std::uint64_t peer_number)>;
Result<AddOutcome, ChainError> accept_peer_block(SessionNode& node, const Block& block,
                                                 std::uint64_t peer_number);

class ChainSync {
 public:
  static constexpr std::size_t kMaxBlockIds = 500;
  static constexpr std::size_t kMaxHeaders = 2000;
  static constexpr std::size_t kMaxHeaderProofBytes = 3'999'992;
  static constexpr std::size_t kMaxInFlight = 1000;
  static constexpr std::uint64_t kStallSeconds = 300;
  static constexpr std::uint64_t kHeaderTimeout = 60;
  static constexpr std::uint32_t kMaxHeaderRetries = 3;
  static constexpr std::uint64_t kRestartThreshold = 7;
  static PresyncParams presync_limits() { return {2000, 1000, 10'000'000, 360}; }

  ChainSync(SessionNode& node, std::uint64_t peer_number, std::shared_ptr<PeerHandle> peer,
            std::shared_ptr<PeerBudget> budget, PeerBlockAcceptor accept = accept_peer_block);

  // The session's opening: a peer that is not a client is asked for headers.
  SyncStep open();
  // The upkeep before each dispatch: download stall, header timeout, presync
  // idle limit, retries come due. `incoming`, when given, is the message
  // about to be handled: the answer to the pending request is not timed out.
  SyncStep upkeep(const Message* incoming);

  // Answering.
  SyncStep on_get_block_ids(const Message::GetBlockIds& m);
  SyncStep on_get_blocks(const Message::GetBlocks& m);
  SyncStep on_get_headers(const Message::GetHeaders& m);
  SyncStep on_get_headers_with_proofs(const Message::GetHeadersWithProofs& m);
  SyncStep on_get_headers_with_proofs_v2(const Message::GetHeadersWithProofsV2& m);

  // Asking.
  SyncStep on_headers(const Message::Headers& m);
  SyncStep on_headers_with_proofs_v2(const Message::HeadersWithProofsV2& m);
  SyncStep on_block_ids(const Message::BlockIds& m);
  SyncStep on_block(const Message::Block& m);
  void on_tip(const Message::Tip& m);

  SyncStep request_headers();

  // Read by tests and the session.
  bool headers_paused() const { return headers_paused_; }
  const std::optional<PendingHeaders>& pending_headers() const { return pending_; }
  const std::optional<PeerSync>& presync() const { return presync_; }
  const std::set<Hash256>& in_flight() const { return in_flight_; }
  const IgnoredIds& ignored_ids() const { return ignored_; }
  const ExpiringIdSet& retry_ids() const { return retry_; }
  std::uint32_t header_retries() const { return header_retries_; }
  const std::optional<PeerTip>& announced_tip() const { return announced_tip_; }

 private:
  using SyncOutcome = Result<SyncRequest, PresyncFault>;

  SyncStep send(Message m);
  SyncStep send_header_request(std::vector<Hash256> locator, bool with_proofs);
  SyncStep send_blocks(std::vector<Hash256> ids);
  SyncOutcome sync_step();
  SyncStep apply_sync_step(const SyncOutcome& outcome);
  SyncStep finish_presync();
  SyncStep restart_rule(std::uint64_t headers);
  SyncStep start_presync(const BlockHeader& first, bool& started);
  SyncStep feed_headers(std::span<const HeaderWithProofHash> headers, bool full);
  void drop_presync() { presync_.reset(); }
  std::uint64_t now() const;
  Clock::TimePoint mono() const;
  bool serve_window_full(std::uint64_t now);
  static std::uint64_t presync_headers(const PeerSync& s) { return s.header_view.header_count; }

  SessionNode& node_;
  std::uint64_t peer_number_;
  std::shared_ptr<PeerHandle> peer_;
  std::shared_ptr<PeerBudget> budget_;
  PeerBlockAcceptor accept_;
  std::unique_ptr<PowContext> presync_engine_;

  std::uint32_t request_counter_ = 0;
  std::optional<PendingHeaders> pending_;
  std::uint32_t header_retries_ = 0;
  bool headers_paused_ = false;
  std::optional<PeerSync> presync_;
  std::optional<PeerTip> announced_tip_;
  std::set<Hash256> in_flight_;
  std::uint64_t in_flight_since_ = 0;
  ExpiringIdSet retry_;
  IgnoredIds ignored_;
  std::set<Hash256> retried_;  // ids already asked again after an engine failure
  SeedStamp own_seed_stamp_;  // new-seed RandomX caches for an outbound peer's blocks
};

}  // namespace solvenby
