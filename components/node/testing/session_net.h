// A few full nodes in one test process, on loopback, each running the real
// peer session over its own copy of one regtest chain: genesis and 105
// blocks mined from templates and added with ChainState::add_block, so that
// the first coinbases (paying the finder key) have matured. The nodes share
// one manual wall clock, set just after the base chain's tip; blocks mined
// through `mine` move it on by a minute.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "consensus/pow/pow_check.h"
#include "node/mempool/block_template.h"
#include "node/net/node.h"
#include "node/session/session.h"
#include "node/testing/node_harness.h"

namespace solvenby::node_testing {

class SessionNet {
 public:
  static constexpr std::size_t kBaseBlocks = 105;

  SessionNet() : clock_(base_tip_time() + 60) {}

  // A node on a copy of the base chain, listening on 127.0.0.1, running the
  // full peer session.
  struct Member {
    chain_testing::TempDir dir;
    std::shared_ptr<Node> node;
    SocketAddress address;
    ~Member() {
      if (node) node->stop();
    }
  };

  Member& add_node() {
    auto m = std::make_unique<Member>();
    std::filesystem::copy(base_folder(), m->dir / "chain",
                          std::filesystem::copy_options::recursive);
    auto chain = ChainState::create(m->dir / "chain", regtest());
    if (!chain) throw std::runtime_error("open: " + chain.error().message());
    std::array<std::uint8_t, 32> secret{};
    if (!os_random(secret)) throw std::runtime_error("random");
    NodeOptions options;
    options.wall = &clock_;
    options.session = run_peer_session;
    auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) throw std::runtime_error("node");
    m->node = std::move(*n);
    auto at = m->node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) throw std::runtime_error("listen");
    m->address = *at;
    members_.push_back(std::move(m));
    return *members_.back();
  }

  // `from` dials `to` and both see each other registered.
  static bool link(Member& from, Member& to) {
    const std::size_t before_from = from.node->peer_list().size();
    const std::size_t before_to = to.node->peer_list().size();
    if (!from.node->connect(to.address)) return false;
    return eventually([&] {
      return from.node->peer_list().size() > before_from && to.node->peer_list().size() > before_to;
    });
  }

  // A template of `m`'s work service on lane 0 paying the finder key,
  // ground; not submitted.
  Block sealed_template(Member& m) {
    clock_.advance(std::chrono::seconds(60));
    auto b = m.node->work().block_template(key_.lock(), 0);
    if (!b) throw std::runtime_error("template: " + b.error().message());
    if (!pow::grind_nonce(b->header, regtest(), 1'000'000)) throw std::runtime_error("grind");
    return std::move(*b);
  }

  // Mines one block on `m` through its work service; the block's id.
  Hash256 mine(Member& m) {
    Block b = sealed_template(m);
    auto r = m.node->work().submit_block(b);
    if (!r) throw std::runtime_error("submit: " + r.error());
    return b.id();
  }

  static Hash256 tip(Member& m) {
    return m.node->with_chain([](ChainState& c) { return c.tip(); });
  }

  // A signed spend of the coinbase of base block `height` (1 to 5) to the
  // finder key, paying `fee`.
  Transaction spend_coinbase(std::uint64_t height, std::uint64_t fee) {
    Member& any = *members_.front();
    auto found = any.node->with_chain([&](ChainState& c) {
      auto block = c.read_block(c.active_id_at(height));
      if (!block || !*block) throw std::runtime_error("no base block");
      const Transaction& cb = (*block)->transactions.front();
      for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != key_.lock()) continue;
        OutPoint op{cb.txid(), i};
        auto coin = c.read_coin(op);
        if (coin && *coin) return std::pair{op, **coin};
      }
      throw std::runtime_error("no finder coin");
    });
    Transaction tx;
    tx.inputs.push_back(TxInput{found.first, {}});
    tx.outputs.push_back(
        TxOutput{found.second.output.amount - fee, key_.lock(), OutputKind::Payment{}});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness =
        key_.witness(Transaction::sighash_v1(regtest().magic, txid, 0, found.second.output));
    return tx;
  }

  ManualClock& clock() { return clock_; }
  const chain_testing::FinderKey& key() const { return key_; }

 private:
  static std::uint64_t base_tip_time() {
    return regtest().genesis_time + 60 * kBaseBlocks;
  }

  static const std::filesystem::path& base_folder() {
    static chain_testing::TempDir dir;
    static const std::filesystem::path folder = dir / "chain";
    static std::once_flag once;
    std::call_once(once, [] {
      auto cs = ChainState::create(folder, regtest());
      if (!cs) throw std::runtime_error("base: " + cs.error().message());
      chain_testing::FinderKey key;
      Mempool empty;
      cs->chain_lock().assert_held();  // the set-up owns the state
      for (std::size_t i = 1; i <= kBaseBlocks; ++i) {
        const std::uint64_t t = regtest().genesis_time + 60 * i;
        auto b = miner::build_template(*cs, empty, key.lock(), t, {}, 0, {});
        if (!b) throw std::runtime_error("base template: " + b.error().message());
        if (!pow::grind_nonce(b->header, regtest(), 1'000'000)) throw std::runtime_error("grind");
        auto r = cs->add_block(*b, t);
        if (!r || r->kind != AddOutcome::Connected) {
          throw std::runtime_error("base block: " + (r ? std::string("not connected") : r.error().message()));
        }
      }
    });
    return folder;
  }

  ManualClock clock_;
  chain_testing::FinderKey key_;
  std::vector<std::unique_ptr<Member>> members_;
};

// Whether the member's pool holds the transaction.
inline bool pending(SessionNet::Member& m, const Hash256& txid) {
  return m.node->mempool().with_pool(
      [&](Mempool& p) { return p.get_transaction(txid).has_value(); });
}

// Whether the member's stored block `block` carries the transaction.
inline bool block_holds(SessionNet::Member& m, const Hash256& block, const Hash256& txid) {
  return m.node->with_chain([&](ChainState& c) {
    auto b = c.read_block(block);
    if (!b || !*b) return false;
    for (const Transaction& tx : (*b)->transactions) {
      if (tx.txid() == txid) return true;
    }
    return false;
  });
}

}  // namespace solvenby::node_testing
