// Prepared sends, combining, leftovers, the confirm step and the records,
// with a stand-in for the spending limits that counts what it is asked.
#include "wallet_core/spend/payments.h"

#include <gtest/gtest.h>

#include "wallet_core/spend/sending.h"

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::count;
using test::filled;
using test::payment;
using test::run_sql;
using Kind = WalletError::Kind;

// Answers prepare and confirm calls in place of the real spending limits and keeps what it was
// asked, so a test can compare the ids reserved, released and noted paid. It never checks that an
// id it is given was reserved, nor that it comes once; the tests compare the lists for that.
class CountingLimits : public SpendLimits {
 public:
  Result<std::uint64_t, WalletError> reserve(Wallet&, std::uint64_t amount, const Hash256& to,
                                             bool established) override {
    // A refusal returns before the counter moves, so it leaves no entry and uses up no id. The
    // refusal test relies on this when it expects an empty list.
    if (refuse) return fail(WalletError::of(Kind::Safety));
    // The counter goes up before it is stored, so the first id is 1 and the entry holds the same
    // id that is returned on the next line.
    reserved.push_back({++next, amount, to, established});
    return next;
  }
  // The scheduled send that may come with a release is ignored; just the id is kept.
  Result<void, WalletError> release(Wallet&, std::uint64_t id,
                                    const std::optional<safety::ScheduledSend>&) override {
    released.push_back(id);
    return {};
  }
  // Called for a payment that went out. The ids stay in call order and repeats are kept, so a
  // payment noted twice would show as two entries.
  Result<void, WalletError> note_paid(Wallet&, std::uint64_t id) override {
    paid.push_back(id);
    return {};
  }
  // One granted reservation: the arguments of the reserve call beside the id handed back for it.
  struct Entry {
    std::uint64_t id, amount;
    Hash256 to;
    bool established;
  };
  // Set by a test to make the next reserve calls fail with a Safety error; it stays in force until
  // it is cleared or the object is replaced.
  bool refuse = false;
  std::uint64_t next = 0;
  std::vector<Entry> reserved;
  std::vector<std::uint64_t> released, paid;
};

// A restored wallet in its own directory, with no coins until a test adds them. Coins go straight
// into the database, so these tests control exactly what a payment can spend without running a
// sync.
class Payments : public ::testing::Test {
 protected:
  // The wallet has to be opened first, since the lock is derived from it and the tip is written to
  // its database.
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
    test::set_tip(test::raw_db(w()), 10);
  }
  Wallet& w() { return *w_; }
  // Inserts a coin on the wallet's first receive lock. A coin is named by its txid and vout, so
  // coins that share a txid byte need different vouts, as the combine test does with 0, 1 and 2.
  void add(std::uint8_t txid, std::uint64_t amount, std::uint32_t vout = 0) {
    test::insert_coin(test::raw_db(w()),
                      coin(filled(txid), vout, payment(amount, lock_), 1));
  }
  std::string text(const Hash256& lock) {
    return *address::encode(w().params().address_prefix, lock);
  }
  // Declared before the wallet, so it is destroyed after it: the wallet closes while its directory
  // still exists.
  test::WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 lock_;
  // Shared by the calls of one test, so its lists add up over several payments unless the test
  // assigns a fresh object.
  CountingLimits limits_;
  // Payments that were accepted but could not be written to the history. Confirming adds to it and
  // a retry empties it; it lives in memory, outside the wallet.
  std::vector<UnrecordedPayment> unrecorded_;
};

