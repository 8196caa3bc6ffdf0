// The handlers of the peer session, one per message kind, and the
// dispatch that routes a message to its handler.
//
// A handler answers, feeds the node or drops the message; it returns an
// error only to end the session (SessionError::end) or for a failed send.
// Messages are handed over mutable so that a handler may move a block or a
// transaction out of them.
#pragma once

#include "node/session/session.h"
#include "wire/message.h"

namespace solvenby {

// session_handlers.cpp (greeting, ping, votes, finality records, replies the node never takes)
HandlerResult handle_hello(Session& s, Message::Hello& m);
HandlerResult handle_hello_ack(Session& s, Message::HelloAck& m);
HandlerResult handle_ping(Session& s, Message::Ping& m);
HandlerResult handle_pong(Session& s, Message::Pong& m);
HandlerResult handle_vote(Session& s, Message::Vote& m);
HandlerResult handle_headers_with_proofs(Session& s, Message::HeadersWithProofs& m);
HandlerResult handle_filters(Session& s, Message::Filters& m);
HandlerResult handle_block_summary(Session& s, Message::BlockSummary& m);
HandlerResult handle_mempool_ids(Session& s, Message::MempoolIds& m);
HandlerResult handle_status_reply(Session& s, Message::StatusReply& m);
HandlerResult handle_relay_hello_reply(Session& s, Message::RelayHelloReply& m);
HandlerResult handle_relay_put_result(Session& s, Message::RelayPutResult& m);
HandlerResult handle_relay_items(Session& s, Message::RelayItems& m);
HandlerResult handle_tx_page(Session& s, Message::TxPage& m);
HandlerResult handle_state_page(Session& s, Message::StatePage& m);
HandlerResult handle_attestation(Session& s, Message::Attestation& m);
HandlerResult handle_finality_data(Session& s, Message::FinalityData& m);
HandlerResult handle_evidence(Session& s, Message::Evidence& m);
HandlerResult handle_finality_snapshot(Session& s, Message::FinalitySnapshot& m);

// sync_handlers.cpp (chain sync with the peer)
// The opening's header request (GetHeaders with the chain's locator).
HandlerResult request_headers(Session& s);
// Before each dispatch: the download stall check, the header-request
// timeout, the presync idle check and the due block retries. `incoming` is
// the message about to be dispatched: the answer to the pending header
// request is never timed out by its own arrival.
HandlerResult sync_upkeep(Session& s, const Message& incoming);
HandlerResult handle_get_block_ids(Session& s, Message::GetBlockIds& m);
HandlerResult handle_block_ids(Session& s, Message::BlockIds& m);
HandlerResult handle_get_blocks(Session& s, Message::GetBlocks& m);
HandlerResult handle_block(Session& s, Message::Block& m);
HandlerResult handle_get_headers_with_proofs(Session& s, Message::GetHeadersWithProofs& m);
HandlerResult handle_get_headers(Session& s, Message::GetHeaders& m);
HandlerResult handle_headers(Session& s, Message::Headers& m);
HandlerResult handle_get_headers_with_proofs_v2(Session& s, Message::GetHeadersWithProofsV2& m);
HandlerResult handle_headers_with_proofs_v2(Session& s, Message::HeadersWithProofsV2& m);
HandlerResult handle_justified_tip(Session& s, Message::Tip& m);

// answer_handlers.cpp (answers, transactions, statistics, reachability, relay)
// The opening's listening-port announcement for `port` (not 0): a
// reachability probe to a seed peer when one is due, else ListenPort when
// the family's announcement is allowed.
HandlerResult announce_port(Session& s, std::uint16_t port);
// Before each dispatch with a seed peer, once the session has offered the
// daily report: the probe's follow-up.
HandlerResult exchange_upkeep(Session& s);
HandlerResult handle_transaction(Session& s, Message::Transaction& m);
HandlerResult handle_get_filters(Session& s, Message::GetFilters& m);
HandlerResult handle_get_block_summary(Session& s, Message::GetBlockSummary& m);
HandlerResult handle_get_mempool(Session& s, Message::GetMempool& m);
HandlerResult handle_get_txs(Session& s, Message::GetTxs& m);
HandlerResult handle_get_status(Session& s, Message::GetStatus& m);
HandlerResult handle_relay_hello(Session& s, Message::RelayHello& m);
HandlerResult handle_relay_put(Session& s, Message::RelayPut& m);
HandlerResult handle_relay_fetch(Session& s, Message::RelayFetch& m);
HandlerResult handle_relay_drop(Session& s, Message::RelayDrop& m);
HandlerResult handle_get_tx_page(Session& s, Message::GetTxPage& m);
HandlerResult handle_get_state_page(Session& s, Message::GetStatePage& m);
HandlerResult handle_get_finality_data(Session& s, Message::GetFinalityData& m);
HandlerResult handle_get_finality_snapshot(Session& s, Message::GetFinalitySnapshot& m);
HandlerResult handle_listen_port(Session& s, Message::ListenPort& m);
HandlerResult handle_daily_stats(Session& s, Message::DailyStats& m);
HandlerResult handle_reachability_probe(Session& s, Message::ReachabilityProbe& m);
HandlerResult handle_reachability_result(Session& s, Message::ReachabilityResult& m);

// address_handlers.cpp (the address book)
HandlerResult handle_get_addr(Session& s, Message::GetAddr& m);
HandlerResult handle_addr(Session& s, Message::Addr& m);

// Routes `m` to the handler of its kind.
HandlerResult dispatch(Session& s, Message& m);

// The handler's name of a command byte ("hello", "get_block_ids", ...); ""
// for a byte that names no kind.
const char* handler_name(std::uint8_t command);

}  // namespace solvenby
