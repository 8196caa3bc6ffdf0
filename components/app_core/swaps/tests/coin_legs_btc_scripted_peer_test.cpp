// A swap of SLVB for Bitcoin between two full-node cores, end to end: the
// maker's core and the taker's core over one regtest node, each with its
// Bitcoin wallet over the built Bitcoin client and one scripted regtest
// peer whose chain grows as the test mines (each block takes what the peer
// was handed since the last). Records go into the books as a start leaves
// them and each core's swap tick runs by hand with the clocks moved on.
// The maker locks SLVB, the taker locks Bitcoin once that lock is final,
// the maker claims the Bitcoin (revealing the secret) and the taker claims
// the SLVB with it: swapped on both sides. With the maker gone after the
// taker locked, the taker refunds its Bitcoin at its height.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swaps.h"
#include "app_core/swaps/tests/growing_btc_peer.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/primitives/transaction.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "consensus/pow/pow_check.h"
#include "node/api/api_over_node.h"
#include "node/testing/session_net.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::app {
namespace {

using swaps_testing::GrowingBtcPeer;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr std::uint64_t kSlvbAmount = 50'000'000;
constexpr std::uint64_t kBtcAmount = 200'000;  // 0.002 BTC
constexpr std::uint32_t kMakerBlocks = 240;    // SLVB blocks of the maker's lock
constexpr std::uint32_t kTakerBlocks = 10;     // Bitcoin blocks of the taker's lock (100 minutes)

struct Side {
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
  SyncState sync;
  std::uint32_t counter = 0;
};

class BtcSwapPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SOLVENBY_BTC", "1", 1);
    api = chain_api_over_node(node);
    for (Side* s : {&maker, &taker}) {
      s->core = AppCore::open_full_node(node, s->folder.wallet(), app_core_testing::fast_kdf(),
                                        app_core_testing::loopback_services(),
                                        AppClocks{&clock, &clock});
      auto address = peer_address;
      s->core->coins().twins().set_client_maker(
          TwinCoin::bitcoin, [address]() -> Result<std::unique_ptr<CoinChain>, std::string> {
            auto getenv = [address](const char* name) -> std::optional<std::string> {
              if (std::string_view(name) == "SOLVENBY_BTC_PEER") return *address;
              return std::nullopt;
            };
            CoinChainEnv env;
            env.network = Network::regtest;
            env.getenv = getenv;
            env.idle_poll = 20ms;
            env.mempool.getenv = getenv;
            return make_btc_chain(env);
          });
      ASSERT_TRUE(s->core->session().create_wallet(kPassword));
      ASSERT_TRUE(s->core->coins().twins().is_open(TwinCoin::bitcoin));
      auto priced = s->core->session().with_open([&](Wallet& w) -> Result<std::uint32_t, std::string> {
        auto st = w.safety().state();
        if (!st) return fail(st.error().message());
        st->chain_time = clock.unix_seconds();
        if (auto saved = w.safety().save(*st); !saved) return fail(saved.error().message());
        if (auto noted = wallet::note_price(w, "BTC", 1'000'000'000); !noted)
          return fail(noted.error().message());
        auto n = wallet::reserve_swap_keys(w, {});
        if (!n) return fail(n.error().message());
        return *n;
      });
      ASSERT_TRUE(priced) << priced.error();
      s->counter = *priced;
    }
    // The taker's Bitcoin, paid at height 2 of the peer's chain.
    const Bytes ours = app_core_testing::with_coin_wallet(
        taker.core->coins().twins(), TwinCoin::bitcoin, [](CoinWalletState* cw) {
          return cw->wallet.parse_recipient(*cw->wallet.reveal_address())->script;
        });
    btc::Transaction funding;
    btc::TxIn in;
    in.prevout.txid.bytes.fill(0x42);
    funding.inputs.push_back(in);
    funding.outputs.push_back(btc::TxOut{5'000'000, ours});
    btc = std::make_unique<GrowingBtcPeer>(std::map<std::uint32_t, std::vector<btc::Transaction>>{{2, {funding}}},
                                           12);
    *peer_address = btc->address();
    sync_all();
  }
  void TearDown() override {
    for (Side* s : {&maker, &taker})
      if (s->core) s->core->session().lock_wallet();
    ::unsetenv("SOLVENBY_BTC");
  }

  // One SLVB block to the finder, a minute after the last.
  void mine_slvb(std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
      clock.advance(60s);
      auto b = node->work().block_template(net.key().lock(), 0);
      ASSERT_TRUE(b) << b.error().message();
      ASSERT_TRUE(pow::grind_nonce(b->header, node->params(), 10'000'000));
      ASSERT_TRUE(node->work().submit_block(*b));
    }
  }

