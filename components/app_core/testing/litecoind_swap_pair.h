// Two full-node cores over one regtest node for swaps of SLVB and Litecoin:
// the maker's core and the taker's core, each with its Litecoin wallet over
// Debian's litecoind on regtest (kept below height 432), and the means to
// fund them, mine both chains, catch the wallets up and run each core's
// swap tick by hand with the clocks moved on. A test derives its fixture
// from LitecoindSwapPair; without litecoind installed it is skipped.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/testing/litecoind.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "consensus/pow/pow_check.h"
#include "http/http_client.h"
#include "node/api/api_over_node.h"
#include "node/testing/session_net.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::app::ltc_swap_testing {

using btc::test::Json;
using namespace std::chrono_literals;

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr std::uint64_t kSlvbAmount = 50'000'000;
inline constexpr std::uint64_t kLtcAmount = 20'000'000;  // 0.2 LTC
// Counted in blocks of two different chains: 240 SLVB blocks at the minute mine_slvb puts between
// them are 240 minutes, while 40 Litecoin blocks at the usual 2.5 minutes are about 100, so the
// taker's lock is the shorter one.
inline constexpr std::uint32_t kMakerBlocks = 240;        // SLVB blocks of the maker's lock
inline constexpr std::uint32_t kTakerBlocks = 40;         // Litecoin blocks of the taker's lock

// One party's state. The folder is declared before the core and so outlives it, `sync` carries the
// block walk from one sync_all to the next, and `counter` is the swap key number reserved in
// SetUp, which swap_key reads.
struct SwapSide {
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
  SyncState sync;
  std::uint32_t counter = 0;
};

class LitecoindSwapPair : public ::testing::Test {
 protected:
  using Side = SwapSide;

