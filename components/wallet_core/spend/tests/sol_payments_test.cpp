// SOL payments through an open wallet: the checks in their order, the hold
// under the dollar limits, signing once, cancelling, recording, the
// scheduled path for a large payment, and no secret in any text.
#include "wallet_core/spend/sol_payments.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "common/base58.h"
#include "common/hex.h"
#include "wallet_core/keys/sol_keys.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
// Lamports in one SOL. Amounts and spendable figures in these tests are lamports, so 10 * kSol is
// ten SOL and a bare 1'000 is a millionth of one.
constexpr std::uint64_t kSol = 1'000'000'000;
// Prices are in millionths of a dollar: 20'000'000 / 1'000'000 = $20.
constexpr std::uint64_t kSolPrice = 20'000'000;  // $20 a SOL

// A recipient that is not the wallet's own account. The bytes are fixed, so repeated calls give
// the same text, and a scheduled or recorded recipient can be compared with a fresh call.
std::string stranger() {
  SolAddress a;
  a.bytes.fill(0x5c);
  return a.fmt();
}

// Fixed for the same reason: the signing test rebuilds the signed message from a second call and
// needs the same hash in it.
SolHash32 blockhash() {
  SolHash32 h;
  h.fill(0x4b);
  return h;
}

class SolPayments : public ::testing::Test {
 protected:
  void SetUp() override { open(Network::regtest); }
  // Closes the wallet that is open, then restores one from the test words in a folder named after
  // the network. MainNetworkIsRefused calls this a second time, and the separate folders keep its
  // files apart from the regtest ones that SetUp made.
  void open(Network net) {
    w_.reset();
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(dir_.path() / network_name(net), net, test::test_genesis(),
                             test::test_words(), test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    auto s = w_->safety().state();
    ASSERT_TRUE(s);
    // The chain time starts level with the wall clock. Waiting periods look at both, so a test
    // that lets a day pass has to move both.
    s->chain_time = clock_.unix_seconds();
    ASSERT_TRUE(w_->safety().save(*s));
    // Noted after the save above: s was read earlier, and writing that copy back later could undo
    // a price stored in between.
    ASSERT_TRUE(wallet::note_price(*w_, "SOL", kSolPrice));
  }
  Wallet& w() { return *w_; }
  // Reads the state through the wallet again on each call, so a test sees what the last operation
  // stored. EXPECT is used because gtest's ASSERT macros need a function that returns void.
  safety::SafetyState load() {
    auto s = w().safety().state();
    EXPECT_TRUE(s) << s.error().message();
    return *s;
  }
  std::string own() { return wallet::sol_account_ready(w())->fmt(); }
  // The default of 1,000 SOL spendable is far above the amounts used here, so a refusal from this
  // helper comes from the dollar rules and not from a shortage of coins.
  Result<PreparedSolPayment, WalletError> prepare(std::uint64_t amount,
                                                  std::uint64_t spendable = 1'000 * kSol) {
    return wallet::prepare_sol_send(w(), stranger(), amount, spendable, {});
  }

  test::WalletDir dir_, pin_dir_;
  // The wallet holds pointers to this clock through WalletOptions. Members are destroyed in
  // reverse order, so w_, declared last, goes first, while the clock and both folders still exist.
  ManualClock clock_{1'700'000'000};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
};

TEST_F(SolPayments, AccountIsTheSlip10KeyOfTheSeed) {
  const auto account = wallet::sol_account_ready(w());
  ASSERT_TRUE(account);
  EXPECT_EQ(*account, hd::sol_keypair(w().keys().seed.view())->public_key);
}

// Several rows break more than one rule at once, and the expected text shows which check comes
// first. The first row has an own address, a zero amount and nothing spendable, yet the answer is
// about the address. Reordering the checks changes these texts.
TEST_F(SolPayments, ChecksRunInTheirOrder) {
  const struct {
    const char* name;
    std::string to;
    std::uint64_t amount;
    std::uint64_t spendable;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"own address, before the amount is looked at", own(), 0, 0,
       "a payment to your own SOL address does nothing"},
      {"own address typed with spaces", "  " + own() + "\n", 5, 1'000'000,
       "a payment to your own SOL address does nothing"},
      {"zero amount", stranger(), 0, 1'000'000, "enter an amount above zero"},
      {"the system program, before the amount is looked at", "11111111111111111111111111111111", 0,
       1'000'000, "that is Solana's system program, not an account: SOL can't be sent to it"},
      {"an Ethereum address", "0x52908400098527886E0F7030069857D2E4169EE7", 5, 1'000'000,
       "this is an Ethereum address, not a Solana address"},
      {"nothing", "", 5, 1'000'000, "not a valid Solana address (wrong characters or length)"},
      {"spendable exactly amount and fee", stranger(), 1'000, 6'000, nullptr},
      {"one lamport short", stranger(), 1'000, 5'999,
       "not enough spendable SOL: 0.000006 SOL needed with the network fee, 0.000005999 SOL can "
       "be spent now (Solana's rent minimum stays in the account)"},
      {"the sum saturates", stranger(), ~0ull, ~0ull - 1,
       "not enough spendable SOL: 18446744073.709551615 SOL needed with the network fee, "
       "18446744073.709551614 SOL can be spent now (Solana's rent minimum stays in the account)"},
  };
  // The fee in these rows is 5,000 lamports: 1,000 + 5,000 = 6,000 passes with 6,000 spendable and
  // fails with 5,999. In the last row a plain 64-bit sum would wrap round to 4,999 and look
  // affordable; the saturated sum stays at the maximum, one above what is spendable, and is
  // refused.
  for (const auto& c : cases) {
    const auto got = wallet::check_sol_payment(w(), c.to, c.amount, c.spendable);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->lamports, c.amount);
      EXPECT_EQ(got->from.fmt(), own());
      EXPECT_EQ(got->to.fmt(), c.to);
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
  // A shortfall carries its figures for the app's words.
  const auto short_one = wallet::check_sol_payment(w(), stranger(), 1'000, 5'999);
  ASSERT_FALSE(short_one);
  ASSERT_TRUE(short_one.error().short_of);
  EXPECT_EQ(short_one.error().short_of->coin, "SOL");
  EXPECT_EQ(short_one.error().short_of->needed, "0.000006");
  EXPECT_EQ(short_one.error().short_of->spendable, "0.000005999");
  EXPECT_TRUE(load().usd.spends.empty());  // checks store nothing
}

TEST_F(SolPayments, SignedOnceCancelRefusedAfterAndRecordKeepsTheHold) {
  // With the price still new, one SOL counts as $50 (twice the $25 floor), low enough to go out
  // without the schedule. Preparing already stores the hold, before anything is signed.
  auto p = prepare(kSol);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->is_signed);
  EXPECT_TRUE(p->price.has_value());
  ASSERT_EQ(load().usd.spends.size(), 1u);
  // hold_id ties the payment to its entry in the day's spends; cancelling has to find that same
  // entry to give it back.
  EXPECT_EQ(load().usd.spends[0].id, p->hold_id);

