// Coin states and balances at the tip; stake, finality and plan bookkeeping.
#include <gtest/gtest.h>

#include <map>

#include "wallet_core/stake/stakes.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::count;
using test::filled;
using test::payment;
using test::run_sql;
using test::WalletDir;

// Tests write coin rows straight into the database, move the tip with set_tip, and then ask the
// wallet for balances or lists. dirs_ is declared before w_, so the wallet is destroyed before any
// directory it used.
class Coins : public ::testing::Test {
 protected:
  // A test may call this again to switch network. The old wallet is closed first, the new one gets
  // a fresh directory, and lock_ is derived anew so that payments built later belong to the wallet
  // now open.
  void open(Network net = Network::regtest) {
    w_.reset();
    dirs_.push_back(std::make_unique<WalletDir>());
    w_.emplace(test::restored_wallet(dirs_.back()->path(), net));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
  }
  void SetUp() override { open(); }
  Wallet& w() { return *w_; }
  Balances balances() {
    auto b = w().coins().balances();
    EXPECT_TRUE(b) << (b ? "" : b.error().message());
    // On failure the error is recorded and empty balances are returned, so the test can go on to
    // its other checks.
    return b ? *b : Balances{};
  }
  std::vector<std::unique_ptr<WalletDir>> dirs_;
  std::optional<Wallet> w_;
  Hash256 lock_;
};

TEST_F(Coins, CoinbaseMaturesAfterOneHundredConfirmations) {
  test::CoinRow reward = coin(filled(0x01), 0, payment(700, lock_), 100);
  reward.coinbase = true;
  test::insert_coin(test::raw_db(w()), reward);
  // Confirmations count the coin's own block: 198 - 100 + 1 = 99, one short. At tip 199 the count
  // is 100 and the coin may go into block 200.
  test::set_tip(test::raw_db(w()), 198);  // 99 confirmations
  EXPECT_EQ(balances().maturing, 700u);
  EXPECT_EQ(balances().spendable, 0u);
  auto list = w().coins().views();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].state, CoinState::Maturing);
  test::set_tip(test::raw_db(w()), 199);
  EXPECT_EQ(balances().spendable, 700u);
  EXPECT_EQ(balances().total, 700u);
}

TEST_F(Coins, RewardCoinsAreTheUnspentRewardsWithTheirMaturity) {
  // A reward at height 100 may be spent from block 200 on, as the
  // coinbase rule counts; spent rewards and other coinbase coins are left out.
  struct Row {
    std::uint8_t txid;
    std::uint32_t vout;
    std::uint64_t amount;
    std::int64_t height;
    bool reward;
    bool spent;
  };
  // The first two rows share a txid and differ only in output number; they must come back as two
  // entries, not one merged amount.
  const Row rows[] = {
      {0x31, 2, 700, 100, true, false}, {0x31, 3, 700, 100, true, false},
      {0x32, 2, 50, 7, true, true},     {0x33, 0, 900, 120, false, false},
      {0x30, 4, 60, 0, true, false},
  };
  for (const Row& r : rows) {
    test::CoinRow c = coin(filled(r.txid), r.vout, payment(r.amount, lock_), r.height);
    c.coinbase = true;
    if (r.spent) c.spent_txid = filled(0xEE);
    test::insert_coin(test::raw_db(w()), c);
    // The update finds its row by output number and height, not by txid. That works because no two
    // rows in the table share both; a new row must keep that pair unique or the flag will land on
    // several coins.
    if (r.reward)
      run_sql(test::raw_db(w()), "UPDATE coins SET reward = 1 WHERE vout = " +
                                     std::to_string(r.vout) + " AND height = " +
                                     std::to_string(r.height));
  }
  auto got = wallet::reward_coins(w());
  ASSERT_TRUE(got) << got.error().message();
  // The last field is the height plus 100, so the reward from height 0 is listed with 100 and
  // those from height 100 with 200.
  const std::vector<RewardCoin> expected = {
      {filled(0x30), 60, 100}, {filled(0x31), 700, 200}, {filled(0x31), 700, 200}};
  EXPECT_EQ(*got, expected);
}

