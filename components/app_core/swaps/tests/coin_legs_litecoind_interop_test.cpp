// A swap of SLVB for Litecoin between two full-node cores, end to end: the
// maker's core and the taker's core over one regtest node, each with its
// Litecoin wallet over Debian's litecoind on regtest (kept below height
// 432), their records put in their books as a start leaves them, and the
// swap tick of each core run by hand with the clocks moved on. The maker
// locks SLVB, the taker locks Litecoin once that lock is final, the maker
// claims the Litecoin (revealing the secret) and the taker claims the SLVB
// with it: swapped on both sides. With the taker gone the maker refunds
// its SLVB once its height comes, and a Litecoin lock one litoshi short of
// the terms is never claimed. With the maker gone after the taker locked,
// the taker refunds its Litecoin at its height. A claim the miner leaves out is sent again
// at a higher fee three blocks on. Started as the user starts one, the two
// cores agree terms from the keys each reserved, each approves its start
// (the maker's lock goes out at once) and the ticks alone bring both to
// "Done".
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/litecoind.h"
#include "chain/testing/move_chain.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "consensus/pow/pow_check.h"
#include "http/http_client.h"
#include "node/api/api_over_node.h"
#include "node/testing/session_net.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::app {
namespace {

using btc::test::Json;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr std::uint64_t kSlvbAmount = 50'000'000;
constexpr std::uint64_t kLtcAmount = 20'000'000;  // 0.2 LTC
constexpr std::uint32_t kMakerBlocks = 240;        // SLVB blocks of the maker's lock
constexpr std::uint32_t kTakerBlocks = 40;         // Litecoin blocks of the taker's lock

struct Side {
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
  SyncState sync;
  std::uint32_t counter = 0;
};

class SwapPair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    ltc.listen_for_peers();
    ASSERT_TRUE(ltc.start(*program, {"-blockfilterindex=1", "-peerblockfilters=1",
                                     "-minrelaytxfee=0.00001", "-incrementalrelayfee=0.00001",
                                     "-mempoolreplacement=1", "-txindex=1"}))
        << ltc.start_error;
    miner = ltc.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
    mine_ltc(101);
    ::setenv("SOLVENBY_LTC", "1", 1);
    api = chain_api_over_node(node);
    for (Side* s : {&maker, &taker}) {
      s->core = AppCore::open_full_node(node, s->folder.wallet(), app_core_testing::fast_kdf(),
                                        app_core_testing::loopback_services(),
                                        AppClocks{&clock, &clock});
      const std::string peer = "127.0.0.1:" + std::to_string(ltc.p2p_port());
      s->core->coins().twins().set_client_maker(
          TwinCoin::litecoin, [peer]() -> Result<std::unique_ptr<CoinChain>, std::string> {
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
  void TearDown() override { ::unsetenv("SOLVENBY_LTC"); }

  void mine_ltc(int n) {
    ASSERT_TRUE(ltc.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = ltc.height();
    ASSERT_LT(tip, 432u) << "Litecoin's extension blocks start at 432";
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
      clock.advance(60s);
      auto b = node->work().block_template(net.key().lock(), 0);
      ASSERT_TRUE(b) << b.error().message();
      ASSERT_TRUE(pow::grind_nonce(b->header, node->params(), 10'000'000));
      ASSERT_TRUE(node->work().submit_block(*b));
    }
  }

  std::uint32_t ltc_tip(Side& s) {
    return s.core->coins().twins().with_coin_wallet(
        TwinCoin::litecoin, [](CoinWallet* cw) { return cw ? cw->wallet.tip_height() : 0u; });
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
  void start_swap(std::uint64_t taker_short_by = 0) {
    const std::string hash = *maker.core->session().with_open([&](Wallet& w) {
      const Hash256 h = wallet::swap_secret_hash(w, maker.counter);
      return hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
    });
    const std::uint64_t slvb_tip = api->tip()->height;
    const std::uint32_t ltc_from = ltc.height();
    swaps::SwapRecord m;
    m.counter = maker.counter;
    m.maker = true;
    m.give = swaps::Asset::slvb;
    m.coin = swaps::Asset::ltc;
    m.give_amount = kSlvbAmount;
    m.get_amount = kLtcAmount;
    m.their_key = swap_key(taker);
    m.hash = hash;
    m.our_timeout = kMakerBlocks;
    m.their_timeout = ltc_from + kTakerBlocks;
    m.slvb_from = slvb_tip;
    m.ltc_from = ltc_from;
    m.taker_gives_up_at = slvb_tip + 60;
    m.created = clock.unix_seconds();
    swaps::SwapRecord t = m;
    t.counter = taker.counter;
    t.maker = false;
    t.give = swaps::Asset::ltc;
    t.give_amount = kLtcAmount - taker_short_by;
    t.get_amount = kSlvbAmount;
    t.their_key = swap_key(maker);
    t.our_timeout = m.their_timeout;
    t.their_timeout = m.our_timeout;
    put(taker, t);

    // The maker's start sends its lock through the legs.
    swaps::CoinLegsRunner runner(*maker.core);
    std::vector<swaps::LegBroadcast> outbox;
    auto sent = maker.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      TwinWallets& twins = maker.core->coins().twins();
      return twins.with_coin_wallet(TwinCoin::bitcoin, [&](CoinWallet* b) {
        return twins.with_coin_wallet(TwinCoin::litecoin, [&](CoinWallet* l) {
          auto done = runner.begin(w, b, l).send_lock(m);
          outbox = runner.end();
          return done;
        });
      });
    });
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(m.our_lock_txid);
    ASSERT_EQ(outbox.size(), 1u);
    put(maker, m);
    // Written as sending while the chain source had it, then finished.
    auto sending = maker.core->session().with_open([](Wallet& w) {
      return wallet::sending_payments(w).value().size();
    });
    EXPECT_EQ(sending.value(), 1u);
    runner.deliver(std::move(outbox));
    sending = maker.core->session().with_open([](Wallet& w) {
      return wallet::sending_payments(w).value().size();
    });
    EXPECT_EQ(sending.value(), 0u);
    const swaps::SwapRecord landed = record(maker);
    ASSERT_EQ(landed.our_lock_txid, m.our_lock_txid) << landed.problem.value_or("no problem");
    ASSERT_FALSE(landed.problem);
  }

  void put(Side& s, const swaps::SwapRecord& r) {
    auto saved = s.core->session().with_open([&](Wallet& w) {
      return s.core->swaps().with_book([&](SwapBookSlot* slot) -> Result<void, std::string> {
        if (slot == nullptr) return fail(std::string("no book"));
        slot->book.known.insert(r.counter);  // as a start records it
        slot->book.records.push_back(r);
        return swaps::save_swap_book(w, slot->book, false);
      });
    });
    ASSERT_TRUE(saved) << saved.error();
  }

  swaps::SwapRecord record(Side& s) {
    return s.core->swaps().with_book([](SwapBookSlot* slot) { return slot->book.records.back(); });
  }

  void tick_both() {
    sync_all();
    (void)maker.core->swaps().swap_tick();
    (void)taker.core->swaps().swap_tick();
  }

  // SLVB for the maker, Litecoin for the taker.
  void fund_both() {
    pay_slvb(maker, 1, kSlvbAmount * 2);
    mine_slvb();
    const std::string ours = taker.core->coins().twins().with_coin_wallet(
        TwinCoin::litecoin, [](CoinWallet* cw) { return *cw->wallet.reveal_address(); });
    ASSERT_TRUE(ltc.call("sendtoaddress", Json::array({ours, 1.0})));
    mine_ltc(6);
    sync_all();
  }

  void tick_maker() {
    sync_all();
    (void)maker.core->swaps().swap_tick();
  }

  // Mines SLVB blocks until the maker's lock may be refunded, ticking the
  // maker alone, and checks it comes back.
  void maker_refunds_at_its_height() {
    const swaps::SwapRecord before = record(maker);
    ASSERT_TRUE(before.open());
    ASSERT_FALSE(before.spend) << "nothing of the taker's was claimed";
    mine_slvb(kMakerBlocks - 12);
    tick_maker();
    EXPECT_FALSE(record(maker).spend) << "no refund before its height";
    for (int i = 0; i < 20 && record(maker).open(); ++i) {
      mine_slvb();
      tick_maker();
    }
    const swaps::SwapRecord m = record(maker);
    EXPECT_EQ(m.outcome, swaps::Outcome::refunded) << m.problem.value_or("no problem");
  }

  btc::test::Litecoind ltc;
  std::string miner;
  app_core_testing::PinEnv pins;
  node_testing::SessionNet net;
  node_testing::SessionNet::Member& member = net.add_node();
  const std::shared_ptr<Node> node = member.node;
  ManualClock& clock = net.clock();
  std::unique_ptr<NodeChainApi> api;
  Side maker;
  Side taker;
};

TEST_F(SwapPair, SlvbForLitecoinIsSwappedOnBothSides) {
  fund_both();
  start_swap();
  mine_slvb();
  tick_both();
  EXPECT_FALSE(record(taker).our_lock_txid) << "one confirmation of the maker's lock isn't final";
  // The maker's SLVB lock gets final; the taker locks Litecoin.
  for (int i = 0; i < 6 && !record(taker).our_lock_txid; ++i) {
    mine_slvb();
    tick_both();
  }
  const swaps::SwapRecord locked = record(taker);
  ASSERT_TRUE(locked.our_lock_txid) << locked.problem.value_or("no problem");
  const Hash256 taker_lock = *btc::parse_display_hex(*locked.our_lock_txid);
  ASSERT_TRUE(common_testing::eventually([&] { return ltc.in_mempool(taker_lock); }, 30s));
  // The views observe through the same legs.
  for (Side* s : {&maker, &taker}) {
    auto view = s->core->swaps().swap_detail(s->counter);
    ASSERT_TRUE(view && *view) << (view ? "no such swap" : view.error());
    EXPECT_NE((*view)->status, "Checking\u2026");
  }

  // Twelve Litecoin confirmations make it final: the maker claims it, and
  // the taker claims the SLVB with the secret the claim shows.
  for (int i = 0; i < 30 && (record(maker).open() || record(taker).open()); ++i) {
    mine_ltc(1);
    mine_slvb();
    tick_both();
  }
  const swaps::SwapRecord m = record(maker);
  const swaps::SwapRecord t = record(taker);
  EXPECT_EQ(m.outcome, swaps::Outcome::swapped) << m.problem.value_or("no problem");
  EXPECT_EQ(t.outcome, swaps::Outcome::swapped) << t.problem.value_or("no problem");
}

TEST_F(SwapPair, TermsAgreedFromReservedKeysStartAndReachDone) {
  fund_both();
  auto maker_keys = maker.core->reserve_swap_keys();
  auto taker_keys = taker.core->reserve_swap_keys();
  ASSERT_TRUE(maker_keys) << maker_keys.error();
  ASSERT_TRUE(taker_keys) << taker_keys.error();
  maker.counter = maker_keys->counter;
  taker.counter = taker_keys->counter;
  const std::uint32_t ltc_from = ltc.height();

  swaps::SwapTerms m;
  m.counter = maker_keys->counter;
  m.maker = true;
  m.give = swaps::Asset::slvb;
  m.get = swaps::Asset::ltc;
  m.give_amount = "0.5";
  m.get_amount = "0.2";
  m.their_key = taker_keys->public_key;
  m.our_timeout = kMakerBlocks;
  m.their_timeout = ltc_from + kTakerBlocks;
  swaps::SwapTerms t;
  t.counter = taker_keys->counter;
  t.maker = false;
  t.give = swaps::Asset::ltc;
  t.give_amount = m.get_amount;
  t.get_amount = m.give_amount;
  t.their_key = maker_keys->public_key;
  t.hash = maker_keys->hash;
  t.our_timeout = m.their_timeout;
  t.their_timeout = m.our_timeout;

  app_core_testing::ScriptedApprover yes({app_core_testing::ScriptedAnswer::approve(),
                                          app_core_testing::ScriptedAnswer::approve()});
  auto taker_view = taker.core->start_swap(yes, t);
  ASSERT_TRUE(taker_view) << taker_view.error();
  EXPECT_FALSE(record(taker).our_lock_txid) << "the taker waits for the maker's lock";
  auto maker_view = maker.core->start_swap(yes, m);
  ASSERT_TRUE(maker_view) << maker_view.error();
  const swaps::SwapRecord sent = record(maker);
  ASSERT_TRUE(sent.our_lock_txid) << sent.problem.value_or("no problem");
  EXPECT_FALSE(sent.problem) << *sent.problem;
  EXPECT_EQ(sent.give_amount, kSlvbAmount);
  EXPECT_EQ(sent.get_amount, kLtcAmount);
  EXPECT_EQ(sent.ltc_from, ltc_from);
  EXPECT_EQ(record(taker).hash, sent.hash);
  // The same terms once more: used.
  auto again = maker.core->start_swap(yes, m);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), swaps::kNotThisSessionText);

