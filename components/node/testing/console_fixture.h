// A node for the console's tests: a Node over its own regression-test
// chain (genesis only at first), listening on loopback, with a pool,
// finality pools without votes, and the block work wired to the test
// chain's block acceptance, all reached through one ConsoleNode. The
// finder key's address is the payout that mined blocks use, so matured
// coinbases give signed spends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "consensus/primitives/address.h"
#include "node/console/methods.h"
#include "node/testing/mempool_chain.h"
#include "node/testing/node_harness.h"

namespace solvenby::node_testing {

class ConsoleFixture {
 public:
  explicit ConsoleFixture(Network net = Network::regtest) {
    const NetworkParams& params = NetworkParams::of(net);
    auto chain = ChainState::create(dir_ / "chain", params);
    if (!chain) throw std::runtime_error("chain: " + chain.error().message());
    const Hash256 genesis = chain->tip();
    std::array<std::uint8_t, 32> secret{};
    secret.fill(0x42);
    NodeOptions options;
    options.session = ping_session;
    auto n =
        Node::create(std::move(*chain), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) throw std::runtime_error("node: " + n.error().message());
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) throw std::runtime_error("listen: " + at.error().message());
    address = *at;
    pools = std::make_unique<FinalityPools>(params, genesis);
    work = std::make_unique<WorkService>(
        [this](const std::function<void(ChainState&)>& f) { node->with_chain(f); }, pool, inputs,
        [this](const Block& b) {
          return node->with_chain(
              [&](ChainState& cs) { return MempoolChain::accept_into(cs, b, &pool, nullptr); });
        },
        clock);
    console = std::make_unique<ConsoleNode>(*node, pool, *pools, work.get());
    console->wall = &clock;
  }
  ~ConsoleFixture() {
    if (node) node->stop();
  }

  const NetworkParams& params() const { return node->params(); }
  std::string address_of(const Hash256& lock) const {
    return *address::encode(params().address_prefix, lock);
  }
  std::string finder_address() const { return address_of(key.lock()); }

  rpc::MethodResult call(std::string_view method, std::vector<rpc::Json> params = {}) {
    return rpc::call(*console, method, params);
  }

  Hash256 tip() {
    return node->with_chain([](ChainState& cs) { return cs.tip(); });
  }
  std::uint64_t tip_height() {
    return node->with_chain([](ChainState& cs) { return cs.tip_height(); });
  }

  // `n` blocks paying the finder key, through the console.
  void mine(std::uint64_t n) {
    auto r = call("generatetoaddress", {n, finder_address()});
    if (!r) throw std::runtime_error("mine: " + r.error().text);
  }

  // A signed spend of the finder's coinbase at `height` (matured), paying
  // `fee`, the rest back to the finder.
  Transaction spend_coinbase(std::uint64_t height, std::uint64_t fee) {
    const Block block =
        node->with_chain([&](ChainState& cs) { return **cs.read_block(cs.active_id_at(height)); });
    const Transaction& cb = block.transactions.front();
    for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
      if (cb.outputs[i].lock != key.lock()) continue;
      Transaction tx;
      tx.inputs.push_back(TxInput{OutPoint{cb.txid(), i}, {}});
      tx.outputs.push_back(TxOutput{cb.outputs[i].amount - fee, key.lock(), OutputKind::Payment{}});
      const Hash256 txid = tx.txid();
      tx.inputs[0].witness =
          key.witness(Transaction::sighash_v1(params().magic, txid, 0, cb.outputs[i]));
      return tx;
    }
    throw std::runtime_error("no finder output");
  }

  chain_testing::TempDir dir_;
  chain_testing::FinderKey key;
  std::shared_ptr<Node> node;
  SocketAddress address;
  LockedMempool pool;
  std::unique_ptr<FinalityPools> pools;
  NoFinalityInputs inputs;
  ManualClock clock;
  std::unique_ptr<WorkService> work;
  std::unique_ptr<ConsoleNode> console;
};

}  // namespace solvenby::node_testing
