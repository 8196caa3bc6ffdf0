// The Monero history rows over hand-made scan states: outgoing payments
// grouped by their spending transaction (pending first, exact with their
// sent record, spent inputs less change without it), received payments
// with their confirmations, locks and block rewards, the change of own
// payments left out, the order and the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_core/coins/xmr/xmr_history.h"

namespace solvenby::app {
namespace {

constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

xmr::Hash32 h(std::uint8_t b) {
  xmr::Hash32 x{};
  x[0] = b;
  return x;
}

std::string hex_of(std::uint8_t b) {
  static const char* d = "0123456789abcdef";
  std::string s = {d[b >> 4], d[b & 15]};
  return s + std::string(62, '0');
}

xmr::Owned received(std::uint8_t tx, std::uint64_t amount, std::uint64_t height) {
  xmr::Owned o;
  o.tx = h(tx);
  o.amount = amount;
  o.height = height;
  return o;
}

// A state scanned to `last` (none: nothing scanned yet), its tip at `tip_time`.
xmr::ScanState state(std::optional<std::uint64_t> last, std::uint64_t tip_time, std::vector<xmr::Owned> outputs) {
  xmr::ScanState s = xmr::ScanState::fresh(100);
  s.next = last ? *last + 1 : 100;
  s.tip_time = tip_time;
  s.outputs = std::move(outputs);
  return s;
}

const XmrHistoryItem* row_of(const std::vector<XmrHistoryItem>& rows, std::uint8_t tx) {
  for (const auto& r : rows)
    if (r.txid == hex_of(tx)) return &r;
  return nullptr;
}

TEST(XmrHistory, ReceivedRowsCountConfirmationsAndLocks) {
  xmr::Owned reward = received(3, kXmr, 141);
  reward.miner = true;
  xmr::Owned block_locked = received(4, kXmr, 100);
  block_locked.lock = {xmr::UnlockTime::Kind::Block, 500};
  xmr::Owned block_reached = received(5, kXmr, 100);
  block_reached.lock = {xmr::UnlockTime::Kind::Block, 151};  // L + 1
  xmr::Owned time_locked = received(6, kXmr, 100);
  time_locked.lock = {xmr::UnlockTime::Kind::Time, 1'000'121};
  xmr::Owned time_reached = received(7, kXmr, 100);
  time_reached.lock = {xmr::UnlockTime::Kind::Time, 1'000'120};  // T + 120
  const auto s = state(150, 1'000'000,
                       {received(1, kXmr / 2, 142), received(2, kXmr / 4, 141), reward, block_locked, block_reached,
                        time_locked, time_reached});
  const auto rows = xmr_history_rows(s, {}, 100);
  ASSERT_EQ(rows.size(), 7u);
  const struct {
    std::uint8_t tx;
    std::uint64_t confirmations, needed;
    const char* state;
  } cases[] = {
      {1, 9, 10, "confirming"},  // 9 confirmations
      {2, 10, 10, "done"},       // 10
      {3, 10, 60, "confirming"}, // a block reward needs 60
      {4, 51, 10, "locked"},     // locked until a height not yet scanned
      {5, 51, 10, "done"},
      {6, 51, 10, "locked"},     // a time lock past tip_time + 120
      {7, 51, 10, "done"},
  };
  for (const auto& c : cases) {
    const XmrHistoryItem* r = row_of(rows, c.tx);
    ASSERT_NE(r, nullptr) << int(c.tx);
    EXPECT_FALSE(r->outgoing);
    EXPECT_EQ(r->confirmations, c.confirmations) << int(c.tx);
    EXPECT_EQ(r->needed, c.needed) << int(c.tx);
    EXPECT_EQ(r->state, c.state) << int(c.tx);
  }
  EXPECT_EQ(row_of(rows, 4)->unlock_block, 500u);
  EXPECT_EQ(row_of(rows, 5)->unlock_block, std::nullopt);
  EXPECT_EQ(row_of(rows, 6)->unlock_time, 1'000'121u);
  EXPECT_EQ(row_of(rows, 7)->unlock_time, std::nullopt);
  EXPECT_EQ(row_of(rows, 1)->about_time, 1'000'000u - 8 * 120);
  EXPECT_EQ(row_of(rows, 1)->amount, "0.5");
  // Highest first; two in one block by their hash.
  EXPECT_EQ(rows[0].txid, hex_of(1));
  EXPECT_EQ(rows[1].txid, hex_of(2));
  EXPECT_EQ(rows[2].txid, hex_of(3));
}

TEST(XmrHistory, OwnPaymentsShowTheirSentRecordOrTheirInputs) {
  // Payment 0xa0, pending: its input 2 XMR, no sent record: at most 2.
  xmr::Owned in_a = received(1, 2 * kXmr, 120);
  in_a.pending = xmr::PendingMark{h(0xa0), 500};
  // Payment 0xb0, pending with a sent record: exact.
  xmr::Owned in_b = received(2, 3 * kXmr, 120);
  in_b.pending = xmr::PendingMark{h(0xb0), 900};
  // Payment 0xc0, confirmed at 145, its change 0.7 back: 1.3 sent (fee
  // included), and the change is no row of its own.
  xmr::Owned in_c = received(3, 2 * kXmr, 110);
  in_c.spent = xmr::SpentBy{h(0xc0), 145};
  const xmr::Owned change = received(0xc0, 7 * kXmr / 10, 145);
  const auto s = state(150, 1'000'000, {in_a, in_b, in_c, change});
  const std::vector<XmrSentRecord> sends = {{h(0xb0), kXmr, 30'000'000}};
  const auto rows = xmr_history_rows(s, sends, 100);
  // Pending first, the latest mark first; then by height. The spent
  // outputs' own receipts (1, 2, 3) are rows too.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].txid, hex_of(0xb0));
  EXPECT_EQ(rows[1].txid, hex_of(0xa0));
  EXPECT_EQ(rows[2].txid, hex_of(0xc0));
  const XmrHistoryItem& b = rows[0];
  EXPECT_TRUE(b.outgoing);
  EXPECT_EQ(b.state, "pending");
  EXPECT_EQ(b.amount, "1");
  EXPECT_EQ(b.fee, "0.00003");
  EXPECT_FALSE(b.at_most);
  EXPECT_EQ(b.height, std::nullopt);
  // On its way, it is dated when it was sent.
  EXPECT_EQ(b.about_time, 900u);
  const XmrHistoryItem& a = rows[1];
  EXPECT_EQ(a.about_time, 500u);
  EXPECT_EQ(a.amount, "2");
  EXPECT_EQ(a.fee, std::nullopt);
  EXPECT_TRUE(a.at_most);
  const XmrHistoryItem& c = rows[2];
  EXPECT_EQ(c.amount, "1.3");
  EXPECT_EQ(c.fee, std::nullopt);
  EXPECT_FALSE(c.at_most);
  EXPECT_EQ(c.state, "confirming");
  EXPECT_EQ(c.confirmations, 6u);  // 150 - 145 + 1
  EXPECT_EQ(c.height, 145u);
  EXPECT_EQ(c.about_time, 1'000'000u - 5 * 120);
  EXPECT_EQ(row_of(rows, 0xc0)->outgoing, true);
}

// A payment of this wallet keeps the date it was sent on, on its way and
// in a block alike; one no sending time is known of goes by its block's
// estimate, or on its way by the tip's.
TEST(XmrHistory, OwnPaymentsAreDatedWhenTheyWereSent) {
  constexpr std::uint64_t kTip = 1'000'000;
  const struct {
    const char* what;
    std::optional<std::uint64_t> spent_at;  // its block; none: on its way
    std::uint64_t marked;                   // the pending mark's time
    std::optional<std::uint64_t> sent_at;   // its sent record; none: no record
    std::optional<std::uint64_t> dated;
    bool sent_time;  // dated when sent, so not an estimate
  } cases[] = {
      {"confirmed", 145, 0, 777'000, 777'000, true},
      {"in a block past the scan", 155, 0, 777'000, 777'000, true},
      {"put back on its way by a reorganisation", std::nullopt, kTip - 240, 777'000, 777'000, true},
      {"on its way, a record older than its time", std::nullopt, 900, 0, 900, true},
      {"another copy's, confirmed", 145, 0, std::nullopt, kTip - 5 * 120, false},
      {"on its way, its mark without a time", std::nullopt, 0, std::nullopt, kTip, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xmr::Owned in = received(1, 2 * kXmr, 110);
    if (c.spent_at)
      in.spent = xmr::SpentBy{h(0xe0), *c.spent_at};
    else
      in.pending = xmr::PendingMark{h(0xe0), c.marked};
    std::vector<XmrSentRecord> sends;
    if (c.sent_at) sends.push_back({h(0xe0), kXmr, 30'000'000, *c.sent_at});
    const auto rows = xmr_history_rows(state(150, kTip, {in}), sends, 100);
    const XmrHistoryItem* e = row_of(rows, 0xe0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->about_time, c.dated);
    EXPECT_EQ(e->sent_time, c.sent_time);
  }
}

TEST(XmrHistory, APaymentOfAnotherCopyGivesItsAmountAndFeeApart) {
  // Payment 0xd0 made by another copy of the wallet (no sent record): 2
  // XMR in, 1.898182 back as change, its block's fee 0.001818: 0.1 sent.
  xmr::Owned in = received(4, 2 * kXmr, 110);
  in.spent = xmr::SpentBy{h(0xd0), 145, 1'818'000'000};
  const xmr::Owned change = received(0xd0, 1'898'182'000'000, 145);
  const auto rows = xmr_history_rows(state(150, 1'000'000, {in, change}), {}, 100);
  const XmrHistoryItem* d = row_of(rows, 0xd0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->amount, "0.1");
  EXPECT_EQ(d->fee, "0.001818");
  EXPECT_FALSE(d->at_most);
}

TEST(XmrHistory, BeforeTheStartNothingIsCountedAndTheLimitCuts) {
  const auto s = state(std::nullopt, 1'000'000, {received(1, kXmr, 90), received(2, kXmr, 91)});
  const auto rows = xmr_history_rows(s, {}, 100);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.confirmations, 0u);
    EXPECT_EQ(r.state, "confirming");
    EXPECT_EQ(r.about_time, std::nullopt);
  }
  EXPECT_TRUE(xmr_history_rows(s, {}, 0).empty());
  const auto one = xmr_history_rows(s, {}, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].txid, hex_of(2));
}

}  // namespace
}  // namespace solvenby::app