  for (int i = 0; i < 40 && (record(maker).open() || record(taker).open()); ++i) {
    if (record(taker).our_lock_txid) mine_ltc(1);
    mine_slvb();
    tick_both();
  }
  for (Side* s : {&maker, &taker}) {
    const swaps::SwapRecord r = record(*s);
    EXPECT_EQ(r.outcome, swaps::Outcome::swapped) << r.problem.value_or("no problem");
    auto view = s->core->swaps().swap_detail(s->counter);
    ASSERT_TRUE(view && *view) << (view ? "no such swap" : view.error());
    EXPECT_TRUE((*view)->status.starts_with("Done")) << (*view)->status;
  }
}

TEST_F(SwapPair, WithTheTakerGoneTheMakerRefundsAtItsHeight) {
  fund_both();
  start_swap();
  mine_slvb(3);
  tick_maker();
  maker_refunds_at_its_height();
}

TEST_F(SwapPair, ALockOneLitoshiShortIsNeverClaimed) {
  fund_both();
  start_swap(1);
  for (int i = 0; i < 6 && !record(taker).our_lock_txid; ++i) {
    mine_slvb();
    tick_both();
  }
  ASSERT_TRUE(record(taker).our_lock_txid) << record(taker).problem.value_or("no problem");
  // Well past its twelve confirmations the maker still hasn't claimed it.
  for (int i = 0; i < 16; ++i) {
    mine_ltc(1);
    tick_both();
  }
  EXPECT_FALSE(record(maker).spend);
  EXPECT_TRUE(record(maker).open());
  EXPECT_TRUE(record(taker).open());
  maker_refunds_at_its_height();
}

