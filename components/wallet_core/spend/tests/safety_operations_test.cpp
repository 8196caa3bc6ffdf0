// The safety state through an open wallet: loading and saving with the pin,
// a rolled-back or damaged file, a writer killed mid-save, and the payment
// operations under the limits.
#include "wallet_core/spend/safety_operations.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/testing/child_process.h"
#include "consensus/primitives/address.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using test::filled;
using Kind = SafetyError::Kind;
// Amounts are integers in units of one hundred-millionth of a coin, so 1,000 coins is
// 100,000,000,000 units and is printed with eight decimals as 1000.00000000.
constexpr std::uint64_t kCoin = 100'000'000;

// Each test gets one real wallet on disk plus a pin store in a folder of its own. Tests change the
// safety state through the wallet, or go behind its back by editing safety.json or the database,
// and then look at what the next load makes of it.
class SafetyOps : public ::testing::Test {
 protected:
  void SetUp() override {
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    open(/*fresh=*/true);
  }
  // Restores the wallet from its words, or reopens the files already in dir_. The pin store is the
  // same object both times, so what was pinned before a reopen is still known after it. The ASSERT
  // leaves this helper alone, not the calling test.
  void open(bool fresh) {
    // The old wallet is closed before the new one opens, so two never hold the same folder at
    // once.
    w_.reset();
    WalletOptions o{&clock_, &clock_};
    auto w = fresh ? Wallet::restore(dir_.path(), Network::regtest, test::test_genesis(),
                                     test::test_words(), test::kPassword, test::kFastKdf, pins_, o)
                   : Wallet::open(dir_.path(), Network::regtest, test::test_genesis(),
                                  test::kPassword, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
  }
  Wallet& w() { return *w_; }
  // Not a plain read: when the file is missing, damaged or older than its pin, state() builds a
  // reset state and writes it back, so a load can raise the generation and recreate safety.json.
  safety::SafetyState load() {
    auto s = w().safety().state();
    EXPECT_TRUE(s) << s.error().message();
    return *s;
  }
  void save(const safety::SafetyState& s) { ASSERT_TRUE(w().safety().save(s)); }
  // Moves the chain's time and leaves the wall clock alone. The 24-hour waits need both to pass,
  // so tests advance clock_ first and then call this.
  void sync_to(std::uint64_t t) {
    auto s = load();
    s.chain_time = t;
    save(s);
  }
  Hash256 own_lock() { return *w().addresses().derived_lock(KeyKind::Receive, 0); }
  std::string text(const Hash256& lock) {
    return *address::encode(w().params().address_prefix, lock);
  }
  // Puts the coin straight into the wallet's database, with no block scanned. It pays own_lock(),
  // so the wallet can spend it.
  void fund(std::uint64_t amount) {
    test::set_tip(test::raw_db(w()), 10);
    test::insert_coin(test::raw_db(w()),
                      test::coin(filled(0xA1), 0, test::payment(amount, own_lock()), 1));
  }
  std::string file_bytes() {
    std::ifstream in(dir_.path() / "safety.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put_file(const std::string& bytes) {
    std::ofstream(dir_.path() / "safety.json", std::ios::binary | std::ios::trunc) << bytes;
  }

  // Declaration order matters: w_ comes last and is destroyed first, while the clock it points to
  // and both folders still exist. The pins have a separate folder, so putting back an old wallet
  // file doesn't roll them back too.
  test::WalletDir dir_, pin_dir_;
  ManualClock clock_{1'700'000'000};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
};

TEST_F(SafetyOps, EverySaveRaisesTheGenerationAndPinsTheFolder) {
  const auto first = load();
  EXPECT_FALSE(first.paused_until);
  ASSERT_TRUE(first.folder);
  EXPECT_EQ(first.folder->size(), 32u);
  const std::uint64_t g = first.generation;
  save(first);
  save(first);  // the caller's stale generation never lowers the file's
  // The second save hands in generation g again, yet the file goes from g+1 to g+2: the new number
  // comes from what is stored, not from the caller's copy.
  EXPECT_EQ(load().generation, g + 2);
  auto pin = *w().meta().get("safety_pin");
  ASSERT_TRUE(pin);
  // The pin kept in the wallet's database must match the file as last written, so it has moved
  // along with both saves.
  EXPECT_EQ(w().safety().file().check_pin(*pin), std::make_pair(true, g + 2));
}

// The rebuilt state takes the stricter value limit by limit. The old copy's 50 coins a day beats
// the default of 1,000, while its missing large-send limit loses to the default one.
TEST_F(SafetyOps, AnOlderFilePutBackIsRebuiltPausedWithItsStricterLimits) {
  auto s = load();
  s.settings.daily_limit = 50 * kCoin;  // the old copy is stricter on this
  s.settings.large_send.reset();        // and looser on that
  save(s);
  const std::string old = file_bytes();
  // Two more saves leave the copy two generations behind the pin, though its content is otherwise
  // the same.
  save(load());
  save(load());
  const std::uint64_t newest = load().generation;
  put_file(old);
  // The rollback has to be noticed both by a wallet that is already open and by one opened
  // afterwards. The file is put back again for the second pass because the first pass has replaced
  // it with a rebuilt state.
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen);
    if (reopen) {
      put_file(old);
      open(false);
      EXPECT_EQ(w().safety().verdict(), SafetyVerdict::NotBelieved);
    }
    const auto back = load();
    // The largest value means the pause has no end yet. pause_from_sync marks that its 24 hours
    // start counting when the wallet next catches up with the network.
    EXPECT_EQ(back.paused_until, UINT64_MAX);
    EXPECT_TRUE(back.pause_from_sync);
    EXPECT_EQ(back.settings.daily_limit, 50 * kCoin);
    EXPECT_EQ(back.settings.large_send, safety::kDefaultLargeSend);
    // The rebuilt state must outrank the newest one ever saved, or the file it replaced could
    // still pass as current.
    EXPECT_GT(load().generation, newest);
    // One unit to the wallet's own address is as harmless as a payment gets, so the refusal can
    // come from the pause and not from a limit.
    auto refused = wallet::schedule_send(w(), text(own_lock()), 1);
    ASSERT_FALSE(refused);
    // Why, and when it ends: not before the wallet has caught up.
    EXPECT_EQ(refused.error().message(),
              "sending is paused because the safety record was reset (this happens when these wallet files are "
              "opened on another computer or by another user account, or when the safety record is lost, "
              "damaged or an older copy); it starts again 24 hours after the wallet next catches up with the "
              "network");
  }
}

TEST_F(SafetyOps, ADamagedOrLostFileGivesThePausedResetState) {
  for (const std::string& bytes : {std::string("{\"version\":2}"), std::string()}) {
    // An entry without bytes stands for a deleted file, not for an empty one.
    if (bytes.empty()) {
      fs::remove(dir_.path() / "safety.json");
    } else {
      put_file(bytes);
    }
    const auto s = load();
    EXPECT_EQ(s.paused_until, UINT64_MAX) << bytes;
    EXPECT_TRUE(fs::exists(dir_.path() / "safety.json"));
  }
}

TEST_F(SafetyOps, AWriterKilledMidSaveLeavesAWholeState) {
  auto s = load();
  s.settings.daily_limit = 10 * kCoin;
  save(s);
  // The child writes through this object and not through save(), which also stores a pin in the
  // database: a SQLite connection must not be used across a fork.
  const SafetyFile& f = w().safety().file();
  for (int round = 0; round < 6; ++round) {
    const pid_t parent = ::getpid();
    // The child never leaves its loop, so it can't run on into the rest of the test as a second
    // copy of the test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::solvenby::process_testing::die_with_parent(parent);  // it runs until killed
      safety::SafetyState mine = s;
      for (std::uint64_t i = 0;; ++i) {
        mine.generation = i;
        // Only ever tighter: any state left must allow no more than before.
        mine.settings.daily_limit = 10 * kCoin - (i % 1000);
        // The list cycles from 0 to 63 entries, so the file's length keeps changing and a
        // half-replaced file would not read as a whole state.
        mine.spends.assign(i % 64, safety::Spend{i, 1, 1, {}, true});
        (void)f.write_state(mine);
      }
    }
    // Let the child get some writes in, without sleeping on a timer.
    for (int spin = 0; spin < 300 * (round + 1); ++spin) (void)f.read_state();
    ::kill(child, SIGKILL);
    // The child is reaped before the file is read, so no writer is left that could change it under
    // the checks. The read count grows from 300 to 1,800 over the six rounds, which moves the kill
    // to different points of the writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Two layers are checked: the outer one says the read worked, the inner one that there was a
    // state to read.
    const auto left = f.read_state();
    ASSERT_TRUE(left && *left) << "round " << round;
    ASSERT_TRUE((*left)->settings.daily_limit);
    EXPECT_LE(*(*left)->settings.daily_limit, 10 * kCoin);
  }
  // Temporaries of killed writers have names of their own: the next save
  // goes through regardless.
  save(load());
  EXPECT_TRUE(f.read_state());
}

