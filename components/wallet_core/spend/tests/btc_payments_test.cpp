// Bitcoin and Litecoin payments through an open wallet and real coin
// wallets fed by updates: the refusals in the order the core meets them,
// the hold given back on every failure after it was made, the known
// recipient, scheduling, speed-ups and recording with its retry.
#include "wallet_core/spend/btc_payments.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "btc/address/address_checks.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/memory_db.h"
#include "btc/testing/test_account.h"
#include "common/hex.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "consensus/primitives/address.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/usd_limited.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using btc::Keychain;

// Prices are in millionths of a dollar: 50,000 times 1,000,000. 100,000 satoshi are 0.001 of a
// coin, which makes kSmall $50.
constexpr std::uint64_t kBtcPrice = 50'000'000'000;  // $50,000 a coin
// The rate is in satoshi per 1,000 weight units. Four weight units make one virtual byte, so 1,000
// is 4 sat/vB and 250 is 1 sat/vB; the 249 used further down is just too low.
constexpr std::uint64_t kRate = 1'000;               // 4 sat/vB
constexpr std::uint64_t kSmall = 100'000;            // $50
constexpr std::uint64_t kLarge = 600'000;            // $300: large for a new address
// The wall clock and the chain time both start here, so the wallet counts as synced until a test
// changes one of them.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kSlvb = 100'000'000;  // one SLVB in base units

constexpr const char* kNoSealed =
    "this payment can't be sped up here: this wallet has no sealed record of signing it (for "
    "example, it was sent before a restore). Wait for it to confirm";
constexpr const char* kNotRecorded =
    "that payment isn't the one this wallet recorded; not replacing it";
constexpr const char* kLargeNew =
    "large payments to a new address wait 24 hours; schedule this payment instead";

