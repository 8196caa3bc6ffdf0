/*
 * Routes a decoded message to the handler for its type, and maps a command byte to that handler's
 * name. dispatch works on the type held in the message's variant, while handler_name works on the
 * raw number and needs no message. The two lists are kept in step by hand: a kind missing from
 * dispatch stops the build, but one missing from handler_name compiles and falls to the default.
 */
#include <variant>

#include "node/session/handlers.h"

namespace solvenby {

// Handlers receive a reference into m.value, not a copy, and some move data out of it;
// handle_transaction takes the transaction this way. After dispatch the caller must treat m as
// used up. The handler's result is returned unchanged.
HandlerResult dispatch(Session& s, Message& m) {
  return std::visit(
      [&](auto& k) -> HandlerResult {
        using K = std::decay_t<decltype(k)>;
        // decay_t has removed the reference from the type of k; without that no comparison would
        // match. if constexpr is needed because the branches not taken are discarded for each K:
        // with a plain if, every handler would have to accept every message type.
        if constexpr (std::is_same_v<K, Message::Hello>) {
          return handle_hello(s, k);
        } else if constexpr (std::is_same_v<K, Message::HelloAck>) {
          return handle_hello_ack(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetBlockIds>) {
          return handle_get_block_ids(s, k);
        } else if constexpr (std::is_same_v<K, Message::BlockIds>) {
          return handle_block_ids(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetBlocks>) {
          return handle_get_blocks(s, k);
        } else if constexpr (std::is_same_v<K, Message::Block>) {
          return handle_block(s, k);
        } else if constexpr (std::is_same_v<K, Message::Transaction>) {
          // Transactions sent in answer to GetTxs arrive here as well, since on_get_txs replies
          // with ordinary Transaction messages.
          return handle_transaction(s, k);
        } else if constexpr (std::is_same_v<K, Message::Ping>) {
          return handle_ping(s, k);
        } else if constexpr (std::is_same_v<K, Message::Pong>) {
          return handle_pong(s, k);
        } else if constexpr (std::is_same_v<K, Message::Vote>) {
          return handle_vote(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetHeadersWithProofs>) {
          return handle_get_headers_with_proofs(s, k);
        } else if constexpr (std::is_same_v<K, Message::HeadersWithProofs>) {
          return handle_headers_with_proofs(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetFilters>) {
          return handle_get_filters(s, k);
        } else if constexpr (std::is_same_v<K, Message::Filters>) {
          return handle_filters(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetBlockSummary>) {
          return handle_get_block_summary(s, k);
        } else if constexpr (std::is_same_v<K, Message::BlockSummary>) {
          // Requests and replies are separate kinds, so a node can be on either side: the Get form
          // leads to PeerAnswers, and this one takes in what another node's PeerAnswers sent.
          return handle_block_summary(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetMempool>) {
          return handle_get_mempool(s, k);
        } else if constexpr (std::is_same_v<K, Message::MempoolIds>) {
          return handle_mempool_ids(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetTxs>) {
          return handle_get_txs(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetStatus>) {
          return handle_get_status(s, k);
        } else if constexpr (std::is_same_v<K, Message::StatusReply>) {
          return handle_status_reply(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayHello>) {
          return handle_relay_hello(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayHelloReply>) {
          // The reply may carry no greeting, which is how a node without a relay store answers.
          return handle_relay_hello_reply(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayPut>) {
          return handle_relay_put(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayPutResult>) {
          return handle_relay_put_result(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayFetch>) {
          return handle_relay_fetch(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayItems>) {
          return handle_relay_items(s, k);
        } else if constexpr (std::is_same_v<K, Message::RelayDrop>) {
          // Has no reply kind beside it, because on_relay_drop never answers.
          return handle_relay_drop(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetTxPage>) {
          return handle_get_tx_page(s, k);
        } else if constexpr (std::is_same_v<K, Message::TxPage>) {
          return handle_tx_page(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetStatePage>) {
          return handle_get_state_page(s, k);
        } else if constexpr (std::is_same_v<K, Message::StatePage>) {
          return handle_state_page(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetHeaders>) {
          return handle_get_headers(s, k);
        } else if constexpr (std::is_same_v<K, Message::Headers>) {
          return handle_headers(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetHeadersWithProofsV2>) {
          // The V2 forms are types of their own and is_same_v matches exactly, so they cannot be
          // caught by the branches for the first form.
          return handle_get_headers_with_proofs_v2(s, k);
        } else if constexpr (std::is_same_v<K, Message::HeadersWithProofsV2>) {
          return handle_headers_with_proofs_v2(s, k);
        } else if constexpr (std::is_same_v<K, Message::Tip>) {
          // The one branch where the message type and the handler differ in name; handler_name
          // uses the handler's.
          return handle_justified_tip(s, k);
        } else if constexpr (std::is_same_v<K, Message::Attestation>) {
          return handle_attestation(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetFinalityData>) {
          return handle_get_finality_data(s, k);
        } else if constexpr (std::is_same_v<K, Message::FinalityData>) {
          return handle_finality_data(s, k);
        } else if constexpr (std::is_same_v<K, Message::Evidence>) {
          return handle_evidence(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetFinalitySnapshot>) {
          return handle_get_finality_snapshot(s, k);
        } else if constexpr (std::is_same_v<K, Message::FinalitySnapshot>) {
          // Must expect a message without a snapshot, which is what on_get_finality_snapshot sends
          // when the full one would not fit a frame.
          return handle_finality_snapshot(s, k);
        } else if constexpr (std::is_same_v<K, Message::GetAddr>) {
          return handle_get_addr(s, k);
        } else if constexpr (std::is_same_v<K, Message::Addr>) {
          // Serves both answers and unsolicited announcements; the handler tells them apart by the
          // session's expect_addr flag, not by the message.
          return handle_addr(s, k);
        } else if constexpr (std::is_same_v<K, Message::ListenPort>) {
          return handle_listen_port(s, k);
        } else if constexpr (std::is_same_v<K, Message::DailyStats>) {
          return handle_daily_stats(s, k);
        } else if constexpr (std::is_same_v<K, Message::ReachabilityProbe>) {
          return handle_reachability_probe(s, k);
        } else if constexpr (std::is_same_v<K, Message::ReachabilityResult>) {
          return handle_reachability_result(s, k);
        } else {
          // The condition depends on K, so it is evaluated only if some message type reaches this
          // branch. sizeof is never 0, so the build then fails, and a new kind cannot go unhandled
          // at run time.
          static_assert(sizeof(K) == 0, "a message kind without a handler");
        }
      },
      m.value);
}

// Returns string literals, which live as long as the program: the caller may keep the pointer and
// must not free it. Each text is the handler's function name without its handle_ prefix, so
// get_txs stands for handle_get_txs.
const char* handler_name(std::uint8_t command) {
  // Case labels must be distinct constants, so two message types listed here with the same
  // kCommand would not compile.
  switch (command) {
    case Message::Hello::kCommand:
      return "hello";
    case Message::HelloAck::kCommand:
      return "hello_ack";
    case Message::GetBlockIds::kCommand:
      return "get_block_ids";
    case Message::BlockIds::kCommand:
      return "block_ids";
    case Message::GetBlocks::kCommand:
      return "get_blocks";
    case Message::Block::kCommand:
      return "block";
    case Message::Transaction::kCommand:
      return "transaction";
    case Message::Ping::kCommand:
      return "ping";
    case Message::Pong::kCommand:
      return "pong";
    case Message::Vote::kCommand:
      return "vote";
    case Message::GetHeadersWithProofs::kCommand:
      return "get_headers_with_proofs";
    case Message::HeadersWithProofs::kCommand:
      return "headers_with_proofs";
    case Message::GetFilters::kCommand:
      return "get_filters";
    case Message::Filters::kCommand:
      return "filters";
    case Message::GetBlockSummary::kCommand:
      return "get_block_summary";
    case Message::BlockSummary::kCommand:
      return "block_summary";
    case Message::GetMempool::kCommand:
      return "get_mempool";
    case Message::MempoolIds::kCommand:
      return "mempool_ids";
    case Message::GetTxs::kCommand:
      return "get_txs";
    case Message::GetStatus::kCommand:
      return "get_status";
    case Message::StatusReply::kCommand:
      return "status_reply";
    case Message::RelayHello::kCommand:
      return "relay_hello";
    case Message::RelayHelloReply::kCommand:
      return "relay_hello_reply";
    case Message::RelayPut::kCommand:
      return "relay_put";
    case Message::RelayPutResult::kCommand:
      return "relay_put_result";
    case Message::RelayFetch::kCommand:
      return "relay_fetch";
    case Message::RelayItems::kCommand:
      return "relay_items";
    case Message::RelayDrop::kCommand:
      return "relay_drop";
    case Message::GetTxPage::kCommand:
      return "get_tx_page";
    case Message::TxPage::kCommand:
      return "tx_page";
    case Message::GetStatePage::kCommand:
      return "get_state_page";
    case Message::StatePage::kCommand:
      return "state_page";
    case Message::GetHeaders::kCommand:
      return "get_headers";
    case Message::Headers::kCommand:
      return "headers";
    case Message::GetHeadersWithProofsV2::kCommand:
      return "get_headers_with_proofs_v2";
    case Message::HeadersWithProofsV2::kCommand:
      return "headers_with_proofs_v2";
    // Named after handle_justified_tip, not after the Tip type.
    case Message::Tip::kCommand:
      return "justified_tip";
    case Message::Attestation::kCommand:
      return "attestation";
    case Message::GetFinalityData::kCommand:
      return "get_finality_data";
    case Message::FinalityData::kCommand:
      return "finality_data";
    case Message::Evidence::kCommand:
      return "evidence";
    case Message::GetFinalitySnapshot::kCommand:
      return "get_finality_snapshot";
    case Message::FinalitySnapshot::kCommand:
      return "finality_snapshot";
    case Message::GetAddr::kCommand:
      return "get_addr";
    case Message::Addr::kCommand:
      return "addr";
    case Message::ListenPort::kCommand:
      return "listen_port";
    case Message::DailyStats::kCommand:
      return "daily_stats";
    case Message::ReachabilityProbe::kCommand:
      return "reachability_probe";
    case Message::ReachabilityResult::kCommand:
      return "reachability_result";
    // Reached by command bytes that no case names. Callers therefore get a non-null pointer for
    // every possible byte, including one received from a peer that matches no message type.
    default:
      return "";
  }
}

}  // namespace solvenby