TEST_F(SafetyOps, PreparedSendsPassTheDailyAndLargeSendRules) {
  fund(5'000 * kCoin);
  sync_to(clock_.unix_seconds());
  SafetyLimits limits;
  const std::string stranger = text(filled(0x77));
  // The large-send limit applies to an address not paid before: 100 coins are refused here, while
  // 10 coins to the same address pass below.
  auto large = wallet::prepare_send(w(), stranger, 100 * kCoin, {}, limits);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message(),
            "large payments to a new address wait 24 hours; schedule this payment instead");
  EXPECT_TRUE(load().spends.empty());  // a refusal stores nothing

  auto small = wallet::prepare_send(w(), stranger, 10 * kCoin, {}, limits);
  ASSERT_TRUE(small) << small.error().message();
  // Preparing already stores the spend, before anything is sent, so payments prepared side by side
  // count against the same daily limit. Cancelling takes it out again.
  EXPECT_EQ(load().spends.size(), 1u);
  ASSERT_TRUE(wallet::cancel_prepared(w(), *small));
  EXPECT_TRUE(load().spends.empty());

  auto left = wallet::own_chain_left_today(w());
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, safety::kDefaultDailyLimit);
  // Paying the wallet's own address keeps the new-address rule out of the way, and the 5,000 coins
  // funded rule out a short balance. What remains is the daily limit: 1,001 against the 1,000
  // left.
  auto over = wallet::prepare_send(w(), text(own_lock()), 1'001 * kCoin, {}, limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "this would go over your sending limit; you can still send 1000.00000000 in the next "
            "24 hours");
}

