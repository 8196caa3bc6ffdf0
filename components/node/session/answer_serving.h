// What a peer session answers from the chain: stored blocks within the
// peer's serve window, header lists, the node's status, block summaries,
// transaction and state pages, finality snapshots and data, and block
// filters. Every answer is bounded and charged to the asking peer's serve
// window before it is sent; a request its window cannot pay for, or whose
// answer the node cannot compute, is dropped without an answer.
//
// Thread-safety: the free functions take the chain lock themselves and
// never hold it while reading a block's bytes back or while sending;
// the node's StatusCache is under its own lock, taken after the chain lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "chain/chain_view.h"
#include "common/hash256.h"
#include "node/session/session_node.h"
#include "node/session/status_cache.h"
#include "wire/message.h"

namespace solvenby {

// Filters of one GetFilters answer stop once their bytes pass this.
inline constexpr std::uint64_t kFilterAnswerBytes = 524'287;
inline constexpr std::uint32_t kMaxFiltersPerAnswer = 500;

struct ServedBlock {
  enum Kind : std::uint8_t { Served, NotServed, WindowUsedUp };
  Kind kind = NotServed;
  std::optional<Block> block;
};

// An active block's stored bytes, charged to `budget`'s serve window (whose
// last-seen time becomes `now`) and decoded. Off the active chain, unread or
// undecodable: NotServed; a window now over its limit: WindowUsedUp.
ServedBlock serve_block(SessionNode& node, const Hash256& id, PeerBudget& budget, std::uint64_t now);

// The headers of indexed `ids`, each with its proof hash, in order (an id
// that is not indexed ends the list).
std::vector<HeaderWithProofHash> headers_reply(const ChainView& chain,
                                               std::span<const Hash256> ids);

// The node's status at its tip, computed once per tip.
Result<StatusReply, ChainError> status_reply(SessionNode& node);

enum class SyncFlow : std::uint8_t { Continue, End };
using SyncStep = Result<SyncFlow, IoError>;

// One session's answers to the chain-data requests.
class PeerAnswers {
 public:
  static constexpr std::uint64_t kSmallCharge = 1024;
  static constexpr std::uint64_t kLargeCharge = 5120;
  static constexpr std::size_t kMaxMempoolIds = 5000;

  // `handshake_hash` is the connection's, which the relay store binds its
  // greetings and owner proofs to.
  PeerAnswers(SessionNode& node, std::shared_ptr<PeerHandle> peer, std::shared_ptr<PeerBudget> budget,
              const Hash256& handshake_hash = {})
      : node_(node), peer_(std::move(peer)), budget_(std::move(budget)),
        handshake_hash_(handshake_hash) {}

  SyncStep on_get_status();
  SyncStep on_get_block_summary(const Message::GetBlockSummary& m);
  SyncStep on_get_tx_page(const Message::GetTxPage& m);
  SyncStep on_get_state_page(const Message::GetStatePage& m);
  SyncStep on_get_finality_snapshot(const Message::GetFinalitySnapshot& m);
  SyncStep on_get_finality_data(const Message::GetFinalityData& m);
  SyncStep on_get_filters(const Message::GetFilters& m);
  SyncStep on_get_mempool();
  SyncStep on_get_txs(const Message::GetTxs& m);
  // With the node's relay store the relay requests go to it; without one
  // every relay request is answered as "no relay".
  SyncStep on_relay_hello();
  SyncStep on_relay_put(const Message::RelayPut& m);
  SyncStep on_relay_fetch(const Message::RelayFetch& m);
  SyncStep on_relay_drop(const Message::RelayDrop& m);

 private:
  SyncStep send(Message m);
  // Charges the answer's payload length and sends it when the window allows.
  SyncStep charge_and_send(Message m, std::uint64_t now);

  SessionNode& node_;
  std::shared_ptr<PeerHandle> peer_;
  std::shared_ptr<PeerBudget> budget_;
  Hash256 handshake_hash_;
};

}  // namespace solvenby
