// The coin legs over an open wallet and its Bitcoin wallet, whose chain
// client answers from a script: a lock signed in a pass and stopped before
// its broadcast, the lock's inputs while it waits for the network, the
// watches of a swap that ended, a refund a reorganisation took back sent
// again, and a claim or refund sped up through the swap book.
#include "app_core/swaps/coin_legs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/coins.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_pass.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_signers.h"
#include "common/hex.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/swap/swap_watch.h"

namespace solvenby::app {
namespace {

using app_core_testing::PayScript;

constexpr const char* kPassword = "correct horse battery";
constexpr std::uint64_t kFunded = 2'000'000;
constexpr std::uint64_t kLocked = 300'000;

class CoinLegsWallet : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SOLVENBY_BTC", "1", 1);
    std::shared_ptr<PayScript> s = script;
    twins().set_client_maker(TwinCoin::bitcoin, [s]() -> Result<std::unique_ptr<CoinChain>, std::string> {
      return std::unique_ptr<CoinChain>(std::make_unique<app_core_testing::PayChain>(TwinCoin::bitcoin, s));
    });
    ASSERT_TRUE(core().session().create_wallet(kPassword));
    ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
    // One coin only, so a second payment of the locked amount has nothing
    // left to spend while the lock holds it.
    app_core_testing::fund_coin_wallet(twins(), TwinCoin::bitcoin, kFunded, 1);
    ASSERT_TRUE(app_core_testing::price_twins(core(), lc.clock.unix_seconds(), 100'000'000));
    record = make_record();
    put(record);
  }
  void TearDown() override { ::unsetenv("SOLVENBY_BTC"); }

  AppCore& core() { return *lc.core; }
  TwinWallets& twins() { return core().coins().twins(); }

  // A maker giving Bitcoin for SLVB, its lock not sent yet.
  swaps::SwapRecord make_record() {
    swaps::SwapRecord r;
    (void)core().session().with_open([&](Wallet& w) {
      r.counter = *wallet::reserve_swap_keys(w, {});
      const Hash256 h = wallet::swap_secret_hash(w, r.counter);
      r.hash = hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
    });
    const auto key = btc::test::TestKeySigner(0x31).public_key();
    r.their_key = hex::encode(ByteView(key.data(), key.size()));
    r.maker = true;
    r.give = swaps::Asset::btc;
    r.coin = swaps::Asset::btc;
    r.give_amount = kLocked;
    r.get_amount = 5'000'000;
    r.btc_from = btc_tip();
    r.our_timeout = btc_tip() + 40;
    r.their_timeout = 240;
    r.created = lc.clock.unix_seconds();
    return r;
  }

