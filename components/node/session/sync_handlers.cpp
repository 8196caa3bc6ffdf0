// The chain-sync handlers of the peer session: each hands its message to
// the session's ChainSync (sync_session.h).
#include "node/session/handlers.h"
#include "node/session/sync_handlers.h"

namespace solvenby {

ChainSync& session_sync(Session& s) { return s.chain_sync(); }

// A failed send becomes the session's I/O error, End becomes the quiet end that the session
// reports as success, and Continue lets the loop read on. The failure test comes first because a
// step holds a flow value only when it succeeded.
HandlerResult as_handler_result(const SyncStep& step) {
  if (!step) return fail(SessionError::from_io(step.error()));
  if (*step == SyncFlow::End) return fail(SessionError::end());
  return {};
}

HandlerResult request_headers(Session& s) {
  return as_handler_result(session_sync(s).request_headers());
}

// The incoming message goes along so that upkeep can tell an answer that came late from one that
// is still missing, and leaves the request in place for the answer's handler to match.
HandlerResult sync_upkeep(Session& s, const Message& incoming) {
  return as_handler_result(session_sync(s).upkeep(&incoming));
}

HandlerResult handle_get_block_ids(Session& s, Message::GetBlockIds& m) {
  return as_handler_result(session_sync(s).on_get_block_ids(m));
}
HandlerResult handle_block_ids(Session& s, Message::BlockIds& m) {
  return as_handler_result(session_sync(s).on_block_ids(m));
}
HandlerResult handle_get_blocks(Session& s, Message::GetBlocks& m) {
  return as_handler_result(session_sync(s).on_get_blocks(m));
}
HandlerResult handle_block(Session& s, Message::Block& m) {
  return as_handler_result(session_sync(s).on_block(m));
}
HandlerResult handle_get_headers_with_proofs(Session& s, Message::GetHeadersWithProofs& m) {
  return as_handler_result(session_sync(s).on_get_headers_with_proofs(m));
}
HandlerResult handle_get_headers(Session& s, Message::GetHeaders& m) {
  return as_handler_result(session_sync(s).on_get_headers(m));
}
HandlerResult handle_headers(Session& s, Message::Headers& m) {
  return as_handler_result(session_sync(s).on_headers(m));
}
HandlerResult handle_get_headers_with_proofs_v2(Session& s, Message::GetHeadersWithProofsV2& m) {
  return as_handler_result(session_sync(s).on_get_headers_with_proofs_v2(m));
}
HandlerResult handle_headers_with_proofs_v2(Session& s, Message::HeadersWithProofsV2& m) {
  return as_handler_result(session_sync(s).on_headers_with_proofs_v2(m));
}
// Keeps the tip both on the peer handle and in the session's sync. Nothing is sent and no step is
// returned, so this message alone never ends the session.
HandlerResult handle_justified_tip(Session& s, Message::Tip& m) {
  s.peer().announced_tip.set(m.tip);
  session_sync(s).on_tip(m);
  return {};
}

}  // namespace solvenby