  std::uint32_t btc_tip(Side& s) {
    return app_core_testing::with_coin_wallet(
        s.core->coins().twins(), TwinCoin::bitcoin,
        [](CoinWalletState* cw) { return cw ? cw->wallet.tip_height() : 0u; });
  }

  void mine_btc(std::uint32_t n = 1) { btc->mine(n); }

  // Both wallets caught up with both chains.
  void sync_all() {
    for (Side* s : {&maker, &taker}) {
      auto r = s->core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
        auto done = wallet::sync_blocks_a(w, *api, s->sync);
        if (!done) return fail(done.error().message());
        return {};
      });
      ASSERT_TRUE(r) << r.error();
      const std::uint32_t height = btc->height();
      ASSERT_TRUE(common_testing::eventually(
          [&] {
            s->core->coins().twins().sync(TwinCoin::bitcoin);
            return btc_tip(*s) >= height;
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
    tx.outputs.push_back(TxOutput{found->second.output.amount - amount - 10'000, net.key().lock(),
                                  OutputKind::Payment{}});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness =
        net.key().witness(Transaction::sighash_v1(node->params().magic, txid, 0, found->second.output));
    ASSERT_TRUE(api->submit_transaction(tx));
  }

  std::string swap_key(Side& s) {
    auto key = s.core->session().with_open([&](Wallet& w) -> Result<std::string, std::string> {
      auto k = wallet::swap_public_key(w, s.counter);
      if (!k) return fail(k.error().message());
      return hex::encode(ByteView(k->data(), k->size()));
    });
    EXPECT_TRUE(key) << key.error();
    return key.value_or("");
  }

  // The records as a start leaves them: the maker's lock sent, the taker's
  // not yet.
  void start_swap() {
    const std::string hash = *maker.core->session().with_open([&](Wallet& w) {
      const Hash256 h = wallet::swap_secret_hash(w, maker.counter);
      return hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
    });
    const std::uint64_t slvb_tip = api->tip()->height;
    const std::uint32_t btc_from = btc->height();
    swaps::SwapRecord m;
    m.counter = maker.counter;
    m.maker = true;
    m.give = swaps::Asset::slvb;
    m.coin = swaps::Asset::btc;
    m.give_amount = kSlvbAmount;
    m.get_amount = kBtcAmount;
    m.their_key = swap_key(taker);
    m.hash = hash;
    m.our_timeout = kMakerBlocks;
    m.their_timeout = btc_from + kTakerBlocks;
    m.slvb_from = slvb_tip;
    m.btc_from = btc_from;
    m.taker_gives_up_at = slvb_tip + 60;
    m.created = clock.unix_seconds();
    swaps::SwapRecord t = m;
    t.counter = taker.counter;
    t.maker = false;
    t.give = swaps::Asset::btc;
    t.give_amount = kBtcAmount;
    t.get_amount = kSlvbAmount;
    t.their_key = swap_key(maker);
    t.our_timeout = m.their_timeout;
    t.their_timeout = m.our_timeout;
    put(taker, t);

    // The maker's start sends its lock through the legs.
    swaps::CoinLegsRunner runner(maker.core->context(), maker.core->session(), maker.core->coins(),
                                 maker.core->status(), maker.core->swaps());
    std::vector<swaps::LegBroadcast> outbox;
    SwapLocks locks(maker.core->session(), maker.core->coins().twins(), maker.core->swaps());
    auto sent = locks.all([&](Wallet& w, SwapCoinAccess* b, SwapCoinAccess* l,
                              SwapBookSlot*) -> MessageOr<void> {
      auto done = runner.begin(w, b, l).send_lock(m);
      outbox = runner.end();
      return done;
    });
    ASSERT_TRUE(sent) << sent.error();
    put(maker, m);
    runner.deliver(std::move(outbox));
    const swaps::SwapRecord landed = record(maker);
    ASSERT_EQ(landed.our_lock_txid, m.our_lock_txid) << landed.problem.value_or("no problem");
  }

  void put(Side& s, const swaps::SwapRecord& r) {
    auto saved = s.core->session().with_open([&](Wallet& w) {
      return app_core_testing::with_book(
          s.core->swaps(), [&](SwapBookSlot* slot) -> MessageOr<void> {
            if (slot == nullptr) return fail(contract::Message("no book"));
            slot->book.known.insert(r.counter);  // as a start records it
            slot->book.records.push_back(r);
            return swaps::save_swap_book(w, slot->book, false);
          });
    });
    ASSERT_TRUE(saved) << saved.error();
  }

  swaps::SwapRecord record(Side& s) {
    return app_core_testing::with_book(
        s.core->swaps(), [](SwapBookSlot* slot) { return slot->book.records.back(); });
  }

  void tick_both() {
    sync_all();
    (void)maker.core->swaps().swap_tick();
    (void)taker.core->swaps().swap_tick();
  }

  // The taker's lock sent once the maker's SLVB lock is final.
  swaps::SwapRecord taker_locks() {
    pay_slvb(maker, 1, kSlvbAmount * 2);
    mine_slvb();
    sync_all();
    start_swap();
    for (int i = 0; i < 8 && !record(taker).our_lock_txid; ++i) {
      mine_slvb();
      tick_both();
    }
    const swaps::SwapRecord locked = record(taker);
    auto view = taker.core->swaps().swap_detail(taker.counter);
    EXPECT_TRUE(locked.our_lock_txid) << locked.problem.value_or("no problem") << " / "
                                      << (view && *view ? (*view)->status : std::string("no view"));
    if (locked.our_lock_txid) {
      const Hash256 id = *btc::parse_display_hex(*locked.our_lock_txid);
      EXPECT_TRUE(common_testing::eventually([&] { return btc->handed(id); }, 30s));
    }
    return locked;
  }

  app_core_testing::PinEnv pins;
  node_testing::SessionNet net;
  node_testing::SessionNet::Member& member = net.add_node();
  const std::shared_ptr<Node> node = member.node;
  ManualClock& clock = net.clock();
  std::unique_ptr<NodeChainApi> api;
  std::shared_ptr<std::string> peer_address = std::make_shared<std::string>("127.0.0.1:1");
  Side maker;
  Side taker;
  std::unique_ptr<GrowingBtcPeer> btc;  // stopped first
};

TEST_F(BtcSwapPair, SlvbForBitcoinIsSwappedOnBothSides) {
  const swaps::SwapRecord locked = taker_locks();
  ASSERT_TRUE(locked.our_lock_txid);
  // Three Bitcoin confirmations make it final: the maker claims it, and the
  // taker claims the SLVB with the secret the claim shows.
  for (int i = 0; i < 30 && (record(maker).open() || record(taker).open()); ++i) {
    mine_btc();
    mine_slvb();
    tick_both();
  }
  const swaps::SwapRecord m = record(maker);
  const swaps::SwapRecord t = record(taker);
  EXPECT_EQ(m.outcome, swaps::Outcome::swapped) << m.problem.value_or("no problem");
  EXPECT_EQ(t.outcome, swaps::Outcome::swapped) << t.problem.value_or("no problem");
}

TEST_F(BtcSwapPair, WithTheMakerGoneAfterTheTakerLockedTheTakerRefunds) {
  const swaps::SwapRecord locked = taker_locks();
  ASSERT_TRUE(locked.our_lock_txid);
  // The maker is gone: only the taker's core runs on.
  for (int i = 0; i < 60 && record(taker).open(); ++i) {
    mine_btc();
    sync_all();
    (void)taker.core->swaps().swap_tick();
    const swaps::SwapRecord t = record(taker);
    // The refund is sent once the next block may hold it, not before.
    if (t.open() && !t.spend) {
      EXPECT_LE(btc->height(), locked.our_timeout) << t.problem.value_or("no problem");
    } else if (t.spend) {
      EXPECT_FALSE(t.spend->claim);
      EXPECT_GT(btc->height(), locked.our_timeout);
    }
  }
  const swaps::SwapRecord t = record(taker);
  EXPECT_EQ(t.outcome, swaps::Outcome::refunded) << t.problem.value_or("no problem");
  EXPECT_TRUE(record(maker).open());
}

}  // namespace
}  // namespace solvenby::app