  const auto tx = wallet::sign_sol_payment(w(), *p, blockhash());
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_TRUE(p->is_signed);
  ASSERT_EQ(tx->bytes.size(), kSolTransactionSize);
  // The message is rebuilt from the prepared transfer and the same blockhash, then checked with
  // libsodium against the sender's address, whose bytes are the Ed25519 public key. A result of 0
  // means the signature is valid.
  const auto message = sol::transfer_message(p->transfer, blockhash());
  EXPECT_EQ(crypto_sign_verify_detached(tx->signature.data(), message.data(), message.size(),
                                        p->transfer.from.bytes.data()),
            0);

  // Refused even with an identical blockhash. The first signature set is_signed on the payment,
  // and from then on both signing and cancelling are closed to it.
  const auto again = wallet::sign_sol_payment(w(), *p, blockhash());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "this payment was already signed; review it again to make another");
  const auto cancel = wallet::cancel_sol_payment(w(), *p);
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().message(), "a signed payment may be out; its count stays");
  EXPECT_EQ(load().usd.spends.size(), 1u);  // still counted today

  // Recording adds the recipient to paid and leaves the hold where it is, so the payment is
  // counted once today: one entry in spends before, one after.
  ASSERT_TRUE(wallet::record_sol_sent(w(), *p));
  const auto s = load();
  EXPECT_EQ(s.usd.spends.size(), 1u);
  ASSERT_EQ(s.usd.paid.size(), 1u);
  EXPECT_EQ(s.usd.paid[0].to, s.usd.spends[0].to);
  EXPECT_TRUE(s.usd.signed_txs.empty());  // no signed-transaction memory for SOL
}