TEST_F(Coins, TheRewardsTotalLeavesOutWhatAPlansOwnerEarnedIntoIt) {
  // An heir's wallet holds the plan's coins; a reward paid to the plan's
  // claim lock is the owner's stake earning, not this wallet's. It still
  // waits out its maturity among the reward coins.
  const Hash256 claim_lock = filled(0xC5);
  w().addresses().set_claims({{0, 10, claim_lock}});
  // The claim list takes effect on the stored rows only through rebuild(), so it has to run before
  // the claim lock is recognised.
  ASSERT_TRUE(w().addresses().rebuild());
  const std::pair<Hash256, std::uint64_t> paid[] = {{lock_, 28'509}, {claim_lock, 7'727}};
  std::uint8_t txid = 0x40;
  for (const auto& [lock, amount] : paid) {
    test::CoinRow c = coin(filled(txid++), 0, payment(amount, lock), 100);
    c.coinbase = true;
    test::insert_coin(test::raw_db(w()), c);
  }
  // Both coins are flagged as rewards, so the lock each one pays is what tells them apart in the
  // total.
  run_sql(test::raw_db(w()), "UPDATE coins SET reward = 1");
  auto total = wallet::unspent_rewards_total(w());
  ASSERT_TRUE(total) << total.error().message();
  // Only the 28,509 paid to the wallet's own lock counts; the 7,727 on the claim lock is left out
  // here but still appears in reward_coins() below.
  EXPECT_EQ(*total, 28'509u);
  auto coins = wallet::reward_coins(w());
  ASSERT_TRUE(coins) << coins.error().message();
  EXPECT_EQ(coins->size(), 2u);
}

// The claim has a wait of 10 blocks. A coin on a claim lock is reported only under the claim
// figures, never as maturing, and stays out of the total even when it is ready.
TEST_F(Coins, ClaimCoinsCountAsClaimsWhateverTheirOwnState) {
  const Hash256 claim_lock = filled(0xC5);
  w().addresses().set_claims({{0, 10, claim_lock}});
  ASSERT_TRUE(w().addresses().rebuild());
  test::CoinRow maturing = coin(filled(0x02), 0, payment(100, claim_lock), 100);
  maturing.coinbase = true;
  test::insert_coin(test::raw_db(w()), maturing);
  test::insert_coin(test::raw_db(w()),
                    coin(filled(0x03), 0, payment(20, claim_lock), 100));
  // At 104 both coins have 104 - 100 + 1 = 5 confirmations, so 100 + 20 = 120 is waiting. At 120
  // they have 21: enough for the plain coin, while the coinbase coin still needs its 100 and goes
  // on waiting.
  test::set_tip(test::raw_db(w()), 104);  // 5 confirmations: inside the wait
  Balances b = balances();
  EXPECT_EQ(b.claim_waiting, 120u);
  EXPECT_EQ(b.maturing, 0u);
  test::set_tip(test::raw_db(w()),
                120);  // past the wait; the coinbase coin still matures
  b = balances();
  EXPECT_EQ(b.claim_waiting, 100u);
  EXPECT_EQ(b.claim_ready, 20u);
  EXPECT_EQ(b.total, 0u);
}

TEST_F(Coins, PendingChangeAndIncoming) {
  test::insert_coin(test::raw_db(w()), coin(filled(0x04), 0, payment(5000, lock_)));
  // A history row with no height is unconfirmed, so its change of 300 is pending; the 999 in the
  // row at height 5 is not counted again. Incoming rows are summed with their sign: 1000 - 5 =
  // 995.
  run_sql(
      test::raw_db(w()),
      "INSERT INTO history (txid, height, time, received, sent, change) VALUES "
      "(x'0A', NULL, 1, 300, 1300, 300), (x'0B', 5, 1, 0, 0, 999);"
      "INSERT INTO incoming (txid, amount, first_seen) VALUES (x'0C', 1000, 1), (x'0D', -5, 2);");
  const Balances b = balances();
  EXPECT_EQ(b.pending_change, 300u);
  EXPECT_EQ(b.incoming, 995u);
  EXPECT_EQ(b.spendable, 5000u);
  // Spendable 5,000 plus pending change 300. Incoming money is shown separately and does not enter
  // the total.
  EXPECT_EQ(b.total, 5300u);
}

TEST_F(Coins, CombiningHint) {
  struct Case {
    int coins;
    std::uint64_t amount;
    std::uint64_t counted;
    bool suggested;
  };
  // The cases sit on both sides of two limits. A coin of 2,860 is counted and one of 2,859 is not;
  // 501 counted coins bring the suggestion and 500 do not, although the count is still reported.
  for (const Case& c :
       {Case{501, 2860, 501, true}, Case{500, 2860, 500, false}, Case{501, 2859, 0, false}}) {
    // Each case starts with no coins, and its inserts share one transaction so that hundreds of
    // rows are not committed one by one.
    run_sql(test::raw_db(w()), "DELETE FROM coins; BEGIN");
    for (int i = 0; i < c.coins; ++i) {
      Hash256 txid = filled(0x10);
      // The loop index goes into two bytes of the txid, since one byte would repeat after 256
      // coins and the outpoints would collide.
      txid.bytes[0] = static_cast<std::uint8_t>(i);
      txid.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      test::insert_coin(test::raw_db(w()), coin(txid, 0, payment(c.amount, lock_)));
    }
    run_sql(test::raw_db(w()), "COMMIT");
    auto o = w().coins().balance_overview();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->worth_combining, c.counted) << c.coins << " of " << c.amount;
    EXPECT_EQ(o->combine_suggested, c.suggested) << c.coins << " of " << c.amount;
  }
}

