// Test harness of chain sync between nodes: a peer session made of the
// sync and answer handlers alone (ping, chain sync, chain-data answers),
// nodes that run it, and regtest chains that pass block acceptance.
#pragma once

#include <memory>
#include <vector>

#include "chain/testing/accept_chain.h"
#include "node/session/answer_serving.h"
#include "node/session/sync_session.h"
#include "node/testing/node_harness.h"
#include "wire/frame_reader.h"

namespace solvenby::node_testing {

// One message through the sync and answer handlers; other kinds are dropped.
inline SyncStep dispatch_sync(ChainSync& sync, PeerAnswers& answers, PeerHandle& peer, Node& node,
                              Message& m) {
  return std::visit(
      [&](auto& k) -> SyncStep {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, Message::Ping>) {
          if (!peer.send(Message(Message::Pong{k.nonce}), node.magic()))
            return fail(IoError{IoErrorKind::Other, 0, "the connection is closing"});
          return SyncFlow::Continue;
        } else if constexpr (std::is_same_v<T, Message::GetBlockIds>) {
          return sync.on_get_block_ids(k);
        } else if constexpr (std::is_same_v<T, Message::GetBlocks>) {
          return sync.on_get_blocks(k);
        } else if constexpr (std::is_same_v<T, Message::GetHeaders>) {
          return sync.on_get_headers(k);
        } else if constexpr (std::is_same_v<T, Message::GetHeadersWithProofs>) {
          return sync.on_get_headers_with_proofs(k);
        } else if constexpr (std::is_same_v<T, Message::GetHeadersWithProofsV2>) {
          return sync.on_get_headers_with_proofs_v2(k);
        } else if constexpr (std::is_same_v<T, Message::Headers>) {
          return sync.on_headers(k);
        } else if constexpr (std::is_same_v<T, Message::HeadersWithProofsV2>) {
          return sync.on_headers_with_proofs_v2(k);
        } else if constexpr (std::is_same_v<T, Message::BlockIds>) {
          return sync.on_block_ids(k);
        } else if constexpr (std::is_same_v<T, Message::Block>) {
          return sync.on_block(k);
        } else if constexpr (std::is_same_v<T, Message::Tip>) {
          sync.on_tip(k);
          return SyncFlow::Continue;
        } else if constexpr (std::is_same_v<T, Message::GetStatus>) {
          return answers.on_get_status();
        } else if constexpr (std::is_same_v<T, Message::GetBlockSummary>) {
          return answers.on_get_block_summary(k);
        } else if constexpr (std::is_same_v<T, Message::GetTxPage>) {
          return answers.on_get_tx_page(k);
        } else if constexpr (std::is_same_v<T, Message::GetStatePage>) {
          return answers.on_get_state_page(k);
        } else if constexpr (std::is_same_v<T, Message::GetFinalitySnapshot>) {
          return answers.on_get_finality_snapshot(k);
        } else if constexpr (std::is_same_v<T, Message::GetFinalityData>) {
          return answers.on_get_finality_data(k);
        } else if constexpr (std::is_same_v<T, Message::GetFilters>) {
          return answers.on_get_filters(k);
        } else if constexpr (std::is_same_v<T, Message::RelayHello>) {
          return answers.on_relay_hello();
        } else if constexpr (std::is_same_v<T, Message::RelayPut>) {
          return answers.on_relay_put(k);
        } else if constexpr (std::is_same_v<T, Message::RelayFetch>) {
          return answers.on_relay_fetch(k);
        } else if constexpr (std::is_same_v<T, Message::RelayDrop>) {
          return answers.on_relay_drop(k);
        } else {
          return SyncFlow::Continue;
        }
      },
      m.value);
}

// A peer session of the sync and answer handlers; `status` is the node's.
inline Result<void, IoError> sync_session(SessionContext& ctx, StatusCache& status) {
  Node& node = ctx.node;
  auto budget = node.budget_for(*ctx.peer);
  ChainSync sync(node, ctx.peer_number, ctx.peer, budget);
  PeerAnswers answers(node, ctx.peer, budget, status);
  auto step = sync.open();
  if (!step) return fail(step.error());
  if (*step == SyncFlow::End) return {};
  for (;;) {
    auto m = frame::read(ctx.reader, node.magic(), frame::kEstablishedCap, ctx.peer->version);
    if (!m) {
      if (m.error().kind == WireError::Kind::Io) return fail(m.error().io);
      return fail(IoError{IoErrorKind::InvalidData, 0, m.error().message()});
    }
    if (ctx.peer->queue.closed()) return {};
    ctx.peer->last_message_at = node.wall().unix_seconds();
    step = sync.upkeep(*m);
    if (step && *step == SyncFlow::Continue) step = dispatch_sync(sync, answers, *ctx.peer, node, *m);
    if (!step) return fail(step.error());
    if (*step == SyncFlow::End) return {};
  }
}

// NodeOptions whose session is sync_session with one status cache.
inline NodeOptions sync_options(NodeOptions options = {}) {
  auto cache = std::make_shared<StatusCache>();
  options.session = [cache](SessionContext& ctx) { return sync_session(ctx, *cache); };
  return options;
}

// A regtest chain of `count` blocks above genesis that passes acceptance,
// made once per program.
inline const std::vector<Block>& shared_chain(chain_testing::AcceptChain& maker,
                                              std::size_t count) {
  static std::vector<Block> blocks;
  if (blocks.size() < count) {
    Hash256 parent = blocks.empty() ? genesis::block(regtest()).id() : blocks.back().id();
    auto more = maker.branch(parent, count - blocks.size());
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  return blocks;
}

// A node on a fresh stake-free regtest chain (the chains of
// chain_testing::AcceptChain carry no stake step), listening on 127.0.0.1,
// with the sync session.
class SyncNode {
 public:
  explicit SyncNode(NodeOptions options = {}) {
    auto chain = ChainState::create(dir_.path() / "chain", regtest(), TipMoveHooks{});
    EXPECT_TRUE(chain.has_value());
    std::array<std::uint8_t, 32> secret{};
    EXPECT_TRUE(os_random(secret));
    auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret),
                          sync_options(std::move(options)));
    EXPECT_TRUE(n.has_value());
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    EXPECT_TRUE(at.has_value());
    address = *at;
  }
  ~SyncNode() {
    if (node) node->stop();
  }
  Node* operator->() { return node.get(); }
  std::uint16_t port() const { return address.port; }

  chain_testing::TempDir dir_;
  std::shared_ptr<Node> node;
  SocketAddress address;
};

inline Hash256 tip_of(Node& n) {
  return n.with_chain([](ChainState& c) { return c.tip(); });
}
inline std::uint64_t height_of(Node& n) {
  return n.with_chain([](ChainState& c) { return c.tip_height(); });
}

// Adds `blocks` to `node` as its own (no peer), in order.
inline void feed(Node& node, std::span<const Block> blocks) {
  for (const Block& b : blocks) {
    auto r = accept_peer_block(node, b, 0);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
}

}  // namespace solvenby::node_testing
