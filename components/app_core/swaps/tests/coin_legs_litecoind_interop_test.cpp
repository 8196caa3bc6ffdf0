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

#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/litecoind_swap_pair.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/primitives/transaction.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/swap_numbers.h"

namespace solvenby::app {
namespace {

using namespace ltc_swap_testing;

class SwapPair : public LitecoindSwapPair {
 protected:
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
  auto maker_keys = maker.core->swaps().reserve_swap_keys();
  auto taker_keys = taker.core->swaps().reserve_swap_keys();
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
  auto taker_view = taker.core->swaps().start_swap(yes, t);
  ASSERT_TRUE(taker_view) << taker_view.error();
  EXPECT_FALSE(record(taker).our_lock_txid) << "the taker waits for the maker's lock";
  auto maker_view = maker.core->swaps().start_swap(yes, m);
  ASSERT_TRUE(maker_view) << maker_view.error();
  const swaps::SwapRecord sent = record(maker);
  ASSERT_TRUE(sent.our_lock_txid) << sent.problem.value_or("no problem");
  EXPECT_FALSE(sent.problem) << *sent.problem;
  EXPECT_EQ(sent.give_amount, kSlvbAmount);
  EXPECT_EQ(sent.get_amount, kLtcAmount);
  EXPECT_EQ(sent.ltc_from, ltc_from);
  EXPECT_EQ(record(taker).hash, sent.hash);
  // The same terms once more: used.
  auto again = maker.core->swaps().start_swap(yes, m);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().english(), contract::english_of("refusals.swapTermsNotThisSession"));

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

  // The maker comes back after the taker's refund: from its first pass its
  // words follow the chains (no lock of theirs still confirming), and once
  // its own refund is made the ended swap still says the taker had locked.
  tick_maker();
  const auto back = maker.core->swaps().swap_detail(maker.counter);
  ASSERT_TRUE(back && *back) << (back ? "no such swap" : back.error());
  EXPECT_TRUE((*back)->status.starts_with("They took their LTC back, so your SLVB comes back to you. Refund opens "))
      << (*back)->status;
  EXPECT_TRUE((*back)->they_locked);
  mine_slvb(kMakerBlocks - 20);
  for (int i = 0; i < 40 && record(maker).open(); ++i) {
    mine_slvb();
    tick_maker();
  }
  const swaps::SwapRecord m = record(maker);
  EXPECT_EQ(m.outcome, swaps::Outcome::refunded) << m.problem.value_or("no problem");
  EXPECT_TRUE(m.their_lock_seen);
  EXPECT_EQ(m.refund_txids.size(), 1u);
  const auto ended = maker.core->swaps().swap_detail(maker.counter);
  ASSERT_TRUE(ended && *ended);
  EXPECT_TRUE((*ended)->they_locked);
}

}  // namespace
}  // namespace solvenby::app