TEST_F(Coins, DamagedStoredOutputStopsTheList) {
  test::insert_coin(test::raw_db(w()), coin(filled(0x05), 0, payment(1, lock_)));
  // Two bytes are too short for an output, so parsing runs out of input. A single bad row must
  // fail the whole call; leaving it out would quietly show a smaller balance.
  run_sql(test::raw_db(w()), "UPDATE coins SET output = x'0102'");
  auto b = w().coins().balances();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "wallet data is damaged: unexpected end of input");
  run_sql(test::raw_db(w()), "UPDATE coins SET output = output || x'00'");
  EXPECT_FALSE(w().coins().unspent());
}

TEST_F(Coins, SentInTheLastDay) {
  const std::uint64_t now = 1'800'000'000;
  // Only some rows count as sent. The 500 and the 40 labelled as a stake do, while the inheritance
  // and reward rows add nothing, which gives 540; the last row adds 3 when the window reaches back
  // to it.
  run_sql(test::raw_db(w()),
          "INSERT INTO history (txid, time, received, sent, label) VALUES "
          "(x'01', " +
              std::to_string(now - 1000) +
              ", 0, 500, NULL),"
              "(x'02', " +
              std::to_string(now - 1000) +
              ", 0, 7000, 'inheritance'),"
              "(x'03', " +
              std::to_string(now - 1000) +
              ", 900, 100, 'reward'),"
              "(x'04', " +
              std::to_string(now - 80'000) +
              ", 0, 40, 'stake'),"
              "(x'05', " +
              std::to_string(now - 90'000) + ", 0, 3, '')");
  struct Case {
    std::uint64_t chain_time;
    std::uint64_t expected;
  };
  // One hour behind: the window ends at the clock. Five hours behind: at
  // the chain time plus two hours, so it starts 3 hours earlier and the row
  // 90,000 seconds back comes in.
  const Case cases[] = {{now - 3'600, 540}, {now - 5 * 3'600, 543}};
  // The window is 86,400 seconds long. Five hours behind, it ends at now - 10,800 and starts at
  // now - 97,200, which takes in the row at now - 90,000. One hour behind, chain time plus two
  // hours would lie past the clock, so the window starts at now - 86,400 and leaves that row out.
  for (const auto& c : cases) {
    auto sent = w().coins().sent_since_at(c.chain_time, now);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, c.expected) << c.chain_time;
  }
  EXPECT_EQ(*w().coins().sent_since_at(0, std::nullopt), 543u);  // clock before 1970: from 0
}

TEST_F(Coins, BurnedKeysKeepTheLowestHeight) {
  FinalityKey k1{}, k2{}, k3{};
  k1.fill(1);
  k2.fill(2);
  k3.fill(3);
  // Only a key present in both lists is recorded: k1 is, while k2 and k3 each appear on one side.
  // That is why the table holds a single row afterwards.
  ASSERT_TRUE(w().coins().record_burned_keys({{{k1, k3}, {k1, k2}}}, 90));
  ASSERT_TRUE(w().coins().record_burned_keys({{{k1}, {k1}}}, 70));
  // A later report at 95 must not raise the stored 70, just as the report at 70 had to lower the
  // first 90.
  ASSERT_TRUE(w().coins().record_burned_keys({{{k1}, {k1}}}, 95));
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM burned_keys"), 1);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT height FROM burned_keys"), 70);
  ASSERT_TRUE(w().coins().record_burned_key(k2, 70));
  ASSERT_TRUE(w().coins().record_burned_key(k2, 90));
  std::string k2hex;
  // The key is 48 bytes, each 02, written out as hex for the SQL literal.
  for (int i = 0; i < 48; ++i) k2hex += "02";
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT height FROM burned_keys WHERE key = x'" + k2hex + "'"),
            70);
}

