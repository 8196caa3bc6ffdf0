// Ethereum payments after signing: the waiting list and history read-outs,
// what the servers report (final, dropped after 900 s, mined, taken over),
// and replacements: their raised fees, their refusals, the re-checks at
// signing, the hold of the extra fee and the records a signed one leaves;
// the paid-list note a waiting payment owes until the servers take it; and
// the account's earlier payments found on the chain.
#include "wallet_core/spend/eth_tracking.h"

#include <gtest/gtest.h>

#include "contract/phrase.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/testing/eth_wallet_fixture.h"
#include "wallet_core/testing/raw_db.h"

namespace solvenby {
namespace {

// The refusal's sentence, or a mark that the call succeeded.
template <class R>
std::string why(const R& r) {
  return r ? std::string("(it succeeded)") : r.error().message();
}

using eth::EthAsset;
using eth::U128;
using test::kEth;
using test::kGwei;

class EthTracking : public test::EthWalletTest {
 protected:
  // A signed ETH payment of 0.01 ETH at the given fees.
  eth::EthSignedTransfer pay(U128 max_fee_per_gas = 10 * kGwei, U128 tip = kGwei,
                             EthAsset asset = EthAsset::Eth) {
    EthSendRequest r = request(asset == EthAsset::Eth ? kEth / 100 : 5'000'000, asset);
    r.max_fee_per_gas = max_fee_per_gas;
    r.tip = tip;
    r.confirm_high_fee = true;
    return sign_new(r);
  }
  Result<PreparedEthReplacement, WalletError> replace(const safety::Hash32& hash, bool cancel,
                                                      U128 fee = 0, U128 tip = 0,
                                                      bool confirm = false) {
    return wallet::prepare_eth_replace(w(), hash, cancel, fee, tip, confirm, view_.state, {});
  }
  std::uint64_t generation() { return load().generation; }
  // Forgets every payment, hold and history entry.
  void forget_payments() {
    edit([](safety::SafetyState& s) {
      s.usd.spends.clear();
      s.usd.paid.clear();
      s.usd.eth_pending.clear();
      s.usd.eth_sent.clear();
    });
  }
};

TEST_F(EthTracking, ReplacementFeesAreRaisedAndBounded) {
  const struct {
    const char* name;
    U128 old_fee, old_tip, asked_fee, asked_tip;
    U128 fee, tip;       // when it passes
    const char* error;  // nullptr: passes
  } cases[] = {
      {"a quarter more and one wei", 10 * kGwei, kGwei, 11 * kGwei, 0, 12'500'000'001,
       1'250'000'001, nullptr},
      {"what was asked when it is more", 10 * kGwei, kGwei, 30 * kGwei, 3 * kGwei, 30 * kGwei,
       3 * kGwei, nullptr},
      {"a tip of 0 becomes 1 wei", 10 * kGwei, 0, 0, 0, 12'500'000'001, 1, nullptr},
      {"the tip never above the fee", 10 * kGwei, kGwei, 0, 50 * kGwei, 12'500'000'001,
       12'500'000'001, nullptr},
      {"capped at 2,000 gwei", 1'700 * kGwei, kGwei, 0, 0, 2'000 * kGwei, 1'250'000'001, nullptr},
      {"close to the ceiling", 1'900 * kGwei, kGwei, 0, 0, 0, 0,
       "that payment already offers close to the highest fee allowed, so it can't be sped up or "
       "cancelled; it will go through once the network's fees come down"},
  };
  for (const auto& c : cases) {
    forget_payments();
    const auto tx = pay(c.old_fee, c.old_tip);
    const auto got = replace(tx.hash, false, c.asked_fee, c.asked_tip, true);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_TRUE(got->transfer.max_fee_per_gas == c.fee)
          << c.name << ": " << eth_amount::format_wei(got->transfer.max_fee_per_gas);
      EXPECT_TRUE(got->transfer.max_priority_fee_per_gas == c.tip) << c.name;
      EXPECT_EQ(got->transfer.nonce, tx.nonce) << c.name;
      EXPECT_TRUE(got->extra_fee == 21'000 * (c.fee - c.old_fee)) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
      EXPECT_EQ(load().usd.spends.size(), 1u) << c.name;  // only the payment's own hold
    }
  }
}

TEST_F(EthTracking, ReplacementRefusals) {
  const auto tx = pay();
  const struct {
    const char* name;
    std::function<void(safety::SafetyState&, eth::EthAccountState&)> shape;
    bool confirm;
    const char* error;
    std::optional<Phrase> phrase;  // the page's words, where the wallet gives them
  } cases[] = {
      {"unknown", [](auto& s, auto&) { s.usd.eth_pending.clear(); }, true,
       "that payment isn't waiting any more", std::nullopt},
      {"final", [](auto&, auto& a) { a.finalized_nonce = 6; }, true,
       "that payment is already final", std::nullopt},
      {"in a block", [](auto&, auto& a) { a.latest_nonce = 6; }, true,
       "that payment is already in a block; it will be final in a few minutes", std::nullopt},
      {"replaced eight times",
       [](auto& s, auto&) { s.usd.eth_pending[0].replaced.resize(8); }, true,
       "that payment has been replaced too many times already", std::nullopt},
      {"made by an older wallet", [](auto& s, auto&) { s.usd.eth_pending[0].gas_limit = 0; },
       true, "that payment was made by an older version of the wallet and can't be replaced", std::nullopt},
      {"unknown asset", [](auto& s, auto&) { s.usd.eth_pending[0].asset = "DAI"; }, true,
       "that payment can't be replaced", std::nullopt},
      {"not enough ETH for the higher fee",
       [](auto&, auto& a) {
         a.finalized_eth = kEth / 100 + 21'000 * 10 * kGwei;
         a.latest_eth = a.finalized_eth;
       },
       true,
       "not enough spendable ETH for the higher fee: 0.04179 ETH more is needed, 0 ETH can be "
       "spent now",
       Phrase("refusals.ethHigherFeeShort",
              {PhraseValue::of_amount("0.04179", "ETH"), PhraseValue::of_amount("0", "ETH")})},
  };
  const safety::SafetyState before = load();
  for (const auto& c : cases) {
    safety::SafetyState s = before;
    eth::EthAccountState a = view_.state;
    c.shape(s, a);
    ASSERT_TRUE(w().safety().save(s));
    const auto got =
        wallet::prepare_eth_replace(w(), tx.hash, false, 2'000 * kGwei, kGwei, c.confirm, a, {});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
    if (c.phrase) {
      EXPECT_EQ(got.error().phrase, c.phrase) << c.name;
    }
    EXPECT_EQ(load().usd.spends.size(), 1u) << c.name;
  }

  // A fee past twice the old one and the floor, not confirmed: the most the
  // payment should cost comes back, nothing is held and nothing can be
  // signed; confirmed, the same replacement is prepared.
  ASSERT_TRUE(w().safety().save(before));
  auto asked = wallet::prepare_eth_replace(w(), tx.hash, false, 2'000 * kGwei, kGwei, false, view_.state, {});
  ASSERT_TRUE(asked) << asked.error().message();
  ASSERT_TRUE(asked->fee_cap);
  EXPECT_TRUE(*asked->fee_cap == kEth / 200);
  EXPECT_EQ(asked->spend_id, 0u);
  EXPECT_EQ(load().usd.spends.size(), 1u);
  const auto unsigned_one = wallet::sign_eth_replacement(w(), *asked, view_.state);
  ASSERT_FALSE(unsigned_one);
  EXPECT_EQ(unsigned_one.error().message(), "the higher fee of this replacement wasn't confirmed");
  const auto confirmed = wallet::prepare_eth_replace(w(), tx.hash, false, 2'000 * kGwei, kGwei, true, view_.state, {});
  ASSERT_TRUE(confirmed) << confirmed.error().message();
  EXPECT_FALSE(confirmed->fee_cap);
  EXPECT_EQ(load().usd.spends.size(), 2u);
}

TEST_F(EthTracking, EighthReplacementIsAllowedTheNinthRefused) {
  safety::Hash32 hash = pay(kGwei, 1).hash;
  for (int i = 1; i <= 8; ++i) {
    auto r = replace(hash, false);
    ASSERT_TRUE(r) << i << ": " << r.error().message();
    const auto tx = wallet::sign_eth_replacement(w(), *r, view_.state);
    ASSERT_TRUE(tx) << i << ": " << tx.error().message();
    hash = tx->hash;
  }
  const auto ninth = replace(hash, false);
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().message(), "that payment has been replaced too many times already");
  const safety::SafetyState s = load();
  ASSERT_EQ(s.usd.eth_pending.size(), 1u);
  EXPECT_EQ(s.usd.eth_pending[0].replaced.size(), 8u);
  ASSERT_EQ(s.usd.eth_sent.size(), 1u);
  EXPECT_EQ(s.usd.eth_sent[0].versions.size(), 9u);
}

TEST_F(EthTracking, SignedReplacementUpdatesTheRecordsAndHoldsTheExtraFee) {
  const auto first = pay();
  auto r = replace(first.hash, false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->cancel);
  EXPECT_EQ(load().usd.spends.size(), 2u);  // the payment's and the extra fee's
  EXPECT_EQ(load().usd.spends.back().id, r->spend_id);
  const auto tx = wallet::sign_eth_replacement(w(), *r, view_.state);
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_TRUE(r->is_signed);
  EXPECT_EQ(tx->nonce, first.nonce);

  const safety::SafetyState s = load();
  ASSERT_EQ(s.usd.eth_pending.size(), 1u);
  const safety::EthPending& p = s.usd.eth_pending[0];
  EXPECT_EQ(p.hash, tx->hash);
  EXPECT_EQ(p.raw, tx->raw);
  EXPECT_EQ(p.replaced, std::vector<safety::Hash32>{first.hash});
  EXPECT_TRUE(p.max_fee_per_gas == 12'500'000'001);
  EXPECT_TRUE(p.eth_out == kEth / 100 + U128{21'000} * 12'500'000'001);
  EXPECT_FALSE(p.cancelled);
  ASSERT_EQ(s.usd.eth_sent[0].versions.size(), 2u);
  EXPECT_EQ(s.usd.eth_sent[0].versions[1].hash, tx->hash);
  EXPECT_FALSE(s.usd.eth_sent[0].versions[1].cancel);

  // Signed once; its hold stays.
  EXPECT_EQ(why(wallet::sign_eth_replacement(w(), *r, view_.state)),
            "this replacement was already signed");
  EXPECT_EQ(why(wallet::cancel_eth_replace(w(), *r)),
            "a signed replacement may be out; its count stays");
  EXPECT_EQ(load().usd.spends.size(), 2u);
  ASSERT_TRUE(wallet::note_eth_replacement_paid(w(), *r));
  EXPECT_EQ(load().usd.paid.size(), 1u);

  // A cancel is a zero payment to the own address, and a later speed-up
  // of a cancelled payment is a cancel again.
  auto c = replace(tx->hash, true);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->cancel);
  EXPECT_EQ(c->transfer.to, own());
  EXPECT_TRUE(c->transfer.value == 0);
  EXPECT_TRUE(c->transfer.data.empty());
  EXPECT_TRUE(c->extra_fee == c->eth_out);
  const auto cancelled = wallet::sign_eth_replacement(w(), *c, view_.state);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(load().usd.eth_pending[0].cancelled);
  const auto again = replace(cancelled->hash, false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->cancel);
  EXPECT_EQ(again->transfer.to, own());
  // The cancel's own fee is held already: the one sent again counts only
  // what its fee is above it.
  const U128 held = c->transfer.gas_limit * c->transfer.max_fee_per_gas;
  const U128 asked = again->transfer.gas_limit * again->transfer.max_fee_per_gas;
  ASSERT_TRUE(asked > held);
  EXPECT_TRUE(again->extra_fee == asked - held)
      << eth_amount::format_wei(again->extra_fee) << " of " << eth_amount::format_wei(asked);
  EXPECT_TRUE(again->eth_out == asked);
  EXPECT_EQ(load().usd.spends.back().id, again->spend_id);
}

TEST_F(EthTracking, ReplacementSigningRechecksThePayment) {
  const auto tx = pay();
  auto a = replace(tx.hash, false);
  auto b = replace(tx.hash, true);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(wallet::sign_eth_replacement(w(), *a, view_.state));
  const auto stale = wallet::sign_eth_replacement(w(), *b, view_.state);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            "that payment was replaced or became final meanwhile; nothing was signed");
  EXPECT_FALSE(b->is_signed);
  // Not signed: the extra fee's hold can be given back.
  ASSERT_TRUE(wallet::cancel_eth_replace(w(), *b));
  EXPECT_EQ(load().usd.spends.size(), 2u);

  auto c = replace(load().usd.eth_pending[0].hash, false);
  ASSERT_TRUE(c);
  eth::EthAccountState final_now = view_.state;
  final_now.finalized_nonce = 6;
  final_now.latest_nonce.reset();  // no latest count came
  final_now.latest_nonce_max.reset();
  EXPECT_EQ(why(wallet::sign_eth_replacement(w(), *c, final_now)),
            "that payment was replaced or became final meanwhile; nothing was signed");
  eth::EthAccountState mined = view_.state;
  mined.latest_nonce = 6;
  EXPECT_EQ(why(wallet::sign_eth_replacement(w(), *c, mined)),
            "that payment is already in a block; nothing was signed");
  // What can be spent fell since the replacement was prepared: its figures
  // go with the refusal.
  eth::EthAccountState spent = view_.state;
  spent.finalized_eth = 0;
  spent.latest_eth = 0;
  const std::string more = eth_amount::wei_number(c->eth_out - load().usd.eth_pending[0].eth_out);
  const auto refused = wallet::sign_eth_replacement(w(), *c, spent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(why(refused), "not enough spendable ETH for the higher fee now: " + more +
                              " ETH more is needed, 0 ETH can be spent; nothing was signed");
  EXPECT_EQ(refused.error().phrase,
            Phrase("refusals.ethHigherFeeShortNow",
                   {PhraseValue::of_amount(more, "ETH"), PhraseValue::of_amount("0", "ETH")}));
  c->transfer.nonce += 1;
  EXPECT_EQ(why(wallet::sign_eth_replacement(w(), *c, view_.state)),
            "that payment changed meanwhile; nothing was signed");
  EXPECT_EQ(load().usd.eth_pending[0].replaced.size(), 1u);
}

TEST_F(EthTracking, FailedSaveLeavesTheReplacementUnsigned) {
  const auto tx = pay();
  auto r = replace(tx.hash, false);
  ASSERT_TRUE(r);
  {
    test::FileWritesFail no_writes;
    EXPECT_FALSE(wallet::sign_eth_replacement(w(), *r, view_.state));
    const auto warning = wallet::note_eth_replacement_paid_or_warn(w(), *r);
    ASSERT_TRUE(warning.has_value());
    EXPECT_TRUE(warning->starts_with("the payment was sent, but the wallet could not record it"));
  }
  EXPECT_FALSE(r->is_signed);
  EXPECT_EQ(load().usd.eth_pending[0].hash, tx.hash);
  EXPECT_EQ(load().usd.eth_sent[0].versions.size(), 1u);
  // The file replaced but its pin refused by the database: undone as well.
  sqlite3* db = test::raw_db(w());
  test::run_sql(db, "PRAGMA query_only = 1");
  EXPECT_FALSE(wallet::sign_eth_replacement(w(), *r, view_.state));
  test::run_sql(db, "PRAGMA query_only = 0");
  EXPECT_FALSE(r->is_signed);
  EXPECT_EQ(load().usd.eth_pending[0].hash, tx.hash);
  EXPECT_EQ(load().usd.eth_sent[0].versions.size(), 1u);
  ASSERT_TRUE(wallet::cancel_eth_replace(w(), *r));
  EXPECT_EQ(load().usd.spends.size(), 1u);
}

TEST_F(EthTracking, MinedReportsAreCheckedAndKeptOnce) {
  const auto tx = pay();
  const U128 offered = 21'000 * 10 * kGwei;
  safety::Hash32 stranger{};
  stranger.fill(0x77);
  EXPECT_EQ(why(wallet::record_eth_mined(w(), stranger, 9, 1, true)),
            "that isn't a payment of this wallet's");
  EXPECT_EQ(why(wallet::record_eth_mined(w(), tx.hash, 9, offered + 1, true)),
            "that fee is more than the payment offered");
  EXPECT_FALSE(load().usd.eth_sent[0].mined.has_value());

  ASSERT_TRUE(wallet::mark_eth_dropped(w(), tx.hash));
  EXPECT_TRUE(load().usd.eth_pending.empty());
  EXPECT_TRUE(load().usd.eth_sent[0].dropped);

  EXPECT_EQ(wallet::record_eth_mined(w(), tx.hash, 9, offered, true), true);
  const std::uint64_t after = generation();
  EXPECT_EQ(wallet::record_eth_mined(w(), tx.hash, 9, offered, true), false);
  EXPECT_EQ(generation(), after);  // nothing saved
  EXPECT_EQ(wallet::record_eth_mined(w(), tx.hash, 10, offered, true), true);
  const safety::EthSent sent = load().usd.eth_sent[0];
  EXPECT_EQ(sent.mined, (safety::EthMined{tx.hash, 10, offered, true}));
  EXPECT_FALSE(sent.dropped);

  // A mined payment is not taken over.
  ASSERT_TRUE(wallet::mark_eth_taken_over(w(), tx.hash));
  EXPECT_FALSE(load().usd.eth_sent[0].taken_over);
  EXPECT_EQ(why(wallet::mark_eth_taken_over(w(), stranger)),
            "that isn't a payment of this wallet's");
  const auto other = pay(11 * kGwei);  // another payment on the freed nonce
  ASSERT_TRUE(wallet::mark_eth_taken_over(w(), other.hash));
  EXPECT_TRUE(load().usd.eth_sent[1].taken_over);
}

TEST_F(EthTracking, WhatIsLookedAtAndForgotten) {
  const auto a = pay();
  clock_.advance(std::chrono::seconds(100));
  const auto b = pay();
  const auto c = pay();

  // Waiting lists come by nonce, the history newest first.
  const auto waiting = wallet::eth_status_pending(w());
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->size(), 3u);
  EXPECT_EQ((*waiting)[0].hash, a.hash);
  EXPECT_EQ((*waiting)[0].raw, a.raw);
  EXPECT_EQ((*waiting)[2].nonce, 7u);
  const auto history = wallet::eth_history_entries(w());
  ASSERT_TRUE(history);
  EXPECT_TRUE((*history)[0].has_version(c.hash));

  // Looked for on the servers once signed 900 s ago, unless in a block.
  clock_.advance(std::chrono::seconds(799));
  EXPECT_TRUE(wallet::eth_drop_candidates(w(), view_.state)->empty());
  clock_.advance(std::chrono::seconds(1));
  auto due = wallet::eth_drop_candidates(w(), view_.state);
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].hash, a.hash);
  clock_.advance(std::chrono::seconds(100));
  eth::EthAccountState one_in_block = view_.state;
  one_in_block.latest_nonce = 6;
  due = wallet::eth_drop_candidates(w(), one_in_block);
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0].hash, b.hash);

  // Final ones are forgotten, saving only when one was.
  std::uint64_t g = generation();
  ASSERT_TRUE(wallet::forget_final_eth_pending(w(), view_.state));
  EXPECT_EQ(generation(), g);
  eth::EthAccountState two_final = view_.state;
  two_final.finalized_nonce = 7;
  ASSERT_TRUE(wallet::forget_final_eth_pending(w(), two_final));
  EXPECT_EQ(load().usd.eth_pending.size(), 1u);
  EXPECT_GT(generation(), g);

  // Receipts are asked for final, unsettled payments: at most four a round,
  // newest first.
  for (int i = 0; i < 4; ++i) pay();
  eth::EthAccountState all_final = view_.state;
  all_final.finalized_nonce = 100;
  ASSERT_TRUE(wallet::mark_eth_taken_over(w(), c.hash));
  auto ask = wallet::eth_receipt_candidates(w(), all_final);
  ASSERT_TRUE(ask);
  ASSERT_EQ(ask->size(), wallet::kEthReceiptsPerRound);
  EXPECT_EQ((*ask)[0].nonce, 11u);
  ask = wallet::eth_receipt_candidates(w(), two_final);
  ASSERT_EQ(ask->size(), 2u);  // a and b; c was taken over
  EXPECT_TRUE((*ask)[0].has_version(b.hash));
}

TEST_F(EthTracking, UsdcSpeedUpIsCappedByWhatThePaymentIsWorth) {
  // 5 USDC at $2,000 an ETH is worth 0.0025 ETH; the old fee of 0.001 ETH
  // doubled is 0.002, so 0.0025 ETH is the cap.
  const auto tx = pay(10 * kGwei, kGwei, EthAsset::Usdc);
  const auto high = replace(tx.hash, false, 26 * kGwei, kGwei);
  ASSERT_TRUE(high) << high.error().message();
  ASSERT_TRUE(high->fee_cap);
  EXPECT_TRUE(*high->fee_cap == 2'500'000 * kGwei);
  EXPECT_TRUE(high->transfer.max_fee_per_gas * high->transfer.gas_limit == 100'000 * 26 * kGwei);
  const auto fine = replace(tx.hash, false, 25 * kGwei, kGwei);
  ASSERT_TRUE(fine) << fine.error().message();
  EXPECT_EQ(fine->transfer.to, eth::kUsdcContract);
  EXPECT_TRUE(fine->eth_out == 100'000 * 25 * kGwei);
}

TEST_F(EthTracking, AWaitingPaymentOwesItsPaidNoteUntilTheServersTakeIt) {
  const auto paid = [&] { return load().usd.paid.size(); };
  const auto owed = [&](const safety::Hash32& hash) {
    for (const auto& p : load().usd.eth_pending)
      if (p.hash == hash) return p.unnoted.size();
    return std::size_t{99};
  };
  // Signed and recorded, not yet taken: the note is owed, the list unchanged.
  const auto a = pay();
  EXPECT_EQ(owed(a.hash), 1u);
  EXPECT_EQ(paid(), 0u);
  // A speed-up owes its own note beside the first one's.
  auto r = replace(a.hash, false);
  ASSERT_TRUE(r) << why(r);
  const auto faster = wallet::sign_eth_replacement(w(), *r, view_.state);
  ASSERT_TRUE(faster) << why(faster);
  EXPECT_EQ(owed(faster->hash), 2u);
  // The servers have it: both are noted, once; asking again changes nothing.
  ASSERT_TRUE(wallet::note_eth_taken(w(), faster->hash));
  EXPECT_EQ(owed(faster->hash), 0u);
  EXPECT_EQ(paid(), 2u);  // once for each version, as a confirm notes them
  const std::uint64_t g = generation();
  ASSERT_TRUE(wallet::note_eth_taken(w(), faster->hash));
  ASSERT_TRUE(wallet::note_eth_taken(w(), a.hash));  // no longer a waiting version's hash
  EXPECT_EQ(generation(), g);

  // One never taken but final (mined while the wallet was closed): noted as
  // its entry is forgotten.
  const auto b = pay(10 * kGwei, kGwei, EthAsset::Usdc);
  ASSERT_EQ(owed(b.hash), 1u);
  edit([&](safety::SafetyState& s) { s.usd.paid.clear(); });
  eth::EthAccountState both_final = view_.state;
  both_final.finalized_nonce = 7;
  ASSERT_TRUE(wallet::forget_final_eth_pending(w(), both_final));
  EXPECT_TRUE(load().usd.eth_pending.empty());
  EXPECT_EQ(paid(), 1u);
}

TEST_F(EthTracking, APaymentFoundOnTheChainIsRecordedOnceAndNeverOverAWalletsOwn) {
  const auto a = pay();
  ASSERT_TRUE(wallet::record_eth_mined(w(), a.hash, 40, 21'000 * kGwei, true));
  safety::EthSent found;
  found.nonce = 2;
  found.asset = "USDC";
  found.amount = 2'500'000;
  found.signed_at = 1'699'000'000;
  safety::Hash32 h{};
  h[0] = 7;
  found.versions = {{h, false, 50'000 * kGwei}};
  // Without its mined version it isn't a payment the chain told of.
  EXPECT_FALSE(wallet::record_found_eth(w(), found));
  found.mined = safety::EthMined{h, 12, 50'000 * kGwei, true};
  auto added = wallet::record_found_eth(w(), found);
  ASSERT_TRUE(added) << why(added);
  EXPECT_TRUE(*added);
  EXPECT_FALSE(*wallet::record_found_eth(w(), found));  // the same hash
  // The wallet's own mined payment explains its nonce already.
  safety::EthSent again = found;
  again.nonce = 5;
  again.versions[0].hash[0] = 8;
  again.mined->hash = again.versions[0].hash;
  EXPECT_FALSE(*wallet::record_found_eth(w(), again));
  const auto history = wallet::eth_history_entries(w());
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  EXPECT_TRUE((*history)[0].found);
  EXPECT_FALSE((*history)[1].found);
  // It settles nothing and is never waited for.
  EXPECT_EQ(load().usd.eth_pending.size(), 1u);
}

}  // namespace
}  // namespace solvenby
