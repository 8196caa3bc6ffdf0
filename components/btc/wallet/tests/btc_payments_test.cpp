// Payments of the wallet: building under the fee rules and the cap,
// signing through a signer, replacing and cancelling, and what each leaves
// reserved. Blocks come from the fake chain; the signer holds the test
// account's keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/primitives/script.h"
#include "btc/store/wallet_store.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/memory_db.h"
#include "btc/testing/test_account.h"
#include "btc/testing/test_signers.h"
#include "btc/wallet/btc_wallet.h"

namespace solvenby::btc {
namespace {

using test::empty_blocks;
using test::foreign_payment;
using test::next_block;
using test::TestAccount;
using test::TestAccountSigner;
using Kind = BtcError::Kind;

const Bytes kForeign = script::p2wpkh(Hash160{{7}});

std::string foreign_address() {
  return *btc_address::from_script(kForeign, BtcNetwork::Regtest);
}

class Payments : public ::testing::Test {
 protected:
  Payments() : w_(*BtcWallet::open_in_memory(a_.keys())) {}

  // Pays `value` to receive index `index` in a block, then buries it.
  Transaction fund(std::uint64_t value, std::uint32_t index, std::uint32_t bury = 5) {
    const Transaction tx =
        foreign_payment(a_.script_at(Keychain::External, index), value, ++tag_);
    EXPECT_TRUE(w_.apply_update(next_block(w_, {tx})));
    if (bury > 0) {
      EXPECT_TRUE(w_.apply_update(empty_blocks(w_, bury)));
    }
    return tx;
  }

  Result<BtcPayment, BtcError> build(std::uint64_t amount, std::uint64_t rate = 1'000,
                                     bool allow_high_fee = false,
                                     std::optional<ByteView> data = std::nullopt) {
    return w_.build_payment(foreign_address(), amount, rate, allow_high_fee, data);
  }

  Bytes change_of(const BtcPayment& p) const {
    return p.change_output ? p.tx.outputs[*p.change_output].script : Bytes{};
  }