TEST_F(Coins, StakesBurnedOrNot) {
  OutputKind::Stake stake;
  stake.finality_key.fill(9);
  TxOutput out = payment(2'000, lock_);
  out.kind = stake;
  test::insert_coin(test::raw_db(w()), coin(filled(0x06), 0, out));
  EXPECT_EQ(balances().staked, 2'000u);
  // Recording the key is enough to move the stake from staked to burned_stake; the coin row itself
  // is not touched, and the amount leaves the total.
  ASSERT_TRUE(w().coins().record_burned_key(stake.finality_key, 3));
  const Balances b = balances();
  EXPECT_EQ(b.staked, 0u);
  EXPECT_EQ(b.burned_stake, 2'000u);
  EXPECT_EQ(b.total, 0u);
}

class FakeSource final : public NodeApi {
 public:
  std::map<OutPoint, CoinStatus> statuses;
  std::vector<OutPoint> asked;
  bool broken = false;
  Result<ChainTip, std::string> tip() override { return ChainTip{}; }
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t) override {
    return std::nullopt;
  }
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256&) override {
    return std::nullopt;
  }
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256&) override {
    return std::nullopt;
  }
  Result<std::optional<Block>, std::string> block(const Hash256&) override { return std::nullopt; }
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256&) override {
    return {};
  }
  Result<CoinStatus, std::string> coin(const OutPoint& o) override {
    asked.push_back(o);
    if (broken) return fail(std::string("connection refused"));
    return statuses[o];
  }
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256&) override {
    return {};
  }
  Result<std::vector<Transaction>, std::string> pending_summaries() override { return {}; }
  Result<Hash256, std::string> submit_transaction(const Transaction&) override {
    return fail(std::string("connection refused"));
  }
  Result<VoteVerdict, std::string> votes_on_block(const Hash256&) override {
    return VoteVerdict::NotRejected;
  }
};

