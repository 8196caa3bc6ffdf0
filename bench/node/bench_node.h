// A full node on a loopback port for the node benchmarks, and one made once
// per program with a regtest chain mined from its own templates.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "chain/chain_state.h"
#include "chain/testing/temp_dir.h"
#include "common/random.h"
#include "consensus/pow/pow_check.h"
#include "node/net/node.h"
#include "node/session/session.h"

namespace solvenby::bench_node {

inline const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

struct BenchNode {
  chain_testing::TempDir dir;
  std::shared_ptr<Node> node;
  SocketAddress address;

  BenchNode() {
    auto cs = ChainState::create(dir.path() / "chain", regtest());
    if (!cs) std::abort();
    std::array<std::uint8_t, 32> secret{};
    if (!os_random(secret)) std::abort();
    NodeOptions options;
    options.session = run_peer_session;
    auto n = Node::create(std::move(*cs), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) std::abort();
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) std::abort();
    address = *at;
  }
  ~BenchNode() { node->stop(); }
  Hash256 tip() { return node->with_chain([](ChainState& c) { return c.tip(); }); }
};

// A node with `blocks` regtest blocks mined from its own templates, made at
// the first call (later calls return the same node).
inline BenchNode& mined_source(std::size_t blocks) {
  static std::unique_ptr<BenchNode> n = [blocks] {
    auto made = std::make_unique<BenchNode>();
    Hash256 payout;
    payout.bytes.fill(0x11);
    for (std::size_t i = 0; i < blocks; ++i) {
      auto block = made->node->work().block_template(payout, 0);
      if (!block || !pow::grind_nonce(block->header, regtest(), 100'000'000) ||
          !made->node->work().submit_block(*block))
        std::abort();
    }
    return made;
  }();
  return *n;
}

}  // namespace solvenby::bench_node