  TestAccount a_{BtcCoin::Bitcoin, Network::regtest, 41};
  TestAccountSigner signer_{a_};
  BtcWallet w_;
  std::uint8_t tag_ = 0;
};

TEST(PaymentRules, FeeCapOfAnAmount) {
  struct Case {
    std::uint64_t amount, cap;
  };
  for (const Case& c : {Case{1'000'000, 100'000}, Case{10'000'000, 200'000}, Case{60'000, 60'000},
                        Case{0, 0}, Case{UINT64_MAX, UINT64_MAX / 100}}) {
    EXPECT_EQ(fee_cap_of(c.amount), c.cap) << c.amount;
  }
}

TEST_F(Payments, FeeRateLimits) {
  fund(50'000'000, 0);
  struct Case {
    std::uint64_t rate;
    bool ok;
  };
  for (const Case& c : {Case{249, false}, Case{250, true}, Case{250'000, true},
                        Case{250'001, false}, Case{0, false}}) {
    SCOPED_TRACE(c.rate);
    auto p = build(10'000'000, c.rate);
    ASSERT_EQ(p.has_value(), c.ok);
    if (c.ok) {
      // The fee pays at least the rate on the signed weight.
      auto s = w_.sign_payment(std::move(*p), signer_);
      ASSERT_TRUE(s) << s.error().text();
      EXPECT_GE(s->fee * 1000, c.rate * tx_weight(s->tx));
      EXPECT_LT(s->fee * 1000, c.rate * (tx_weight(s->tx) + 8));
    } else {
      EXPECT_EQ(p.error().text(), "the fee rate must be between 1 and 1000 sat/vB");
    }
  }
}

// "Send all": a payment of the figure spends every confirmed coin whole,
// with no change, and pays at least the rate on its signed weight; a
// satoshi more can't be paid.
TEST_F(Payments, SendAllSpendsEveryCoinWhole) {
  fund(3'000'000, 0);
  fund(1'500'000, 1);
  for (const std::uint64_t rate : {1'000u, 2'500u, 250'000u}) {
    SCOPED_TRACE(rate);
    auto most = w_.send_all_amount(foreign_address(), rate);
    ASSERT_TRUE(most) << most.error().text();
    auto p = build(*most, rate, true);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->tx.inputs.size(), 2u);
    EXPECT_FALSE(p->change_output);
    EXPECT_EQ(*most + p->fee, 4'500'000u);
    auto s = w_.sign_payment(std::move(*p), signer_);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_GE(s->fee * 1000, rate * tx_weight(s->tx));
    EXPECT_FALSE(build(*most + 1, rate, true));
  }
}

TEST_F(Payments, SendAllRefusals) {
  EXPECT_EQ(w_.send_all_amount(foreign_address(), 1'000).error().kind, Kind::InsufficientFunds);
  fund(50'000, 0);
  EXPECT_EQ(w_.send_all_amount(foreign_address(), 249).error().kind, Kind::FeeRateOutOfRange);
  EXPECT_FALSE(w_.send_all_amount("not an address", 1'000));
  // A rate at which spending the coin costs all of it.
  EXPECT_EQ(w_.send_all_amount(foreign_address(), 250'000).error().kind, Kind::InsufficientFunds);
}

TEST_F(Payments, BuiltPaymentShapeAndSignature) {
  const Transaction coin = fund(3'000'000, 2);
  const std::uint32_t tip = w_.tip_height();
  auto p = build(1'000'000, 2'500);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->tx.lock_time, tip);
  ASSERT_EQ(p->tx.inputs.size(), 1u);
  EXPECT_EQ(p->tx.inputs[0].prevout, (OutPoint{coin.txid(), 0}));
  EXPECT_EQ(p->tx.inputs[0].sequence, 4'294'967'293u);
  EXPECT_EQ(p->inputs[0].origin,
            (BtcKeyOrigin{a_.keys().master_fingerprint, Keychain::External, 2}));
  EXPECT_EQ(p->recipient.address, foreign_address());
  EXPECT_EQ(p->amount, 1'000'000u);
  ASSERT_TRUE(p->change_output);
  EXPECT_EQ(change_of(*p), a_.script_at(Keychain::Internal, 0));
  EXPECT_EQ(p->change_origin,
            (BtcKeyOrigin{a_.keys().master_fingerprint, Keychain::Internal, 0}));
  EXPECT_EQ(w_.recipient_outputs(p->tx), (std::vector<TxOut>{{1'000'000, kForeign}}));
  const std::uint64_t fee = p->fee;
  EXPECT_EQ(3'000'000 - fee - 1'000'000, p->tx.outputs[*p->change_output].value);

  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->fee, fee);
  EXPECT_TRUE(w_.verify_own_signatures(s->tx));
  EXPECT_LE(s->tx.inputs[0].witness[0].size(), 71u);
  // Recorded after broadcast, the change is the wallet's.
  ASSERT_TRUE(w_.apply_and_persist(s->tx, 1'000));
  EXPECT_EQ(w_.balance_summary().change, 3'000'000 - fee - 1'000'000);
}

TEST_F(Payments, DataOutputs) {
  fund(2'000'000, 0);
  const Bytes eighty(80, 0xd7);
  auto p = build(1'000'000, 1'000, false, ByteView(eighty));
  ASSERT_TRUE(p) << p.error().text();
  Bytes want{0x6a, 0x4c, 80};  // PUSHDATA1: a direct push holds at most 75
  want.insert(want.end(), eighty.begin(), eighty.end());
  EXPECT_EQ(p->tx.outputs.at(1), (TxOut{0, want}));
  EXPECT_EQ(w_.recipient_outputs(p->tx).size(), 1u);
  w_.cancel_tx(*p);

  const Bytes none;
  auto empty = build(1'000'000, 1'000, false, ByteView(none));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tx.outputs.at(1), (TxOut{0, {0x6a, 0x00}}));
  w_.cancel_tx(*empty);

  const Bytes long_one(81, 1);
  auto r = build(1'000'000, 1'000, false, ByteView(long_one));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "a data output holds at most 80 bytes, not 81");
}

TEST_F(Payments, AnEvictedPaymentGivesItsCoinBackUntilItIsSeenAgain) {
  fund(2'000'000, 0);
  auto p = build(1'500'000);
  ASSERT_TRUE(p) << p.error().text();
  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_TRUE(w_.apply_and_persist(s->tx, 100));
  EXPECT_FALSE(build(1'500'000)) << "the coin is spent while the payment waits";

  ASSERT_TRUE(w_.evict_and_persist(s->tx.txid(), 100));
  auto again = build(1'500'000);
  ASSERT_TRUE(again) << again.error().text();
  w_.cancel_tx(*again);
  // Seen after its eviction, it spends the coin once more.
  ASSERT_TRUE(w_.apply_and_persist(s->tx, 101));
  EXPECT_FALSE(build(1'500'000));
  // A transaction the wallet never held is left alone.
  Hash256 unknown;
  unknown.bytes.fill(0x5a);
  EXPECT_TRUE(w_.evict_and_persist(unknown, 200));
  EXPECT_FALSE(w_.get_tx(unknown));
}

// The change of a payment on its way can't be spent yet: the refusal says
// how much of it comes back and when.
TEST_F(Payments, ARefusalTellsTheChangeOnItsWay) {
  fund(2'000'000, 0);
  auto p = build(1'500'000);
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_TRUE(p->change_output);
  const std::uint64_t change = p->tx.outputs[*p->change_output].value;
  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_TRUE(w_.apply_and_persist(s->tx, 100));
  auto r = build(400'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::InsufficientFunds);
  EXPECT_EQ(r.error().change_waiting, change);
  EXPECT_EQ(r.error().text(), "not enough spendable bitcoin: " + btc_amount_text(r.error().first) +
                                  " needed, 0 BTC can be spent now; " + btc_amount_text(change) +
                                  " of change from a payment on its way can be spent once a block holds that "
                                  "payment");
  // In a block, the own change is spendable.
  ASSERT_TRUE(w_.apply_update(next_block(w_, {s->tx})));
  auto after = build(400'000);
  ASSERT_TRUE(after) << after.error().text();
  w_.cancel_tx(*after);
  // A coin of someone else's waiting for its depth is no change.
  fund(70'000, 1, 0);
  auto big = build(5'000'000);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().change_waiting, 0u);
}

TEST_F(Payments, Refusals) {
  fund(100'000, 0);
  fund(70'000, 1, 0);  // one confirmation: waits for two more
  const Transaction unconfirmed = foreign_payment(a_.script_at(Keychain::External, 3), 50'000, 99);
  ASSERT_TRUE(w_.apply_and_persist(unconfirmed, 5));
  struct Case {
    const char* what;
    std::string recipient;
    std::uint64_t amount;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"amount 0", foreign_address(), 0, Kind::AmountTooSmall,
       "the amount is too small to send on the Bitcoin network"},
      {"below dust", foreign_address(), 293, Kind::AmountTooSmall, nullptr},
      {"only spendable coins count", foreign_address(), 120'000, Kind::InsufficientFunds, nullptr},
      {"another network", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", 1'000,
       Kind::BitcoinAddress, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = w_.build_payment(c.recipient, c.amount, 1'000, false, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    if (c.text) {
      EXPECT_EQ(r.error().text(), c.text);
    }
  }
  auto r = build(120'000);
  EXPECT_EQ(r.error().second, 100'000u);  // available: the deep coin alone
  EXPECT_GT(r.error().first, 120'000u);   // needed: the amount and a fee
  EXPECT_TRUE(build(90'000));
}

TEST_F(Payments, FeeCapAtBuildAndSign) {
  fund(1'000'000, 0);
  // 600,000 at the top rate pays well above the 100,000 allowed.
  auto r = build(600'000, 250'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::FeeAboveCap);
  EXPECT_EQ(r.error().second, 100'000u);
  EXPECT_GT(r.error().first, 100'000u);
  auto waived = build(600'000, 250'000, true);
  ASSERT_TRUE(waived);
  EXPECT_TRUE(waived->allow_high_fee);
  // The refused build left its change free.
  EXPECT_EQ(change_of(*waived), a_.script_at(Keychain::Internal, 0));

  // A fee of exactly the cap passes; one unit more does not.
  BtcPayment p = *waived;
  p.allow_high_fee = false;
  p.tx.outputs[*p.change_output].value = 1'000'000 - 600'000 - 100'000;
  EXPECT_EQ(w_.check_fee_cap(p)->fee, 100'000u);
  p.tx.outputs[*p.change_output].value -= 1;
  auto over = w_.check_fee_cap(p);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "the fee of 0.00100001 BTC is more than 0.00100000 BTC allowed for this payment");
  // The cap is checked again at signing.
  auto s = w_.sign_payment(p, signer_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, Kind::FeeAboveCap);
}

TEST_F(Payments, ChangeIsReservedUntilSignedOrReleased) {
  fund(5'000'000, 0);
  const Bytes change0 = a_.script_at(Keychain::Internal, 0);
  const Bytes change1 = a_.script_at(Keychain::Internal, 1);
  auto first = build(1'000'000);
  ASSERT_TRUE(first);
  EXPECT_EQ(change_of(*first), change0);
  // While the first lives, another build takes the next index.
  auto second = build(1'000'000);
  EXPECT_EQ(change_of(*second), change1);
  w_.cancel_tx(*second);
  w_.cancel_tx(*first);
  auto again = build(1'000'000);
  EXPECT_EQ(change_of(*again), change0);

  // The signer of another account: WrongWords, and the change is free.
  const TestAccount other(BtcCoin::Bitcoin, Network::regtest, 42);
  const TestAccountSigner wrong(other);
  auto s = w_.sign_payment(*again, wrong);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "these recovery words do not belong to this Bitcoin wallet");
  EXPECT_EQ(wrong.calls, 0);
  auto third = build(1'000'000);
  EXPECT_EQ(change_of(*third), change0);
  ASSERT_TRUE(w_.sign_payment(std::move(*third), signer_));
  // Signed, the index stays reserved although nothing was broadcast yet.
  EXPECT_EQ(change_of(*build(1'000'000)), change1);
}

TEST_F(Payments, ACoinReorganisedOutIsNotDeepEnough) {
  const Transaction coin = foreign_payment(a_.script_at(Keychain::External, 0), 2'000'000, 1);
  ASSERT_TRUE(w_.apply_update(empty_blocks(w_, 3)));
  ASSERT_TRUE(w_.apply_update(next_block(w_, {coin})));  // height 4
  ASSERT_TRUE(w_.apply_update(empty_blocks(w_, 4)));
  auto p = build(1'000'000);
  ASSERT_TRUE(p);
  const Bytes change = change_of(*p);

  // Blocks 4 to 9 replaced by a branch without the coin.
  ChainUpdate reorg;
  reorg.checkpoints[3] = test::block_hash(3, 0);
  for (std::uint32_t h = 4; h <= 9; ++h) reorg.checkpoints[h] = test::block_hash(h, 1);
  ASSERT_TRUE(w_.apply_update(reorg));
  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, Kind::NotDeepEnough);
  EXPECT_EQ(signer_.calls, 0);
  // Mined again on the new branch and buried, the coin pays; the freed
  // change index is used once more.
  ASSERT_TRUE(w_.apply_update(next_block(w_, {coin}, 1)));
  ASSERT_TRUE(w_.apply_update(empty_blocks(w_, 3, 1)));
  auto again = build(1'000'000);
  ASSERT_TRUE(again);
  EXPECT_EQ(change_of(*again), change);
}

TEST_F(Payments, AWaitingCoinAtSigningIsNotDeepEnough) {
  fund(2'000'000, 0);
  auto p = build(1'000'000);
  ASSERT_TRUE(p);
  // The coin's block is replaced by one holding it at the tip: one
  // confirmation, so it waits again.
  const std::uint32_t tip = w_.tip_height();
  ChainUpdate reorg;
  const std::uint32_t at = tip - 5;
  reorg.checkpoints[at - 1] = w_.checkpoint_at(at - 1).second;
  for (std::uint32_t h = at; h <= tip; ++h) reorg.checkpoints[h] = test::block_hash(h, 2);
  ASSERT_TRUE(w_.apply_update(reorg));
  const Transaction coin = *w_.get_tx(p->tx.inputs[0].prevout.txid);
  ASSERT_TRUE(w_.apply_update(next_block(w_, {coin}, 2)));
  ASSERT_EQ(w_.waiting_outputs_now().size(), 1u);
  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, Kind::NotDeepEnough);
}

// A failed write at the end of signing: Store, the change free again and
// the reveal still staged; the next signing writes it.
TEST(PaymentStore, FailedWriteAtSigningReleasesTheChange) {
  const TestAccount a(BtcCoin::Bitcoin, Network::regtest, 43);
  const TestAccountSigner signer(a);
  const auto dir = std::filesystem::path(::testing::TempDir()) / "btc_payments_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "busy.db").string();
  std::filesystem::remove(path);
  test::TestDb file(path);
  BtcWallet w = *BtcWallet::open_with_store(file.release(), a.keys());
  ASSERT_TRUE(w.apply_update(next_block(w, {foreign_payment(a.script_at(Keychain::External, 0),
                                                            2'000'000, 1)})));
  ASSERT_TRUE(w.apply_update(empty_blocks(w, 3)));
  auto p = w.build_payment(foreign_address(), 1'000'000, 1'000, false, std::nullopt);
  ASSERT_TRUE(p);
  const Bytes change = p->tx.outputs[*p->change_output].script;

  test::TestDb blocker(path);
  ASSERT_TRUE(blocker.exec("BEGIN EXCLUSIVE"));
  auto s = w.sign_payment(*p, signer);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, Kind::Store);
  EXPECT_TRUE(w.has_staged());
  ASSERT_TRUE(blocker.exec("ROLLBACK"));
  blocker.close();

  auto again = w.build_payment(foreign_address(), 1'000'000, 1'000, false, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tx.outputs[*again->change_output].script, change);
  ASSERT_TRUE(w.sign_payment(std::move(*again), signer));
  EXPECT_FALSE(w.has_staged());
  test::TestDb db(path);
  auto stored = wallet_store::load(db.get());
  ASSERT_TRUE(stored);
  const auto keys = DescriptorKeys::make(a.keys().descriptor(Keychain::Internal));
  EXPECT_EQ(stored->last_revealed.at(keys->id()), 0u);
}

// Own payments paid at an exact measured rate: the fee is the rate times
// the signed weight over 1000, a whole number (a data output's length
// moves the weight by 4 units at a time until it is).
class Bumps : public Payments {
 protected:
  Transaction paid_at(std::uint64_t rate, std::uint64_t value = 2'000'000,
                      std::uint64_t pay = 500'000) {
    const Transaction coin = fund(value, 5);
    for (std::uint8_t pad = 0; pad < 40; ++pad) {
      Transaction tx;
      TxIn in;
      in.prevout = {coin.txid(), 0};
      in.sequence = 0xfffffffd;
      tx.inputs = {in};
      Bytes data{0x6a, pad};
      data.resize(2 + pad, 0x11);
      tx.outputs = {{pay, kForeign}, {0, a_.script_at(Keychain::Internal, 7)}, {0, data}};
      for (int round = 0; round < 4; ++round) {
        a_.sign(tx, 0, Keychain::External, 5, value);
        const std::uint64_t w = tx_weight(tx);
        if (rate * w % 1000 != 0) break;
        const std::uint64_t change = value - pay - rate * w / 1000;
        if (tx.outputs[1].value == change) return tx;
        tx.outputs[1].value = change;
      }
    }
    ADD_FAILURE() << "no exact rate";
    return {};
  }
};

TEST_F(Bumps, MinimumRatesOfAReplacement) {
  struct Case {
    std::uint64_t paid, minimum, pay;
  };
  // The top rate pays more than the 100,000 a small amount allows.
  for (const Case& c : {Case{1'000, 1'250, 500'000}, Case{400, 650, 500'000},
                        Case{240'000, 250'000, 10'000'000}}) {
    SCOPED_TRACE(c.paid);
    const Transaction tx = paid_at(c.paid, 20'000'000, c.pay);
    ASSERT_TRUE(w_.apply_and_persist(tx, 10));
    auto low = w_.bump_fee(tx.txid(), c.minimum - 1);
    ASSERT_FALSE(low);
    EXPECT_EQ(low.error().kind, Kind::ReplacementFeeTooLow);
    EXPECT_EQ(low.error().first, c.minimum);
    auto p = w_.bump_fee(tx.txid(), c.minimum);
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_TRUE(p->replaces);
    EXPECT_EQ(p->replaces->txid, tx.txid());
    EXPECT_GT(p->fee, p->replaces->fee);
    EXPECT_EQ(p->amount, c.pay);
    EXPECT_EQ(p->recipient.address, foreign_address());
    // The replacement spends the payment's coin again, keeps the data
    // output, and signs.
    EXPECT_EQ(p->tx.inputs.at(0).prevout, tx.inputs[0].prevout);
    EXPECT_EQ(p->tx.outputs.at(1), tx.outputs[2]);
    auto s = w_.sign_payment(std::move(*p), signer_);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_GE(s->fee * 1000, c.minimum * tx_weight(s->tx));
  }
}

TEST_F(Bumps, AReplacementKeepsTheTimeThePaymentWasMade) {
  const Transaction tx = paid_at(1'000);
  ASSERT_TRUE(w_.apply_and_persist(tx, 10));
  auto p = w_.bump_fee(tx.txid(), 2'000);
  ASSERT_TRUE(p) << p.error().text();
  auto s = w_.sign_payment(std::move(*p), signer_);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_TRUE(w_.apply_and_persist(s->tx, 500));
  const std::vector<BtcTxSummary> txs = w_.transactions();
  const auto faster = std::find_if(txs.begin(), txs.end(), [&](const BtcTxSummary& t) { return t.txid == s->tx.txid(); });
  ASSERT_NE(faster, txs.end());
  EXPECT_EQ(faster->status.first_seen, 10u);
  EXPECT_EQ(std::count_if(txs.begin(), txs.end(), [&](const BtcTxSummary& t) { return t.txid == tx.txid(); }), 0);
  // The coin that paid for it was met in a block: its time is its own.
  EXPECT_EQ(std::count_if(txs.begin(), txs.end(), [](const BtcTxSummary& t) { return t.status.first_seen == 10u; }), 1);
}

TEST_F(Bumps, Refusals) {
  const Transaction tx = paid_at(1'000);
  ASSERT_TRUE(w_.apply_and_persist(tx, 10));
  struct Case {
    const char* what;
    Hash256 txid;
    std::uint64_t rate;
    Kind kind;
  };
  Hash256 unknown;
  unknown.bytes.fill(0x42);
  // A payment paying only its change and a data output.
  const Transaction coin = fund(1'000'000, 6);
  Transaction to_self;
  TxIn in;
  in.prevout = {coin.txid(), 0};
  in.sequence = 0xfffffffd;
  to_self.inputs = {in};
  to_self.outputs = {{990'000, a_.script_at(Keychain::Internal, 9)}, {0, {0x6a, 0x00}}};
  a_.sign(to_self, 0, Keychain::External, 6, 1'000'000);
  ASSERT_TRUE(w_.apply_and_persist(to_self, 11));
  // One that does not signal replaceability.
  const Transaction coin2 = fund(1'000'000, 8);
  Transaction final_one;
  in.prevout = {coin2.txid(), 0};
  in.sequence = 0xffffffff;
  final_one.inputs = {in};
  final_one.outputs = {{990'000, kForeign}};
  a_.sign(final_one, 0, Keychain::External, 8, 1'000'000);
  ASSERT_TRUE(w_.apply_and_persist(final_one, 12));

  const Case cases[] = {
      {"rate out of range", tx.txid(), 250'001, Kind::FeeRateOutOfRange},
      {"unknown", unknown, 5'000, Kind::NoSuchPayment},
      {"change and data only", to_self.txid(), 50'000, Kind::NoSuchPayment},
      {"not replaceable", final_one.txid(), 50'000, Kind::NotReplaceable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = w_.bump_fee(c.txid, c.rate);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
  }
  ASSERT_TRUE(w_.apply_update(next_block(w_, {tx})));
  auto r = w_.bump_fee(tx.txid(), 5'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the payment is already confirmed, so it cannot be replaced");
}

}  // namespace
}  // namespace solvenby::btc