  // The order matters: litecoind must run before its port is handed to the wallets, and each core
  // gets its client maker before create_wallet, because the Litecoin wallet is expected open right
  // after that call.
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    ltc.listen_for_peers();
    // The two filter options make litecoind build compact block filters and serve them to peers.
    // The fee options set the relay floor at 0.00001 LTC per 1000 bytes, and the transaction index
    // lets confirmed transactions be looked up by id.
    ASSERT_TRUE(ltc.start(*program, {"-blockfilterindex=1", "-peerblockfilters=1",
                                     "-minrelaytxfee=0.00001", "-incrementalrelayfee=0.00001",
                                     "-mempoolreplacement=1", "-txindex=1"}))
        << ltc.start_error;
    miner = ltc.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
    // A coinbase needs 100 blocks on top before it can be spent, so 101 blocks leave the reward of
    // block 1 ready for fund_both.
    mine_ltc(101);
    ::setenv("SOLVENBY_LTC", "1", 1);
    api = chain_api_over_node(node);
    for (Side* s : {&maker, &taker}) {
      s->core = AppCore::open_full_node(node, s->folder.wallet(), app_core_testing::fast_kdf(),
                                        app_core_testing::loopback_services(),
                                        AppClocks{&clock, &clock});
      // Captured by value below, since the client maker stays with the core after this pass of the
      // loop ends.
      const std::string peer = "127.0.0.1:" + std::to_string(ltc.p2p_port());
      s->core->coins().twins().set_client_maker(
          TwinCoin::litecoin, [peer]() -> Result<std::unique_ptr<CoinChain>, std::string> {
            // Answers for the peer variable alone and reports every other name as unset, so
            // settings in the developer's own environment don't reach this chain client.
            auto getenv = [peer](const char* name) -> std::optional<std::string> {
              if (std::string_view(name) == "SOLVENBY_LTC_PEER") return peer;
              return std::nullopt;
            };
            CoinChainEnv env;
            env.network = Network::regtest;
            env.getenv = getenv;
            env.idle_poll = 200ms;
            env.mempool.getenv = getenv;
            env.mempool.http = std::make_shared<http::HttpClient>();
            return make_ltc_chain(env);
          });
      ASSERT_TRUE(s->core->session().create_wallet(kPassword));
      ASSERT_TRUE(s->core->coins().twins().is_open(TwinCoin::litecoin));
      // Prepares the wallet for swapping: chain time from the manual clock, a noted LTC price and
      // reserved swap keys. Despite its name, `priced` holds the key counter on success.
      auto priced = s->core->session().with_open([&](Wallet& w) -> Result<std::uint32_t, std::string> {
        auto st = w.safety().state();
        if (!st) return fail(st.error().message());
        st->chain_time = clock.unix_seconds();
        if (auto saved = w.safety().save(*st); !saved) return fail(saved.error().message());
        if (auto noted = wallet::note_price(w, "LTC", 100'000'000); !noted)
          return fail(noted.error().message());
        auto n = wallet::reserve_swap_keys(w, {});
        if (!n) return fail(n.error().message());
        return *n;
      });
      ASSERT_TRUE(priced) << priced.error();
      s->counter = *priced;
    }
  }
  // Also runs when SetUp skipped or failed. The variable belongs to the whole process, so left set
  // it would carry over into later tests.
  void TearDown() override { ::unsetenv("SOLVENBY_LTC"); }

  void mine_ltc(int n) {
    ASSERT_TRUE(ltc.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = ltc.height();
    ASSERT_LT(tip, 432u) << "Litecoin's extension blocks start at 432";
    // litecoind builds the filter index in the background, so a new tip may not have its filter
    // yet. Waiting for the index to reach exactly this height keeps a following wallet sync from
    // asking too early.
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          auto info = ltc.call("getindexinfo", Json::array());
          return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
                 (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() == tip;
        },
        30s));
  }

  // One SLVB block to the finder, a minute after the last.
  void mine_slvb(std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
      // Moved before the template is made, so the block's time can follow the clock.
      clock.advance(60s);
      auto b = node->work().block_template(net.key().lock(), 0);
      ASSERT_TRUE(b) << b.error().message();
      ASSERT_TRUE(pow::grind_nonce(b->header, node->params(), 10'000'000));
      ASSERT_TRUE(node->work().submit_block(*b));
    }
  }

  // Zero when there is no open Litecoin wallet, so a caller waiting for a height keeps waiting
  // instead of reading through null.
  std::uint32_t ltc_tip(Side& s) {
    return app_core_testing::with_coin_wallet(
        s.core->coins().twins(), TwinCoin::litecoin,
        [](CoinWalletState* cw) { return cw ? cw->wallet.tip_height() : 0u; });
  }

  // Both wallets caught up with both chains.
  void sync_all() {
    for (Side* s : {&maker, &taker}) {
      auto r = s->core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
        auto done = wallet::sync_blocks_a(w, *api, s->sync);
        if (!done) return fail(done.error().message());
        return {};
      });
      ASSERT_TRUE(r) << r.error();
      const std::uint32_t height = ltc.height();
      // Each try runs the sync again, for up to 60 seconds. A tip above `height` also passes.
      ASSERT_TRUE(common_testing::eventually(
          [&] {
            s->core->coins().twins().sync(TwinCoin::litecoin);
            return ltc_tip(*s) >= height;
          },
          60s));
    }
  }

  // Pays the wallet from the finder's matured coinbase of `height`.
  void pay_slvb(Side& s, std::uint64_t height, std::uint64_t amount) {
    auto to = s.core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto l = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!l) return fail(l.error().message());
      return *l;
    });
    ASSERT_TRUE(to) << to.error();
    // Looks for an output that pays the finder and is still in the coin set. Once spent it is no
    // longer found, so each call needs a height whose coin hasn't been used.
    auto found = node->with_chain([&](ChainState& c) -> std::optional<std::pair<OutPoint, Coin>> {
      auto block = c.read_block(c.active_id_at(height));
      if (!block || !*block) return std::nullopt;
      const Transaction& cb = (*block)->transactions.front();
      for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != net.key().lock()) continue;
        auto coin = c.read_coin(OutPoint{cb.txid(), i});
        if (coin && *coin) return std::pair{OutPoint{cb.txid(), i}, **coin};
      }
      return std::nullopt;
    });
    ASSERT_TRUE(found);
    Transaction tx;
    tx.inputs.push_back(TxInput{found->first, {}});
    tx.outputs.push_back(TxOutput{amount, *to, OutputKind::Payment{}});
    // The change goes back to the finder, less a fee of 10'000. The coin must hold at least
    // `amount` plus that fee, as the subtraction is unsigned: for 100'000'000 it needs
    // 100'010'000.
    tx.outputs.push_back(TxOutput{found->second.output.amount - amount - 10'000, net.key().lock(),
                                  OutputKind::Payment{}});
    // Taken once inputs and outputs are final, because the signature covers this id; changing an
    // output afterwards would invalidate the witness.
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness =
        net.key().witness(Transaction::sighash_v1(node->params().magic, txid, 0, found->second.output));
    // This only hands the transaction to the node; a block from mine_slvb must follow to confirm
    // it.
    ASSERT_TRUE(api->submit_transaction(tx));
  }

  // A failure is recorded and gives an empty string, because ASSERT macros can't be used in a
  // function that returns a value.
  std::string swap_key(Side& s) {
    auto key = s.core->session().with_open([&](Wallet& w) -> Result<std::string, std::string> {
      auto k = wallet::swap_public_key(w, s.counter);
      if (!k) return fail(k.error().message());
      return hex::encode(ByteView(k->data(), k->size()));
    });
    EXPECT_TRUE(key) << key.error();
    return key.value_or("");
  }

  // A copy of the newest record. The book must be open and hold at least one record.
  swaps::SwapRecord record(Side& s) {
    return app_core_testing::with_book(
        s.core->swaps(), [](SwapBookSlot* slot) { return slot->book.records.back(); });
  }

  // Both wallets are synced once, before either tick, and the maker goes first. Tick results are
  // dropped, so a test judges progress by the records and the chains.
  void tick_both() {
    sync_all();
    (void)maker.core->swaps().swap_tick();
    (void)taker.core->swaps().swap_tick();
  }

  // SLVB for the maker, Litecoin for the taker.
  void fund_both() {
    // Twice the swap amount, from the finder's coin in block 1; the block mined next confirms it.
    pay_slvb(maker, 1, kSlvbAmount * 2);
    mine_slvb();
    const std::string ours = app_core_testing::with_coin_wallet(
        taker.core->coins().twins(), TwinCoin::litecoin,
        [](CoinWalletState* cw) { return *cw->wallet.reveal_address(); });
    // One whole LTC against the 0.2 of the swap leaves room for fees, and the six blocks confirm
    // it.
    ASSERT_TRUE(ltc.call("sendtoaddress", Json::array({ours, 1.0})));
    mine_ltc(6);
    sync_all();
  }

  // Syncs both sides but lets only the maker act, for steps where the taker must stand still.
  void tick_maker() {
    sync_all();
    (void)maker.core->swaps().swap_tick();
  }

  // Members are destroyed in reverse order, so both cores go before the node, the clock and
  // litecoind they use.
  btc::test::Litecoind ltc;
  std::string miner;
  app_core_testing::PinEnv pins;
  node_testing::SessionNet net;
  node_testing::SessionNet::Member& member = net.add_node();
  const std::shared_ptr<Node> node = member.node;
  // The net's own clock, shared by the node and both cores, so a single advance moves them all
  // together.
  ManualClock& clock = net.clock();
  std::unique_ptr<NodeChainApi> api;
  Side maker;
  Side taker;
};

}  // namespace solvenby::app::ltc_swap_testing
