// The own-chain rows: a coin's status, confirmations and wait by its state;
// spendable coins first without reordering the rest; a history entry's
// amount, confirmations, wait, finality and cancellation flags; a raw
// transaction's inputs and outputs marked as the wallet's where they are,
// over a real wallet's tables; and the lane and output-kind words.
#include "app_core/text/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_core/text/text_helpers.h"
#include "consensus/primitives/address.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::app {
namespace {

const NetworkParams& rt() { return NetworkParams::of(Network::regtest); }

Hash256 filled(std::uint8_t b) { return test::filled(b); }

// Encodes with the same function the code uses, so an address check shows that a row took the
// right lock and the regtest prefix, not that the encoding itself is right.
std::string addr(const Hash256& lock) { return *address::encode(rt().address_prefix, lock); }

// The id serves both as the fill of the txid and as the output number, so a test can tell from the
// end of a row's id which coin it came from. The amount is fixed at 150,000,000 units, shown as
// "1.5" with eight decimals. Without an unlock height the coin stands for an unlock whose end is
// not known.
WalletCoinView coin_in(CoinState state, std::int64_t height, std::uint8_t id,
                       std::optional<std::uint64_t> unlock_height = std::nullopt) {
  WalletCoinView c;
  c.state = state;
  c.height = height;
  c.txid = filled(id);
  c.vout = id;
  c.amount = 150'000'000;
  c.lock = filled(0x42);
  c.unlock_height = unlock_height;
  return c;
}

TEST(CoinRows, StatusConfirmationsAndWaitFollowTheState) {
  struct Case {
    const char* what;
    WalletCoinView coin;
    std::uint64_t tip;
    const char* status;  // nullptr: not listed
    // Both are counted in blocks from the given tip; for a coin that is not listed they are not
    // looked at.
    std::uint64_t confirmations, wait;
  };
  const std::uint64_t maturity = rt().coinbase_maturity;  // 100
  const std::uint64_t delay = rt().unlock_delay;
  // Confirmations are tip - height + 1, so a coin at 41 under tip 50 has 10, and a tip below the
  // coin still gives 1 instead of wrapping round. The wait ends one block before the target
  // height, since the next block may spend: unlocking at 45 with tip 41 leaves 45 - 41 - 1 = 3. A
  // reward waits maturity less confirmations, 100 - 99 = 1, and never less than 0. An unknown
  // unlock height is taken as the coin's height plus the unlock delay.
  const Case cases[] = {
      {"confirmed at the tip", coin_in(CoinState::Spendable, 50, 1), 50, "spendable", 1, 0},
      {"deeper", coin_in(CoinState::Spendable, 41, 2), 50, "spendable", 10, 0},
      {"tip below the coin", coin_in(CoinState::Spendable, 60, 3), 50, "spendable", 1, 0},
      {"fresh reward", coin_in(CoinState::Maturing, 50, 4), 50, "maturing", 1, maturity - 1},
      {"reward nearly mature", coin_in(CoinState::Maturing, 1, 5), 99, "maturing", 99, 1},
      {"reward past maturity", coin_in(CoinState::Maturing, 1, 6), 200, "maturing", 200, 0},
      {"unlocking to a known height", coin_in(CoinState::Unlocking, 40, 7, 45), 41, "unlocking",
       2, 3},
      {"unlocking, height unknown", coin_in(CoinState::Unlocking, 40, 8), 40, "unlocking", 1,
       delay - 1},
      {"claim still waiting", coin_in(CoinState::ClaimWaiting, 40, 9), 40, "spendable", 1, 0},
      {"active stake", coin_in(CoinState::Staked, 40, 10), 40, nullptr, 0, 0},
      {"stake of a burned key", coin_in(CoinState::BurnedStake, 40, 11), 40, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // Each coin is passed alone, so a state that is not listed shows as an empty but successful
    // result, not as an error.
    const auto rows = rows::coin_rows({c.coin}, c.tip, rt());
    ASSERT_TRUE(rows) << c.what << ": " << rows.error();
    if (!c.status) {
      EXPECT_TRUE(rows->empty()) << c.what;
      continue;
    }
    // This must stop the test on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(rows->size(), 1u) << c.what;
    const CoinView& row = rows->front();
    EXPECT_EQ(row.status, c.status) << c.what;
    EXPECT_EQ(row.confirmations, c.confirmations) << c.what;
    EXPECT_EQ(row.blocks_until_spendable, c.wait) << c.what;
    EXPECT_EQ(row.id, hash_hex(c.coin.txid) + ":" + std::to_string(c.coin.vout)) << c.what;
    EXPECT_EQ(row.amount, "1.5") << c.what;
    EXPECT_EQ(row.address, addr(c.coin.lock)) << c.what;
  }
}

TEST(CoinRows, SpendableCoinsComeFirstAndEachSideKeepsItsOrder) {
  // A maturing reward, an unlocking stake and two plain coins, as the
  // wallet lists them; then a long list, which the sort must not reorder
  // within either side.
  std::vector<WalletCoinView> coins = {coin_in(CoinState::Maturing, 10, 1),
                                       coin_in(CoinState::Spendable, 10, 2),
                                       coin_in(CoinState::Unlocking, 10, 3, 20),
                                       coin_in(CoinState::Spendable, 10, 4)};
  auto rows = rows::coin_rows(coins, 10, rt());
  ASSERT_TRUE(rows);
  // Sorting is a separate step on finished rows; coin_rows itself keeps the order of the wallet's
  // list.
  rows::spendable_first(*rows);
  std::vector<std::string> order;
  // The part after the colon is the output number, which coin_in set to the coin's id.
  for (const CoinView& r : *rows) order.push_back(r.id.substr(r.id.find(':') + 1));
  EXPECT_EQ(order, (std::vector<std::string>{"2", "4", "1", "3"}));

  coins.clear();
  // Four rows can come out in order by luck even from a sort that does not keep equal items in
  // place. Sixty rows, 20 spendable ones scattered among 40 maturing, make such a sort show
  // itself.
  for (std::uint8_t i = 1; i <= 60; ++i) {
    coins.push_back(coin_in(i % 3 == 0 ? CoinState::Spendable : CoinState::Maturing, 10, i));
  }
  rows = rows::coin_rows(coins, 10, rt());
  ASSERT_TRUE(rows);
  rows::spendable_first(*rows);
  std::vector<std::uint32_t> ids;
  for (const CoinView& r : *rows) ids.push_back(std::stoul(r.id.substr(r.id.find(':') + 1)));
  std::vector<std::uint32_t> expected;
  // The spendable multiples of three come first, rising, then the other numbers, also rising, just
  // as each group stood in the input.
  for (std::uint32_t i = 3; i <= 60; i += 3) expected.push_back(i);
  for (std::uint32_t i = 1; i <= 60; ++i)
    if (i % 3 != 0) expected.push_back(i);
  EXPECT_EQ(ids, expected);
}

class WalletRows : public ::testing::Test {
 protected:
  WalletRows() : wallet_(test::restored_wallet(dir_.path())) {}
  // Gives the lock of the wallet's own receive address at index i, which the row code must
  // recognise as the wallet's. The result is dereferenced unchecked, so a failed derivation is not
  // reported as a test failure of its own.
  Hash256 own(std::uint32_t i) {
    return *wallet_.addresses().derived_lock(KeyKind::Receive, i);
  }
  // Must stay declared before wallet_: members are built in this order and destroyed in reverse,
  // so the folder exists when the wallet is restored into it and outlives the wallet.
  test::WalletDir dir_;
  Wallet wallet_;
};

// No height means the transaction is unconfirmed. The time is built from the id, so a row that
// took its time from another entry would not match.
HistoryEntry entry(std::uint8_t id, std::optional<std::uint64_t> height) {
  HistoryEntry e;
  e.txid = filled(id);
  e.height = height;
  e.time = 1'700'000'000 + id;
  return e;
}

TEST_F(WalletRows, HistoryRowsTakeTheirFiguresFromEntryAndChain) {
  // These facts hold for all the cases below: a coinbase needs 100 confirmations, blocks below
  // height 150 count as final, height 120 is in doubt, and the transaction with id 9 has 7 blocks
  // left to wait.
  rows::HistoryFacts facts;
  facts.tip = 200;
  facts.maturity = 100;
  facts.final_height = 150;
  facts.doubtful_heights = {120};
  facts.unlock_waits = {{filled(9), 7}};

  struct Case {
    const char* what;
    HistoryEntry e;
    // An empty value expects the field to be absent from the row, which is not the same as a zero
    // or an empty word.
    std::optional<std::string> amount, fee, staking;
    bool outgoing;
    std::uint64_t confirmations, wait;
    bool final, possibly_cancelled;
  };
  std::vector<Case> cases;
  {
    // Height 100 lies below the final height of 150, so the entry is final; its confirmations are
    // 200 - 100 + 1 = 101.
    HistoryEntry e = entry(1, 100);
    e.received = 250'000'000;
    cases.push_back({"incoming, final", e, "2.5", std::nullopt, std::nullopt, false, 101, 0, true,
                     false});
  }
  {
    HistoryEntry e = entry(2, std::nullopt);
    e.received = 100;
    cases.push_back({"unconfirmed is never final", e, "0.000001", std::nullopt, std::nullopt,
                     false, 0, 0, false, false});
  }
  {
    // The final height is an exclusive bound: a block at 150 itself is not final, though it has 51
    // confirmations.
    HistoryEntry e = entry(3, 150);
    e.received = 5;
    cases.push_back({"at the final height: not yet final", e, "0.00000005", std::nullopt,
                     std::nullopt, false, 51, 0, false, false});
  }
  {
    // Height 120 is below 150 and would be final by height alone; being listed as doubtful
    // overrides that and raises the cancellation flag instead.
    HistoryEntry e = entry(4, 120);
    e.received = 5;
    cases.push_back({"doubtful height", e, "0.00000005", std::nullopt, std::nullopt, false, 81,
                     0, false, true});
  }
  {
    // No stored details: sent - received - fee.
    HistoryEntry e = entry(5, 190);
    // What left the wallet for others is 1,000,000 - 300,000 - 10,000 = 690,000, shown as
    // "0.0069", with the fee kept in its own field.
    e.sent = 1'000'000;
    e.received = 300'000;
    e.fee = 10'000;
    cases.push_back({"outgoing without details", e, "0.0069", "0.0001", std::nullopt, true, 11, 0,
                     false, false});
  }
  {
    HistoryEntry e = entry(6, 190);
    // Sent less received is 100, smaller than the fee of 500. The amount must stop at 0 and not go
    // below or wrap round, while the fee is still shown in full.
    e.sent = 1'000;
    e.received = 900;
    e.fee = 500;
    cases.push_back({"outgoing whose fee passes the net: floored at 0", e, "0", "0.000005",
                     std::nullopt, true, 11, 0, false, false});
  }
  {
    // The wait is the maturity less the confirmations, 100 - 11 = 89.
    HistoryEntry e = entry(7, 190);
    e.coinbase = true;
    e.received = 50;
    cases.push_back({"mined, 11 confirmations of 100", e, "0.0000005", std::nullopt,
                     std::nullopt, false, 11, 89, false, false});
  }
  {
    HistoryEntry e = entry(8, 190);
    // The second value is the staked amount, 4,000,000,000 units or "40"; it agrees with what was
    // sent less the fee of 10,000.
    e.kind = HistoryKind{HistoryKind::Kind::Stake, 4'000'000'000};
    e.sent = 4'000'010'000;
    e.received = 0;
    e.fee = 10'000;
    cases.push_back({"a stake shows the stake", e, "40", "0.0001", "staked", true, 11, 0, false,
                     false});
  }
  {
    HistoryEntry e = entry(9, 190);
    // The wait of 7 comes from unlock_waits, looked up by this entry's txid, and not from the
    // coinbase maturity.
    e.kind = HistoryKind{HistoryKind::Kind::Unstake, 4'000'000'000};
    e.received = 4'000'000'000;
    cases.push_back({"an unstake waits its reward coins", e, "40", std::nullopt, "unstaked",
                     false, 11, 7, false, false});
  }

  std::vector<HistoryEntry> entries;
  for (const Case& c : cases) entries.push_back(c.e);
  // All entries go in together, so the test also shows that rows come back one for one and in the
  // order given; the loop below pairs them by index.
  const auto rows = rows::history_rows(entries, facts, wallet_);
  ASSERT_TRUE(rows) << rows.error();
  // Guards the indexing below: with fewer rows than cases the loop would read past the end.
  ASSERT_EQ(rows->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const HistoryItem& r = (*rows)[i];
    EXPECT_EQ(r.txid, hash_hex(c.e.txid)) << c.what;
    EXPECT_EQ(r.amount, c.amount) << c.what;
    EXPECT_EQ(r.fee, c.fee) << c.what;
    EXPECT_EQ(r.staking, c.staking) << c.what;
    EXPECT_EQ(r.outgoing, c.outgoing) << c.what;
    EXPECT_EQ(r.confirmations, c.confirmations) << c.what;
    EXPECT_EQ(r.blocks_until_spendable, c.wait) << c.what;
    EXPECT_EQ(r.final, c.final) << c.what;
    EXPECT_EQ(r.possibly_cancelled, c.possibly_cancelled) << c.what;
    EXPECT_EQ(r.mined, c.e.coinbase) << c.what;
    EXPECT_EQ(r.time, c.e.time) << c.what;
    EXPECT_FALSE(r.votes) << c.what;
    EXPECT_FALSE(r.to_self) << c.what;
  }
}

TEST_F(WalletRows, NothingIsFinalWhileTheTipLiesBelowTheFinalHeight) {
  rows::HistoryFacts facts;
  // Height 90 is below the final height of 150 and would pass the plain height test. A tip of 100
  // means the chain in view has not reached that final height, so its finality cannot be applied
  // to this entry.
  facts.tip = 100;
  facts.final_height = 150;
  HistoryEntry e = entry(1, 90);
  e.received = 1;
  const auto rows = rows::history_rows({e}, facts, wallet_);
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->front().final);
}

// The details count down to final only while the chain's finality runs:
// with nothing known final there is no countdown, and past its estimate a
// block not final yet is told as waiting (0), with no minutes promised.
TEST(DetailsRows, TheCountdownToFinalNeedsFinalityRunning) {
  // A copy, so that the epoch length can be set to 10 and the expected countdowns worked out by
  // hand without touching the shared regtest parameters.
  NetworkParams params = rt();
  params.epoch_length = 10;
  struct Case {
    const char* what;
    std::uint64_t tip, final_height;
    bool final;
    std::optional<std::uint64_t> blocks;
  };
  // The entry sits at height 105, in the epoch from 100 to 109. Two whole epochs after it end at
  // 129, so finality is expected at 130: from tip 110 that is 20 blocks. Tip 140 is past 130 and
  // gives 0, not a negative or wrapped count. A final height of 0 stands for nothing final yet,
  // and then there is no estimate however far the tip has moved on.
  const Case cases[] = {
      {"two whole epochs after its own", 110, 100, false, 20},
      {"nothing final: finality isn't running", 106, 0, false, std::nullopt},
      {"nothing final, hundreds of blocks on", 506, 0, false, std::nullopt},
      {"final", 200, 150, true, std::nullopt},
      {"past the estimate, not final yet", 140, 100, false, 0},
  };
  for (const Case& c : cases) {
    ::solvenby::TransactionDetails d;
    d.entry = entry(1, 105);
    d.entry.received = 5;
    HistoryItem row;
    row.txid = hash_hex(d.entry.txid);
    // The row is filled by hand instead of by history_rows, so final and confirmations are exactly
    // what the case says; for tip 110 that is 110 - 105 + 1 = 6.
    row.confirmations = c.tip - 105 + 1;
    row.final = c.final;
    rows::HistoryFacts facts;
    facts.tip = c.tip;
    facts.final_height = c.final_height;
    const auto v = rows::details_view(d, row, facts, params);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->blocks_until_final, c.blocks) << c.what;
  }
}

// A coinbase row is told by what it paid: a stake's reward, the helper's
// commission, or a found block.
TEST_F(WalletRows, ACoinbaseRowIsNamedByWhatItPaid) {
  struct Case {
    bool reward, commission;
    const char* kind;
  };
  // The two flags are not set together in these cases, and "mined" is the answer for a coinbase
  // with neither.
  const Case cases[] = {{true, false, "staking_reward"}, {false, true, "helper_commission"},
                        {false, false, "mined"}};
  rows::HistoryFacts facts;
  facts.tip = 200;
  facts.maturity = 100;
  for (const Case& c : cases) {
    ::solvenby::TransactionDetails d;
    d.entry = entry(1, 190);
    d.entry.coinbase = true;
    d.entry.received = 41;
    d.entry.reward = c.reward;
    d.entry.commission = c.commission;
    // The same entry goes through both steps, as a row first and then as details, because
    // details_view takes the finished row. The flags are checked on the row, the word on the
    // details.
    const auto row = rows::history_rows({d.entry}, facts, wallet_);
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->front().staking_reward, c.reward) << c.kind;
    EXPECT_EQ(row->front().helper_commission, c.commission) << c.kind;
    const auto v = rows::details_view(d, row->front(), facts, rt());
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->kind, c.kind);
  }
}

