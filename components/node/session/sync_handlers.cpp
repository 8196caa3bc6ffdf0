// The chain-sync handlers of the peer session: each hands its message to
// the session's ChainSync (sync_session.h).
//
// A session runs on one connection thread for its whole life, so its
// ChainSync lives in a thread-local slot, made for the session on first use
// (a slot left by another session of the same thread is replaced) and
// dropped when the thread ends.
#include "node/session/handlers.h"
#include "node/session/sync_handlers.h"

namespace solvenby {

namespace {

struct SyncSlot {
  const Node* node = nullptr;
  std::uint64_t peer_number = 0;
  std::shared_ptr<PeerHandle> peer;  // held, so no later handle shares its address
  std::unique_ptr<ChainSync> sync;
};

thread_local SyncSlot slot;

}  // namespace

ChainSync& session_sync(Session& s) {
  if (!slot.sync || slot.node != &s.node() || slot.peer_number != s.peer_number() ||
      slot.peer != s.peer_ptr()) {
    slot.sync.reset();
    slot.node = &s.node();
    slot.peer_number = s.peer_number();
    slot.peer = s.peer_ptr();
    slot.sync = std::make_unique<ChainSync>(s.node(), s.peer_number(), s.peer_ptr(),
                                            s.node().budget_for(s.peer()));
  }
  return *slot.sync;
}

HandlerResult as_handler_result(const SyncStep& step) {
  if (!step) return fail(SessionError::from_io(step.error()));
  if (*step == SyncFlow::End) return fail(SessionError::end());
  return {};
}

HandlerResult request_headers(Session& s) {
  return as_handler_result(session_sync(s).request_headers());
}

HandlerResult sync_upkeep(Session& s) {
  return as_handler_result(session_sync(s).upkeep(nullptr));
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
HandlerResult handle_justified_tip(Session& s, Message::Tip& m) {
  s.peer().announced_tip.set(m.tip);
  session_sync(s).on_tip(m);
  return {};
}

}  // namespace solvenby
