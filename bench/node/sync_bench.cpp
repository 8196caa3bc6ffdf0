// Initial sync between two nodes over loopback (blocks per second for a
// 10,000-block regtest chain: headers, presync with proofs, block download
// and acceptance) beside the single-node connect rate of the same chain
// (the chain state's add_block alone, no network). The chain is mined once
// from the source node's own templates.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <chrono>
#include <cstdio>

#include "consensus/pow/pow_check.h"
#include "chain/testing/temp_dir.h"
#include "node/net/node.h"
#include "node/session/session.h"

namespace {

using namespace solvenby;

constexpr std::size_t kBlocks = 10'000;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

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

// A node with kBlocks regtest blocks mined from its own templates, made once.
BenchNode& source() {
  static std::unique_ptr<BenchNode> n = [] {
    auto made = std::make_unique<BenchNode>();
    Hash256 payout;
    payout.bytes.fill(0x11);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto block = made->node->work().block_template(payout, 0);
      if (!block || !pow::grind_nonce(block->header, regtest(), 100'000'000) ||
          !made->node->work().submit_block(*block))
        std::abort();
    }
    return made;
  }();
  return *n;
}

const std::vector<Block>& chain() {
  static const std::vector<Block> blocks = [] {
    std::vector<Block> out;
    source().node->with_chain([&](ChainState& c) {
      for (std::size_t h = 1; h < c.active_chain.size(); ++h)
        out.push_back(**c.read_block(c.active_chain[h]));
    });
    return out;
  }();
  return blocks;
}

void BM_SingleNodeConnect(benchmark::State& state) {
  const auto& blocks = chain();
  for (auto _ : state) {
    state.PauseTiming();
    chain_testing::TempDir dir;
    auto cs = ChainState::create(dir.path() / "chain", regtest());
    if (!cs) std::abort();
    state.ResumeTiming();
    for (const Block& b : blocks) {
      if (auto r = cs->add_block(b, 4'000'000'000); !r) {
        std::fprintf(stderr, "add_block at %zu: %s\n", static_cast<std::size_t>(&b - blocks.data()) + 1, r.error().message().c_str());
        std::abort();
      }
    }
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(kBlocks * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleNodeConnect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_InitialSyncLoopback(benchmark::State& state) {
  BenchNode& from = source();
  const Hash256 want = from.tip();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<BenchNode>();
    state.ResumeTiming();
    if (!fresh->node->connect(from.address)) std::abort();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (fresh->tip() != want) {
      if (std::chrono::steady_clock::now() > limit) std::abort();
      ::poll(nullptr, 0, 5);
    }
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(kBlocks * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InitialSyncLoopback)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