// The counterpart of the refused cancel above: while is_signed is false nothing can have gone out,
// so the day's count may drop back to empty.
TEST_F(SolPayments, CancelBeforeSigningGivesTheHoldBack) {
  auto p = prepare(kSol);
  ASSERT_TRUE(p);
  ASSERT_TRUE(wallet::cancel_sol_payment(w(), *p));
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(SolPayments, LargePaymentIsRefusedAndGoesThroughTheSchedule) {
  // A new price is valued at twice SOL's $25 floor: 10 SOL ($500) is past
  // the large-send threshold and within the day's limit.
  const auto large = prepare(10 * kSol);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message(),
            "large payments to a new address wait 24 hours; schedule this payment instead");
  EXPECT_TRUE(load().usd.spends.empty());

  // The same payment that was just refused is accepted here, because scheduling stores it for
  // later instead of sending it now.
  const auto sent = wallet::schedule_sol_send(w(), stranger(), 10 * kSol, 1'000 * kSol, {});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->asset, "SOL");
  EXPECT_EQ(sent->address, stranger());
  // No time has passed since scheduling, so the wait is not over. The entry must survive this
  // refusal, since the calls below use the same id.
  const auto early = wallet::prepare_scheduled_sol_send(w(), sent->id, 1'000 * kSol, {});
  ASSERT_FALSE(early);

  // Moves the wall clock by 24 hours (86,400 seconds) and then brings the chain time level with
  // it. The price is noted again so that the valuation has one from the new time.
  clock_.advance(std::chrono::seconds(86'400));
  auto s = load();
  s.chain_time = clock_.unix_seconds();
  ASSERT_TRUE(w().safety().save(s));
  ASSERT_TRUE(wallet::note_price(w(), "SOL", kSolPrice));
  // Not enough spendable now: refused, and the send stays scheduled.
  EXPECT_FALSE(wallet::prepare_scheduled_sol_send(w(), sent->id, 10 * kSol, {}));
  // Ten SOL spendable covers the amount but not the 5,000-lamport fee on top. The refusal must
  // come before the entry is taken out, or the user would lose the scheduled payment and its
  // finished wait.
  EXPECT_EQ(load().usd.scheduled.size(), 1u);
  auto ready = wallet::prepare_scheduled_sol_send(w(), sent->id, 1'000 * kSol, {});
  ASSERT_TRUE(ready) << ready.error().message();
  // A successful prepare moves the entry out of the schedule and into the payment. Carrying it
  // there is what lets a cancel put it back, and its absence from the schedule stops a second
  // prepare with the same id.
  EXPECT_EQ(ready->scheduled, *sent);
  EXPECT_TRUE(load().usd.scheduled.empty());
  const auto twice = wallet::prepare_scheduled_sol_send(w(), sent->id, 1'000 * kSol, {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "that scheduled payment was not found");

  // Cancelled before signing: back in the schedule, the hold gone.
  ASSERT_TRUE(wallet::cancel_sol_payment(w(), *ready));
  EXPECT_EQ(load().usd.scheduled.size(), 1u);
  EXPECT_TRUE(load().usd.spends.empty());
}

// The entry is written straight into the state with a valid Solana address, so its asset is what
// sets it apart from a real SOL send. The answer is the same as for an id that does not exist.
TEST_F(SolPayments, ScheduledSendOfAnotherCoinIsNotASolSend) {
  auto s = load();
  safety::UsdScheduledSend btc;
  btc.id = 77;
  btc.asset = "BTC";
  btc.address = stranger();
  btc.amount_units = 1;
  s.usd.scheduled.push_back(btc);
  ASSERT_TRUE(w().safety().save(s));
  const auto got = wallet::prepare_scheduled_sol_send(w(), 77, 1'000 * kSol, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "that scheduled payment was not found");
}

TEST_F(SolPayments, RecordThatFailsIsAWarningAndTheHoldStays) {
  auto p = prepare(kSol);
  ASSERT_TRUE(p);
  ASSERT_TRUE(wallet::sign_sol_payment(w(), *p, blockhash()));
  // The safety file can no longer be written over: a folder stands in its
  // place.
  const fs::path file = dir_.path() / "regtest" / "safety.json";
  const fs::path kept = dir_.path() / "kept.json";
  fs::rename(file, kept);
  // The child folder makes the obstacle non-empty, so neither a plain remove nor a rename over it
  // can clear the way for a new safety file.
  fs::create_directories(file / "blocker");
  const std::optional<std::string> warning = wallet::record_sol_sent_or_warn(w(), *p);
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->starts_with("the payment was sent, but the wallet could not record it yet"))
      << *warning;
  // Put back, the retry records it once and the hold is still counted.
  fs::remove_all(file);
  // The kept file dates from before the failed attempt: it has the hold but no paid entry. The
  // single paid entry found below therefore comes from the retry.
  fs::rename(kept, file);
  EXPECT_EQ(wallet::record_sol_sent_or_warn(w(), *p), std::nullopt);
  EXPECT_EQ(load().usd.paid.size(), 1u);
  EXPECT_EQ(load().usd.spends.size(), 1u);
}

TEST_F(SolPayments, NoTextCarriesTheSecretKey) {
  const SolKeypair pair = *hd::sol_keypair(w().keys().seed.view());
  // The secret is searched for in both text forms a Solana key commonly takes, hex and base58.
  const std::string secrets[] = {hex::encode(pair.secret.view()),
                                 base58::encode(pair.secret.view())};
  std::vector<std::string> texts;
  // Keeps the text of failures and ignores successes. The later count of six therefore also proves
  // that all six noted calls were refused; a call that began to pass would shrink the list and
  // fail the test.
  auto note = [&](const auto& r) {
    if (!r) texts.push_back(r.error().message());
  };
  note(wallet::check_sol_payment(w(), own(), 1, 1));
  note(wallet::check_sol_payment(w(), stranger(), 0, 1));
  note(wallet::check_sol_payment(w(), stranger(), 10, 1));
  note(prepare(10 * kSol));
  auto p = prepare(kSol);
  ASSERT_TRUE(p);
  const auto tx = wallet::sign_sol_payment(w(), *p, blockhash());
  ASSERT_TRUE(tx);
  note(wallet::sign_sol_payment(w(), *p, blockhash()));
  note(wallet::cancel_sol_payment(w(), *p));
  ASSERT_EQ(texts.size(), 6u);
  const std::string tx_hex = hex::encode(tx->bytes);
  for (const std::string& s : secrets) {
    EXPECT_EQ(tx_hex.find(s), std::string::npos);
    for (const std::string& t : texts) EXPECT_EQ(t.find(s), std::string::npos) << t;
  }
}

TEST_F(SolPayments, MainNetworkIsRefused) {
  open(Network::mainnet);
  const char* refusal = "SOL works on test networks only until its security review";
  EXPECT_EQ(wallet::sol_account_ready(w()).error().message(), refusal);
  EXPECT_EQ(wallet::check_sol_payment(w(), stranger(), 1, kSol).error().message(), refusal);
  EXPECT_EQ(prepare(1).error().message(), refusal);
  // An empty payment is enough here: the network refusal must come before signing looks at the
  // payment's contents.
  PreparedSolPayment p;
  EXPECT_EQ(wallet::sign_sol_payment(w(), p, blockhash()).error().message(), refusal);
  EXPECT_TRUE(load().usd.spends.empty());
}

}  // namespace
}  // namespace solvenby
