/*
 * Checks, with no wallet or network, how a broadcast's answer changes a swap record and how a
 * record becomes deal terms. The first test runs a table: each row builds a record and a broadcast
 * whose transaction ids agree or differ, lands the answer with land_broadcast, then compares the
 * lock id, the followed spend and the problem text. The second fills a record by hand, reads it
 * through deal_of, then damages the hash and expects an error.
 */
#include "app_core/swaps/coin_legs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace solvenby::swaps {
namespace {

// The value alone varies, so 1'000, 900 and 800 give three different transaction ids.
btc::Transaction tx_paying(std::uint64_t value) {
  btc::Transaction tx;
  tx.inputs.push_back(btc::TxIn{});
  tx.outputs.push_back(btc::TxOut{value, Bytes{0x51}});
  return tx;
}

// How a broadcast's answer lands, by kind and answer, over a record that
// says the transaction was sent (or, for `stale`, names a later one).
TEST(CoinLegs, AnswersLandInTheRecordThatSentThem) {
  const btc::Transaction first = tx_paying(1'000);
  const btc::Transaction raised = tx_paying(900);
  const std::string first_id = btc::display_hex(first.txid());
  const std::string raised_id = btc::display_hex(raised.txid());
  // In order: claim flag, txid, height when sent, transaction hex, fee rate. The hex here is
  // filler that tells the two spends apart.
  const PendingSpend earlier{true, first_id, 100, "aa", 250};
  const PendingSpend later{true, raised_id, 103, "bb", 500};
  using K = LegBroadcast::Kind;
  using A = BroadcastAnswer;
  struct Row {
    const char* name;
    K kind;
    A answer;
    bool stale;  // the record names another transaction by now
    std::optional<std::string> lock_after;
    std::optional<PendingSpend> spend_after;
    std::optional<std::string> problem_after;
  };
  const std::string text = "the peer said no";
  const std::optional<std::string> old_problem = "an older problem";
  // Taken clears the old problem; kept and refused replace it with the text. Only a refusal also
  // undoes the send.
  const Row rows[] = {
      {"lock taken", K::lock, A::taken, false, first_id, std::nullopt, std::nullopt},
      {"lock kept stays sent", K::lock, A::kept, false, first_id, std::nullopt, text},
      {"lock refused is not sent", K::lock, A::refused, false, std::nullopt, std::nullopt, text},
      {"an answer for an older lock", K::lock, A::refused, true, raised_id, std::nullopt, old_problem},
      {"spend taken", K::spend, A::taken, false, std::nullopt, later, std::nullopt},
      {"spend kept stays followed", K::spend, A::kept, false, std::nullopt, later, text},
      {"a refused raise brings the earlier spend back", K::spend, A::refused, false, std::nullopt,
       earlier, text},
      {"an answer for a spend replaced since", K::spend, A::refused, true, std::nullopt, later,
       old_problem},
      {"an offer again lands nothing", K::again, A::refused, false, first_id, std::nullopt,
       old_problem},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwapRecord r;
    r.counter = 3;
    // Starting from a problem tells cleared, replaced and untouched apart.
    r.problem = old_problem;
    LegBroadcast b;
    b.kind = row.kind;
    b.counter = 3;
    if (row.kind == K::spend) {
      b.txid = raised_id;
      b.replaces = earlier;
      r.spend = row.stale ? PendingSpend{true, first_id, 104, "cc", 700} : later;
      // This id matches neither the record's spend nor the one in `replaces`.
      if (row.stale) b.txid = btc::display_hex(tx_paying(800).txid());
    } else {
      b.txid = first_id;
      r.our_lock_txid = row.stale ? raised_id : first_id;
    }
    // Copied before landing, since a stale answer must leave the record's spend exactly as it was.
    const std::optional<PendingSpend> expected_spend =
        row.kind == K::spend && row.stale ? r.spend : row.spend_after;
    land_broadcast(r, b, row.answer, text);
    EXPECT_EQ(r.our_lock_txid, row.lock_after);
    EXPECT_EQ(r.spend, expected_spend);
    EXPECT_EQ(r.problem, row.problem_after);
  }
}

TEST(CoinLegs, TheDealCarriesTheTermsAndRefusesADamagedRecord) {
  SwapRecord r;
  r.counter = 5;
  r.give = Asset::slvb;
  r.coin = Asset::ltc;
  r.get_amount = 77;
  r.our_timeout = 40;
  r.their_timeout = 300;
  r.their_key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  // 64 hex digits make 32 bytes, each 0xbb.
  r.hash = std::string(64, 'b');
  auto deal = deal_of(r);
  ASSERT_TRUE(deal) << deal.error().english();
  EXPECT_EQ(deal->amount, 77u);
  EXPECT_EQ(deal->our_timeout, 40u);
  EXPECT_EQ(deal->their_timeout, 300u);
  EXPECT_TRUE(deal->taker);
  EXPECT_EQ(deal->litecoin_leg, 1);
  EXPECT_EQ(deal->hash.bytes[0], 0xbb);
  // 63 digits no longer spell whole bytes, so deal_of must fail.
  r.hash.pop_back();
  EXPECT_EQ(deal_of(r).error(), contract::Message(kDamagedRecordSaid));
}

}  // namespace
}  // namespace solvenby::swaps