// Gives each test a freshly restored regtest wallet, a Bitcoin wallet in memory built on its
// account key, a price and two spendable coins. Tests change the safety records through edit, act
// through the wallet functions, and read the outcome back with load and next_change.
class BtcPayments : public ::testing::Test {
 protected:
  void SetUp() override {
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(dir_.path() / "regtest", Network::regtest, test::test_genesis(),
                             test::test_words(), test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    // A chain time of 0 would make sends fail with "the wallet has not synced yet", so it is set
    // before anything else is tried.
    edit([](safety::SafetyState& s) { s.chain_time = kNow; });
    ASSERT_TRUE(wallet::note_price(*w_, "BTC", kBtcPrice));
    // The coin wallet is opened on the key derived from this same wallet, which is what lets the
    // payments be signed.
    auto keys = wallet::btc_account_key(*w_);
    ASSERT_TRUE(keys) << keys.error().message();
    coin_.emplace(std::move(*btc::BtcWallet::open_in_memory(*keys)));
    // Together 4,000,000 satoshi: enough for kLarge, and less than the 5,000,000 that the refusals
    // test asks for.
    fund(2'000'000, 1);
    fund(2'000'000, 2);
  }

  Wallet& w() { return *w_; }
  btc::BtcWallet& coin() { return *coin_; }
  // Reads the state again on each call, so a test sees what was saved and not an older copy.
  // EXPECT is used because ASSERT can't stand in a function that returns a value.
  safety::SafetyState load() {
    auto s = w().safety().state();
    EXPECT_TRUE(s) << s.error().message();
    return *s;
  }
  // Load, change and save in one step. A failed ASSERT in here leaves this helper but not the test
  // that called it.
  void edit(const std::function<void(safety::SafetyState&)>& f) {
    auto s = w().safety().state();
    ASSERT_TRUE(s);
    f(*s);
    ASSERT_TRUE(w().safety().save(*s));
  }
  // A foreign payment into the wallet, buried deep enough to spend.
  void fund(std::uint64_t value, std::uint8_t tag) {
    const auto [address, index] = *coin().reveal_receive_address();
    (void)index;
    const Bytes script = coin().parse_recipient(address)->script;
    // The payment's own block and three empty ones after it give it four confirmations.
    ASSERT_TRUE(coin().apply_update(
        btc::test::next_block(coin(), {btc::test::foreign_payment(script, value, tag)})));
    ASSERT_TRUE(coin().apply_update(btc::test::empty_blocks(coin(), 3)));
  }
  // The address follows from the tag: the same tag names the same stranger again, while 10 and 11
  // stand for other people.
  std::string stranger(std::uint8_t tag = 9) {
    const btc::test::TestAccount other(btc::BtcCoin::Bitcoin, Network::regtest, tag);
    return *btc::btc_address::from_script(other.script_at(Keychain::External, 0),
                                          btc::btc_network_of(Network::regtest));
  }
  Bytes script_of(const std::string& address) { return coin().parse_recipient(address)->script; }
  std::vector<const btc::BtcWallet*> wallets() { return {&*coin_}; }
  // An empty recipient stands for the default stranger, so most tests name just an amount.
  Result<PreparedCoinPayment, WalletError> send(std::uint64_t amount, const std::string& to = "",
                                                std::uint64_t rate = kRate) {
    return wallet::prepare_btc_ltc_send(w(), coin(), wallets(), to.empty() ? stranger() : to,
                                        amount, rate);
  }
  // The change script the next build would reserve.
  Bytes next_change() {
    // Builds a throwaway payment to see which change script it gets, then cancels it so the script
    // is free again. Tests call this before and after a refused payment: a different answer means
    // that the refused one kept its reservation.
    auto p = coin().build_payment(stranger(), kSmall, kRate, false, std::nullopt);
    EXPECT_TRUE(p) << p.error().text();
    coin().cancel_tx(*p);
    return p->tx.outputs.at(*p->change_output).script;
  }

  test::WalletDir dir_, pin_dir_;
  // Declared ahead of w_ because the wallet is given pointers to it. Members are destroyed in
  // reverse order, so the wallet goes first.
  ManualClock clock_{kNow};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
  std::optional<btc::BtcWallet> coin_;
};

TEST_F(BtcPayments, PreparedPaymentIsSignedAndHeldAndRecordingRemembersIt) {
  auto p = send(kSmall);
  ASSERT_TRUE(p) << p.error().message();
  // Signing is part of preparing here, so the transaction is complete before anything is recorded.
  EXPECT_TRUE(coin().verify_own_signatures(p->tx));
  EXPECT_EQ(p->recipient, stranger());
  EXPECT_EQ(p->amount, kSmall);
  EXPECT_GT(p->fee, 0u);
  EXPECT_TRUE(p->new_recipient);
  ASSERT_TRUE(p->price.has_value());
  EXPECT_FALSE(p->scheduled.has_value());
  ASSERT_EQ(load().usd.spends.size(), 1u);
  // The id ties the payment to the spend counted for it; recording and releasing both rely on it.
  EXPECT_EQ(load().usd.spends[0].id, p->hold_id);

  const BtcSentRecord r = wallet::record_btc_ltc_sent(w(), *p, coin());
  EXPECT_EQ(r.warning, std::nullopt);
  EXPECT_EQ(r.txid, p->tx.txid());
  EXPECT_NE(coin().get_tx(r.txid), nullptr);
  const safety::SafetyState s = load();
  EXPECT_EQ(s.usd.spends.size(), 1u);  // still counted
  ASSERT_EQ(s.usd.paid.size(), 1u);
  // The paid entry carries the same recipient value as the hold, which shows that it was taken
  // from there.
  EXPECT_EQ(s.usd.paid[0].to, s.usd.spends[0].to);
  ASSERT_EQ(s.usd.signed_txs.size(), 1u);
  EXPECT_EQ(s.usd.signed_txs[0], (safety::SignedTx{"BTC", r.txid.bytes}));

  // Once everything landed, a second call adds nothing.
  EXPECT_EQ(wallet::record_btc_ltc_sent(w(), *p, coin()).warning, std::nullopt);
  EXPECT_EQ(load().usd.paid.size(), 1u);
  EXPECT_EQ(load().usd.signed_txs.size(), 1u);
}

TEST_F(BtcPayments, RefusalsComeInOrderAndReleaseTheChange) {
  const Bytes change = next_change();
  // Several rows break two rules at once and name the error that has to win. The first has a
  // foreign address and no sync, and the address error is expected.
  const struct {
    const char* name;
    std::function<void(safety::SafetyState&)> state;
    std::string to;
    std::uint64_t amount;
    std::uint64_t rate;
    std::string error;
  } cases[] = {
      {"an address of another network (before any safety rule)",
       [](safety::SafetyState& s) { s.chain_time = 0; },
       "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu", kSmall, kRate,
       "this Bitcoin address is for another network"},
      {"a rate below 1 sat/vB", [](safety::SafetyState&) {}, stranger(), kSmall, 249,
       "the fee rate must be between 1 and 1000 sat/vB"},
      {"more than can be spent", [](safety::SafetyState&) {}, stranger(), 5'000'000, kRate,
       "not enough spendable bitcoin"},
      {"no price, before the pause",
       [](safety::SafetyState& s) {
         // No price and a pause together: the price is looked at first.
         s.usd.latest.clear();
         s.paused_until = kNow + 1'000;
       },
       stranger(), kSmall, kRate, "no price for this coin has loaded yet"},
      {"paused, before the sync",
       [](safety::SafetyState& s) {
         // A pause and no sync together: the pause wins, although either one would stop the
         // payment.
         s.paused_until = kNow + 1'000;
         s.chain_time = 0;
       },
       stranger(), kSmall, kRate, "sending is paused because the safety record was reset"},
      {"not synced", [](safety::SafetyState& s) { s.chain_time = 0; }, stranger(), kSmall, kRate,
       "the wallet has not synced yet"},
      {"over the daily dollar limit, before the new-address rule",
       [](safety::SafetyState& s) { s.usd.settings.daily_limit = 100'000'000; }, stranger(), kLarge,
       kRate, "this would go over your daily sending limit for other coins"},
      {"large to a new address", [](safety::SafetyState&) {}, stranger(), kLarge, kRate, kLargeNew},
  };
  for (const auto& c : cases) {
    // Kept so that the row's changes can be undone at the end of the loop; otherwise a pause or a
    // cleared price would leak into the next row.
    const safety::SafetyState before = load();
    edit(c.state);
    // In the daily limit row, 100,000,000 is $100 while kLarge is $300. That payment breaks the
    // limit and the new-address rule together, and the limit is reported.
    const auto got = send(c.amount, c.to, c.rate);
    ASSERT_FALSE(got) << c.name;
    if (!c.error.empty()) {
      // Just the start is compared, so a message may go on with further details.
      EXPECT_TRUE(got.error().message().starts_with(c.error))
          << c.name << ": " << got.error().message();
    }
    EXPECT_TRUE(load().usd.spends.empty()) << c.name;
    EXPECT_EQ(next_change(), change) << c.name;  // the reserved change came back
    ASSERT_TRUE(w().safety().save(before));
  }
}

TEST_F(BtcPayments, SigningFailureGivesTheHoldBackAndTheScheduledSendReturns) {
  // $300 to a new address can't go out at once, so this is the ordinary way to get a scheduled
  // entry into the records.
  ASSERT_TRUE(wallet::schedule_btc_ltc_send(w(), coin(), wallets(), stranger(), kLarge, kRate));
  // The wait has to pass on the wall clock and on the chain time, so both are moved by a day and
  // one second.
  clock_.advance(std::chrono::seconds(safety::kDay + 1));
  edit([&](safety::SafetyState& s) { s.chain_time = clock_.unix_seconds(); });
  // Taken after the schedule and the clock change, so that the entry and its times can be compared
  // exactly later.
  const safety::SafetyState before = load();
  ASSERT_EQ(before.usd.scheduled.size(), 1u);
  const Bytes change = next_change();

  // The same failure twice: once for a new payment, and once for a send taken from the schedule,
  // which must also be put back.
  for (bool scheduled : {false, true}) {
    auto built =
        coin().build_payment(stranger(), scheduled ? kLarge : kSmall, kRate, false, std::nullopt);
    ASSERT_TRUE(built);
    built->inputs.pop_back();  // an input the signer can't be told about
    // The purpose decides where the hold comes from: a new spend under the limits, or the
    // scheduled entry with this id.
    const BtcPaymentPurpose purpose = scheduled
                                          ? BtcPaymentPurpose::scheduled(before.usd.scheduled[0].id)
                                          : BtcPaymentPurpose::payment();
    const auto got =
        wallet::prepare_btc_ltc_payment(w(), coin(), wallets(), std::move(*built), purpose);
    ASSERT_FALSE(got) << scheduled;
    EXPECT_EQ(got.error().message(), "could not sign every input of the Bitcoin transaction");
    EXPECT_TRUE(load().usd.spends.empty()) << scheduled;
    // The whole list is compared, so an entry that came back with a new id or a restarted wait
    // would be noticed.
    EXPECT_EQ(load().usd.scheduled, before.usd.scheduled) << scheduled;
    EXPECT_EQ(next_change(), change) << scheduled;
  }
}

TEST_F(BtcPayments, ScheduledSendWaitsADayThenPaysOnce) {
  // The wrong network fails in the build, before any record.
  const auto wrong = wallet::schedule_btc_ltc_send(
      w(), coin(), wallets(), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu", kLarge, kRate);
  ASSERT_FALSE(wrong);
  // A refused address must not leave an entry that could never be paid.
  EXPECT_TRUE(load().usd.scheduled.empty());

  const Bytes change = next_change();
  auto send = wallet::schedule_btc_ltc_send(w(), coin(), wallets(), stranger(), kLarge, kRate);
  ASSERT_TRUE(send) << send.error().message();
  EXPECT_EQ(send->asset, "BTC");
  EXPECT_EQ(send->amount_units, kLarge);
  EXPECT_EQ(next_change(), change);  // the build only checked it

  // The rows share one wallet and must run in this order: the third moves the clock and takes the
  // send, and the fourth finds it gone.
  const struct {
    const char* name;
    std::uint64_t id;
    std::uint64_t advance;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"an unknown id", send->id + 7, 0, "that scheduled payment was not found"},
      {"before the day is over", send->id, 0,
       "that scheduled payment's 24-hour wait has not ended yet (the wallet must also be synced)"},
      {"after the day", send->id, safety::kDay + 1, nullptr},
      {"taken already", send->id, 0, "that scheduled payment was not found"},
  };
  for (const auto& c : cases) {
    clock_.advance(std::chrono::seconds(c.advance));
    // The chain time follows the clock in each row, so the second row fails on the wait alone and
    // not on the sync.
    edit([&](safety::SafetyState& s) { s.chain_time = clock_.unix_seconds(); });
    const auto got = wallet::prepare_scheduled_btc_ltc_send(w(), coin(), wallets(), c.id, kRate);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      ASSERT_TRUE(got->scheduled.has_value());
      EXPECT_EQ(got->scheduled->id, send->id);
      EXPECT_EQ(got->amount, kLarge);
      // The entry leaves the schedule when the payment is prepared, before anything is recorded as
      // sent. That is why the last row can't find it.
      EXPECT_TRUE(load().usd.scheduled.empty());
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
}

TEST_F(BtcPayments, LitecoinSendIsNotFoundUnderTheBitcoinWallet) {
  // The entry is written straight into the records under id 77. The id exists, so the refusal
  // shows that the asset has to match as well.
  edit([](safety::SafetyState& s) {
    s.usd.scheduled.push_back(
        safety::UsdScheduledSend{77, "LTC", "rltc1qxyz", 10'000, 1, kNow, kNow});
  });
  const auto got = wallet::prepare_scheduled_btc_ltc_send(w(), coin(), wallets(), 77, kRate);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "that scheduled payment was not found");
}

// A confirmed spend of the wallet's own coin paying `to`, in a block with
// the given time.
void pay_in_block(btc::BtcWallet& coin, const Bytes& to, std::uint64_t block_time,
                  bool from_wallet = true) {
  btc::Transaction tx;
  btc::TxIn in;
  if (from_wallet) {
    // Spends output 0 of the last transaction in the wallet's list, which is a funding payment in
    // these tests.
    const btc::BtcTxSummary funded = coin.transactions().back();
    in.prevout = {funded.txid, 0};
  } else {
    // A coin that the wallet doesn't own, so the recipient is paid by someone else and the payment
    // must not count as the wallet's.
    in.prevout.txid.bytes.fill(0xee);
  }
  tx.inputs = {in};
  tx.outputs = {{50'000, to}};
  const std::uint32_t height = coin.tip_height() + 1;
  // The height is taken off so that the block carries exactly block_time; the row at exactly one
  // day depends on it.
  ASSERT_TRUE(coin.apply_update(btc::test::next_block(coin, {tx}, 0, block_time - height)));
}

TEST_F(BtcPayments, KnownRecipientIsOneTheWalletPaidADayAgo) {
  // The cutoff includes its own second: an age of 86,400 is known, 23 hours (82,800) is not. The
  // last row is old enough but wasn't paid by the wallet.
  const struct {
    const char* name;
    std::int64_t age;  // seconds before now; negative: unconfirmed
    bool from_wallet;
    bool known;
  } cases[] = {
      {"paid 23 hours ago", 23 * 3'600, true, false},
      {"paid exactly a day ago", 86'400, true, true},
      {"paid two days ago", 2 * 86'400, true, true},
      {"only received from someone else", 2 * 86'400, false, false},
  };
  for (const auto& c : cases) {
    // A new wallet for each row, on the same keys, so an older payment from an earlier row can't
    // make the recipient known.
    btc::BtcWallet fresh = *btc::BtcWallet::open_in_memory(coin().keys());
    const auto [address, index] = *fresh.reveal_receive_address();
    (void)index;
    ASSERT_TRUE(fresh.apply_update(btc::test::next_block(
        fresh, {btc::test::foreign_payment(fresh.parse_recipient(address)->script, 90'000, 3)})));
    const Bytes to = script_of(stranger());
    pay_in_block(fresh, to, kNow - static_cast<std::uint64_t>(c.age), c.from_wallet);
    EXPECT_EQ(wallet::btc_recipient_known(fresh, to, kNow), c.known) << c.name;
    // Another address stays unknown even though this wallet has an old enough payment in its
    // history.
    EXPECT_FALSE(wallet::btc_recipient_known(fresh, script_of(stranger(10)), kNow)) << c.name;
  }
  // An unconfirmed payment from the wallet does not count.
  btc::BtcWallet fresh = *btc::BtcWallet::open_in_memory(coin().keys());
  const auto [address, index] = *fresh.reveal_receive_address();
  (void)index;
  const btc::Transaction in =
      btc::test::foreign_payment(fresh.parse_recipient(address)->script, 90'000, 4);
  ASSERT_TRUE(fresh.apply_update(btc::test::next_block(fresh, {in})));
  btc::Transaction out;
  btc::TxIn spend;
  spend.prevout = {in.txid(), 0};
  out.inputs = {spend};
  out.outputs = {{50'000, script_of(stranger())}};
  // The transaction is given a time three days back, so age can't be the reason for the refusal
  // below; it is that no block holds it.
  ASSERT_TRUE(fresh.apply_and_persist(out, kNow - 3 * 86'400));
  EXPECT_FALSE(wallet::btc_recipient_known(fresh, script_of(stranger()), kNow));
  // A clock before the first day has no cutoff to pass.
  EXPECT_FALSE(wallet::btc_recipient_known(fresh, script_of(stranger()), 10));
}

TEST_F(BtcPayments, OnlyAnOrdinaryPaymentClaimsAKnownRecipient) {
  // The wallet paid the stranger two days ago, and the safety rules list it.
  pay_in_block(coin(), script_of(stranger()), kNow - 2 * 86'400);
  ASSERT_TRUE(coin().apply_update(btc::test::empty_blocks(coin(), 3)));
  // The coin wallet's history and the safety records must both show the payment, so the two rows
  // below differ in nothing but their purpose.
  edit([&](safety::SafetyState& s) {
    safety::SafetyState::note_paid(s.usd.paid, safety::recipient_hash("BTC", stranger()),
                                   kNow - 2 * 86'400);
  });
  const struct {
    const char* name;
    BtcPaymentPurpose purpose;
    bool passes;
  } cases[] = {
      {"a payment", BtcPaymentPurpose::payment(), true},
      {"swap funding", BtcPaymentPurpose::swap_funding(12), false},
  };
  for (const auto& c : cases) {
    // kLarge is $300, enough to meet the new-address rule. The earlier payment used up one coin,
    // and the other 2,000,000 satoshi still cover it.
    auto built = coin().build_payment(stranger(), kLarge, kRate, false, std::nullopt);
    ASSERT_TRUE(built);
    const auto got =
        wallet::prepare_btc_ltc_payment(w(), coin(), wallets(), std::move(*built), c.purpose);
    ASSERT_EQ(got.has_value(), c.passes) << c.name;
    if (c.passes) {
      EXPECT_FALSE(got->new_recipient);
      // Gives the $300 hold back, so the second row starts with nothing counted and fails on the
      // address rule alone.
      ASSERT_TRUE(wallet::release_scheduled_hold(w(), got->hold_id, std::nullopt));
    } else {
      EXPECT_EQ(got.error().message(), kLargeNew) << c.name;
    }
  }
}

TEST_F(BtcPayments, SwapFundingLocksItsNumber) {
  auto built = coin().build_payment(stranger(), kSmall, kRate, false, Bytes(80, 0x42));
  ASSERT_TRUE(built);
  const auto got = wallet::prepare_btc_ltc_payment(w(), coin(), wallets(), std::move(*built),
                                                   BtcPaymentPurpose::swap_funding(321));
  ASSERT_TRUE(got) << got.error().message();
  const safety::SafetyState s = load();
  // Preparing the funding locks number 321 and moves the next number past it, so a later swap
  // can't be given the same one.
  EXPECT_TRUE(s.is_swap_locked(321));
  EXPECT_GT(s.swap_next, 321u);
  // Swap funding is money leaving the wallet, so it counts under the dollar limits like a payment.
  EXPECT_EQ(s.usd.spends.size(), 1u);
}

TEST_F(BtcPayments, SpeedUpNeedsTheSealedRecordAndTheSamePayment) {
  auto p = send(kSmall);
  ASSERT_TRUE(p) << p.error().message();
  const Hash256 txid = p->tx.txid();
  // Known to the coin wallet but never recorded as signed here.
  ASSERT_TRUE(coin().apply_and_persist(p->tx, kNow));
  const auto unsealed =
      wallet::speed_up_btc_ltc_send(w(), coin(), wallets(), txid, stranger(), kSmall, 2 * kRate);
  ASSERT_FALSE(unsealed);
  EXPECT_EQ(unsealed.error().message(), kNoSealed);

  // The coin wallet was given the transaction above, so that step is marked done and recording has
  // the safety entries left to add.
  p->recorded_in_wallet = true;
  ASSERT_EQ(wallet::record_btc_ltc_sent(w(), *p, coin()).warning, std::nullopt);
  // Read after recording, so it is the script a refused speed-up has to give back.
  const Bytes change = next_change();
  // One flipped bit gives a txid that this wallet has no record of signing.
  Hash256 other = txid;
  other.bytes[0] ^= 1;
  // Each row changes one thing against the recorded payment. The empty error in the first means
  // that any refusal will do. The last asks for 1,001 against the old 1,000, too small a rise for
  // a replacement.
  const struct {
    const char* name;
    Hash256 txid;
    std::string to;
    std::uint64_t amount;
    std::uint64_t rate;
    std::string error;
  } cases[] = {
      {"a bad address", txid, "nonsense", kSmall, 2 * kRate, ""},
      {"a txid never signed", other, stranger(), kSmall, 2 * kRate, kNoSealed},
      {"another recipient", txid, stranger(10), kSmall, 2 * kRate, kNotRecorded},
      {"another amount", txid, stranger(), kSmall + 1, 2 * kRate, kNotRecorded},
      {"a rate below the minimum replacement", txid, stranger(), kSmall, kRate + 1,
       "a replacement must pay at least"},
  };
  for (const auto& c : cases) {
    const auto got =
        wallet::speed_up_btc_ltc_send(w(), coin(), wallets(), c.txid, c.to, c.amount, c.rate);
    ASSERT_FALSE(got) << c.name;
    if (!c.error.empty()) {
      EXPECT_TRUE(got.error().message().starts_with(c.error))
          << c.name << ": " << got.error().message();
    }
    EXPECT_EQ(load().usd.spends.size(), 1u) << c.name;  // only the first payment's hold
    EXPECT_EQ(next_change(), change) << c.name;
  }

  // The same payment at a higher rate: counted by its extra fee only.
  const auto faster =
      wallet::speed_up_btc_ltc_send(w(), coin(), wallets(), txid, stranger(), kSmall, 2 * kRate);
  ASSERT_TRUE(faster) << faster.error().message();
  EXPECT_GT(faster->fee, p->fee);
  // The first payment went out just now, less than a day ago, so it doesn't yet make the recipient
  // known.
  EXPECT_TRUE(faster->new_recipient);
  const safety::SafetyState s = load();
  ASSERT_EQ(s.usd.spends.size(), 2u);
  // The replacement spends the same money again, so what is new is the difference in fees. If the
  // first fee were 600 and the second 1,200, 600 would be counted.
  const std::uint64_t extra = faster->fee - p->fee;
  EXPECT_EQ(s.usd.spends[1].id, faster->hold_id);
  // An amount of 0 with the extra fee gives the expected value through the wallet's own pricing,
  // so the test needs no rounding rule of its own.
  const auto counted = s.usd_value(safety::CoinPayment{"BTC", stranger(), 0, extra, 0, 8, false},
                                   clock_.unix_seconds());
  ASSERT_TRUE(counted);
  EXPECT_EQ(s.usd.spends[1].value, *counted);
  // Counting the full payment a second time would put this value above the first and use up the
  // daily limit twice.
  EXPECT_LT(s.usd.spends[1].value, s.usd.spends[0].value);
}

TEST_F(BtcPayments, RecordingFailuresAreWarningsAndARetryRepeatsOnlyThem) {
  // A coin wallet over a store that refuses writes until the test allows
  // them again.
  btc::test::TestDb db(":memory:");
  // The raw handle is kept because release hands the database to the coin wallet, and the test
  // still has to switch writing off and on.
  sqlite3* raw = db.get();
  auto opened = btc::BtcWallet::load_or_create(db.release(), coin().keys());
  ASSERT_TRUE(opened) << opened.error().text();
  edit([](safety::SafetyState& s) { s.usd.settings.large_send.reset(); });
  auto p = send(kSmall);
  ASSERT_TRUE(p);
  // With query_only set SQLite refuses writes but still answers reads, so the wallet works until
  // it tries to store something.
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA query_only = 1", nullptr, nullptr, nullptr), SQLITE_OK);

  // First the coin wallet's store fails: the safety records still land.
  BtcSentRecord r = wallet::record_btc_ltc_sent(w(), *p, *opened);
  ASSERT_TRUE(r.warning.has_value());
  EXPECT_TRUE(
      r.warning->starts_with("the payment was sent, but the wallet could not record it yet"))
      << *r.warning;
  // The txid is returned even with a warning, since the payment itself went out.
  EXPECT_EQ(r.txid, p->tx.txid());
  // This flag stays false while both safety entries below are in place, so a retry knows which
  // part is left.
  EXPECT_FALSE(p->recorded_in_wallet);
  EXPECT_EQ(load().usd.paid.size(), 1u);
  EXPECT_EQ(load().usd.signed_txs.size(), 1u);

  // Then the safety file fails as well (a folder stands in its place).
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA query_only = 0", nullptr, nullptr, nullptr), SQLITE_OK);
  // Another recipient than p's, so the paid list must end with two entries and not with one
  // refreshed.
  auto q = send(kSmall, stranger(11));
  ASSERT_TRUE(q) << q.error().message();
  const fs::path file = dir_.path() / "regtest" / "safety.json";
  const fs::path kept = dir_.path() / "kept.json";
  fs::rename(file, kept);
  // A folder that isn't empty can't be replaced by a file, so saving fails without changing any
  // access rights.
  fs::create_directories(file / "blocker");
  r = wallet::record_btc_ltc_sent(w(), *q, coin());
  ASSERT_TRUE(r.warning.has_value());
  // The other way round from p: the coin wallet took the transaction, and both safety steps are
  // still open.
  EXPECT_TRUE(q->recorded_in_wallet);
  EXPECT_FALSE(q->recorded_paid);
  EXPECT_FALSE(q->recorded_signed);
  // The folder goes first, then the kept file returns to its place with the records as they were
  // before the failure.
  fs::remove_all(file);
  fs::rename(kept, file);

  // The retries add each entry once.
  EXPECT_EQ(wallet::record_btc_ltc_sent(w(), *p, *opened).warning, std::nullopt);
  EXPECT_EQ(wallet::record_btc_ltc_sent(w(), *q, coin()).warning, std::nullopt);
  // p was missed by this store the first time; now the retry has brought it in.
  EXPECT_NE(opened->get_tx(p->tx.txid()), nullptr);
  const safety::SafetyState s = load();
  // Two payments, two entries in each list: p's safety entries were written on the first call and
  // must not be added again by the retry.
  EXPECT_EQ(s.usd.paid.size(), 2u);
  EXPECT_EQ(s.usd.signed_txs.size(), 2u);
  EXPECT_EQ(s.usd.spends.size(), 2u);
}

TEST_F(BtcPayments, FullPaidListDropsTheOldest) {
  edit([](safety::SafetyState& s) {
    // Fills the list to its limit with different recipients by spreading i over two bytes: 300
    // becomes 44 and 1, since 300 is 1 times 256 plus 44.
    for (std::size_t i = 0; i < safety::kMaxPaid; ++i) {
      safety::Hash32 to{};
      to[0] = static_cast<std::uint8_t>(i);
      to[1] = static_cast<std::uint8_t>(i >> 8);
      s.usd.paid.push_back({to, i});
    }
  });
  // The entry that has to move to the front once one more is added and the oldest is dropped.
  const safety::Paid second = load().usd.paid[1];
  auto p = send(kSmall);
  ASSERT_TRUE(p);
  ASSERT_EQ(wallet::record_btc_ltc_sent(w(), *p, coin()).warning, std::nullopt);
  const safety::SafetyState s = load();
  // The size stays at the limit while the new recipient stands at the end, so adding and dropping
  // happen together.
  ASSERT_EQ(s.usd.paid.size(), safety::kMaxPaid);
  EXPECT_EQ(s.usd.paid.front(), second);
  EXPECT_EQ(s.usd.paid.back().to, s.usd.spends[0].to);
}

TEST(BtcAccountKeysOfWallet, LitecoinOnTheMainNetworkIsRefused) {
  test::WalletDir dir, pin_dir;
  ManualClock clock{kNow};
  auto pins = std::make_shared<PinFileStore>(pin_dir.path());
  WalletOptions o{&clock, &clock};
  auto w = Wallet::restore(dir.path() / "main", Network::mainnet, test::test_genesis(),
                           test::test_words(), test::kPassword, test::kFastKdf, pins, o);
  ASSERT_TRUE(w) << w.error().message();
  // The refusal comes from the key function, so on the main network this wallet gives out no
  // Litecoin account to build on.
  const auto ltc = wallet::ltc_account_key(*w);
  ASSERT_FALSE(ltc);
  EXPECT_EQ(ltc.error().message(), "Litecoin isn't available on the main network yet");
  const auto bitcoin = wallet::btc_account_key(*w);
  ASSERT_TRUE(bitcoin);
  // The key must equal the one derived directly from the seed for the same network and coin.
  EXPECT_EQ(*bitcoin,
            *hd::btc_account_keys(w->keys().seed.view(), Network::mainnet, btc::BtcCoin::Bitcoin));

  // A Litecoin wallet on the main network is refused by the core.
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::mainnet, 5);
  btc::BtcWallet ltc_wallet = *btc::BtcWallet::open_in_memory(account.keys());
  // The empty list and the default payment are enough, because the kind of wallet is refused
  // before the payment's contents matter.
  const auto got = wallet::prepare_btc_ltc_payment(*w, ltc_wallet, {}, btc::BtcPayment{},
                                                   BtcPaymentPurpose::payment());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "this is not a Bitcoin wallet");
}

// A payment held for 24 hours counts against today's limit from the moment
// it is held, and not again when it goes: for each coin, what is left once
// the day has passed and the payment is sent is the whole limit again. The
// coins' own histories (Bitcoin's and Litecoin's, the own chain's) show the
// payment as sent that day, and still must not count it a second time.
TEST_F(BtcPayments, AHeldPaymentCountsOnceFromWhenItWasHeldForEveryCoin) {
  auto ltc_keys = wallet::ltc_account_key(w());
  ASSERT_TRUE(ltc_keys) << ltc_keys.error().message();
  std::optional<btc::BtcWallet> ltc_box;
  ltc_box.emplace(std::move(*btc::BtcWallet::open_in_memory(*ltc_keys)));
  btc::BtcWallet& ltc = *ltc_box;
  {
    auto revealed = ltc.reveal_address();
    ASSERT_TRUE(revealed);
    auto to = ltc.parse_recipient(*revealed);
    ASSERT_TRUE(to) << *revealed << ": " << to.error().text();
    // Funds the Litecoin wallet with 3 LTC, enough for the 2 LTC that its row sends, and buries
    // the payment under twelve empty blocks so that it can be spent.
    ASSERT_TRUE(ltc.apply_update(
        btc::test::next_block(ltc, {btc::test::foreign_payment(to->script, 300'000'000, 5)})));
    ASSERT_TRUE(ltc.apply_update(btc::test::empty_blocks(ltc, 12)));
    ASSERT_GT(ltc.balance_summary().spendable, 0u);
  }
  // Both prices are $100 a coin, so 2 LTC are $200 and 3 SOL are $300, plus the fee.
  ASSERT_TRUE(wallet::note_price(w(), "LTC", 100'000'000));
  ASSERT_TRUE(wallet::note_price(w(), "SOL", 100'000'000));
  const Hash256 own = *w().addresses().derived_lock(KeyKind::Receive, 0);
  test::set_tip(test::raw_db(w()), 10);
  // Gives the own chain 5,000 SLVB to spend, well above the 200 that its row sends.
  test::insert_coin(test::raw_db(w()),
                    test::coin(test::filled(0xA1), 0, test::payment(5'000 * kSlvb, own), 1));
  const std::string ltc_to = *btc::ltc_address::from_script(
      btc::test::TestAccount(btc::BtcCoin::Litecoin, Network::regtest, 9)
          .script_at(Keychain::External, 0),
      btc::ltc_network_of(Network::regtest));
  const std::string slvb_to = *address::encode(w().params().address_prefix, test::filled(0x77));
  const std::string sol_to = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

  // Each dollar check is given both coin wallets, so a payment already shown in one history could
  // be counted twice if the rule were broken.
  const std::vector<const btc::BtcWallet*> both{&coin(), &ltc};
  // The step's value, or a failure naming why and 0.
  auto got = [](auto r, const char* what) {
    // ADD_FAILURE marks the test as failed without leaving it, which works in a lambda that
    // returns a value; the caller goes on with an empty result.
    if (!r) ADD_FAILURE() << what << ": " << r.error().message();
    return r ? std::move(*r) : decltype(std::move(*r)){};
  };
  // What can still be sent today: the own chain has its own limit, and the other coins share the
  // dollar one. A failed reading gives 0.
  auto left = [&](bool own_chain) -> std::uint64_t {
    std::optional<std::uint64_t> figure;
    if (own_chain) {
      figure = got(wallet::own_chain_left_today(w()), "SLVB left");
    } else {
      // The histories are wrapped again on each call, so they show transactions recorded since the
      // last one.
      const BtcWalletHistory btc_history(coin()), ltc_history(ltc);
      const std::vector<const CoinHistory*> histories{&btc_history, &ltc_history};
      figure = got(wallet::usd_allowance_left_with_wallets(w(), histories), "dollars left");
    }
    return figure.value_or(0);
  };
  const safety::CoinPayment sol{"SOL", sol_to, 3'000'000'000, 5'000, 0, 9, false};

  // The two halves of a held payment for one coin. hold returns the schedule's id, and send takes
  // it back once the day is over, so the loop below stays the same for all rows.
  struct Row {
    const char* coin;
    bool own_chain;
    std::function<std::uint64_t()> hold;      // the schedule's id
    std::function<void(std::uint64_t)> send;  // once it is due
  };
  const Row rows[] = {
      {"BTC", false,
       [&] { return got(wallet::schedule_btc_ltc_send(w(), coin(), both, stranger(), kLarge, kRate), "hold").id; },
       [&](std::uint64_t id) {
         auto p = wallet::prepare_scheduled_btc_ltc_send(w(), coin(), both, id, kRate);
         ASSERT_TRUE(p) << p.error().message();
         EXPECT_EQ(wallet::record_btc_ltc_sent(w(), *p, coin()).warning, std::nullopt);
       }},
      {"LTC", false,
       [&] { return got(wallet::schedule_btc_ltc_send(w(), ltc, both, ltc_to, 200'000'000, kRate), "hold").id; },
       [&](std::uint64_t id) {
         auto p = wallet::prepare_scheduled_btc_ltc_send(w(), ltc, both, id, kRate);
         ASSERT_TRUE(p) << p.error().message();
         EXPECT_EQ(wallet::record_btc_ltc_sent(w(), *p, ltc).warning, std::nullopt);
       }},
      // Solana, Ethereum, USDC and Monero share these steps around their own signing.
      {"SOL", false, [&] { return got(wallet::check_usd_payment(w(), sol), "hold").id; },
       [&](std::uint64_t id) {
         // The scheduled id turns this into taking the held send. No Solana transaction is made,
         // since the counting doesn't depend on one.
         auto hold = wallet::hold_usd_payment(w(), sol, id);
         ASSERT_TRUE(hold) << hold.error().message();
         ASSERT_TRUE(wallet::note_usd_paid(w(), hold->id));
       }},
      {"SLVB", true, [&] { return got(wallet::schedule_send(w(), slvb_to, 200 * kSlvb), "hold").id; },
       [&](std::uint64_t id) {
         auto p = wallet::prepare_scheduled(w(), id);
         ASSERT_TRUE(p) << p.error().message();
         SafetyLimits limits;
         std::vector<UnrecordedPayment> unrecorded;
         // The lambda stands in for handing the transaction to the network and reports success, so
         // the recording steps run as for a payment that was accepted.
         auto sent = wallet::record_sent_with_notes(
             w(), std::move(*p), [](const Transaction&) -> Result<void, std::string> { return {}; },
             limits, unrecorded);
         ASSERT_TRUE(sent) << sent.error().message();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.coin);
    // Measured anew for each row, since the rows share one wallet and its records.
    const std::uint64_t whole = left(row.own_chain);
    const std::uint64_t id = row.hold();
    const std::uint64_t held = left(row.own_chain);
    EXPECT_LT(held, whole);  // counted from the moment it is held
    // One second over a day, so the hold is no longer part of today's total when the limit is read
    // again.
    clock_.advance(std::chrono::seconds(safety::kDay + 1));
    edit([&](safety::SafetyState& s) { s.chain_time = clock_.unix_seconds(); });
    // Read before sending, so a difference in the next check can come from the send alone.
    EXPECT_EQ(left(row.own_chain), whole);
    row.send(id);
    // For Bitcoin and Litecoin the history now shows a payment sent today, and the figure must
    // still be the whole limit: with $300 held yesterday and sent now, today's total stays at 0
    // for it.
    EXPECT_EQ(left(row.own_chain), whole);  // and not again as it goes
  }
}

}  // namespace
}  // namespace solvenby
