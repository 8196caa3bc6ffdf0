// A full-node AppCore over a regtest node on loopback (node_testing's
// SessionNet: a stake-free base chain of 105 blocks whose first coinbases,
// paying the finder key, have matured) that runs on the net's manual clock
// and makes its further blocks through its own work service: blocks mined to
// the finder or to the open wallet, the finder's matured coinbase coins paid
// to the wallet, and the wallet synced from the node as the sync step would
// (the block walk and the unconfirmed pass). Member order matters: the net
// with its clock and node outlives the core.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "chain/testing/move_chain.h"
#include "common/clock.h"
#include "consensus/pow/pow_check.h"
#include "node/api/api_over_node.h"
#include "node/testing/session_net.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::app_core_testing {

class MinedCore {
 public:
  explicit MinedCore(OutsideServices services = loopback_services())
      : member(net.add_node()),
        node(member.node),
        clock(net.clock()),
        finder(net.key()),
        core(AppCore::open_full_node(node, folder.wallet(), fast_kdf(), std::move(services),
                                     AppClocks{&clock, &clock})),
        api(chain_api_over_node(node)) {}

  // One block from the work service paying `payout`, a minute after the last.
  Hash256 mine_to(const Hash256& payout) {
    clock.advance(std::chrono::seconds(60));
    auto b = node->work().block_template(payout, 0);
    if (!b) throw std::runtime_error("template: " + b.error().message());
    if (!pow::grind_nonce(b->header, node->params(), 10'000'000))
      throw std::runtime_error("no nonce found");
    if (auto s = node->work().submit_block(*b); !s) throw std::runtime_error("submit: " + s.error());
    return b->id();
  }
  void mine_to_finder(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) mine_to(finder.lock());
  }
  // The open wallet's first receive lock.
  Hash256 wallet_lock() {
    auto lock = core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto l = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!l) return fail(l.error().message());
      return *l;
    });
    if (!lock) throw std::runtime_error("wallet lock: " + lock.error().english());
    return *lock;
  }
  Hash256 mine_to_wallet() { return mine_to(wallet_lock()); }

  // Pays `amount` to the open wallet from the finder's coinbase coin of
  // block `height` (matured: mine at least the maturity above it first),
  // into the node's pool; the transaction id.
  Hash256 pay_wallet(std::uint64_t height, std::uint64_t amount) {
    return pay(height, wallet_lock(), amount);
  }
  Hash256 pay(std::uint64_t height, const Hash256& to, std::uint64_t amount) {
    auto found = node->with_chain([&](ChainState& c) -> std::pair<OutPoint, Coin> {
      auto block = c.read_block(c.active_id_at(height));
      if (!block || !*block) throw std::runtime_error("no block at that height");
      const Transaction& cb = (*block)->transactions.front();
      for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != finder.lock()) continue;
        auto coin = c.read_coin(OutPoint{cb.txid(), i});
        if (coin && *coin) return {OutPoint{cb.txid(), i}, **coin};
      }
      throw std::runtime_error("no finder coin");
    });
    Transaction tx;
    tx.inputs.push_back(TxInput{found.first, {}});
    tx.outputs.push_back(TxOutput{amount, to, OutputKind::Payment{}});
    tx.outputs.push_back(TxOutput{found.second.output.amount - amount - 10'000, finder.lock(),
                                  OutputKind::Payment{}});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness =
        finder.witness(Transaction::sighash_v1(node->params().magic, txid, 0, found.second.output));
    auto sent = api->submit_transaction(tx);
    if (!sent) throw std::runtime_error("submit: " + sent.error());
    return txid;
  }

  // The open wallet caught up with the node, blocks and pool.
  void sync_wallet() {
    auto r = core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto s = wallet::sync_blocks_a(w, *api, sync_state);
      if (!s) return fail(s.error().message());
      return {};
    });
    ASSERT_TRUE(r) << r.error();
  }

  node_testing::SessionNet net;
  node_testing::SessionNet::Member& member;
  const std::shared_ptr<Node> node;
  ManualClock& clock;
  const chain_testing::FinderKey& finder;
  DataFolder folder;
  std::shared_ptr<AppCore> core;
  std::unique_ptr<NodeChainApi> api;
  SyncState sync_state;
};

}  // namespace solvenby::app_core_testing