TEST_F(WalletRows, InputsAndOutputsAreMarkedTheWalletsWhereTheyAre) {
  const Hash256 mine = own(0), theirs = filled(0x77);
  // A coin of the wallet that the transaction spends.
  test::insert_coin(test::raw_db(wallet_), test::coin(filled(0xC1), 3, test::payment(12'345, mine)));

  // An input names the output it spends but not its amount. The first is found among the wallet's
  // coins and gets its amount from there; the second is unknown to the wallet, so it is marked as
  // foreign and has no amount rather than 0.
  const std::vector<TxInput> inputs = {TxInput{OutPoint{filled(0xC1), 3}, {}},
                                       TxInput{OutPoint{filled(0xC2), 0}, {}}};
  const auto in = rows::input_rows(inputs, wallet_);
  ASSERT_TRUE(in) << in.error();
  ASSERT_EQ(in->size(), 2u);
  EXPECT_EQ((*in)[0], (RawInputView{hash_hex(filled(0xC1)) + ":3", true, "0.00012345"}));
  EXPECT_EQ((*in)[1], (RawInputView{hash_hex(filled(0xC2)) + ":0", false, std::nullopt}));

  OutputKind::Stake stake;
  // The stake output is locked to someone else while its reward goes to the wallet's second
  // address. The two owner marks are therefore separate: the expected row has false for the output
  // and true for the reward lock.
  stake.reward_lock = own(1);
  const std::vector<TxOutput> outputs = {
      TxOutput{100, theirs, OutputKind::Payment{}},
      TxOutput{200, mine, OutputKind::Payment{}},
      TxOutput{300, theirs, stake},
      TxOutput{0, Hash256{}, OutputKind::Data{Bytes{1, 2}}},
      TxOutput{400, mine, OutputKind::Unbonding{}},
  };
  const auto out = rows::output_rows(outputs, wallet_, rt().address_prefix);
  ASSERT_TRUE(out) << out.error();
  // The rows are numbered by position in the transaction. Ownership goes by the lock, not by the
  // kind: payment and unbonding outputs to own(0) are both the wallet's. A data output still gets
  // an address, made from its lock as it stands, and outputs other than the stake have no reward
  // address.
  const std::vector<RawOutputView> expected = {
      {0, "0.000001", addr(theirs), "pay", false, std::nullopt, false},
      {1, "0.000002", addr(mine), "pay", true, std::nullopt, false},
      {2, "0.000003", addr(theirs), "stake", false, addr(own(1)), true},
      {3, "0", addr(Hash256{}), "data", false, std::nullopt, false},
      {4, "0.000004", addr(mine), "unbonding", true, std::nullopt, false},
  };
  EXPECT_EQ(*out, expected);
}

TEST(RowWords, LaneNamesAndOutputKinds) {
  // Lane numbers past the known ones, from 4 up to the largest byte value, must give "Unknown"
  // rather than read beyond a table.
  const std::pair<std::uint8_t, const char*> lanes[] = {
      {0, "SHA-256"}, {1, "Scrypt"}, {2, "RandomX"}, {3, "KawPow"}, {4, "Unknown"}, {255, "Unknown"}};
  for (const auto& [lane, name] : lanes) EXPECT_EQ(lane_name(lane), name) << int(lane);
  EXPECT_EQ(lane_display_name("SHA256D"), "Unknown");  // ids are lower case
  EXPECT_EQ(output_kind_word(TxOutput{0, {}, OutputKind::Extension{}}), "extension");
}

TEST(RowWords, ScheduledSendsAreReadyOnlyWhenBothClocksHaveReachedThem) {
  const std::vector<safety::ScheduledSend> sends = {{1, "a", 100'000'000, 0, 1000},
                                                    {2, "b", 5, 0, 2000},
                                                    {3, "c", 5, 0, 1500}};
  // The first time is the local clock, the second the chain's, and a send has to be due by both.
  // The third send, due at 1500, is ready because equality counts: 1500 has reached it and 1600 is
  // past it. The second, due at 2000, has to wait.
  const auto rows = rows::scheduled_rows(sends, 1500, 1600);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ScheduledSendView{1, "a", "1", 1000, true}));
  EXPECT_FALSE(rows[1].ready);  // neither has reached it
  EXPECT_TRUE(rows[2].ready);   // both exactly at or past it
  // The chain's time lagging behind holds a send back.
  EXPECT_FALSE(rows::scheduled_rows(sends, 5000, 999)[0].ready);
}

}  // namespace
}  // namespace solvenby::app