  std::uint32_t btc_tip() {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [](CoinWalletState* cw) {
      return cw ? cw->wallet.tip_height() : 0u;
    });
  }

  void put(const swaps::SwapRecord& r) {
    auto saved = core().session().with_open([&](Wallet& w) {
      return app_core_testing::with_book(core().swaps(),
                                         [&](SwapBookSlot* slot) -> MessageOr<void> {
                                           if (slot == nullptr) return fail(contract::Message("no book"));
                                           slot->book.known.insert(r.counter);
                                           slot->book.records = {r};
                                           return swaps::save_swap_book(w, slot->book, false);
                                         });
    });
    ASSERT_TRUE(saved) << saved.error();
  }
  swaps::SwapRecord in_book() {
    return app_core_testing::with_book(core().swaps(),
                                       [](SwapBookSlot* slot) { return slot->book.records.at(0); });
  }

  // f(legs, wallet, Bitcoin wallet) in one pass of `runner` under the
  // locks a pass holds, over the book's record; the outbox comes back.
  template <class F>
  std::vector<swaps::LegBroadcast> pass(swaps::CoinLegsRunner& runner, F&& f) {
    std::vector<swaps::LegBroadcast> outbox;
    (void)core().session().with_open([&](Wallet& w) {
      app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
        ASSERT_NE(btc, nullptr);
        app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* slot) {
          SwapCoinAccess access = app_core_testing::CoinWalletProbe::swap_access(*btc);
          swaps::CoinLegs& legs = runner.begin(w, &access, nullptr);
          f(legs, slot->book.records.at(0), *btc, w);
          outbox = runner.end();
          ASSERT_TRUE(swaps::save_swap_book(w, slot->book, false));
        });
      });
    });
    return outbox;
  }

  // Whether the coin wallet would still pay the locked amount elsewhere.
  bool could_pay_the_locked_amount_again() {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* cw) {
      auto p = cw->wallet.build_payment(app_core_testing::stranger_address(TwinCoin::bitcoin, 7), kLocked,
                                        1'000, false, std::nullopt);
      if (!p) return false;
      cw->wallet.cancel_tx(*p);
      return true;
    });
  }

  // One pass that sends the record's lock; its outbox, not yet delivered.
  std::vector<swaps::LegBroadcast> lock_pass(swaps::CoinLegsRunner& runner) {
    return pass(runner, [](swaps::CoinLegs& legs, swaps::SwapRecord& r, CoinWalletState&, Wallet&) {
      auto sent = legs.send_lock(r);
      ASSERT_TRUE(sent) << sent.error();
    });
  }

  // The record's lock sent in a pass and delivered to the script.
  btc::Transaction lock_delivered() {
    swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
    auto outbox = lock_pass(runner);
    EXPECT_EQ(outbox.size(), 1u);
    if (outbox.empty()) return {};
    const btc::Transaction tx = outbox[0].tx;
    runner.deliver(std::move(outbox));
    return tx;
  }

  app_core_testing::PinEnv pins;
  std::shared_ptr<PayScript> script = std::make_shared<PayScript>();
  app_core_testing::LightCore lc;
  swaps::SwapRecord record;
};

TEST_F(CoinLegsWallet, AStopBeforeTheBroadcastOffersTheSameLockOnTheNextPass) {
  std::optional<btc::Transaction> signed_lock;
  {
    swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
    auto outbox = lock_pass(runner);
    ASSERT_EQ(outbox.size(), 1u);
    signed_lock = outbox[0].tx;
    // The app stops here: the outbox never reaches the network.
  }
  EXPECT_TRUE(script->broadcasts.empty());
  const swaps::SwapRecord kept = in_book();
  ASSERT_EQ(kept.our_lock_txid, btc::display_hex(signed_lock->txid()));
  ASSERT_TRUE(kept.our_lock_tx);
  EXPECT_EQ(*kept.our_lock_tx, hex::encode(signed_lock->serialize()));
  // Meanwhile no other payment spends what the lock spends.
  EXPECT_FALSE(could_pay_the_locked_amount_again());

  // The next run: the coin wallet opens again from its file, or from
  // nothing at all when its file was lost, and the first pass offers the
  // same bytes.
  for (const bool file_lost : {false, true}) {
    SCOPED_TRACE(file_lost ? "coin wallet's file lost" : "coin wallet kept its file");
    script->broadcasts.clear();
    core().session().lock_wallet();
    if (file_lost) {
      for (const char* suffix : {"", "-wal", "-journal", "-shm"})
        std::filesystem::remove(lc.folder.wallet() / (std::string("btc.db") + suffix));
    }
    ASSERT_TRUE(core().session().unlock(kPassword));
    ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
    swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
    auto outbox =
        pass(runner, [](swaps::CoinLegs& legs, swaps::SwapRecord& r, CoinWalletState&, Wallet&) {
          auto status = legs.observe(r);
          ASSERT_TRUE(status) << status.error();
          EXPECT_EQ(status->own_lock.state, swaps::LockView::kSentNotSeen);
          legs.rebroadcast_own_lock(r, *status);
        });
    runner.deliver(std::move(outbox));
    ASSERT_EQ(script->broadcasts.size(), 1u);
    EXPECT_EQ(script->broadcasts[0].txid(), signed_lock->txid());
    EXPECT_EQ(in_book().our_lock_txid, kept.our_lock_txid);
    EXPECT_FALSE(could_pay_the_locked_amount_again());
  }
}