TEST_F(SafetyOps, AScheduledSendWaitsItsDayAndIsTakenOnce) {
  fund(5'000 * kCoin);
  sync_to(clock_.unix_seconds());
  const std::string stranger = text(filled(0x77));
  auto sent = wallet::schedule_send(w(), stranger, 200 * kCoin);
  ASSERT_TRUE(sent) << sent.error().message();
  auto early = wallet::prepare_scheduled(w(), sent->id);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(),
            "that scheduled payment's 24-hour wait has not ended yet (the wallet must also be "
            "synced)");
  // 86,400 seconds is the full 24 hours, but on the wall clock alone. The next attempt must still
  // fail, so setting the computer's clock forward doesn't end the wait.
  clock_.advance(std::chrono::seconds(86'400));
  auto still = wallet::prepare_scheduled(w(), sent->id);  // the chain has not moved
  ASSERT_FALSE(still);
  sync_to(clock_.unix_seconds());
  auto ready = wallet::prepare_scheduled(w(), sent->id);
  ASSERT_TRUE(ready) << ready.error().message();
  // The prepared payment carries the whole scheduled entry, which is what lets cancel_prepared put
  // it back later.
  EXPECT_EQ(ready->scheduled, *sent);
  // Preparing removes the entry from the state, so a second attempt finds nothing and the same
  // booking can't be paid twice.
  EXPECT_TRUE(load().scheduled.empty());
  auto again = wallet::prepare_scheduled(w(), sent->id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "that scheduled payment was not found");
  ASSERT_TRUE(wallet::cancel_prepared(w(), *ready));
  EXPECT_EQ(load().scheduled.size(), 1u);  // put back, ready at once
  EXPECT_TRUE(load().spends.empty());
}

// The holds a program that died leaves between a payment's prepare and its
// record as sending: one that never went is given back (its scheduled send
// put back), one whose payment is sending or in the history keeps its hold
// and loses only its mark.
TEST_F(SafetyOps, HoldsLeftByAProgramThatDiedAreSettledByWhatWent) {
  fund(5'000 * kCoin);
  // A second coin, so that the last payment still has something to spend after an earlier one has
  // been recorded as sent.
  test::insert_coin(test::raw_db(w()),
                    test::coin(filled(0xA2), 0, test::payment(5'000 * kCoin, own_lock()), 1));
  sync_to(clock_.unix_seconds());
  const std::string stranger = text(filled(0x77));
  auto booked = wallet::schedule_send(w(), stranger, 2 * kCoin);
  ASSERT_TRUE(booked) << booked.error().message();
  // The booked send becomes due here, ahead of the block that prepares it.
  clock_.advance(std::chrono::seconds(86'400));
  sync_to(clock_.unix_seconds());
  SafetyLimits limits;
  std::vector<UnrecordedPayment> unrecorded;
  // Settles as a restarted program would and checks how many holds were given back and how many
  // scheduled sends returned. Whatever the outcome, no mark may remain afterwards.
  const auto settled = [&](std::size_t released, std::size_t rescheduled) {
    auto r = wallet::settle_unsent_holds(w());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->released, released);
    EXPECT_EQ(r->rescheduled.size(), rescheduled);
    EXPECT_TRUE(load().hold_marks.empty());
  };

  {
    SCOPED_TRACE("prepared only");
    auto p = wallet::prepare_send(w(), stranger, 10 * kCoin, {}, limits);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(load().hold_marks.size(), 1u);
    // The mark names the transaction by its txid, tying the hold to one particular payment.
    EXPECT_EQ(load().hold_marks[0].txid, p->tx.txid().bytes);
    settled(1, 0);
    EXPECT_TRUE(load().spends.empty());
  }
  {
    SCOPED_TRACE("a scheduled send prepared only");
    auto p = wallet::prepare_scheduled(w(), booked->id);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(load().scheduled.empty());
    settled(1, 1);
    // The entry comes back equal to the one first booked, so the payment doesn't start a new wait.
    EXPECT_EQ(load().scheduled, std::vector<safety::ScheduledSend>{*booked});
    EXPECT_TRUE(load().spends.empty());
  }
  {
    SCOPED_TRACE("in the history, its mark left behind");
    auto p = wallet::prepare_send(w(), stranger, 10 * kCoin, {}, limits);
    ASSERT_TRUE(p) << p.error().message();
    // The callback reports success without sending anything, which is enough for the payment to
    // enter the history.
    auto sent = wallet::record_sent_with_notes(
        w(), std::move(*p), [](const Transaction&) -> Result<void, std::string> { return {}; },
        limits, unrecorded);
    ASSERT_TRUE(sent) << sent.error().message();
    ASSERT_EQ(load().hold_marks.size(), 1u);
    settled(0, 0);
    // The payment went, so its hold stays and keeps counting against the limit. It is the single
    // one because both earlier blocks gave theirs back.
    EXPECT_EQ(load().spends.size(), 1u);
  }
  {
    SCOPED_TRACE("recorded as sending");
    auto p = wallet::prepare_send(w(), stranger, 10 * kCoin, {}, limits);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_TRUE(wallet::record_sending(w(), *p));
    EXPECT_TRUE(load().hold_marks.empty());
    // A mark whose drop didn't reach the file: the sending record keeps it.
    safety::SafetyState s = load();
    // Puts the mark back by hand after record_sending has dropped it, as if that drop had been
    // lost.
    s.mark_hold(p->spend_id, std::nullopt);
    save(s);
    settled(0, 0);
    // This payment's hold and the one from the history block.
    EXPECT_EQ(load().spends.size(), 2u);
  }
}

TEST_F(SafetyOps, LooseningNeedsThePasswordAndWaits) {
  // The pair is the daily limit, then the large-send limit. Going from 1,000 down to 10 coins a
  // day only tightens, so it needs no password and applies at once.
  auto lower = wallet::change_safety(w(), {10 * kCoin, safety::kDefaultLargeSend}, std::nullopt);
  ASSERT_TRUE(lower);
  EXPECT_FALSE(lower->waiting);
  EXPECT_EQ(load().settings.daily_limit, 10 * kCoin);
  auto raise = wallet::change_safety(w(), {20 * kCoin, safety::kDefaultLargeSend}, std::nullopt);
  ASSERT_FALSE(raise);
  EXPECT_EQ(raise.error().message(), "wrong password, or the wallet file is damaged");
  // A refused change must not be left waiting either, or it would come into force a day later
  // without the password.
  EXPECT_FALSE(load().pending);
  auto ok = wallet::change_safety(w(), {20 * kCoin, safety::kDefaultLargeSend}, test::kPassword);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE(ok->waiting);
  // The password only starts the wait: until it ends, the old 10 coins still apply.
  EXPECT_EQ(load().settings.daily_limit, 10 * kCoin);

  ASSERT_TRUE(wallet::note_price(w(), "USDC", 990'000));
  // The stored price is not always the one noted: USDC goes in at 990,000 and is kept as
  // 1,000,000.
  EXPECT_EQ(load().usd.latest.at(0).per_coin, 1'000'000u);
  // Turning the feed off is treated like raising a limit, so it waits even with the right password
  // and the feed stays on meanwhile.
  auto off = wallet::set_price_feed(w(), false, test::kPassword);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->waiting);
  EXPECT_TRUE(*wallet::price_feed_on(w()));
}

// Once a removal of a limit has come due, sending that no-limit back with a
// lower other limit loosens nothing: it applies at once without the password,
// for the SLVB and the dollar limits alike.
TEST_F(SafetyOps, AChangeThatCameDueIsTheLimitALaterChangeIsMeasuredAgainst) {
  sync_to(clock_.unix_seconds());
  // An empty limit means no limit, so this is the loosest change there is: it needs the password
  // and waits.
  auto gone =
      wallet::change_safety(w(), {std::nullopt, safety::kDefaultLargeSend}, test::kPassword);
  ASSERT_TRUE(gone && gone->waiting);
  auto usd_gone =
      wallet::set_usd_safety(w(), {std::nullopt, safety::kDefaultUsdLargeSend}, test::kPassword);
  ASSERT_TRUE(usd_gone && usd_gone->waiting);
  clock_.advance(std::chrono::seconds(86'400));
  sync_to(clock_.unix_seconds());
  // Nothing has saved the state since: the waiting changes are still in the file.
  ASSERT_TRUE(load().pending && load().usd.pending);

  // Measured against the 1,000 coins a day still written in the file, this would be a loosening
  // and be refused without a password. Measured against the change that has come due, the daily
  // limit stays absent and only the large-send limit drops.
  auto lower = wallet::change_safety(w(), {std::nullopt, 50 * kCoin}, std::nullopt);
  ASSERT_TRUE(lower) << lower.error().message();
  EXPECT_FALSE(lower->waiting);
  const safety::SafetyState s = load();
  EXPECT_EQ(s.settings, (safety::SafetySettings{std::nullopt, 50 * kCoin}));
  // The due change has been folded into the settings, so nothing is left waiting that could later
  // overwrite the new limit.
  EXPECT_FALSE(s.pending);

  auto usd_lower = wallet::set_usd_safety(w(), {std::nullopt, 150'000'000}, std::nullopt);
  ASSERT_TRUE(usd_lower) << usd_lower.error().message();
  EXPECT_FALSE(usd_lower->waiting);
  EXPECT_EQ(load().usd.settings, (safety::UsdSettings{std::nullopt, 150'000'000}));
}

TEST_F(SafetyOps, ADisputeMarksTheNamedPriceUntilTheNextNote) {
  ASSERT_TRUE(wallet::note_price(w(), "BTC", 30'000'000'000));
  ASSERT_TRUE(wallet::note_price(w(), "ETH", 3'000'000'000));
  const std::uint64_t now = clock_.unix_seconds();
  const auto before = load().usd_price("BTC", now);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->disputed);

  ASSERT_TRUE(wallet::note_price_dispute(w(), "BTC"));
  const auto disputed = load().usd_price("BTC", now);
  ASSERT_TRUE(disputed);
  EXPECT_TRUE(disputed->disputed);
  EXPECT_FALSE(load().usd_price("ETH", now)->disputed);

  // An asset without a mark adds none; names are exact.
  ASSERT_TRUE(wallet::note_price_dispute(w(), "XMR"));
  ASSERT_TRUE(wallet::note_price_dispute(w(), "eth"));
  // Still BTC and ETH only: a dispute marks a price already stored and never creates an entry.
  EXPECT_EQ(load().usd.latest.size(), 2u);
  EXPECT_FALSE(load().usd_price("ETH", now)->disputed);

  // The next price clears it.
  ASSERT_TRUE(wallet::note_price(w(), "BTC", 31'000'000'000));
  EXPECT_FALSE(load().usd_price("BTC", now)->disputed);
}

TEST_F(SafetyOps, NoBitcoinWalletsMeansNothingSentThere) {
  auto left = wallet::usd_allowance_left_with_wallets(w(), {});
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, safety::kDefaultUsdDailyLimit);
  // Releasing a hold for an id that was never booked succeeds and does nothing, so callers needn't
  // check first.
  ASSERT_TRUE(wallet::release_scheduled_hold(w(), 12345, std::nullopt));
}

TEST_F(SafetyOps, SaveWhosePinCannotBeStoredLeavesTheStateAsItWas) {
  safety::SafetyState before = load();
  before.chain_time = 1'000;
  save(before);
  // The database refuses writes: the file could be replaced, the pin can't.
  safety::SafetyState next = load();
  next.chain_time = 2'000;
  sqlite3* db = test::raw_db(w());
  // Makes this connection refuse writes, so storing the pin fails while the folder stays writable.
  // It is switched off again before the checks, since loading may itself need to write.
  test::run_sql(db, "PRAGMA query_only = 1");
  const auto saved = w().safety().save(next);
  test::run_sql(db, "PRAGMA query_only = 0");
  ASSERT_FALSE(saved);
  EXPECT_EQ(load().chain_time, 1'000u);
  // Nor does it come back after the wallet is opened again.
  open(/*fresh=*/false);
  EXPECT_EQ(load().chain_time, 1'000u);
  // A file that disagreed with its pin would have been rebuilt with an endless pause. An unchanged
  // value shows that the two still match after the failed save.
  EXPECT_EQ(load().paused_until, before.paused_until);  // no reset on the way
}

}  // namespace
}  // namespace solvenby