TEST_F(SwapPair, AWaitingClaimIsRepricedThreeBlocksOn) {
  fund_both();
  start_swap();
  for (int i = 0; i < 30 && !record(maker).spend; ++i) {
    if (record(taker).our_lock_txid) mine_ltc(1);
    mine_slvb();
    tick_both();
  }
  const swaps::SwapRecord claimed = record(maker);
  ASSERT_TRUE(claimed.spend) << claimed.problem.value_or("no problem");
  ASSERT_TRUE(claimed.spend->claim);
  const Hash256 first = *btc::parse_display_hex(claimed.spend->txid);
  ASSERT_TRUE(common_testing::eventually([&] { return ltc.in_mempool(first); }, 30s));
  // The miner leaves the claim out, as a busy network would.
  ASSERT_TRUE(ltc.call("prioritisetransaction", Json::array({claimed.spend->txid, 0, -100'000'000})));
  for (int i = 0; i < 2; ++i) {
    mine_ltc(1);
    tick_maker();
  }
  EXPECT_EQ(record(maker).spend, claimed.spend) << "not re-priced before three blocks";
  mine_ltc(1);
  tick_maker();
  const swaps::SwapRecord raised = record(maker);
  ASSERT_TRUE(raised.spend);
  ASSERT_NE(raised.spend->txid, claimed.spend->txid) << raised.problem.value_or("no problem");
  EXPECT_GT(raised.spend->fee_rate.value_or(0), claimed.spend->fee_rate.value_or(0));
  const Hash256 second = *btc::parse_display_hex(raised.spend->txid);
  ASSERT_TRUE(common_testing::eventually([&] { return ltc.in_mempool(second); }, 30s));
  for (int i = 0; i < 10 && (record(maker).open() || record(taker).open()); ++i) {
    mine_ltc(1);
    mine_slvb();
    tick_both();
  }
  EXPECT_EQ(record(maker).outcome, swaps::Outcome::swapped);
  EXPECT_EQ(record(taker).outcome, swaps::Outcome::swapped);
}