// The fees a start question gives: none while the coin wallet knows no
// fee estimate, and once it knows one the lock then pays what was said.
TEST_F(CoinLegsWallet, TheLockPaysTheFeeReckonedBeforeTheStart) {
  const std::uint64_t now = lc.clock.unix_seconds();
  const auto reckon = [&] {
    std::optional<swaps::SwapFeeFigures> out;
    (void)core().session().with_open([&](Wallet& w) {
      app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
        ASSERT_NE(btc, nullptr);
        const SwapCoinAccess access = app_core_testing::CoinWalletProbe::swap_access(*btc);
        out = swaps::swap_fee_figures(w, &access, record, now);
      });
    });
    return out;
  };
  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin,
                                     [](CoinWalletState* cw) { cw->fee_cache = {}; });
  EXPECT_EQ(reckon(), std::nullopt);

  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* cw) {
    cw->fee_cache.fresh_estimate = cw->fee_cache.last_good_estimate =
        FeeEstimateCache::Estimate{3'000, now};
  });
  const std::optional<swaps::SwapFeeFigures> figures = reckon();
  ASSERT_TRUE(figures);
  EXPECT_GT(figures->collect, 0u);
  swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                               core().swaps());
  auto outbox = lock_pass(runner);
  ASSERT_EQ(outbox.size(), 1u);
  ASSERT_TRUE(outbox[0].payment);
  EXPECT_EQ(outbox[0].payment->fee, figures->lock);
}

// A swap approved at the figures of one rate and taken up again after a
// restart, the coin wallet's fee estimate gone with it: the lock and the
// refund pay the approved rate, and what the figures said.
TEST_F(CoinLegsWallet, AfterARestartTheLockAndTheRefundPayTheApprovedRate) {
  constexpr std::uint64_t kApproved = 250;
  const std::uint64_t now = lc.clock.unix_seconds();
  swaps::SwapRecord r = make_record();
  // The refund opens in the block after the lock's.
  r.our_timeout = btc_tip() + 1;
  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* cw) {
    cw->fee_cache.fresh_estimate = cw->fee_cache.last_good_estimate =
        FeeEstimateCache::Estimate{kApproved, now};
  });
  std::optional<swaps::SwapFeeFigures> figures;
  (void)core().session().with_open([&](Wallet& w) {
    app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
      const SwapCoinAccess access = app_core_testing::CoinWalletProbe::swap_access(*btc);
      figures = swaps::swap_fee_figures(w, &access, r, now);
    });
  });
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->rate, kApproved);
  EXPECT_GT(figures->refund, 0u);
  r.fee_rate = figures->rate;
  put(r);
  // The restart: nothing known of the rate, which alone would be 2,500.
  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin,
                                     [](CoinWalletState* cw) { cw->fee_cache = {}; });

  swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                               core().swaps());
  auto outbox = lock_pass(runner);
  ASSERT_EQ(outbox.size(), 1u);
  ASSERT_TRUE(outbox[0].payment);
  EXPECT_EQ(outbox[0].payment->fee, figures->lock);
  const btc::Transaction lock = outbox[0].tx;
  runner.deliver(std::move(outbox));

  outbox = pass(runner, [&](swaps::CoinLegs& legs, swaps::SwapRecord& rec, CoinWalletState& btc,
                            Wallet& w) {
    ASSERT_TRUE(legs.register_watches(rec));
    const btc::Htlc own =
        *wallet::swap_htlc(w, btc::BtcCoin::Bitcoin, rec.counter, *swaps::deal_of(rec), true);
    const auto block = btc::test::next_block(btc.wallet, {lock});
    ASSERT_TRUE(
        btc.contract_watches.apply_update(btc.contract_watches.find(own)->descriptor_id(), block));
    ASSERT_TRUE(btc.wallet.apply_update(block));
    auto status = legs.observe(rec);
    ASSERT_TRUE(status) << status.error();
    auto refunded = legs.claim_or_refund(rec, *status, nullptr);
    ASSERT_TRUE(refunded) << refunded.error();
  });
  ASSERT_EQ(outbox.size(), 1u);
  const swaps::SwapRecord sent = in_book();
  ASSERT_TRUE(sent.spend);
  EXPECT_FALSE(sent.spend->claim);
  EXPECT_EQ(sent.spend->fee_rate, kApproved);
  std::uint64_t paid_out = 0;
  for (const btc::TxOut& o : outbox[0].tx.outputs) paid_out += o.value;
  EXPECT_EQ(r.give_amount - paid_out, figures->refund);
}

