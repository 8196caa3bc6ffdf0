// Stand-in chain sync: announced blocks the chain lacks are asked for,
// asked-for blocks are served and received blocks go to the node's block
// acceptance; every other sync kind is dropped.
#include "node/session/handlers.h"
#include "node/session/peer_intake.h"

namespace solvenby {

HandlerResult request_headers(Session&) {
  return {};
}

HandlerResult sync_upkeep(Session&) {
  return {};
}

HandlerResult handle_get_block_ids(Session&, Message::GetBlockIds&) {
  return {};
}
HandlerResult handle_block_ids(Session& s, Message::BlockIds& m) {
  Message::GetBlocks ask;
  s.node().with_chain([&](ChainState& c) {
    for (const Hash256& id : m.ids) {
      if (!c.contains_block(id)) ask.ids.push_back(id);
    }
  });
  if (ask.ids.empty()) return {};
  return s.send(Message(std::move(ask)));
}
HandlerResult handle_get_blocks(Session& s, Message::GetBlocks& m) {
  for (const Hash256& id : m.ids) {
    auto bytes = s.node().with_chain([&](ChainState& c) { return c.read_block_bytes(id); });
    if (!bytes || !*bytes) continue;
    auto block = codec::decode_whole(**bytes, [](codec::Reader& r) { return Block::decode(r); });
    if (!block) continue;
    SOLVENBY_TRY(s.send(Message(Message::Block{std::move(*block)})));
  }
  return {};
}
HandlerResult handle_block(Session& s, Message::Block& m) {
  auto added = s.node().accept_block(m.block, s.peer_number());
  if (!added) return refuse_block(s, added.error());
  if (added->kind == AddOutcome::Connected) s.peer().last_useful_at = s.now();
  return {};
}
HandlerResult handle_get_headers_with_proofs(Session&, Message::GetHeadersWithProofs&) {
  return {};
}
HandlerResult handle_get_headers(Session&, Message::GetHeaders&) {
  return {};
}
HandlerResult handle_headers(Session&, Message::Headers&) {
  return {};
}
HandlerResult handle_get_headers_with_proofs_v2(Session&, Message::GetHeadersWithProofsV2&) {
  return {};
}
HandlerResult handle_headers_with_proofs_v2(Session&, Message::HeadersWithProofsV2&) {
  return {};
}
HandlerResult handle_justified_tip(Session&, Message::Tip&) {
  return {};
}

}  // namespace solvenby
