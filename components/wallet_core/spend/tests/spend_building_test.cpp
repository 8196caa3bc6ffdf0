// Building and signing own-chain spends: every input passes the chain's
// witness and signature checks, the layout, version and fee rate hold, and
// the confirmation hints are right.
#include "wallet_core/spend/spend_building.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/tx_validation.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::filled;
using test::payment;
using test::run_sql;
using Kind = WalletError::Kind;

// Opens a restored wallet with its tip at height 10. Tests put coins straight into the database at
// height 1 and then build spends from them, with no node or scan involved.
class Spend : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    test::set_tip(test::raw_db(w()), 10);
  }
  Wallet& w() { return *w_; }
  // Derives the lock from the keys and does not depend on a stored address row. Building a spend
  // does need that row to find the signing key, which is why the stake lock below is inserted by
  // hand.
  Hash256 lock(KeyKind k, std::uint32_t i) { return *w().addresses().derived_lock(k, i); }
  // Stores a coin and returns the same coin as the builder takes it. Coin selection reads the
  // stored row while build_spend gets the returned value, so the two must agree. The output index
  // is fixed at 0, so each coin in a test needs its own txid byte.
  WalletCoin add(std::uint8_t txid, std::uint64_t amount, const Hash256& at) {
    test::insert_coin(test::raw_db(w()),
                      coin(filled(txid), 0, payment(amount, at), 1));
    return WalletCoin{payment(amount, at), 1, filled(txid), 0, false};
  }
  // Every input must pass what a validating node runs on it.
  void expect_valid(const Transaction& tx, const std::vector<WalletCoin>& coins) {
    // The coins must be in the order of the inputs, since input i is checked against coins[i]. The
    // sizes are asserted first because the loop indexes both lists by the same counter.
    ASSERT_EQ(tx.inputs.size(), coins.size());
    const Hash256 txid = tx.txid();
    for (std::uint32_t i = 0; i < coins.size(); ++i) {
      EXPECT_EQ(tx.inputs[i].prevout, (OutPoint{coins[i].txid, coins[i].vout}));
      auto wc = tx.inputs[i].witness.check();
      EXPECT_TRUE(wc) << "witness " << i;
      auto v = validate::verify_input(tx, txid, i, coins[i].output, w().params());
      EXPECT_TRUE(v) << "input " << i;
    }
    // The node's own transaction rules, against the spent coins.
    auto free = validate::check_tx_context_free(tx);
    EXPECT_TRUE(free) << "context-free rules";
    // The view holds just the coins being spent, so an input that refers to anything else fails
    // the contextual rules.
    CoinView view;
    std::uint64_t in = 0, out = 0;
    for (const auto& c : coins) {
      view.add(OutPoint{c.txid, c.vout}, Coin{c.output, 1, false});
      in += c.output.amount;
    }
    for (const auto& o : tx.outputs) out += o.amount;
    // Height 11 is the block after the fixture's tip of 10. The call returns the fee it worked out
    // itself, which must equal inputs minus outputs as summed here.
    auto fee = validate::check_tx(tx, view, 11, w().params(), filled(0x11));
    ASSERT_TRUE(fee) << "contextual rules";
    EXPECT_EQ(*fee, in - out);
    // The round trip a peer does.
    const Bytes encoded = tx.encode();
    codec::Reader r(encoded);
    auto back = Transaction::decode(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, tx);
  }
  test::WalletDir dir_;
  std::optional<Wallet> w_;
};