TEST_F(Coins, WithdrawableRowsFromTheSource) {
  // The heights expected below follow from main network rules, so the wallet opened by SetUp is
  // replaced before any coin is built.
  open(Network::mainnet);
  TxOutput unbonding = payment(50, lock_);
  unbonding.kind = OutputKind::Unbonding{};
  const struct {
    std::uint8_t id;
    CoinStatus status;
    std::optional<std::int64_t> epoch;
  } cases[] = {
      {0x21, {CoinStatus::Kind::NotUnbonding, 0}, 0},
      {0x22, {CoinStatus::Kind::Withdrawable, 700}, 700},
      {0x23, {CoinStatus::Kind::Withdrawable, ~0ull}, INT64_MAX},
      {0x24, {CoinStatus::Kind::NoEpochYet, 0}, -1},
      {0x25, {CoinStatus::Kind::NotUnspent, 0}, -2},
      {0x26, {CoinStatus::Kind::Unknown, 0}, std::nullopt},
  };
  FakeSource source;
  for (const auto& c : cases) {
    test::insert_coin(test::raw_db(w()), coin(filled(c.id), 0, unbonding, 1000));
    source.statuses[OutPoint{filled(c.id), 0}] = c.status;
  }
  test::insert_coin(test::raw_db(w()),
                    coin(filled(0x30), 0, payment(9, lock_)));  // never asked
  ASSERT_TRUE(w().coins().replace_withdrawable(source));
  // Six unbonding coins are asked about; the plain payment is not.
  EXPECT_EQ(source.asked.size(), 6u);
  for (const auto& c : cases) {
    const std::string q =
        "SELECT COUNT(*) FROM withdrawable WHERE txid = x'" + filled(c.id).hex() + "'";
    if (!c.epoch) {
      EXPECT_EQ(count(test::raw_db(w()), q), 0);
    } else {
      EXPECT_EQ(count(test::raw_db(w()),
                      "SELECT epoch FROM withdrawable WHERE txid = x'" + filled(c.id).hex() + "'"),
                *c.epoch);
    }
  }
  // Withdrawable heights of a coin at height 1000 on the main network.
  auto coins = *w().coins().unspent();
  // coins is captured by reference, so the list read again near the end of the test is the one
  // searched then. A txid that is not found gives 0.
  auto height_of = [&](std::uint8_t id) {
    for (const auto& wc : coins)
      if (wc.txid == filled(id)) return *w().coins().withdrawable_epoch(wc);
    return std::uint64_t{0};
  };
  // The later of two limits applies. Epoch 700 starts at 700 * 20 = 14,000, well past the minimum,
  // while epoch 0 leaves only that minimum: 1,000 + 1,440 = 2,440. Without a row the height is an
  // estimate.
  EXPECT_EQ(height_of(0x21), 2'440u);   // stored epoch 0
  EXPECT_EQ(height_of(0x26), 11'260u);  // no row
  EXPECT_EQ(height_of(0x22), 14'000u);  // epoch 700

  source.broken = true;
  auto failed = w().coins().replace_withdrawable(source);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not reach the network: connection refused");
  // A source that fails leaves the rows it would have replaced.
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM withdrawable"), 5);

  // A source that can't tell (light mode after full) keeps the fixed
  // epochs, so the countdown stays the same figure; a coin with no epoch
  // fixed, or gone, goes back to the estimate.
  source.broken = false;
  for (const auto& c : cases) source.statuses[OutPoint{filled(c.id), 0}] = {CoinStatus::Kind::Unknown, 0};
  ASSERT_TRUE(w().coins().replace_withdrawable(source));
  for (const auto& c : cases) {
    const std::string q = "SELECT COUNT(*) FROM withdrawable WHERE txid = x'" + filled(c.id).hex() + "'";
    // The stored epochs 0, 700 and INT64_MAX survive; the rows holding -1 and -2 are removed.
    EXPECT_EQ(count(test::raw_db(w()), q), c.epoch && *c.epoch >= 0 ? 1 : 0) << int(c.id);
  }
  coins = *w().coins().unspent();
  EXPECT_EQ(height_of(0x22), 14'000u);  // epoch 700 still
  EXPECT_EQ(height_of(0x24), 11'260u);  // the estimate
}

TEST_F(Coins, SigningGate) {
  using S = SigningGate::State;
  struct Case {
    Network net;
    const char* setup;
    std::uint64_t epoch;
    SigningGate gate;
  };
  const std::string duties2 =
      "x'0200000000000000"
      "0000000000000000'";
  // With no watch begun, the gate waits until two epochs after the current one: 50 + 2 = 52. With
  // watch_from at 100 it opens at 102, so 101 still waits. Off and Stopped carry epoch 0, Active
  // the largest value.
  const Case cases[] = {
      // No signer row reads as enabled with no watch begun: watching.
      {Network::regtest, "DELETE FROM ffg_signer", 50, {S::Waiting, 52}},
      {Network::regtest, "UPDATE ffg_signer SET enabled = 0", 50, {S::Off, 0}},
      {Network::regtest, "UPDATE ffg_signer SET stopped = 1", 50, {S::Stopped, 0}},
      {Network::regtest, "", 50, {S::Waiting, 52}},
      {Network::regtest, "UPDATE ffg_signer SET watch_from = 100", 102, {S::Active, ~0ull}},
      {Network::regtest, "UPDATE ffg_signer SET watch_from = 100", 101, {S::Waiting, 102}},
      {Network::testnet, "UPDATE ffg_signer SET watch_from = 100", 200, {S::Waiting, 102}},
      {Network::testnet,
       "UPDATE ffg_signer SET watch_from = 100;"
       "INSERT INTO meta VALUES ('restore_confirmed', x'01')",
       200,
       {S::Active, ~0ull}},
      {Network::regtest,
       "UPDATE ffg_signer SET watch_from = 100;"
       "INSERT INTO meta VALUES ('ffg_extra', x'05')",
       102,
       {S::Waiting, 104}},
      {Network::regtest,
       "UPDATE ffg_signer SET watch_from = 100;"
       "INSERT INTO meta VALUES ('ffg_long', x'01')",
       200,
       {S::Waiting, 234}},
  };
  for (const auto& c : cases) {
    // Each case gets its own wallet, because the setup statements change signer and meta rows that
    // would carry over into the next case.
    WalletDir dir;
    Wallet w = test::restored_wallet(dir.path(), c.net);
    run_sql(test::raw_db(w),
            "INSERT INTO meta VALUES ('ffg_duties', " + duties2 + ")");
    if (*c.setup) run_sql(test::raw_db(w), c.setup);
    auto g = w.coins().signing_gate(c.epoch);
    ASSERT_TRUE(g) << c.setup;
    EXPECT_EQ(g->state, c.gate.state) << c.setup << " at " << c.epoch;
    EXPECT_EQ(g->epoch, c.gate.epoch) << c.setup << " at " << c.epoch;
  }
}

TEST_F(Coins, EndedPlansAreSavedOnce) {
  InheritancePlan ended;
  ended.number = 3;
  ended.end_confirmed = true;
  ended.ended = true;
  int reads = 0;
  w().addresses().set_plan_reader(
      [&](Wallet&) -> Result<std::vector<InheritancePlan>, WalletError> {
        // Counting the calls shows when the wallet really reads the plans again and when it
        // answers from what it kept.
        ++reads;
        return std::vector<InheritancePlan>{ended};
      });
  const std::uint64_t before = w().safety().state()->generation;
  ASSERT_TRUE(w().coins().apply_plan_changes());
  ASSERT_TRUE(w().coins().apply_plan_changes());
  const SafetyState after = *w().safety().state();
  // The second call sees the same ended plan but finds number 3 already saved, so the generation
  // rises by one only and the number is stored once.
  EXPECT_EQ(after.generation, before + 1);
  EXPECT_EQ(after.ended_plans, std::vector<std::uint32_t>{3});
  EXPECT_EQ(reads, 2);  // the first save forgot the cached plans
}

TEST(PlanNumbers, Largest) {
  InheritancePlan a, b;
  a.number = 0;
  b.number = 3;
  // The result is the larger of the plan numbers and the numbers in the second list. Zero is a
  // valid plan number, so having none at all must give an empty result, not 0.
  EXPECT_EQ(inheritance::largest_plan_number({a, b}, {5}), 5u);
  EXPECT_EQ(inheritance::largest_plan_number({a, b}, {}), 3u);
  EXPECT_EQ(inheritance::largest_plan_number({}, {}), std::nullopt);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

TEST_F(Coins, CoinListShowsUnlockHeightsAndHidesUnusable) {
  TxOutput unbonding = payment(50, lock_);
  unbonding.kind = OutputKind::Unbonding{};
  test::insert_coin(test::raw_db(w()),
                    coin(filled(0x41), 0, unbonding, 10));  // regtest: from 40
  OutputKind::Stake stake;
  TxOutput staked = payment(60, lock_);
  staked.kind = stake;
  test::insert_coin(test::raw_db(w()), coin(filled(0x42), 0, staked, 10));
  TxOutput data = payment(0, lock_);
  data.kind = OutputKind::Data{Bytes{1}};
  test::insert_coin(test::raw_db(w()), coin(filled(0x43), 0, data, 10));
  test::insert_coin(test::raw_db(w()), coin(filled(0x44), 0, payment(70, lock_), 10));
  test::set_tip(test::raw_db(w()), 20);
  auto list = w().coins().views();
  ASSERT_TRUE(list);
  // The list does not follow insertion order: the plain coin, inserted last, comes before the
  // unbonding one.
  ASSERT_EQ(list->size(), 2u);  // the stake and the data output are not listed
  EXPECT_EQ((*list)[0].amount, 70u);
  EXPECT_FALSE((*list)[0].unlock_height);
  EXPECT_EQ((*list)[1].state, CoinState::Unlocking);
  // No withdrawable row on regtest: max(10 + 31, ((10 + 10) / 5 + 4 + 2) * 5).
  EXPECT_EQ((*list)[1].unlock_height, std::optional<std::uint64_t>{50});
  const Balances b = balances();
  EXPECT_EQ(b.unlocking, 50u);
  EXPECT_EQ(b.staked, 60u);
  // The total takes in the locked amounts: 70 spendable + 50 unlocking + 60 staked = 180.
  EXPECT_EQ(b.total, 180u);
  // At tip 49 the next block is 50, the unlock height, so the coin can already be spent: 70 + 50 =
  // 120.
  test::set_tip(test::raw_db(w()), 49);
  EXPECT_EQ(balances().spendable, 120u);
}

}  // namespace
}  // namespace solvenby