// Walks through the refusals with one coin of 100,000: a bad address, a zero amount, 10,000,000
// that the coin cannot cover, and last a payment that is fine but for the limits.
TEST_F(Payments, PrepareSendRefusals) {
  add(1, 100'000);
  auto r = wallet::prepare_send(w(), "not an address", 1'000, {}, limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Address);
  r = wallet::prepare_send(w(), text(filled(0xEE)), 0, {}, limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::ZeroAmount);
  r = wallet::prepare_send(w(), text(filled(0xEE)), 10'000'000, {}, limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NotEnoughMoney);
  limits_.refuse = true;
  r = wallet::prepare_send(w(), text(filled(0xEE)), 1'000, {}, limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Safety);
  // Both lists are empty after all four refusals: the first three failed without reserving
  // anything, and the fourth was turned down by the limits themselves, so there was nothing to
  // give back.
  EXPECT_TRUE(limits_.reserved.empty());
  EXPECT_TRUE(limits_.released.empty());
}

TEST_F(Payments, BuildFailureGivesTheSpendBack) {
  // This lock gets a row in the address table under chain 9, so its coin can be picked but the
  // payment cannot be built from it. That makes the failure come after the limits were asked.
  const Hash256 odd = filled(0x69);
  run_sql(
      test::raw_db(w()),
      "INSERT INTO addresses (chain, idx, lock) VALUES (9, 1, x'" + hex::encode(odd.view()) + "')");
  test::insert_coin(test::raw_db(w()), coin(filled(2), 0, payment(100'000, odd), 1));
  auto r = wallet::prepare_send(w(), text(filled(0xEE)), 1'000, {}, limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Damaged);
  ASSERT_EQ(limits_.reserved.size(), 1u);
  // The id given back must be the one reserved. Without the release, a payment that was never
  // built would go on counting against the limits.
  EXPECT_EQ(limits_.released, std::vector<std::uint64_t>{limits_.reserved[0].id});
}

// The second coin is chosen by hand while the first, larger one is free, and the result must spend
// that one coin alone.
TEST_F(Payments, PrepareSendCountsAmountAndFee) {
  add(1, 100'000);
  add(2, 50'000);
  auto r = wallet::prepare_send(w(), text(filled(0xEE)), 1'000,
                                SendOptions{std::nullopt, {OutPoint{filled(2), 0}}, {}}, limits_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->chosen_coins, 1u);
  ASSERT_EQ(limits_.reserved.size(), 1u);
  // The limits count what leaves the wallet, so the fee is added to the 1,000 paid; the change is
  // not counted.
  EXPECT_EQ(limits_.reserved[0].amount, 1'000 + r->fee);
  EXPECT_FALSE(limits_.reserved[0].established);
  // The prepared payment carries its reservation id, which the confirm step later needs to release
  // it or note it paid.
  EXPECT_EQ(r->spend_id, limits_.reserved[0].id);
  EXPECT_TRUE(limits_.released.empty());
}

// Pays a foreign lock and then one of the wallet's own, and compares the history row of each with
// the prepared amounts. Both rounds use the same wallet, so the totals after the loop cover both
// payments.
TEST_F(Payments, ConfirmRecordsOwnAndForeignPayments) {
  add(1, 100'000);
  add(2, 100'000);
  const Hash256 own = *w().addresses().derived_lock(KeyKind::Receive, 3);
  struct Case {
    Hash256 to;
    bool own;
  };
  for (const Case& c : {Case{filled(0xEE), false}, Case{own, true}}) {
    auto p = wallet::prepare_send(w(), text(c.to), 30'000, {}, limits_);
    ASSERT_TRUE(p) << p.error().message();
    // Confirming takes the payment by move, so the amounts and the transaction to compare with are
    // copied beforehand.
    const PreparedPayment copy = *p;
    int submitted = 0;
    auto sent = wallet::record_sent_with_notes(
        w(), std::move(*p),
        [&](const Transaction&) -> Result<void, std::string> {
          // Counts the calls, to show that the transaction is handed out exactly once for each
          // confirm.
          ++submitted;
          return {};
        },
        limits_, unrecorded_);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(submitted, 1);
    EXPECT_FALSE(sent->warning);
    EXPECT_EQ(sent->txid, copy.tx.txid());
    auto st = sql::prepare(
        test::raw_db(w()),
        "SELECT received, sent, fee, moved, change, height FROM history WHERE txid = ?1");
    ASSERT_TRUE(st->bind(1, sent->txid.view()));
    ASSERT_TRUE(*st->step());
    // What comes back to the wallet is the change, plus the amount when the payment goes to
    // itself. With a fee f, the 100,000 coin and 30,000 paid give 70,000 - f for the foreign lock
    // and 100,000 - f for the own one.
    const std::uint64_t received = copy.change + (c.own ? copy.amount : 0);
    EXPECT_EQ(*st->int64(0), static_cast<std::int64_t>(received));
    // The sent column holds the full value of the spent inputs, change included: 100,000 for the
    // first payment, not 30,000 plus the fee.
    EXPECT_EQ(*st->int64(1), static_cast<std::int64_t>(copy.amount + copy.fee + copy.change));
    EXPECT_EQ(*st->int64(2), static_cast<std::int64_t>(copy.fee));
    // The moved column is filled just for a payment to the wallet itself; for a foreign one it
    // stays null.
    EXPECT_EQ(st->is_null(3), !c.own);
    EXPECT_EQ(*st->int64(4), static_cast<std::int64_t>(received));
    // No height yet: the row stays unconfirmed until a sync finds the transaction in a block.
    EXPECT_TRUE(st->is_null(5));
  }
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE spent_txid IS NOT NULL"),
            2);
  EXPECT_EQ(limits_.paid.size(), 2u);
}

// When the submit step fails, the error keeps the peer's words, the reservation is released, and
// neither a history row nor a spent mark on the coin is left, so the coin can be used again.
TEST_F(Payments, RefusedSubmitLeavesNoTrace) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  auto sent = wallet::record_sent_with_notes(
      w(), std::move(*p),
      [](const Transaction&) -> Result<void, std::string> {
        return fail(std::string("peer said no"));
      },
      limits_, unrecorded_);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Kind::Network);
  EXPECT_EQ(sent.error().text, "peer said no");
  EXPECT_EQ(limits_.released.size(), 1u);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE spent_txid IS NOT NULL"),
            0);
}

// The submit step over a chain source: an accepted payment waits in the
// source's queue; the source's refusal comes back as its own text.
TEST_F(Payments, SubmitThroughAChainSource) {
  add(1, 100'000);
  test::TestChain chain;
  const SubmitStep submit = submit_through(chain);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  // The transaction is copied before the move so that the very same one can be submitted a second
  // time below.
  const Transaction tx = p->tx;
  auto sent = wallet::record_sent_with_notes(w(), std::move(*p), submit, limits_, unrecorded_);
  ASSERT_TRUE(sent) << sent.error().message();
  ASSERT_EQ(chain.queue.size(), 1u);
  EXPECT_EQ(chain.queue[0].txid(), sent->txid);

  // A second submit of the same transaction is refused and the queue keeps its single entry.
  auto again = submit(tx);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "transaction is already in the mempool");
  EXPECT_EQ(chain.queue.size(), 1u);
}

TEST_F(Payments, AcceptedButUnrecordedIsSentWithAWarningAndRetried) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  // The trigger makes the insert into history fail while the submit succeeds. It is a temporary
  // one, which belongs to the database connection, so it works because the wallet writes through
  // this same connection.
  run_sql(test::raw_db(w()),
          "CREATE TEMP TRIGGER no_history BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'disk "
          "full'); END;");
  auto sent = wallet::record_sent_with_notes(
      w(), std::move(*p), [](const Transaction&) -> Result<void, std::string> { return {}; },
      limits_, unrecorded_);
  // The result is a success although the record failed: the network has the payment, and reporting
  // an error could lead the user to pay twice.
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->warning, std::optional<std::string>(std::string(kNotRecordedWarning)));
  EXPECT_TRUE(limits_.released.empty());  // the spend stays counted
  ASSERT_EQ(unrecorded_.size(), 1u);
  // The failed record was rolled back whole.
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE spent_txid IS NOT NULL"),
            0);
  // Its coin stays out of the next payment while the record is missing.
  auto again = wallet::prepare_send(
      w(), text(filled(0xEE)), 1'000,
      SendOptions{std::nullopt, {}, wallet::reserved_coins(unrecorded_)}, limits_);
  // The wallet's sole coin is passed in as reserved, so nothing is left to pay 1,000 with. Without
  // that list the coin still looks unspent in the database.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::NotEnoughMoney);
  // A retry that fails keeps the payment in the list for another try; it may leave the list only
  // once it is written.
  EXPECT_FALSE(wallet::retry_unrecorded(w(), unrecorded_));
  EXPECT_EQ(unrecorded_.size(), 1u);
  run_sql(test::raw_db(w()), "DROP TRIGGER no_history");
  ASSERT_TRUE(wallet::retry_unrecorded(w(), unrecorded_));
  EXPECT_TRUE(unrecorded_.empty());
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM history WHERE height IS NULL"),
      1);
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE spent_txid IS NOT NULL"),
            1);
}

// A coin of 2,859 is passed over and one of 2,860 is taken. 2,860 is ten times the 286 (2 * 143)
// that one input adds to the fee in the sums below.
TEST_F(Payments, Combine) {
  for (std::uint32_t i = 0; i < 3; ++i) add(1, 2'859, i);
  auto r = wallet::prepare_combine(w(), limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NothingToCombine);
  add(2, 2'860, 0);
  add(2, 2'860, 1);
  add(3, 900'000);
  r = wallet::prepare_combine(w(), limits_);
  ASSERT_TRUE(r) << r.error().message();
  // The smallest worthwhile coins first: both 2,860 coins, then the big one.
  ASSERT_EQ(r->tx.inputs.size(), 3u);
  EXPECT_EQ(r->tx.inputs[0].prevout.txid, filled(2));
  // The fee for three inputs and one output: 2 * (429 + 16 + 41) = 972. The amount is then 2 *
  // 2,860 + 900,000 - 972 = 904,748. The three coins of 2,859 take no part.
  EXPECT_EQ(r->fee, 2u * (143 * 3 + 16 + 41));
  EXPECT_EQ(r->recipient, *w().addresses().first_unused(KeyKind::Change));
  EXPECT_EQ(r->amount, 905'720u - r->fee);
  ASSERT_EQ(limits_.reserved.size(), 1u);
  // The money stays in the wallet, so the limits count the fee alone, and the recipient, the
  // wallet's own change lock, is passed as established.
  EXPECT_EQ(limits_.reserved[0].amount, r->fee);
  EXPECT_TRUE(limits_.reserved[0].established);
}

// The smallest case that combines: two coins at the threshold. The fee is 2 * (286 + 16 + 41) =
// 686, and 5,720 - 686 leaves 5,034 in a single output.
TEST_F(Payments, CombineTwoCoins) {
  add(2, 2'860, 0);
  add(2, 2'860, 1);
  auto r = wallet::prepare_combine(w(), limits_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->fee, 686u);
  EXPECT_EQ(r->amount, 5'034u);
  EXPECT_EQ(r->tx.outputs.size(), 1u);
}

TEST_F(Payments, MoveLeftoversNeedsAnEndedPlan) {
  // The wallet has a coin, so the refusal is due to the missing ended plan and not to a lack of
  // money.
  add(1, 100'000);
  auto r = wallet::prepare_move_leftovers(w(), limits_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Inheritance);
  EXPECT_EQ(r.error().text, "no plan has ended");
}

TEST_F(Payments, SentPaymentConfirmsThroughTheSync) {
  test::TestChain chain;
  test::WalletDir dir;
  auto opened = Wallet::restore(dir.path(), Network::regtest, chain.genesis_row(),
                                test::test_words(), test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(opened);
  Wallet& w2 = *opened;
  // The lock was derived by the fixture's wallet, yet this coin has to be spendable by the second
  // one, so both must hold the same keys.
  chain.append({test::TestChain::pay(lock_, 80'000, 1)});
  SyncState state;
  ASSERT_TRUE(wallet::sync_blocks_a(w2, chain, state));
  auto p = wallet::prepare_send(w2, text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p) << p.error().message();
  auto sent = wallet::record_sent_with_notes(
      w2, std::move(*p),
      [&](const Transaction& tx) -> Result<void, std::string> {
        // The submit step puts the transaction into the chain's queue, as a node would hold it
        // until a block takes it.
        chain.queue.push_back(tx);
        return {};
      },
      limits_, unrecorded_);
  ASSERT_TRUE(sent);
  // This sync finds no new block. The send must stay unconfirmed and must not be taken for
  // dropped, since the chain still has it queued.
  ASSERT_TRUE(wallet::sync_blocks_a(w2, chain, state));
  EXPECT_EQ(
      count(test::raw_db(w2), "SELECT COUNT(*) FROM history WHERE height IS NULL"),
      1);  // still queued
  // The queued payment becomes block 2, after the coin's block 1. The queue is cleared next,
  // because the transaction is now mined and no longer waiting.
  chain.append(chain.queue);
  chain.queue.clear();
  ASSERT_TRUE(wallet::sync_blocks_a(w2, chain, state));
  // The sync has to fill in the height of the row written at sending, keeping its recipient, which
  // the chain alone does not tell the wallet.
  EXPECT_EQ(count(test::raw_db(w2),
                  "SELECT COUNT(*) FROM history WHERE height = 2 AND recipient IS NOT NULL"),
            1);
  EXPECT_EQ(count(test::raw_db(w2), "SELECT COUNT(*) FROM dropped"), 0);
}

// A payment recorded as sending before its submit, then its outcome: taken
// it is recorded as sent, refused its spend is given back; a payment a
// block already brought counts as sent whatever the submit said and keeps
// its confirmed row; the record is gone afterwards either way.
TEST_F(Payments, SendingPaymentsAndTheirOutcomes) {
  struct Case {
    const char* what;
    bool taken;
    bool in_a_block;  // the history holds it confirmed before the outcome
    bool sent;
  };
  const Case cases[] = {
      {"taken", true, false, true},
      {"refused", false, false, false},
      {"refused, but a block brought it", false, true, true},
      {"taken after a block brought it", true, true, true},
  };
  std::uint8_t next_coin = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each case: the lists are empty and ids start at 1 again, so the payment
    // under test has id 1 and the checks below see this case alone.
    limits_ = CountingLimits{};
    add(next_coin, 100'000);
    // Its own coin and amount: a payment of its own, whatever was left before.
    auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000 + next_coin,
                                  SendOptions{std::nullopt, {OutPoint{filled(next_coin), 0}}, {}},
                                  limits_);
    ++next_coin;
    ASSERT_TRUE(p) << p.error().message();
    const Hash256 txid = p->tx.txid();
    // Written before the outcome is known, so a stop between submit and record still leaves the
    // transaction and its spend id in the wallet.
    ASSERT_TRUE(wallet::record_sending(w(), *p));
    auto listed = wallet::sending_payments(w());
    ASSERT_TRUE(listed && listed->size() == 1u);
    EXPECT_EQ(listed->at(0).tx, p->tx);
    EXPECT_EQ(listed->at(0).spend_id, p->spend_id);
    // Its coin stays out of the next payment while it is sending.
    auto coins = wallet::sending_coins(w());
    ASSERT_TRUE(coins);
    ASSERT_EQ(*coins, std::vector<OutPoint>{p->tx.inputs.at(0).prevout});
    // Both results are possible. In the first case no other coin exists; later the coin of the
    // refused payment is free again and can pay. This payment is then abandoned with its
    // reservation open, so the checks below look at the released and paid lists, not at the
    // reserved one.
    auto again = wallet::prepare_send(w(), text(filled(0xEE)), 1'000,
                                      SendOptions{std::nullopt, {}, *coins}, limits_);
    if (again) {
      for (const TxInput& in : again->tx.inputs) EXPECT_NE(in.prevout, coins->at(0));
    } else {
      EXPECT_EQ(again.error().kind, Kind::NotEnoughMoney);
    }
    // Stands in for a block that brought the payment before its outcome came. Just the history row
    // is inserted and the coin is not marked spent, which is why the spent count below is 0 for
    // these cases.
    if (c.in_a_block)
      run_sql(test::raw_db(w()), "INSERT INTO history (txid, height, time, received, sent) "
                                 "VALUES (x'" + hex::encode(txid.view()) + "', 7, 1, 0, 0)");

    // A default result is a success, so just the refused cases need a value set.
    Result<void, std::string> submitted;
    if (!c.taken) submitted = fail(std::string("peer said no"));
    auto out = wallet::finish_sending(w(), txid, submitted, limits_, unrecorded_);
    ASSERT_EQ(out.has_value(), c.sent) << (out ? "" : out.error().message());
    if (c.sent) {
      EXPECT_EQ(out->txid, txid);
      EXPECT_FALSE(out->warning);
      EXPECT_TRUE(limits_.released.empty());
      EXPECT_EQ(limits_.paid, std::vector<std::uint64_t>{p->spend_id});
    } else {
      EXPECT_EQ(out.error().kind, Kind::Network);
      EXPECT_EQ(out.error().text, "peer said no");
      EXPECT_EQ(limits_.released, std::vector<std::uint64_t>{p->spend_id});
    }
    const std::string row = "SELECT COUNT(*) FROM history WHERE txid = x'" +
                            hex::encode(txid.view()) + "'";
    EXPECT_EQ(count(test::raw_db(w()), row), c.sent ? 1 : 0);
    // A confirmed row must not be replaced by an unconfirmed one. In the two block cases the
    // single row keeps height 7 and no row without a height appears.
    EXPECT_EQ(count(test::raw_db(w()), row + " AND height IS NULL"),
              c.sent && !c.in_a_block ? 1 : 0);
    EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM coins WHERE spent_txid = x'" +
                                           hex::encode(txid.view()) + "'"),
              c.sent && !c.in_a_block ? 1 : 0);
    EXPECT_TRUE(wallet::sending_payments(w())->empty());
    EXPECT_TRUE(wallet::sending_coins(w())->empty());

    // A second outcome for the same payment records nothing more.
    limits_ = CountingLimits{};
    // The sending record is gone, so the answer comes from the history: a payment found there
    // still counts as sent even though this outcome is a failure, and the refused one is an error
    // again. The limits hear nothing either time.
    auto twice = wallet::finish_sending(w(), txid, fail(std::string("later")), limits_, unrecorded_);
    EXPECT_EQ(twice.has_value(), c.sent);
    EXPECT_TRUE(limits_.released.empty());
    EXPECT_TRUE(limits_.paid.empty());
  }
  EXPECT_TRUE(unrecorded_.empty());
}

// A payment the network took whose record cannot be written stays sending
// (its coin held, the next unlock sends it again), with a warning; the
// retry that writes it drops the sending record and keeps the bytes with
// the history row.
TEST_F(Payments, TakenButUnrecordedStaysSendingUntilTheRetryWritesIt) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  const Hash256 txid = p->tx.txid();
  const Transaction tx = p->tx;
  ASSERT_TRUE(wallet::record_sending(w(), *p));
  run_sql(test::raw_db(w()),
          "CREATE TEMP TRIGGER no_history BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'disk "
          "full'); END;");
  // The empty braces are a successful submit. The record then fails on the trigger, as it would
  // with a full disk.
  auto sent = wallet::finish_sending(w(), txid, {}, limits_, unrecorded_);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->warning, std::optional<std::string>(std::string(kNotRecordedWarning)));
  ASSERT_EQ(unrecorded_.size(), 1u);
  ASSERT_EQ(wallet::sending_payments(w())->size(), 1u);
  EXPECT_EQ(*wallet::sending_coins(w()), std::vector<OutPoint>{tx.inputs.at(0).prevout});
  // Not listed here while the history row is missing; the sending record covers the payment until
  // then, so it is not in both lists at once.
  EXPECT_TRUE(wallet::sends_on_their_way(w())->empty());

  run_sql(test::raw_db(w()), "DROP TRIGGER no_history");
  ASSERT_TRUE(wallet::retry_unrecorded(w(), unrecorded_));
  EXPECT_TRUE(unrecorded_.empty());
  EXPECT_TRUE(wallet::sending_payments(w())->empty());
  auto waiting = wallet::sends_on_their_way(w());
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->size(), 1u);
  // The transaction must come back byte for byte the same, as these are the bytes that would be
  // sent again.
  EXPECT_EQ(waiting->front().tx, tx);
}

// Kept bytes that are not the transaction of their id are left out of the
// sends on their way, never a crash; the unconfirmed pass then treats the
// send as one without bytes.
TEST_F(Payments, SendsOnTheirWayLeaveOutBadBytes) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  // Taken before the payment is moved into the confirm step; the updates below find the row by it.
  const Hash256 txid = p->tx.txid();
  ASSERT_TRUE(wallet::record_sent_with_notes(
      w(), std::move(*p), [](const Transaction&) -> Result<void, std::string> { return {}; },
      limits_, unrecorded_));
  const std::string id = hex::encode(txid.view());
  // Zero, one and five bytes. Each round overwrites the bytes of the round before, while the
  // history row stays as it was.
  for (const char* bytes : {"x''", "x'00'", "x'0100000000'"}) {
    SCOPED_TRACE(bytes);
    run_sql(test::raw_db(w()),
            "UPDATE pending_sends SET tx = " + std::string(bytes) + " WHERE txid = x'" + id + "'");
    auto waiting = wallet::sends_on_their_way(w());
    ASSERT_TRUE(waiting) << waiting.error().message();
    EXPECT_TRUE(waiting->empty());
  }
}

// A send the chain refused is told as a staking step when it made a stake
// or an unbonding output, as a payment otherwise; kept bytes that no longer
// decode still get their notice, as a payment. Each is taken once.
TEST_F(Payments, AFailedSendIsNamedByWhatItMade) {
  struct Case {
    const char* name;
    std::optional<OutputKind> kind;  // none: bytes that don't decode
    bool staking;
  };
  const Case cases[] = {
      {"payment", OutputKind{OutputKind::Payment{}}, false},
      {"stake", OutputKind{OutputKind::Stake{}}, true},
      {"unbonding", OutputKind{OutputKind::Unbonding{}}, true},
      {"damaged", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction tx;
    tx.inputs.push_back(TxInput{OutPoint{filled(0x31), 0}, {}});
    // The first output is a plain payment in every case, so a staking step can be recognised just
    // by looking at the outputs after it too.
    tx.outputs.push_back(TxOutput{40'000, filled(0xEE), OutputKind{OutputKind::Payment{}}});
    if (c.kind) tx.outputs.push_back(TxOutput{50'000, filled(0xEF), *c.kind});
    const Hash256 txid = tx.txid();
    const std::string bytes = c.kind ? hex::encode(tx.encode()) : "00";
    run_sql(test::raw_db(w()), "INSERT INTO pending_sends (txid, tx, spend_id, failed, amount) VALUES (x'" +
                                   hex::encode(txid.view()) + "', x'" + bytes + "', NULL, 1, 90000)");
    auto failed = wallet::take_failed_sends(w());
    ASSERT_TRUE(failed) << failed.error().message();
    // The 90,000 comes from the stored amount column: the damaged case reports it as well, though
    // its single byte cannot be read as a transaction.
    EXPECT_EQ(*failed, (std::vector<FailedSend>{{txid, 90'000, c.staking}}));
    // Taking a failed send also uses it up, so its notice is shown once.
    EXPECT_TRUE(wallet::take_failed_sends(w())->empty());
  }
}

// A payment to a watched swap lock is the swap steps' to send again, never
// the unlock's: it is not among the sends on their way.
TEST_F(Payments, ASwapLockIsNotAmongTheSendsOnTheirWay) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  ASSERT_TRUE(wallet::record_sent_with_notes(
      w(), std::move(*p), [](const Transaction&) -> Result<void, std::string> { return {}; },
      limits_, unrecorded_));
  // Listed before the lock is watched, which shows that the watch on the next line is what removes
  // it.
  ASSERT_EQ(wallet::sends_on_their_way(w())->size(), 1u);
  ASSERT_TRUE(wallet::watch_swap_lock(w(), filled(0xEE), 1));
  auto waiting = wallet::sends_on_their_way(w());
  ASSERT_TRUE(waiting) << waiting.error().message();
  EXPECT_TRUE(waiting->empty());
}

// The stored records read back as written; bytes that are not a record
// list are Damaged, never a crash or a huge allocation.
TEST_F(Payments, SendingRecordsStoredFormAndBadBytes) {
  add(1, 100'000);
  auto p = wallet::prepare_send(w(), text(filled(0xEE)), 30'000, {}, limits_);
  ASSERT_TRUE(p);
  // A payment with none of the optional fields set. The scheduled one below differs in its spend
  // id and its schedule, so both shapes of a record pass through the stored form.
  SendingPayment plain{p->tx,         filled(0xEE), 30'000,      p->fee, p->change, 7,
                       std::nullopt, SendingKind::Payment, std::nullopt, std::nullopt};
  SendingPayment scheduled = plain;
  scheduled.spend_id = 8;
  scheduled.scheduled = safety::ScheduledSend{3, "rslvb1someone", 30'000, 100, 200};
  const std::vector<SendingPayment> list{plain, scheduled};
  const Bytes stored = wallet::encode_sending(list);
  auto back = wallet::decode_sending(stored);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);

  // Cuts the stored list at every length from 0 to one byte short. Each prefix must be refused, so
  // a half-written value is not read as a shorter list.
  for (std::size_t n = 0; n < stored.size(); ++n) {
    auto cut = wallet::decode_sending(ByteView(stored.data(), n));
    ASSERT_FALSE(cut) << n;
    EXPECT_EQ(cut.error().kind, Kind::Damaged);
  }
  Bytes trailing = stored;
  trailing.push_back(0);
  // A list of payments only keeps the first form, which earlier versions
  // read.
  EXPECT_EQ(stored.at(0), 1);
  Bytes other_format = stored;
  other_format[0] = 3;
  Bytes huge_count = stored;
  // The four bytes after the form byte hold the record count. All 0xFF claims 4,294,967,295
  // records, which the few bytes that follow cannot hold, so the count must not be trusted for an
  // allocation.
  huge_count[1] = huge_count[2] = huge_count[3] = huge_count[4] = 0xFF;
  for (const Bytes& bad : {trailing, other_format, huge_count}) {
    auto r = wallet::decode_sending(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Damaged);
  }
  // A staking step beside them takes the second form, each record with its
  // kind and that kind's fields; payments read back as payments.
  struct Step {
    SendingKind kind;
    std::optional<std::uint32_t> new_stake_key;
    std::optional<PublicKey> helper_key;
  };
  PublicKey helper{};
  helper.fill(0x02);
  // Covers the four staking kinds, with the optional key both set and left out where a kind has
  // one, since an absent key must read back as absent.
  const Step steps[] = {
      {SendingKind::Stake, 5, std::nullopt},
      {SendingKind::Stake, std::nullopt, std::nullopt},
      {SendingKind::Unstake, std::nullopt, std::nullopt},
      {SendingKind::Delegation, std::nullopt, helper},
      {SendingKind::Delegation, std::nullopt, std::nullopt},
      {SendingKind::HelperRecord, std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.kind));
    SendingPayment entry = plain;
    entry.kind = step.kind;
    entry.new_stake_key = step.new_stake_key;
    entry.helper_key = step.helper_key;
    // The staking step sits between two payments, so a record read with the wrong length would
    // also spoil the scheduled payment after it.
    const std::vector<SendingPayment> mixed{plain, entry, scheduled};
    const Bytes with_kinds = wallet::encode_sending(mixed);
    EXPECT_EQ(with_kinds.at(0), 2);
    auto read_back = wallet::decode_sending(with_kinds);
    ASSERT_TRUE(read_back) << read_back.error().message();
    EXPECT_EQ(*read_back, mixed);
    for (std::size_t n = 0; n < with_kinds.size(); ++n)
      ASSERT_FALSE(wallet::decode_sending(ByteView(with_kinds.data(), n))) << n;
  }
  // A kind this build does not know is Damaged.
  SendingPayment unknown = plain;
  unknown.kind = SendingKind::HelperRecord;
  Bytes unknown_kind = wallet::encode_sending({unknown});
  const Bytes as_payment = wallet::encode_sending({plain});
  // With no optional key set, the second form is three bytes longer than the first for the same
  // payment. The extra bytes come last, so the kind is found at the length of the first form.
  ASSERT_EQ(unknown_kind.size(), as_payment.size() + 3);
  unknown_kind[as_payment.size()] = 5;
  auto bad_kind = wallet::decode_sending(unknown_kind);
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(bad_kind.error().kind, Kind::Damaged);

  // A damaged stored value is the reads' error, not an empty list.
  ASSERT_TRUE(w().meta().set("sending_payments", other_format));
  auto read = wallet::sending_payments(w());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::Damaged);
  // Forgetting has to work on a value that cannot be read, or the wallet would be stuck with the
  // error; afterwards the list reads as empty.
  ASSERT_TRUE(wallet::forget_sending(w()));
  read = wallet::sending_payments(w());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

// A refusal the network gave with its phrase stays a phrase inside the
// network's own; one in another program's words stays those words.
TEST(NetworkRefusal, KeepsTheRefusalsPhraseInsideTheNetworks) {
  // Without a phrase the error carries the words alone, and its own phrase stays unset.
  const WalletError plain = wallet::network_refusal(contract::Message("peer said no"));
  EXPECT_EQ(plain.kind, Kind::Network);
  EXPECT_EQ(plain.text, "peer said no");
  EXPECT_FALSE(plain.phrase);
  const WalletError said = wallet::network_refusal(contract::Message(Phrase("refusals.chainRefused"), "peer said no"));
  EXPECT_EQ(said.kind, Kind::Network);
  EXPECT_EQ(said.message(), "could not reach the network: peer said no");
  // The refusal's phrase is kept as a value inside the outer one instead of being flattened to
  // text, so both parts can still be put into the user's language.
  EXPECT_EQ(said.phrase, std::optional<Phrase>(Phrase("refusals.networkUnreachable",
                                                      {PhraseValue::of_phrase(Phrase("refusals.chainRefused"))})));
}

}  // namespace
}  // namespace solvenby