TEST_F(CoinLegsWallet, TheLockHoldsItsInputsUntilTheNetworkRefusesIt) {
  struct Row {
    const char* name;
    std::optional<Result<BroadcastOutcome, std::string>> outcome;  // none: taken
    bool still_sent;
    std::optional<std::string> problem;
    std::optional<Phrase> said;  // the problem's phrase, where this wallet words it
  };
  // In this order: the refused lock gives the one coin back for the next.
  const Row rows[] = {
      {"refused", fail(std::string("No Bitcoin peer is connected.")), false, "No Bitcoin peer is connected.",
       std::nullopt},
      {"taken", std::nullopt, true, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(make_record());
    script->outcomes.clear();
    if (row.outcome) script->outcomes.push_back(*row.outcome);
    (void)lock_delivered();
    const swaps::SwapRecord r = in_book();
    EXPECT_EQ(r.our_lock_txid.has_value(), row.still_sent);
    EXPECT_EQ(r.our_lock_tx.has_value(), row.still_sent);
    // A refused lock's inputs are the wallet's to spend again.
    EXPECT_EQ(could_pay_the_locked_amount_again(), !row.still_sent);
    EXPECT_EQ(r.problem, row.problem);
    if (row.said) {
      EXPECT_EQ(r.problem_phrase(), row.said);
    }
  }
}

// A lock no peer took in time stays sent, and its problem says so in the
// page's words too.
TEST_F(CoinLegsWallet, ALockNoPeerTookIsKeptWithItsProblemsPhrase) {
  script->outcomes.push_back(BroadcastOutcome::kept);
  (void)lock_delivered();
  const swaps::SwapRecord r = in_book();
  EXPECT_TRUE(r.our_lock_txid.has_value());
  EXPECT_EQ(r.problem, "No Bitcoin peer took the transaction in time. It is kept and offered to peers as they connect.");
  EXPECT_EQ(r.problem_phrase(), swaps::problem_said("keptForPeers", {PhraseValue::of_text("Bitcoin")}));
}

// The swap tick hands a lock to the network only from a saved book: with
// the book's file replaced by a folder, a lock recorded as sending stays
// so, nothing is broadcast and the log and a notice say so; once the book
// can be saved again, the next tick saves it and sends that same lock.
TEST_F(CoinLegsWallet, TheTickSendsNothingWhileTheBookCantBeSaved) {
  {
    swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
    auto outbox = lock_pass(runner);
    ASSERT_EQ(outbox.size(), 1u);  // never delivered: the app stopped here
  }
  const swaps::SwapRecord held = in_book();
  ASSERT_TRUE(held.our_lock_txid);
  const std::filesystem::path file = lc.folder.wallet() / swaps::kBookFile;
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in the way");
  (void)core().swaps().swap_tick();
  EXPECT_TRUE(script->broadcasts.empty()) << "a lock the book couldn't record was broadcast";
  bool told = false;
  for (const auto& l : core().app_log().lines())
    told =
        told ||
        l.text ==
            "A swap step wasn't sent to the network, because the swap records could not be saved";
  EXPECT_TRUE(told);
  const auto notices = core().settings().notices();
  const auto not_sent = std::find_if(notices.begin(), notices.end(),
                                     [](const Notice& n) { return n.title == "Swap step not sent"; });
  ASSERT_NE(not_sent, notices.end());
  // The reason the book wasn't saved is the body phrase's one value, as in
  // the English.
  EXPECT_EQ(not_sent->title_phrase, notice_said("swapNotSent"));
  ASSERT_TRUE(not_sent->body_phrase && not_sent->body_phrase->at(1));
  EXPECT_EQ(not_sent->body_phrase->key, notice_said("swapNotSentBody").key);
  EXPECT_NE(not_sent->body.find("(" + not_sent->body_phrase->at(1)->text + ")"), std::string::npos) << not_sent->body;
  EXPECT_FALSE(could_pay_the_locked_amount_again());

  std::filesystem::remove_all(file);
  lc.clock.advance(std::chrono::minutes(1));
  (void)core().swaps().swap_tick();
  ASSERT_EQ(script->broadcasts.size(), 1u);
  EXPECT_EQ(btc::display_hex(script->broadcasts[0].txid()), *held.our_lock_txid);
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(in_book().our_lock_txid, held.our_lock_txid);
}

TEST_F(CoinLegsWallet, AnEndedSwapsWatchesAreDropped) {
  swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
  std::size_t slvb_watches = 0;
  (void)pass(
      runner, [&](swaps::CoinLegs& legs, swaps::SwapRecord& r, CoinWalletState& btc, Wallet& w) {
        const auto before = wallet::swap_watch_list(w)->size();
        ASSERT_TRUE(legs.register_watches(r));
        slvb_watches = wallet::swap_watch_list(w)->size();
        EXPECT_GT(slvb_watches, before);
        const SwapDeal deal = *swaps::deal_of(r);
        const btc::Htlc own = *wallet::swap_htlc(w, btc::BtcCoin::Bitcoin, r.counter, deal, true);
        ASSERT_NE(btc.contract_watches.find(own), nullptr);

        r.outcome = swaps::Outcome::nothing_locked;
        legs.forget_watches(r);
        EXPECT_EQ(btc.contract_watches.find(own), nullptr);
        EXPECT_EQ(wallet::swap_watch_list(w)->size(), before);
      });
}

// The maker's refund of its Bitcoin lock ends the swap; a reorganisation
// that takes the refund's block back opens it again, and the same pass
// sends the refund once more. Until then the ended swap stays watched.
TEST_F(CoinLegsWallet, ARefundTakenBackByAReorganisationIsSentAgain) {
  // The lock's refund opens in the block after the lock's.
  swaps::SwapRecord r = make_record();
  r.our_timeout = btc_tip() + 1;
  put(r);
  const btc::Transaction lock = lock_delivered();
  ASSERT_FALSE(lock.outputs.empty());
  // Applies `update` to the coin wallet and to the contract's watch.
  const auto mine = [&](CoinWalletState& btc, const btc::Htlc& own,
                        const btc::ChainUpdate& update) {
    ASSERT_TRUE(
        btc.contract_watches.apply_update(btc.contract_watches.find(own)->descriptor_id(), update));
    ASSERT_TRUE(btc.wallet.apply_update(update));
  };
  std::uint32_t fork = 0;
  (void)pass(*std::make_unique<swaps::CoinLegsRunner>(core().context(), core().session(),
                                                      core().coins(), core().status(),
                                                      core().swaps()),
             [&](swaps::CoinLegs& legs, swaps::SwapRecord& rec, CoinWalletState& btc, Wallet& w) {
               ASSERT_TRUE(legs.register_watches(rec));
               const btc::Htlc own = *wallet::swap_htlc(w, btc::BtcCoin::Bitcoin, rec.counter,
                                                        *swaps::deal_of(rec), true);
               mine(btc, own, btc::test::next_block(btc.wallet, {lock}));
               fork = btc.wallet.tip_height();
               auto refund = wallet::refund_btc_swap(w, btc.wallet, btc.contract_watches,
                                                     rec.counter, own, rec.give_amount, 1'000);
               ASSERT_TRUE(refund) << refund.error().message();
               mine(btc, own, btc::test::next_block(btc.wallet, {*refund}));
             });

  // One pass over the book with the real legs.
  const auto run = [&] {
    swaps::CoinLegsRunner runner(core().context(), core().session(), core().coins(), core().status(),
                                 core().swaps());
    std::vector<swaps::LegBroadcast> outbox;
    (void)core().session().with_open([&](Wallet& w) {
      app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
        app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* slot) {
          SwapCoinAccess access = app_core_testing::CoinWalletProbe::swap_access(*btc);
          swaps::CoinLegs& legs = runner.begin(w, &access, nullptr);
          swaps::PassHooks hooks;
          hooks.context = [&](const swaps::SwapRecord&) {
            return swaps::StepContext{Network::regtest, lc.clock.unix_seconds(), {}};
          };
          hooks.legs = [&](const swaps::SwapRecord&) -> swaps::LegActions* { return &legs; };
          (void)swaps::run_pass(slot->book, hooks);
          outbox = runner.end();
        });
      });
    });
    return outbox;
  };
  EXPECT_TRUE(run().empty());
  swaps::SwapRecord ended = in_book();
  ASSERT_EQ(ended.outcome, swaps::Outcome::refunded) << ended.problem.value_or("no problem");
  // One confirmation: the refund isn't final, so the lock is still watched.
  EXPECT_TRUE(ended.until_final);

  // A longer branch without the refund replaces its block.
  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
    ASSERT_NE(btc, nullptr);
    btc::ChainUpdate branch;
    branch.checkpoints[fork] = btc::test::block_hash(fork, 0);
    for (std::uint32_t h = fork + 1; h <= fork + 2; ++h)
      branch.checkpoints[h] = btc::test::block_hash(h, 1);
    ASSERT_EQ(btc->contract_watches.size(), 1u);
    const btc::ContractWatch& watch = btc->contract_watches.watches().begin()->second;
    ASSERT_TRUE(btc->contract_watches.apply_update(watch.descriptor_id(), branch));
    ASSERT_TRUE(btc->wallet.apply_update(branch));
  });
  const std::vector<swaps::LegBroadcast> again = run();
  const swaps::SwapRecord reopened = in_book();
  EXPECT_TRUE(reopened.open());
  ASSERT_TRUE(reopened.spend) << reopened.problem.value_or("no problem");
  EXPECT_FALSE(reopened.spend->claim);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].kind, swaps::LegBroadcast::Kind::spend);
  EXPECT_EQ(btc::display_hex(again[0].tx.txid()), reopened.spend->txid);
  EXPECT_EQ(again[0].tx.inputs.at(0).prevout.txid, lock.txid());

  // The new refund three blocks deep: final on Bitcoin, so the swap ends
  // for good and its contract is watched no more.
  app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* btc) {
    ASSERT_NE(btc, nullptr);
    const btc::ContractWatch& watch = btc->contract_watches.watches().begin()->second;
    for (const bool with_refund : {true, false, false}) {
      std::vector<btc::Transaction> txs;
      if (with_refund) txs.push_back(again[0].tx);
      const btc::ChainUpdate update = btc::test::next_block(btc->wallet, txs, 1);
      ASSERT_TRUE(btc->contract_watches.apply_update(watch.descriptor_id(), update));
      ASSERT_TRUE(btc->wallet.apply_update(update));
    }
  });
  EXPECT_TRUE(run().empty());
  const swaps::SwapRecord done = in_book();
  EXPECT_EQ(done.outcome, swaps::Outcome::refunded);
  EXPECT_FALSE(done.until_final);
  EXPECT_EQ(app_core_testing::with_coin_wallet(
                twins(), TwinCoin::bitcoin,
                [](CoinWalletState* btc) { return btc->contract_watches.size(); }),
            0u);
}