TEST_F(Spend, SelectedSpendIsValidAtTheAskedRate) {
  const Hash256 recv0 = lock(KeyKind::Receive, 0), change3 = lock(KeyKind::Change, 3),
                stake1 = lock(KeyKind::Stake, 1);
  ASSERT_TRUE(w().addresses().top_up());
  // Stake-chain addresses are stored once the staking code registers them.
  run_sql(test::raw_db(w()),
          "INSERT OR IGNORE INTO addresses (chain, idx, lock) VALUES (2, 1, x'" +
              hex::encode(stake1.view()) + "')");
  // One coin for each of three key kinds, 90,000 in all, so the case that needs three inputs has
  // to sign with a receive, a change and a stake key in one transaction.
  add(1, 40'000, recv0);
  add(2, 30'000, change3);
  add(3, 20'000, stake1);
  const Hash256 to = filled(0xEE);
  struct Case {
    std::uint64_t amount, rate;
    std::size_t inputs;
  };
  // 10,000 fits in one coin, 65,000 needs two (40,000 + 30,000) and 80,000 needs all three. In the
  // last case all coins together leave 90,000 - 30,000 = 60,000 for the fee, which at 1,000 per
  // byte pays for 60 bytes, less than one signed input takes.
  for (const Case c :
       {Case{10'000, 2, 1}, Case{65'000, 1, 2}, Case{80'000, 7, 3}, Case{30'000, 1000, 0}}) {
    auto sel = wallet::select_coins(w(), c.amount, 41, SendOptions{c.rate, {}, {}});
    if (c.inputs == 0) {  // 30,000 + fee at 1,000 per byte is out of reach
      ASSERT_FALSE(sel);
      continue;
    }
    ASSERT_TRUE(sel) << sel.error().message();
    ASSERT_EQ(sel->coins.size(), c.inputs);
    const auto coins = sel->coins;
    auto p = wallet::build_spend(w(), to, c.amount, sel->coins, sel->fee, sel->change, {}, 9,
                                 std::nullopt);
    ASSERT_TRUE(p) << p.error().message();
    expect_valid(p->tx, coins);
    EXPECT_EQ(p->tx.version, 2u);
    EXPECT_EQ(p->tx.lock_time, 0u);
    // The recipient comes first and change second. Without change there must be no second output
    // at all, not one with a zero amount.
    ASSERT_EQ(p->tx.outputs.size(), sel->change > 0 ? 2u : 1u);
    EXPECT_EQ(p->tx.outputs[0].amount, c.amount);
    EXPECT_EQ(p->tx.outputs[0].lock, to);
    std::uint64_t in = 0, out = 0;
    for (const auto& cc : coins) in += cc.output.amount;
    for (const auto& o : p->tx.outputs) out += o.amount;
    EXPECT_EQ(in - out, sel->fee);
    // The size model never undercounts: the fee pays at least the rate.
    EXPECT_GE(sel->fee, c.rate * p->tx.encoded_size()) << p->tx.encoded_size();
    if (sel->change > 0) {
      // Asked after the spend was built and still the same address: building does not use up the
      // change address.
      EXPECT_EQ(p->tx.outputs[1].lock, *w().addresses().first_unused(KeyKind::Change));
    }
    EXPECT_EQ(p->spend_id, 9u);
    EXPECT_EQ(p->fee, sel->fee);
    EXPECT_TRUE(p->first_payment);
    EXPECT_EQ(p->chosen_coins, 0u);
  }
}

TEST_F(Spend, ChangeZeroGivesOnlyRecipientAndExtras) {
  // The figures leave nothing over: 39,000 to the recipient, 500 for the extra output and 500 as
  // fee make up the whole 40,000. The second output must then be the extra.
  const WalletCoin c = add(1, 40'000, lock(KeyKind::Receive, 0));
  TxOutput extra = payment(500, filled(0xAB));
  auto p = wallet::build_spend(w(), filled(0xEE), 39'000, {c}, 500, 0, {extra}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->tx.outputs.size(), 2u);
  EXPECT_EQ(p->tx.outputs[1], extra);
  expect_valid(p->tx, {c});
}

TEST_F(Spend, ChangeGoesToTheActivePlan) {
  // The heir's key is derived from this wallet merely to have a valid public key for the plan.
  auto heir = hd::derive_key(w().keys(), KeyKind::Heir, 7);
  ASSERT_TRUE(heir);
  InheritancePlan plan;
  plan.number = 1;
  plan.key_index = 0;
  plan.wait = 50;
  plan.heir_key = keys::public_key_33(*heir);
  plan.confirmed = true;
  // The reader has to be set before rebuild(), which takes the plan from it and registers the
  // plan's address. The lambda holds its own copy of the plan, so it stays valid however long the
  // wallet keeps it.
  w().addresses().set_plan_reader(
      [plan](Wallet&) -> Result<std::vector<InheritancePlan>, WalletError> {
        return std::vector<InheritancePlan>{plan};
      });
  ASSERT_TRUE(w().addresses().rebuild());
  const Hash256 plan_lock = *w().addresses().lock_for(plan);
  const WalletCoin plain = add(1, 40'000, lock(KeyKind::Receive, 0));
  auto p =
      wallet::build_spend(w(), filled(0xEE), 10'000, {plain}, 500, 29'500, {}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->tx.outputs[1].lock, plan_lock);
  // Paying change to the plan's address does not raise the version. What raises it is spending a
  // coin that lies there, as the next part shows.
  EXPECT_EQ(p->tx.version, 2u);

  // A coin on the plan's address is spent through the owner's branch and
  // makes the transaction version 3.
  const WalletCoin planned = add(2, 60'000, plan_lock);
  // 40,000 + 60,000 covers 90,000 and the 10,000 fee exactly, so there is no change. One planned
  // coin beside a plain one is enough for version 3, and the plain input must still validate in
  // that transaction.
  p = wallet::build_spend(w(), filled(0xEE), 90'000, {plain, planned}, 10'000, 0, {}, 1,
                          std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->tx.version, 3u);
  expect_valid(p->tx, {plain, planned});
}

TEST_F(Spend, Refusals) {
  // The coin is stored, but no address row has its lock, so no key can be looked up for it. That
  // is a Database error, unlike the Damaged cases below, where a row exists but leads nowhere.
  const WalletCoin foreign = add(1, 40'000, filled(0x99));  // no address row
  auto p = wallet::build_spend(w(), filled(0xEE), 1'000, {foreign}, 500, 0, {}, 1, std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, Kind::Database);

  struct Case {
    int chain;
    const char* text;
  };
  // Each case inserts an address row by hand whose chain number cannot be turned into a key: no
  // plan or inheritance stands behind chains 3 and 5, and chain 9 is not known at all. The chain
  // number also goes into the lock and txid bytes (0x63 and 0x33 for chain 3), so the cases don't
  // collide.
  for (const Case c : {Case{3, "unknown inheritance plan"}, Case{5, "unknown inheritance"},
                       Case{9, "unknown key chain"}}) {
    const Hash256 l = filled(static_cast<std::uint8_t>(0x60 + c.chain));
    run_sql(test::raw_db(w()), "INSERT INTO addresses (chain, idx, lock) VALUES (" +
                                                std::to_string(c.chain) + ", 40, x'" +
                                                hex::encode(l.view()) + "')");
    const WalletCoin cc = add(static_cast<std::uint8_t>(0x30 + c.chain), 40'000, l);
    p = wallet::build_spend(w(), filled(0xEE), 1'000, {cc}, 500, 0, {}, 1, std::nullopt);
    ASSERT_FALSE(p) << c.chain;
    EXPECT_EQ(p.error().kind, Kind::Damaged);
    EXPECT_EQ(p.error().text, c.text);
  }
}

TEST_F(Spend, OversizeIsTooManyCoins) {
  const Hash256 recv0 = lock(KeyKind::Receive, 0);
  // One database transaction around the 800 inserts avoids a commit for each. The coins share a
  // txid and differ in their output index, 0 to 799, which still makes them distinct outpoints.
  run_sql(test::raw_db(w()), "BEGIN");
  std::vector<WalletCoin> coins;
  for (std::uint32_t i = 0; i < 800; ++i) {
    test::insert_coin(test::raw_db(w()),
                      coin(filled(0x50), i, payment(1000, recv0), 1));
    coins.push_back(WalletCoin{payment(1000, recv0), 1, filled(0x50), i, false});
  }
  run_sql(test::raw_db(w()), "COMMIT");
  auto p = wallet::build_spend(w(), filled(0xEE), 100'000, coins, 1000, 0, {}, 1, std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, Kind::TooManyCoins);
}

TEST_F(Spend, ConfirmationHints) {
  const Hash256 recv0 = lock(KeyKind::Receive, 0);
  const WalletCoin a = add(1, 40'000, recv0);
  const WalletCoin b = add(2, 40'000, recv0);
  const Hash256 to = filled(0xEE);
  // Paid before, even unconfirmed: not a first payment.
  run_sql(test::raw_db(w()),
          "INSERT INTO history (txid, height, time, received, sent, recipient) VALUES (x'01', "
          "NULL, 1, 0, 5, x'" +
              hex::encode(to.view()) + "')");
  // Two dropped payments share coin a; a third one is about coin b.
  const std::string ha = hex::encode(a.txid.view()), hb = hex::encode(b.txid.view());
  run_sql(test::raw_db(w()), "INSERT INTO dropped VALUES (x'D1', x'" + ha +
                                              "', 0), (x'D2', x'" + ha + "', 0), (x'D3', x'" + hb +
                                              "', 0)");
  // Two of the three dropped rows name coin a, so the count is 2. The row for coin b must not add
  // to it, because b is not an input here. The unconfirmed history row is enough to clear
  // first_payment.
  auto p = wallet::build_spend(w(), to, 10'000, {a}, 500, 29'500, {}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->first_payment);
  EXPECT_EQ(p->dropped_replaced, 2u);
  EXPECT_FALSE(p->looks_like);

  // Paying one of the wallet's own addresses never compares it with itself.
  p = wallet::build_spend(w(), recv0, 10'000, {a}, 500, 29'500, {}, 1, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->looks_like);
}

TEST_F(Spend, LooksLikeAKnownAddress) {
  const Hash256 recv0 = lock(KeyKind::Receive, 0);
  const WalletCoin a = add(1, 40'000, recv0);
  const std::string prefix(w().params().address_prefix);
  const std::string known = *address::encode(prefix, recv0);
  // Search for a lock whose address text looks alike to an own address
  // text under the wallet's own test: flip bytes until one does.
  std::optional<Hash256> near;
  // Flips the lowest bit of one byte at a time, 32 candidates in all. Using the wallet's own
  // looks_alike as the filter keeps the test free of any assumption about which characters are
  // compared.
  for (int i = 0; i < 32 && !near; ++i) {
    Hash256 h = recv0;
    h.bytes[i] ^= 0x01;
    if (wallet::looks_alike(*address::encode(prefix, h), known)) near = h;
  }
  if (!near) GTEST_SKIP() << "no one-byte neighbour looks alike";
  auto p = wallet::build_spend(w(), *near, 10'000, {a}, 500, 29'500, {}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->looks_like);
  // Compared by likeness and not for equality with known, since the hint may name another of the
  // wallet's addresses that also resembles this one.
  EXPECT_TRUE(wallet::looks_alike(*address::encode(prefix, *near), *p->looks_like));
}

}  // namespace
}  // namespace solvenby