TEST_F(SwapPair, WithTheMakerGoneAfterTheTakerLockedTheTakerRefunds) {
  fund_both();
  start_swap();
  for (int i = 0; i < 6 && !record(taker).our_lock_txid; ++i) {
    mine_slvb();
    tick_both();
  }
  const swaps::SwapRecord locked = record(taker);
  ASSERT_TRUE(locked.our_lock_txid) << locked.problem.value_or("no problem");
  // The maker is gone: only the taker's core runs on.
  for (int i = 0; i < 60 && record(taker).open(); ++i) {
    mine_ltc(1);
    sync_all();
    (void)taker.core->swaps().swap_tick();
    const swaps::SwapRecord t = record(taker);
    // The refund is sent once the next block may hold it, not before.
    if (t.open() && !t.spend) {
      EXPECT_LE(ltc.height(), locked.our_timeout) << t.problem.value_or("no problem");
    } else if (t.spend) {
      EXPECT_FALSE(t.spend->claim);
      EXPECT_GT(ltc.height(), locked.our_timeout);
    }
  }
  const swaps::SwapRecord t = record(taker);
  EXPECT_EQ(t.outcome, swaps::Outcome::refunded) << t.problem.value_or("no problem");
  EXPECT_TRUE(record(maker).open());
}

}  // namespace
}  // namespace solvenby::app
