// The Ethereum history view's rows: a sent payment's status from its
// record and the account state, the USDC and ETH-received rows with their
// times, the order of the list, the notes and the sync words.
#include "app_core/coins/eth/eth_rows.h"
#include "app_core/coins/eth/eth_reasons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvenby::app::eth_history {
namespace {

using ::solvenby::eth::EthAccountState;

// Builds the baseline sent payment that the tests then alter: 1.5 ETH in wei, signed at 1,000,
// with one version whose maximum fee is 21,000,000,000,000 wei, or 0.000021 ETH. Nothing is mined,
// dropped or taken over yet, so a test has to set just the field it is about. Changing these
// numbers changes the amounts, fees and times expected further down.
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

// A nonce counts from 0, so the account's nonce is the number of payments already used up and also
// the next one free. Payment 5 is therefore final once finalized_nonce is 6. With finalized_nonce
// 5 and latest_nonce 6 it is in a recent block that isn't final yet, and with both at 5 it is in
// no block the account state knows of.
EthAccountState account(std::uint64_t finalized_nonce, std::optional<std::uint64_t> latest) {
  EthAccountState a;
  a.finalized_nonce = finalized_nonce;
  a.latest_nonce = latest;
  a.finalized_block.number = 500;
  return a;
}

// Runs one payment with nonce 5 through each status. The record is changed first and then read
// against the account state, so a case can depend on either or on both: dropped wins although the
// nonces alone would say waiting, and taken over wins although they would say final.
TEST(EthSentRows, StatusFromTheRecordAndTheAccount) {
  struct Case {
    const char* what;
    // Edits a fresh copy of the baseline payment. An empty lambda means that the status must come
    // from the account state alone.
    std::function<void(safety::EthSent&)> change;
    std::optional<EthAccountState> account;
    const char* status;
    const char* words;
    std::optional<std::string> fee;
    // True while the fee shown is the most the payment may cost, and false once a mined record
    // gives the fee paid. It is also false when no fee is shown, as for a dropped payment. A final
    // nonce alone doesn't clear it: the "nonce below finalized" case is final but has no mined
    // record.
    bool fee_is_max;
    const char* key;  // of the status phrase
  } cases[] = {
      {"no account", [](safety::EthSent&) {}, std::nullopt, "waiting", "Waiting to go into a block", "0.000021", true,
       "coins.line.ethWaiting"},
      {"nonce equal to finalized, latest above", [](safety::EthSent&) {}, account(5, 6), "confirming",
       "Confirming: final in about 13 minutes", "0.000021", true, "coins.line.ethConfirming"},
      {"nonce equal to finalized, latest equal", [](safety::EthSent&) {}, account(5, 5), "waiting",
       "Waiting to go into a block", "0.000021", true, "coins.line.ethWaiting"},
      {"nonce below finalized", [](safety::EthSent&) {}, account(6, 6), "final", "Final", "0.000021", true,
       "coins.line.final"},
      {"dropped", [](safety::EthSent& p) { p.dropped = true; }, account(5, 5), "dropped",
       "Didn't go through: no Ethereum server had it", std::nullopt, false, "coins.line.ethNoServerHadIt"},
      {"taken over", [](safety::EthSent& p) { p.taken_over = true; }, account(6, 6), "dropped",
       "Didn't go through: another payment from this account took its place", std::nullopt, false,
       "coins.line.ethTakenOver"},
      {"mined and failed",
       [](safety::EthSent& p) { p.mined = safety::EthMined{p.versions[0].hash, 400, 7'000'000'000'000ULL, false}; },
       account(6, 6), "failed", "Failed: the network refused it, and only the fee was paid", "0.000007", false,
       "coins.line.ethFailed"},
      {"mined cancel",
       [](safety::EthSent& p) {
         // The cancel is a second version of the same payment, using the same nonce. The mined
         // hash is the cancel's and not the first version's, and that match is what makes the row
         // cancelled instead of final, although the transaction itself succeeded.
         safety::EthSentVersion c;
         c.hash.fill(0x02);
         c.cancel = true;
         p.versions.push_back(c);
         p.mined = safety::EthMined{c.hash, 400, 9'000'000'000'000ULL, true};
       },
       account(6, 6), "cancelled", "Cancelled: only the fee was paid", "0.000009", false,
       "coins.line.ethCancelled"},
      {"a cancel on its way",
       [](safety::EthSent& p) {
         // This cancel isn't mined, so the row stays waiting with its own words. The fee shown is
         // the cancel's maximum, 42,000,000,000,000 wei or 0.000042 ETH, not the first version's
         // 0.000021.
         safety::EthSentVersion c;
         c.hash.fill(0x02);
         c.cancel = true;
         c.max_fee = 42'000'000'000'000ULL;
         p.versions.push_back(c);
       },
       account(5, 5), "waiting", "Being cancelled: waiting for the cancel to go into a block", "0.000042", true,
       "coins.line.ethBeingCancelled"},
      {"mined", [](safety::EthSent& p) { p.mined = safety::EthMined{p.versions[0].hash, 400, 1, true}; },
       account(6, 6), "final", "Final", "0.000000000000000001", false, "coins.line.final"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so a version or mark added by one case can't leak into the next.
    safety::EthSent p = payment(5);
    c.change(p);
    const auto rows = sent_rows(std::span(&p, 1), c.account);
    // Must stop the test here on a wrong count, since the lines below index the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, c.status) << c.what;
    EXPECT_EQ(rows[0].status_words, c.words) << c.what;
    EXPECT_EQ(rows[0].status_phrase.key, c.key) << c.what;
    // The table holds just the phrase's key, so the one status whose words contain a number has
    // its value checked here: 13 minutes.
    if (rows[0].status == "confirming") {
      EXPECT_EQ(rows[0].status_phrase, Phrase("coins.line.ethConfirming", {PhraseValue::of_count(13)}));
    }
    EXPECT_EQ(rows[0].fee, c.fee) << c.what;
    EXPECT_EQ(rows[0].fee_is_max, c.fee_is_max) << c.what;
    EXPECT_EQ(rows[0].amount, "1.5");
    EXPECT_EQ(rows[0].direction, "sent");
    EXPECT_EQ(rows[0].time, 1'000u);
    // The row's block comes from the mined record alone. A payment that is final by its nonce but
    // has no mined record still has no block.
    EXPECT_EQ(rows[0].block.has_value(), p.mined.has_value()) << c.what;
  }
  // A record without versions has no id and no fee; a USDC one 6 decimals.
  safety::EthSent bare = payment(1);
  // With no version there is no hash to make an id from and no maximum fee to show, so the row
  // must cope with an empty list. The amount also shows that the asset picks the scale: 2,500,000
  // units at 6 decimals is 2.5, where ETH's 18 decimals would give a tiny fraction.
  bare.versions.clear();
  bare.asset = "USDC";
  bare.amount = 2'500'000;
  const auto rows = sent_rows(std::span(&bare, 1), std::nullopt);
  EXPECT_EQ(rows[0].id, "");
  EXPECT_EQ(rows[0].fee, std::nullopt);
  EXPECT_EQ(rows[0].asset, "USDC");
  EXPECT_EQ(rows[0].amount, "2.5");
}

// A USDC payment cancelled in a block, as the wallet that sent it keeps it
// (the payment and its cancel) and as a copy restored from the chain finds
// it (the cancel alone: nothing in ETH to the account itself): one row, the
// same in both.
TEST(EthSentRows, ACancelledUsdcPaymentReadsAsTheRestoredCopyFindsIt) {
  // Shared by both records below. Its maximum fee is 42,000,000,000,000 wei, but the block charged
  // 9,000,000,000,000, so the rows must show 0.000009 and not 0.000042.
  safety::EthSentVersion cancel;
  cancel.hash.fill(0x02);
  cancel.cancel = true;
  cancel.max_fee = 42'000'000'000'000ULL;
  const safety::EthMined mined{cancel.hash, 400, 9'000'000'000'000ULL, true};

  // The sending wallet's record: 5 USDC, with the payment's version first and the cancel second.
  // The mined hash points at the second.
  safety::EthSent original = payment(5);
  original.asset = "USDC";
  original.amount = 5'000'000;
  original.versions.push_back(cancel);
  original.mined = mined;

  // The restored record has the cancel as its sole version, and its amount is left unset. Its
  // maximum fee is the fee paid, which differs from the original's 42,000,000,000,000 wei, so the
  // rows can match only if a mined payment's fee comes from its mined record.
  safety::EthSent restored;
  restored.nonce = 5;
  restored.asset = "ETH";
  restored.recipient.fill(0x77);  // the account itself
  restored.signed_at = 1'000;
  restored.versions = {safety::EthSentVersion{cancel.hash, true, mined.fee}};
  restored.mined = mined;
  restored.found = true;

  const auto a = sent_rows(std::span(&original, 1), account(6, 6));
  const auto b = sent_rows(std::span(&restored, 1), account(6, 6));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The two records differ in asset, amount, recipient, number of versions and maximum fee, yet
  // must give equal rows. For this the cancelled USDC payment is shown as the cancel itself: 0
  // ETH, to nobody.
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[0].asset, "ETH");
  EXPECT_EQ(a[0].amount, "0");
  EXPECT_EQ(a[0].counterparty, std::nullopt);
  EXPECT_EQ(a[0].status, "cancelled");
  EXPECT_EQ(a[0].fee, "0.000009");

  // A cancelled ETH payment still names what it would have sent.
  safety::EthSent eth = original;
  // Asset and amount are the only changes from the USDC record, so the asset decides whether a
  // cancelled payment keeps its amount and recipient.
  eth.asset = "ETH";
  eth.amount = 1'500'000'000'000'000'000ULL;
  const auto c = sent_rows(std::span(&eth, 1), account(6, 6));
  EXPECT_EQ(c[0].asset, "ETH");
  EXPECT_EQ(c[0].amount, "1.5");
  EXPECT_TRUE(c[0].counterparty.has_value());
}

TEST(EthHistoryView, OrdersRowsAndWritesNotesAndWords) {
  Kept k = Kept::fresh("0x" + std::string(40, '1'));
  // The anchor for estimated times: block 1,000 at midnight UTC. A row without a time of its own
  // is placed from here at 12 seconds a block, forwards or backwards.
  k.usdc_from = Since{1'000, 1'772'841'600};  // 2026-03-07
  k.next_block = 2'000;
  // The transaction hash is 0x05 followed by zeros, which a later step copies into the wallet's
  // own payment. The empty time at the end forces an estimate.
  k.usdc.push_back(UsdcRow{{0x05}, 0, 1'500, true, {}, 2'000'000, std::nullopt});
  k.usdc.push_back(UsdcRow{{0x06}, 0, 900, false, {}, 1, std::nullopt});
  // Shares block 1,500 with the USDC row above, so the block can't order the two and the time has
  // to. The USDC row's estimate is 1,772,847,600, far later than 42, so it comes first.
  k.received.push_back(EthInRow{1'500, 1'000'000'000'000'000'000ULL, 42});
  k.mark = Mark{1'500, 0, 0};
  k.eth_from = Since{1'200, 1'772'841'600};
  // This flag and the next each add a note. With the two starting points above, all four notes
  // appear.
  k.sent_elsewhere = true;
  k.truncated = true;
  std::optional<EthAccountState> acct = account(0, 0);
  // One below next_block, so the scan has covered every final block and the view counts as
  // complete.
  acct->finalized_block.number = 1'999;
  std::optional<std::string> none;
  std::optional<std::string> broken = std::string("no server answered");
  // Holds pointers, so later changes to acct show through without building it again. After the
  // record and the account come the balance error, the history error, whether a check has been
  // done, whether a server disagreed, and whether the user's own node answered.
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
  // Block 900 lies 100 blocks before the anchor, so the estimate goes back 1,200 seconds. The
  // subtraction must not be taken as an unsigned block difference, which would wrap to a huge
  // time.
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
                "USDC payments before Ethereum block 1000 (about 2026-03-07 00:00 UTC) aren't listed.",
                "ETH received is worked out from your balance, so the sender isn't shown. ETH received before "
                "Ethereum block 1200 (about 2026-03-07 00:00 UTC) isn't listed.",
                "This Ethereum account also made payments that weren't sent from this wallet, so some ETH received "
                "may be missing from the list.",
                "Only your newest 1000 USDC payments and ETH receipts are kept here; older ones can't be shown."}));
  // The same notes in the same order, as keys with typed values. The block numbers and times must
  // match those written into the English text above.
  EXPECT_EQ(view.note_phrases,
            (std::vector<Phrase>{
                Phrase("coins.line.usdcBefore", {PhraseValue::of_count(1'000), PhraseValue::of_time(1'772'841'600)}),
                Phrase("coins.line.ethReceivedWorkedOut",
                       {PhraseValue::of_count(1'200), PhraseValue::of_time(1'772'841'600)}),
                Phrase("coins.line.ethSentElsewhere"),
                Phrase("coins.line.ethNewestOnly", {PhraseValue::of_count(1'000)})}));
  EXPECT_FALSE(view.incomplete);
  EXPECT_EQ(view.sync, "ok");
  EXPECT_EQ(view.sync_words, "Checked by your own Ethereum node.");
  EXPECT_EQ(view.sync_phrase, Phrase("coins.line.ownNode", {PhraseValue::of_text("Ethereum")}));

  // Scans that started at the chain's first block miss nothing before it.
  {
    // A start at block 0 removes both notes that name a starting block. The two that come from the
    // flags stay.
    Kept from_genesis = k;
    from_genesis.usdc_from = Since{0, 1'772'841'600};
    from_genesis.eth_from = Since{0, 1'772'841'600};
    const auto shown = history_view(ViewInput{&from_genesis, &acct, &none, &none, true, false, true},
                                    std::span(&own, 1), 10);
    EXPECT_EQ(shown.note_phrases, (std::vector<Phrase>{Phrase("coins.line.ethSentElsewhere"),
                                                        Phrase("coins.line.ethNewestOnly", {PhraseValue::of_count(1'000)})}));
    EXPECT_EQ(shown.notes.size(), 2u);
  }

  // Limit 0: no items, the notes all the same.
  const auto none_shown = history_view(in, {}, 0);
  EXPECT_TRUE(none_shown.items.empty());
  EXPECT_EQ(none_shown.notes.size(), 4u);

  // A USDC row of the wallet's own payment is shown once, as the payment.
  own.versions[0].hash.fill(0);
  // Now equal to the first USDC row's hash. The match goes by hash alone, as this payment is in
  // ETH and that row is incoming USDC. Of the four items that row drops out, leaving three.
  own.versions[0].hash[0] = 0x05;
  EXPECT_EQ(history_view(in, std::span(&own, 1), 10).items.size(), 3u);

  // Named variables, because the table below stores their addresses and they must outlive it.
  const std::optional<Phrase> no_reason;
  const std::optional<Phrase> too_many = Phrase("coins.line.reasonTooManyBlocks");
  const auto unchecked = [](PhraseValue why) { return Phrase("coins.line.ethUsdcHistoryUnchecked", {std::move(why)}); };
  // One row for each set of sync words. The errors are pointers so that the loop can tell by
  // address which of the two is the broken one.
  struct Words {
    const std::optional<std::string>* history_error;
    const std::optional<std::string>* balance_error;
    const std::optional<Phrase>* reason;  // of the error shown
    bool checked;
    bool disputed_range;
    bool disagree;
    const char* sync;
    std::string words;
    Phrase phrase;
  } words[] = {
      {&broken, &none, &no_reason, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: no server answered. It will be tried again.",
       unchecked(PhraseValue::of_text("no server answered"))},
      {&none, &broken, &no_reason, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: no server answered. It will be tried again.",
       unchecked(PhraseValue::of_text("no server answered"))},
      // The reason's English is its phrase's, as the page says it.
      {&broken, &none, &too_many, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: Ethereum's servers wouldn't search that many blocks at "
       "once. It will be tried again.",
       unchecked(PhraseValue::of_phrase(*too_many))},
      {&none, &broken, &too_many, true, false, false, "problem",
       "Your ETH and USDC history couldn't be checked: Ethereum's servers wouldn't search that many blocks at "
       "once. It will be tried again.",
       unchecked(PhraseValue::of_phrase(*too_many))},
      {&none, &none, &no_reason, false, false, false, "starting", "Asking Ethereum servers for your history\u2026",
       Phrase("coins.line.askingHistory", {PhraseValue::of_text("Ethereum")})},
      {&none, &none, &no_reason, true, true, false, "disagree",
       "Some USDC payments couldn't be checked because Ethereum servers disagree. What they agree on is shown; "
       "the rest is asked again.",
       Phrase("coins.line.usdcDisputed")},
      {&none, &none, &no_reason, true, false, true, "disagree",
       "Ethereum servers run by different companies agree on your history, but another said something else. "
       "Using your own Ethereum node is safest.",
       Phrase("coins.line.historyAgreeButOne", {PhraseValue::of_text("Ethereum")})},
      {&none, &none, &no_reason, true, false, false, "ok", "Checked by Ethereum servers run by different companies.",
       Phrase("coins.line.checkedByServers", {PhraseValue::of_text("Ethereum")})},
  };
  // Covers the states in turn: an error gives "problem", no check yet gives "starting", a disputed
  // range or a dissenting server gives "disagree", and otherwise it is "ok". When a reason phrase
  // is present, its English replaces the raw error text.
  for (const auto& w : words) {
    Kept kk = k;
    // Added to the loop's copy, so the shared record stays free of disputes for the other rows and
    // for the checks after the loop.
    if (w.disputed_range) kk.disputed = {{1, 2}};
    // The last value is false, so the "ok" row speaks of servers instead of the user's own node.
    // The reason is then put beside whichever error is set; a reason left beside the other error
    // wouldn't test the pairing.
    ViewInput wi{&kk, &acct, w.balance_error, w.history_error, w.checked, w.disagree, false};
    (w.history_error == &broken ? wi.history_reason : wi.balance_reason) = w.reason;
    const auto v = history_view(wi, {}, 10);
    EXPECT_EQ(v.sync, w.sync);
    EXPECT_EQ(v.sync_words, w.words);
    EXPECT_EQ(v.sync_phrase, w.phrase) << w.words;
  }

  // Not caught up with the finalized block, or a final nonce still being
  // looked up: incomplete.
  acct->finalized_block.number = 2'000;
  EXPECT_TRUE(history_view(in, {}, 10).incomplete);
  // Put back first, so that the nonce is the sole cause of the next result. Payment 0 is below a
  // finalized nonce of 1 but has no mined record, so its outcome is still unknown.
  acct->finalized_block.number = 1'999;
  acct->finalized_nonce = 1;
  EXPECT_TRUE(history_view(in, std::span(&own, 1), 10).incomplete);
}

// 1,772,841,600 is exactly 20,519 days of 86,400 seconds, so one second less must fall on the day
// before.
TEST(EthHistoryView, UtcDates) {
  EXPECT_EQ(utc_date(0), "1970-01-01");
  EXPECT_EQ(utc_date(1'772'841'600), "2026-03-07");
  EXPECT_EQ(utc_date(1'772'841'599), "2026-03-06");
}

// Compares whole phrases, key and values, for the three error types. The refusal code travels as
// text because it is negative and a count is unsigned. The two numbers of a "not enough" error
// must keep their order: 1 and 2 stay 1 and 2.
TEST(EthReasons, EachFailureIsAPhraseOfItsKind) {
  using ::solvenby::eth::EthQuorumError;
  using ::solvenby::eth::EthRangeError;
  using ::solvenby::eth::EthServerError;
  const auto text = [](const char* t) { return PhraseValue::of_text(t); };
  const auto count = [](std::uint64_t n) { return PhraseValue::of_count(n); };
  const std::pair<Phrase, Phrase> cases[] = {
      {reason_phrase(EthServerError::of(EthServerError::Kind::Unreachable)), Phrase("coins.line.reasonUnreachable")},
      {reason_phrase(EthServerError::of(EthServerError::Kind::TooLong)), Phrase("coins.line.reasonTooLong")},
      {reason_phrase(EthServerError::of(EthServerError::Kind::Unreadable)), Phrase("coins.line.reasonUnreadable")},
      {reason_phrase(EthServerError::refused(-32000)), Phrase("coins.line.reasonRefused", {text("-32000")})},
      {reason_phrase(EthServerError::of(EthServerError::Kind::WrongChain)),
       Phrase("coins.line.reasonOtherNetwork", {text("Ethereum")})},
      {reason_phrase(EthQuorumError::disagree()), Phrase("coins.line.reasonDisagree", {text("Ethereum")})},
      {reason_phrase(EthQuorumError::not_enough(0, 1)),
       Phrase("coins.line.reasonNotEnough", {text("Ethereum"), count(0), count(1)})},
      {reason_phrase(EthRangeError{EthRangeError::Tag::NotEnough, 1, 2}),
       Phrase("coins.line.reasonNotEnough", {text("Ethereum"), count(1), count(2)})},
      {reason_phrase(EthRangeError{EthRangeError::Tag::TooManyBlocks, 0, 0}), Phrase("coins.line.reasonTooManyBlocks")},
      {reason_phrase(EthRangeError{EthRangeError::Tag::NotARange, 0, 0}), Phrase("coins.line.reasonNotARange")},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want) << want.key;
}

}  // namespace
}  // namespace solvenby::app::eth_history
