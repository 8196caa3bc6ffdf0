// The Ethereum history record: its file form and rules, the log scan's
// ranges (the window shrinking and growing, disputed ranges asked again,
// a single refused block skipped), the direction of USDC rows, and ETH
// received worked out from the finalized balance and the wallet's own
// payments.
#include "app_core/coins/eth/eth_history.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace solvenby::app::eth_history {
namespace {

using ::solvenby::eth::EthAccountState;
using ::solvenby::eth::EthAddress;
using ::solvenby::eth::EthRangeError;
using ::solvenby::eth::UsdcLog;
using ::solvenby::eth::UsdcTransfers;

constexpr U128 kEth = U128(1'000'000'000'000'000'000ULL);

EthAddress addr(std::uint8_t fill) {
  EthAddress a;
  a.bytes.fill(fill);
  return a;
}
const EthAddress kMe = addr(0x11);
const std::string kMeText = kMe.to_string();

// A search that records the ranges asked and answers from a script.
struct Search {
  std::vector<Range> asked;
  std::function<Result<UsdcTransfers, EthRangeError>(std::uint64_t, std::uint64_t)> answer =
      [](std::uint64_t, std::uint64_t) -> Result<UsdcTransfers, EthRangeError> { return UsdcTransfers{}; };
  LogSearch fn() {
    return [this](std::uint64_t from, std::uint64_t to) {
      asked.push_back({from, to});
      return answer(from, to);
    };
  }
};

EthRangeError too_many() { return EthRangeError{EthRangeError::Tag::TooManyBlocks, 0, 0}; }

Kept started(std::uint64_t next, std::uint64_t window = 1000) {
  Kept k = Kept::fresh(kMeText);
  k.usdc_from = Since{0, 0};
  k.next_block = next;
  k.window = window;
  return k;
}

TEST(EthHistoryScan, StartsBelowTheFinalizedBlockOrAtZero) {
  struct Case {
    std::uint64_t head;
    std::uint64_t start;
    std::uint64_t time;
  } cases[] = {{30'000, 0, 1'000'000 - 30'000 * 12}, {100'000, 49'600, 1'000'000 - 50'400 * 12}};
  for (const auto& c : cases) {
    Kept k = Kept::fresh(kMeText);
    Search s;
    (void)scan_logs(k, kMe, c.head, 1'000'000, s.fn());
    ASSERT_TRUE(k.usdc_from);
    EXPECT_EQ(k.usdc_from->block, c.start);
    EXPECT_EQ(k.usdc_from->time, c.time);
    ASSERT_FALSE(s.asked.empty());
    EXPECT_EQ(s.asked.front(), (Range{c.start, c.start + 999}));
  }
  // An estimate before 1970 is 0.
  Kept k = Kept::fresh(kMeText);
  Search s;
  (void)scan_logs(k, kMe, 100'000, 5, s.fn());
  EXPECT_EQ(k.usdc_from->time, 0u);
}

TEST(EthHistoryScan, FourRangesAtMostAndATooLargeOneHalvesTheWindow) {
  Kept k = started(0);
  Search s;
  (void)scan_logs(k, kMe, 10'000, 0, s.fn());
  EXPECT_EQ(s.asked, (std::vector<Range>{{0, 999}, {1000, 1999}, {2000, 2999}, {3000, 3999}}));
  EXPECT_EQ(k.next_block, 4000u);

  // A refusal of the second range: the window halves and the scan stops,
  // with no error recorded.
  k = started(0);
  Search refusing;
  refusing.answer = [](std::uint64_t from, std::uint64_t) -> Result<UsdcTransfers, EthRangeError> {
    if (from == 1000) return std::unexpected(too_many());
    return UsdcTransfers{};
  };
  const ScanOutcome out = scan_logs(k, kMe, 10'000, 0, refusing.fn());
  EXPECT_EQ(refusing.asked.size(), 2u);
  EXPECT_EQ(k.window, 500u);
  EXPECT_EQ(k.next_block, 1000u);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.answered);

  // An answered range doubles the window back, at most 1,000.
  Search ok;
  (void)scan_logs(k, kMe, 10'000, 0, ok.fn());
  EXPECT_EQ(ok.asked.front(), (Range{1000, 1499}));
  EXPECT_EQ(k.window, 1000u);

  // Another failure stops with its text; the range is asked again later.
  Kept f = started(0);
  Search down;
  down.answer = [](std::uint64_t, std::uint64_t) -> Result<UsdcTransfers, EthRangeError> {
    return std::unexpected(EthRangeError{EthRangeError::Tag::NotEnough, 0, 1});
  };
  const ScanOutcome failed = scan_logs(f, kMe, 10'000, 0, down.fn());
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(*failed.error, (EthRangeError{EthRangeError::Tag::NotEnough, 0, 1}).message());
  EXPECT_EQ(f.next_block, 0u);
  EXPECT_FALSE(failed.answered);
}

TEST(EthHistoryScan, ASingleRefusedBlockIsSkippedAsDisputed) {
  Kept k = started(500, 1);
  Search s;
  s.answer = [](std::uint64_t, std::uint64_t) -> Result<UsdcTransfers, EthRangeError> {
    return std::unexpected(too_many());
  };
  (void)scan_logs(k, kMe, 10'000, 0, s.fn());
  EXPECT_EQ(k.disputed, (std::vector<Range>{{500, 500}}));
  EXPECT_EQ(k.next_block, 501u);
  EXPECT_EQ(k.window, 1u);

  // With eight ranges disputed no new range is planned, and the first
  // disputed range is asked again.
  Kept full = started(10'000, 1000);
  for (std::uint64_t i = 0; i < 8; ++i) full.disputed.push_back({i * 10, i * 10 + 5});
  Search again;
  (void)scan_logs(full, kMe, 20'000, 0, again.fn());
  EXPECT_EQ(again.asked, (std::vector<Range>{{0, 5}}));
  EXPECT_EQ(full.disputed.size(), 7u);
}

TEST(EthHistoryScan, ADisputedRangeIsAskedAgainInParts) {
  Kept k = started(6'000);
  k.disputed = {{100, 5'000}};
  Search s;
  (void)scan_logs(k, kMe, 6'000, 0, s.fn());
  ASSERT_GE(s.asked.size(), 1u);
  EXPECT_EQ(s.asked.front(), (Range{100, 1'099}));
  EXPECT_EQ(k.disputed, (std::vector<Range>{{1'100, 5'000}}));

  // An answer merged from servers that did not back one another puts the
  // whole range back at the end of the list.
  Kept m = started(6'000);
  m.disputed = {{100, 5'000}, {5'500, 5'600}};
  Search merged;
  merged.answer = [](std::uint64_t from, std::uint64_t) -> Result<UsdcTransfers, EthRangeError> {
    UsdcTransfers t;
    t.merged = from == 100;
    return t;
  };
  (void)scan_logs(m, kMe, 5'999, 0, merged.fn());
  EXPECT_EQ(m.disputed, (std::vector<Range>{{5'500, 5'600}, {100, 5'000}}));
}

UsdcLog log_of(std::uint8_t tx, std::uint64_t block, std::uint64_t index, EthAddress from, EthAddress to,
               std::uint64_t amount) {
  UsdcLog l;
  l.tx_hash.fill(tx);
  l.block_number = block;
  l.log_index = index;
  l.from = from;
  l.to = to;
  l.amount = amount;
  return l;
}

TEST(EthHistoryScan, TransfersBecomeRowsNewestFirstWithTheirDirection) {
  Kept k = started(100);
  UsdcTransfers t;
  t.logs = {log_of(1, 100, 0, addr(0x22), kMe, 5), log_of(2, 101, 3, kMe, addr(0x33), 6),
            log_of(3, 101, 4, kMe, kMe, 7), log_of(4, 400, 0, addr(0x22), kMe, 8)};
  apply_transfers(k, kMe, 100, 200, t);
  ASSERT_EQ(k.usdc.size(), 3u);  // block 400 is outside the range
  EXPECT_EQ(k.usdc[0].amount, 7u);
  EXPECT_FALSE(k.usdc[0].incoming);  // to itself: outgoing, itself as the other
  EXPECT_EQ(k.usdc[0].other, kMe.bytes);
  EXPECT_FALSE(k.usdc[1].incoming);
  EXPECT_EQ(k.usdc[1].other, addr(0x33).bytes);
  EXPECT_TRUE(k.usdc[2].incoming);
  EXPECT_EQ(k.usdc[2].other, addr(0x22).bytes);
  EXPECT_EQ(k.next_block, 201u);
  // The same transfers again add nothing.
  k.next_block = 100;
  apply_transfers(k, kMe, 100, 200, t);
  EXPECT_EQ(k.usdc.size(), 3u);
  EXPECT_TRUE(valid(k, kMeText));
}

// A USDC row gets its block's time, newest rows first, each block asked
// once and at most `most` blocks a call; a block whose time can't be had
// now is asked again by a later call.
TEST(EthHistoryScan, RowsGetTheirBlocksTimesNewestFirst) {
  Kept k = started(1'000);
  for (auto [tag, block] : {std::pair{1, 900}, {2, 900}, {3, 850}, {4, 800}, {5, 700}}) {
    UsdcRow r;
    r.tx.fill(static_cast<std::uint8_t>(tag));
    r.block = static_cast<std::uint64_t>(block);
    r.incoming = true;
    r.amount = 1;
    k.usdc.push_back(r);
  }
  std::vector<std::uint64_t> asked;
  auto time_of = [&](std::uint64_t block) -> std::optional<std::uint64_t> {
    asked.push_back(block);
    if (block == 850) return std::nullopt;  // no agreement yet
    return 1'700'000'000 + block;
  };
  EXPECT_TRUE(fill_block_times(k, time_of, 2));
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{900, 850}));
  EXPECT_EQ(k.usdc[0].time, 1'700'000'900u);
  EXPECT_EQ(k.usdc[1].time, 1'700'000'900u);
  EXPECT_EQ(k.usdc[2].time, std::nullopt);
  EXPECT_EQ(k.usdc[3].time, std::nullopt);
  asked.clear();
  EXPECT_TRUE(fill_block_times(k, time_of, 8));
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{850, 800, 700}));
  EXPECT_EQ(k.usdc[2].time, std::nullopt);
  EXPECT_EQ(k.usdc[4].time, 1'700'000'700u);
  asked.clear();
  EXPECT_FALSE(fill_block_times(
      k,
      [&](std::uint64_t b) -> std::optional<std::uint64_t> {
        asked.push_back(b);
        return std::nullopt;
      },
      8));
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{850}));
}

EthAccountState final_state(std::uint64_t block, U128 eth, std::uint64_t nonce) {
  EthAccountState a;
  a.finalized_block.number = block;
  a.finalized_eth = eth;
  a.finalized_nonce = nonce;
  return a;
}

safety::EthSent sent_eth(std::uint64_t nonce, U128 amount, std::optional<U128> fee) {
  safety::EthSent p;
  p.nonce = nonce;
  p.asset = "ETH";
  p.amount = amount;
  safety::EthSentVersion v;
  v.hash.fill(static_cast<std::uint8_t>(nonce + 1));
  p.versions.push_back(v);
  if (fee) p.mined = safety::EthMined{v.hash, 10, *fee, true};
  return p;
}

TEST(EthHistoryReceived, WorkedOutFromTheBalanceAndTheOwnPayments) {
  // The first scan only sets the mark.
  Kept k = Kept::fresh(kMeText);
  work_out_received(k, final_state(100, 5 * kEth, 0), {}, 1'000);
  EXPECT_TRUE(k.received.empty());
  EXPECT_EQ(k.mark, (Mark{100, 5 * kEth, 0}));
  EXPECT_EQ(k.eth_from, (Since{100, 1'000}));
  // A rise of 1 ETH with nothing sent: one row at the finalized block.
  work_out_received(k, final_state(110, 6 * kEth, 0), {}, 2'000);
  ASSERT_EQ(k.received.size(), 1u);
  EXPECT_EQ(k.received[0], (EthInRow{110, kEth, 2'000}));

  struct Case {
    U128 balance_after;
    std::optional<U128> row;
  } cases[] = {{6 * kEth - kEth - kEth / 1000, std::nullopt}, {6 * kEth - kEth / 2, kEth / 2 + kEth / 1000}};
  for (const auto& c : cases) {
    Kept r = k;
    const std::vector<safety::EthSent> sent{sent_eth(0, kEth, kEth / 1000)};
    work_out_received(r, final_state(120, c.balance_after, 1), sent, 3'000);
    EXPECT_EQ(r.mark, (Mark{120, c.balance_after, 1}));
    EXPECT_FALSE(r.sent_elsewhere);
    if (c.row) {
      ASSERT_EQ(r.received.size(), 2u);
      EXPECT_EQ(r.received[0].amount, *c.row);
    } else {
      EXPECT_EQ(r.received.size(), 1u);
    }
  }

  // A payment whose result is still open leaves the mark where it was.
  Kept open = k;
  const std::vector<safety::EthSent> unsettled{sent_eth(0, kEth, std::nullopt)};
  work_out_received(open, final_state(120, 5 * kEth, 1), unsettled, 3'000);
  EXPECT_EQ(open, k);

  // A nonce used by a payment this wallet did not send.
  Kept other = k;
  work_out_received(other, final_state(120, 6 * kEth, 1), {}, 3'000);
  EXPECT_TRUE(other.sent_elsewhere);

  // A state the servers disputed changes nothing.
  Kept disputed = k;
  EthAccountState d = final_state(130, 9 * kEth, 0);
  d.disputed = true;
  work_out_received(disputed, d, {}, 3'000);
  EXPECT_EQ(disputed, k);
}

TEST(EthHistoryFile, ReadsBackAndRefusesRecordsThatBreakTheRules) {
  Kept k = started(1'000);
  k.usdc.push_back(UsdcRow{{}, 2, 900, true, addr(0x22).bytes, 5, 1'700'000'123});
  k.received.push_back(EthInRow{950, U128(1) << 100, 7});
  k.mark = Mark{950, U128(1) << 100, 3};
  k.eth_from = Since{900, 1};
  k.disputed = {{10, 20}};
  const std::string text = to_json(k);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // 128-bit amounts are plain integers.
  EXPECT_NE(text.find("\"amount\":1267650600228229401496703205376"), std::string::npos) << text;
  auto back = from_json(text, kMeText);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, k);
  EXPECT_FALSE(from_json(text, addr(0x22).to_string()));  // another account's

  struct Case {
    const char* what;
    std::function<void(Kept&)> change;
  } cases[] = {
      {"window 0", [](Kept& r) { r.window = 0; }},
      {"window above 1000", [](Kept& r) { r.window = 1'001; }},
      {"row at next_block", [](Kept& r) { r.usdc[0].block = 1'000; }},
      {"range reversed",
       [](Kept& r) {
         r.disputed[0] = {20, 10};
       }},
      {"range past next_block",
       [](Kept& r) {
         r.disputed[0] = {10, 1'000};
       }},
      {"mark without eth_from", [](Kept& r) { r.eth_from.reset(); }},
      {"rows out of order",
       [](Kept& r) {
         r.usdc.push_back(UsdcRow{{1}, 0, 950, true, {}, 1, std::nullopt});
       }},
      {"a row twice", [](Kept& r) { r.usdc.push_back(r.usdc[0]); }},
      {"eth rows out of order",
       [](Kept& r) {
         r.received.push_back(EthInRow{960, 1, 1});
       }},
      {"next_block below usdc_from",
       [](Kept& r) {
         r.usdc_from = Since{1'001, 0};
       }},
      {"nine disputed",
       [](Kept& r) {
         r.disputed.assign(9, Range{1, 2});
       }},
  };
  for (const auto& c : cases) {
    Kept bad = k;
    c.change(bad);
    EXPECT_FALSE(from_json(to_json(bad), kMeText)) << c.what;
  }
  EXPECT_FALSE(from_json(text + "x", kMeText));
  EXPECT_FALSE(from_json("{\"address\":1}", kMeText));
}

}  // namespace
}  // namespace solvenby::app::eth_history