TEST_F(CoinLegsWallet, ASwapsRefundIsSpedUpThroughTheBook) {
  const btc::Transaction lock = lock_delivered();
  ASSERT_FALSE(lock.outputs.empty());
  // The refund this wallet sent and still follows, as the record keeps it.
  constexpr std::uint64_t kRate = 1'000;
  btc::Transaction refund;
  (void)pass(*std::make_unique<swaps::CoinLegsRunner>(core().context(), core().session(),
                                                      core().coins(), core().status(),
                                                      core().swaps()),
             [&](swaps::CoinLegs& legs, swaps::SwapRecord& r, CoinWalletState& btc, Wallet& w) {
               ASSERT_TRUE(legs.register_watches(r));
               const btc::Htlc own =
                   *wallet::swap_htlc(w, btc::BtcCoin::Bitcoin, r.counter, *swaps::deal_of(r), true);
               // The lock in a block, for the wallet and the contract's watch.
               ASSERT_NE(btc.contract_watches.find(own), nullptr);
               const auto block = btc::test::next_block(btc.wallet, {lock});
               ASSERT_TRUE(btc.contract_watches.apply_update(btc.contract_watches.find(own)->descriptor_id(), block));
               ASSERT_TRUE(btc.wallet.apply_update(block));
               auto built = wallet::refund_btc_swap(w, btc.wallet, btc.contract_watches, r.counter, own,
                                                    r.give_amount, kRate);
               ASSERT_TRUE(built) << built.error().message();
               refund = *built;
               btc.contract_watches.add_unconfirmed(refund, lc.clock.unix_seconds());
               ASSERT_TRUE(btc.wallet.apply_and_persist(refund, lc.clock.unix_seconds()));
               r.spend = swaps::PendingSpend{false, btc::display_hex(refund.txid()), btc.wallet.tip_height(),
                                             hex::encode(refund.serialize()), kRate};
             });
  const std::string refund_id = btc::display_hex(refund.txid());

  // The history offers it a speed-up, which the book answers.
  auto history = twins().history(TwinCoin::bitcoin, 20);
  ASSERT_TRUE(history) << history.error();
  const auto item = std::find_if(history->begin(), history->end(),
                                 [&](const CoinHistoryItem& i) { return i.txid == refund_id; });
  ASSERT_NE(item, history->end());
  EXPECT_TRUE(item->can_speed_up);

  script->broadcasts.clear();
  app_core_testing::ScriptedApprover approver;  // nothing to approve: the swap pays its own fee
  // With the book's file replaced by a folder the raise can't be recorded:
  // nothing is broadcast, the record still follows the refund and the
  // answer and the log say why.
  {
    const std::filesystem::path file = lc.folder.wallet() / swaps::kBookFile;
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    const std::filesystem::path kept = lc.folder.wallet() / "book kept aside";
    std::filesystem::rename(file, kept);
    std::filesystem::create_directories(file / "in the way");
    auto unsaved = core().coins().payments().speed_up_btc_send(approver, refund_id);
    ASSERT_FALSE(unsaved);
    EXPECT_TRUE(
        unsaved.error().english().starts_with("The faster transaction wasn't sent to the network, because "
                                    "the swap records could not be saved"))
        << unsaved.error();
    EXPECT_TRUE(script->broadcasts.empty()) << "a raise the book couldn't record was broadcast";
    ASSERT_TRUE(in_book().spend);
    EXPECT_EQ(in_book().spend->txid, refund_id);
    const auto lines = core().app_log().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
      return l.text.starts_with("The faster transaction wasn't sent to the network");
    }));
    std::filesystem::remove_all(file);
    std::filesystem::rename(kept, file);
  }
  auto sped = core().coins().payments().speed_up_btc_send(approver, refund_id);
  ASSERT_TRUE(sped) << sped.error();
  EXPECT_NE(*sped, refund_id);
  ASSERT_EQ(script->broadcasts.size(), 1u);
  EXPECT_EQ(btc::display_hex(script->broadcasts[0].txid()), *sped);
  // The same refund: the one contract input, paid to the same output.
  ASSERT_EQ(script->broadcasts[0].inputs.size(), 1u);
  EXPECT_EQ(script->broadcasts[0].inputs[0].prevout, refund.inputs[0].prevout);
  ASSERT_EQ(script->broadcasts[0].outputs.size(), 1u);
  EXPECT_EQ(script->broadcasts[0].outputs[0].script, refund.outputs[0].script);
  EXPECT_LT(script->broadcasts[0].outputs[0].value, refund.outputs[0].value);
  const swaps::SwapRecord r = in_book();
  ASSERT_TRUE(r.spend);
  EXPECT_EQ(r.spend->txid, *sped);
  EXPECT_GT(r.spend->fee_rate.value_or(0), kRate);
  EXPECT_FALSE(r.problem);

  // Refused by the network, the record follows the earlier refund again.
  script->outcomes.push_back(fail(std::string("No Bitcoin peer is connected.")));
  auto again = core().coins().payments().speed_up_btc_send(approver, *sped);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No Bitcoin peer is connected.");
  EXPECT_EQ(in_book().spend->txid, *sped);

  // A payment that is no swap's still answers as before.
  auto stranger = core().coins().payments().speed_up_btc_send(approver, std::string(64, 'a'));
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().english(), "This wallet has no record of sending that payment, so it can't speed it up.");
}

}  // namespace
}  // namespace solvenby::app
