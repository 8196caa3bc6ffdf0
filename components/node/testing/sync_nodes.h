// Test harness of chain sync between nodes: nodes on stake-free regtest
// chains running the node's peer session, and regtest chains that pass
// block acceptance.
#pragma once

#include <memory>
#include <vector>

#include "chain/testing/accept_chain.h"
#include "node/session/answer_serving.h"
#include "node/session/sync_session.h"
#include "node/testing/node_harness.h"
#include "node/session/session.h"

namespace solvenby::node_testing {

// NodeOptions whose session is the node's peer session.
inline NodeOptions sync_options(NodeOptions options = {}) {
  options.session = run_peer_session;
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

// Adds `blocks` to `node`'s chain directly, in order (set-up: the node's
// block acceptance, with its pool updates and announcements, is left out).
inline void feed(Node& node, std::span<const Block> blocks) {
  node.with_chain([&](ChainState& c) {
    c.chain_lock().assert_held();  // run by with_chain under the lock
    for (const Block& b : blocks) {
      auto r = c.add_block(b, chain_testing::kLateNow);
      ASSERT_TRUE(r.has_value()) << r.error().message();
    }
  });
}

// Adds `blocks` as the node's own new blocks: acceptance announces each
// tip move to the peers.
inline void mine(Node& node, std::span<const Block> blocks) {
  for (const Block& b : blocks) {
    auto r = node.accept_block(b);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
}

}  // namespace solvenby::node_testing
