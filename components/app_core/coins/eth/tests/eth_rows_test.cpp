// The Ethereum history view's rows: a sent payment's status from its
// record and the account state, the USDC and ETH-received rows with their
// times, the order of the list, the notes and the sync words.
#include "app_core/coins/eth/eth_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvenby::app::eth_history {
namespace {

using ::solvenby::eth::EthAccountState;

safety::EthSent payment(std::uint64_t nonce) {
  safety::EthSent p;
  p.nonce = nonce;
  p.asset = "ETH";
  p.amount = 1'500'000'000'000'000'000ULL;
  p.recipient.fill(0x22);
  p.signed_at = 1'000;
  safety::EthSentVersion v;
  v.hash.fill(0x01);
  v.max_fee = 21'000'000'000'000ULL;
  p.versions.push_back(v);
  return p;
}

EthAccountState account(std::uint64_t finalized_nonce, std::optional<std::uint64_t> latest) {
  EthAccountState a;
  a.finalized_nonce = finalized_nonce;
  a.latest_nonce = latest;
  a.finalized_block.number = 500;
  return a;
}

TEST(EthSentRows, StatusFromTheRecordAndTheAccount) {
  struct Case {
    const char* what;
    std::function<void(safety::EthSent&)> change;
    std::optional<EthAccountState> account;
    const char* status;
    const char* words;
    std::optional<std::string> fee;
    bool fee_is_max;
  } cases[] = {
      {"no account", [](safety::EthSent&) {}, std::nullopt, "waiting", "Waiting to go into a block", "0.000021", true},
      {"nonce equal to finalized, latest above", [](safety::EthSent&) {}, account(5, 6), "confirming",
       "Confirming: final in about 13 minutes", "0.000021", true},
      {"nonce equal to finalized, latest equal", [](safety::EthSent&) {}, account(5, 5), "waiting",
       "Waiting to go into a block", "0.000021", true},
      {"nonce below finalized", [](safety::EthSent&) {}, account(6, 6), "final", "Final", "0.000021", true},
      {"dropped", [](safety::EthSent& p) { p.dropped = true; }, account(5, 5), "dropped",
       "Didn't go through: no Ethereum server had it", std::nullopt, false},
      {"taken over", [](safety::EthSent& p) { p.taken_over = true; }, account(6, 6), "dropped",
       "Didn't go through: another payment from this account took its place", std::nullopt, false},
      {"mined and failed",
       [](safety::EthSent& p) { p.mined = safety::EthMined{p.versions[0].hash, 400, 7'000'000'000'000ULL, false}; },
       account(6, 6), "failed", "Failed: the network refused it, and only the fee was paid", "0.000007", false},
      {"mined cancel",
       [](safety::EthSent& p) {
         safety::EthSentVersion c;
         c.hash.fill(0x02);
         c.cancel = true;
         p.versions.push_back(c);
         p.mined = safety::EthMined{c.hash, 400, 9'000'000'000'000ULL, true};
       },
       account(6, 6), "cancelled", "Cancelled: only the fee was paid", "0.000009", false},
      {"a cancel on its way",
       [](safety::EthSent& p) {
         safety::EthSentVersion c;
         c.hash.fill(0x02);
         c.cancel = true;
         c.max_fee = 42'000'000'000'000ULL;
         p.versions.push_back(c);
       },
       account(5, 5), "waiting", "Being cancelled: waiting for the cancel to go into a block", "0.000042", true},
      {"mined", [](safety::EthSent& p) { p.mined = safety::EthMined{p.versions[0].hash, 400, 1, true}; },
       account(6, 6), "final", "Final", "0.000000000000000001", false},
  };
  for (const auto& c : cases) {
    safety::EthSent p = payment(5);
    c.change(p);
    const auto rows = sent_rows(std::span(&p, 1), c.account);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, c.status) << c.what;
    EXPECT_EQ(rows[0].status_words, c.words) << c.what;
    EXPECT_EQ(rows[0].fee, c.fee) << c.what;
    EXPECT_EQ(rows[0].fee_is_max, c.fee_is_max) << c.what;
    EXPECT_EQ(rows[0].amount, "1.5");
    EXPECT_EQ(rows[0].direction, "sent");
    EXPECT_EQ(rows[0].time, 1'000u);
    EXPECT_EQ(rows[0].block.has_value(), p.mined.has_value()) << c.what;
  }
  // A record without versions has no id and no fee; a USDC one 6 decimals.
  safety::EthSent bare = payment(1);
  bare.versions.clear();
  bare.asset = "USDC";
  bare.amount = 2'500'000;
  const auto rows = sent_rows(std::span(&bare, 1), std::nullopt);
  EXPECT_EQ(rows[0].id, "");
  EXPECT_EQ(rows[0].fee, std::nullopt);
  EXPECT_EQ(rows[0].asset, "USDC");
  EXPECT_EQ(rows[0].amount, "2.5");
}

TEST(EthHistoryView, OrdersRowsAndWritesNotesAndWords) {
  Kept k = Kept::fresh("0x" + std::string(40, '1'));
  k.usdc_from = Since{1'000, 1'772'841'600};  // 2026-03-07
  k.next_block = 2'000;
  k.usdc.push_back(UsdcRow{{0x05}, 0, 1'500, true, {}, 2'000'000, std::nullopt});
  k.usdc.push_back(UsdcRow{{0x06}, 0, 900, false, {}, 1, std::nullopt});
  k.received.push_back(EthInRow{1'500, 1'000'000'000'000'000'000ULL, 42});
  k.mark = Mark{1'500, 0, 0};
  k.eth_from = Since{1'200, 1'772'841'600};
  k.sent_elsewhere = true;
  k.truncated = true;
  std::optional<EthAccountState> acct = account(0, 0);
  acct->finalized_block.number = 1'999;
  std::optional<std::string> none;
  std::optional<std::string> broken = std::string("no server answered");
  ViewInput in{&k, &acct, &none, &none, true, false, true};

  safety::EthSent own = payment(0);  // unmined, nonce not final: no block
  const auto view = history_view(in, std::span(&own, 1), 10);
  ASSERT_EQ(view.items.size(), 4u);
  EXPECT_EQ(view.items[0].direction, "sent");  // no block: first
  EXPECT_EQ(view.items[1].asset, "USDC");      // block 1,500, time later than the ETH row's 42
  EXPECT_EQ(view.items[1].time, 1'772'841'600u + 500 * 12);
  EXPECT_TRUE(view.items[1].time_estimated);
  EXPECT_EQ(view.items[2].id, "balance-1500");
  EXPECT_TRUE(view.items[2].derived);
  EXPECT_EQ(view.items[3].time, 1'772'841'600u - 100 * 12);
  EXPECT_EQ(view.items[3].direction, "sent");
  // Once its block's time is known, a row shows it, not the estimate.
  {
    Kept timed = k;
    timed.usdc[0].time = 1'772'900'000;
    const auto shown = history_view(ViewInput{&timed, &acct, &none, &none, true, false, true},
                                    std::span(&own, 1), 10);
    EXPECT_EQ(shown.items[1].time, 1'772'900'000u);
    EXPECT_FALSE(shown.items[1].time_estimated);
  }
  EXPECT_EQ(view.notes,
            (std::vector<std::string>{
                "USDC payments before Ethereum block 1000 (about 2026-03-07) aren't listed.",
                "ETH received is worked out from your balance, so the sender isn't shown. ETH received before "
                "Ethereum block 1200 (about 2026-03-07) isn't listed.",
                "This Ethereum account also made payments that weren't sent from this wallet, so some ETH received "
                "may be missing from the list.",
                "Only your newest 1000 USDC payments and ETH receipts are kept here; older ones can't be shown."}));
  EXPECT_FALSE(view.incomplete);
  EXPECT_EQ(view.sync, "ok");
  EXPECT_EQ(view.sync_words, "Checked by your own Ethereum node.");

  // Limit 0: no items, the notes all the same.
  const auto none_shown = history_view(in, {}, 0);
  EXPECT_TRUE(none_shown.items.empty());
  EXPECT_EQ(none_shown.notes.size(), 4u);

  // A USDC row of the wallet's own payment is shown once, as the payment.
  own.versions[0].hash.fill(0);
  own.versions[0].hash[0] = 0x05;
  EXPECT_EQ(history_view(in, std::span(&own, 1), 10).items.size(), 3u);

  struct Words {
    const std::optional<std::string>* history_error;
    const std::optional<std::string>* balance_error;
    bool checked;
    bool disputed_range;
    bool disagree;
    const char* sync;
    std::string words;
  } words[] = {
      {&broken, &none, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: no server answered. It will be tried again."},
      {&none, &broken, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: no server answered. It will be tried again."},
      {&none, &none, false, false, false, "starting", "Asking Ethereum servers for your history\u2026"},
      {&none, &none, true, true, false, "disagree",
       "Some USDC payments couldn't be checked because Ethereum servers disagree. What they agree on is shown; "
       "the rest is asked again."},
      {&none, &none, true, false, true, "disagree",
       "Ethereum servers run by different companies agree on your history, but another said something else. "
       "Using your own Ethereum node is safest."},
  };
  for (const auto& w : words) {
    Kept kk = k;
    if (w.disputed_range) kk.disputed = {{1, 2}};
    ViewInput wi{&kk, &acct, w.balance_error, w.history_error, w.checked, w.disagree, false};
    const auto v = history_view(wi, {}, 10);
    EXPECT_EQ(v.sync, w.sync);
    EXPECT_EQ(v.sync_words, w.words);
  }

  // Not caught up with the finalized block, or a final nonce still being
  // looked up: incomplete.
  acct->finalized_block.number = 2'000;
  EXPECT_TRUE(history_view(in, {}, 10).incomplete);
  acct->finalized_block.number = 1'999;
  acct->finalized_nonce = 1;
  EXPECT_TRUE(history_view(in, std::span(&own, 1), 10).incomplete);
}

TEST(EthHistoryView, UtcDates) {
  EXPECT_EQ(utc_date(0), "1970-01-01");
  EXPECT_EQ(utc_date(1'772'841'600), "2026-03-07");
  EXPECT_EQ(utc_date(1'772'841'599), "2026-03-06");
}

}  // namespace
}  // namespace solvenby::app::eth_history
