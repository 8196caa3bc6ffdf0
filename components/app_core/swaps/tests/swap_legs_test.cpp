/*
 * Checks the functions that turn a swap record and what the chains show into the facts a swap is
 * run on. A record first yields its lock terms; each lock, on a coin's chain or on SLVB, is then
 * read into a LockView, and the two views with the chain heights make up the status that picks the
 * stage. The same views decide when a sent claim or refund is dropped, given up or sent again at a
 * higher fee. Nearly everything here is plain values in tables; one test feeds a contract watch in
 * memory with unconfirmed transactions.
 */
#include "app_core/swaps/swap_legs.h"

#include <gtest/gtest.h>

#include <string>

#include "btc/testing/test_signers.h"
#include "common/hashes.h"

namespace solvenby::swaps {
namespace {

using L = LockView;
using F = CoinLockFacts;

// The compressed keys of 1G and 2G.
constexpr const char* kKeyG = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
// 64 hex digits, so 32 bytes of 0xaa. LockTermsRefuseDamagedRecords looks for that byte in the
// parsed terms.
const std::string kHash(64, 'a');

// A record that passes lock_terms, by default for a taker giving SLVB for Bitcoin. The timeouts
// stay the same whatever role or coins are asked for, so a test that depends on them has to set
// its own.
SwapRecord record(bool maker = false, Asset give = Asset::slvb, Asset coin = Asset::btc) {
  SwapRecord r;
  r.counter = 7;
  r.maker = maker;
  r.give = give;
  r.coin = coin;
  r.give_amount = 100'000;
  r.get_amount = 50'000;
  r.their_key = kKeyG;
  r.hash = kHash;
  r.our_timeout = 400;
  r.their_timeout = 1'200;
  r.btc_from = 1'000;
  return r;
}

TEST(SwapLegs, LockTermsRefuseDamagedRecords) {
  struct Row {
    const char* name;
    std::string their_key;
    std::string hash;
    Asset give;
    Asset coin;
    bool ok;
  };
  // Each refused row breaks one thing in a record that is otherwise sound. A compressed key is 33
  // bytes, so cutting the first two hex digits leaves 32. An x of zero has no point on secp256k1,
  // so that key has the right length and still fails. The last two rows hold a sound key and hash
  // but an impossible pair: the coin must be Bitcoin or Litecoin, and the side given must be SLVB
  // or that same coin.
  const Row rows[] = {
      {"sound", kKeyG, kHash, Asset::slvb, Asset::btc, true},
      {"gives the coin", kKeyG, kHash, Asset::btc, Asset::btc, true},
      {"key of 32 bytes", std::string(kKeyG).substr(2), kHash, Asset::slvb, Asset::btc, false},
      {"key not on the curve", "02" + std::string(64, '0'), kHash, Asset::slvb, Asset::btc, false},
      {"hash of odd length", kKeyG, std::string(63, 'a'), Asset::slvb, Asset::btc, false},
      {"hash of 31 bytes", kKeyG, std::string(62, 'a'), Asset::slvb, Asset::btc, false},
      {"hash not hex", kKeyG, std::string(63, 'a') + "g", Asset::slvb, Asset::btc, false},
      {"coin is SLVB", kKeyG, kHash, Asset::slvb, Asset::slvb, false},
      {"gives the other coin", kKeyG, kHash, Asset::ltc, Asset::btc, false},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(false, row.give, row.coin);
    r.their_key = row.their_key;
    r.hash = row.hash;
    auto terms = lock_terms(r);
    // Stops the test on a mismatch, because the lines after it read the error of a result that
    // must have failed.
    ASSERT_EQ(terms.has_value(), row.ok) << row.name;
    if (!row.ok) {
      // Whatever the damage, the answer is the same sentence, so a caller can't tell from it which
      // field was bad.
      EXPECT_EQ(terms.error(), contract::Message(kDamagedRecordSaid)) << row.name;
    }
  }
  SwapRecord ltc = record(false, Asset::slvb, Asset::ltc);
  auto terms = lock_terms(ltc);
  ASSERT_TRUE(terms);
  // Both flags come from the record: the coin is Litecoin, and maker is false.
  EXPECT_TRUE(terms->ltc_for_slvb);
  EXPECT_TRUE(terms->taker);
  EXPECT_EQ(terms->hash.bytes[0], 0xaa);
}

TEST(SwapLegs, CoinLockView) {
  // The two kinds of timelock give a refund height in different ways. An absolute lock at 2,000
  // lets a refund into block 2,001 at the earliest, whenever the funding came. A relative lock of
  // 144 counts from the funding block, so funding at 100 gives 244 and an unmined funding gives no
  // height at all.
  const auto after = btc::HtlcTimelock::after(2'000);
  const auto older = btc::HtlcTimelock::older(144);
  struct Row {
    const char* name;
    // In order: watched, first spend, funding, funding height, timelock, then the spend's height
    // and the height scanned to. Rows that leave out the scanned height expect a view that isn't
    // behind, so its default must not count as short of the tip.
    F facts;
    std::uint64_t tip;
    // Only matters while the funding isn't on chain, where it chooses between kNotSent and
    // kSentNotSeen. Once a confirmed funding is seen, the chain decides, and those rows pass
    // false.
    bool sent;
    std::uint32_t needed;
    // In order: refund height, how it was spent, as agreed, state, whether the spend is final, and
    // whether the watch is behind.
    L want;
  };
  // The funding block itself counts as one confirmation: funded at 100 with the tip at 101 makes
  // 2, at 102 makes 3, which is final for Bitcoin. A spend is counted the same way from its own
  // height, so one at 150 needs a tip of 152, or 161 where 12 are needed. With the tip below the
  // funding or the spend, as after a reorganisation, the unsigned difference must not wrap round
  // to a huge depth; the lock or spend is then simply not final. A funding that isn't as agreed
  // never gets past kLocked here.
  const Row rows[] = {
      {"not watched, not sent", F{false, F::Spend::none, F::Funding::none, 0, after}, 50, false, 3,
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent}},
      {"not watched, sent", F{false, F::Spend::none, F::Funding::none, 0, after}, 50, true, 3,
       L{L::kNoCoinRefund, L::kUnspent, false, L::kSentNotSeen}},
      {"watched, nothing pays it", F{true, F::Spend::none, F::Funding::none, 0, after}, 50, false, 3,
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent}},
      {"funded but not as agreed, absolute", F{true, F::Spend::none, F::Funding::not_as_agreed, 0, after},
       50, false, 3, L{2'001, L::kUnspent, false, L::kLocked}},
      {"funded but not as agreed, relative", F{true, F::Spend::none, F::Funding::not_as_agreed, 0, older},
       50, false, 3, L{L::kNoCoinRefund, L::kUnspent, false, L::kLocked}},
      {"as agreed, unconfirmed, sent", F{true, F::Spend::none, F::Funding::unconfirmed, 0, after}, 50,
       true, 3, L{L::kNoCoinRefund, L::kUnspent, true, L::kSentNotSeen}},
      {"as agreed, unconfirmed, theirs", F{true, F::Spend::none, F::Funding::unconfirmed, 0, after}, 50,
       false, 3, L{L::kNoCoinRefund, L::kUnspent, true, L::kNotSent}},
      {"Bitcoin, 2 confirmations", F{true, F::Spend::none, F::Funding::confirmed, 100, after}, 101,
       false, 3, L{2'001, L::kUnspent, true, L::kLocked}},
      {"Bitcoin, 3 confirmations", F{true, F::Spend::none, F::Funding::confirmed, 100, after}, 102,
       false, 3, L{2'001, L::kUnspent, true, L::kFinal}},
      {"Litecoin, 11 confirmations", F{true, F::Spend::none, F::Funding::confirmed, 100, after}, 110,
       false, 12, L{2'001, L::kUnspent, true, L::kLocked}},
      {"Litecoin, 12 confirmations", F{true, F::Spend::none, F::Funding::confirmed, 100, after}, 111,
       false, 12, L{2'001, L::kUnspent, true, L::kFinal}},
      {"tip behind the funding", F{true, F::Spend::none, F::Funding::confirmed, 100, after}, 90, false,
       3, L{2'001, L::kUnspent, true, L::kLocked}},
      {"relative lock counts from the funding", F{true, F::Spend::none, F::Funding::confirmed, 100, older},
       200, false, 3, L{244, L::kUnspent, true, L::kFinal}},
      {"claimed", F{true, F::Spend::claim, F::Funding::confirmed, 100, after, 150}, 200, false, 3,
       L{2'001, L::kClaimed, true, L::kFinal, true}},
      {"refunded", F{true, F::Spend::refund, F::Funding::confirmed, 100, after, 150}, 200, false, 3,
       L{2'001, L::kRefunded, true, L::kFinal, true}},
      // A spend is final at the depth its lock needs: taken back by a
      // reorganisation until then.
      {"Bitcoin claim, 2 confirmations",
       F{true, F::Spend::claim, F::Funding::confirmed, 100, after, 150}, 151, false, 3,
       L{2'001, L::kClaimed, true, L::kFinal, false}},
      {"Bitcoin claim, 3 confirmations",
       F{true, F::Spend::claim, F::Funding::confirmed, 100, after, 150}, 152, false, 3,
       L{2'001, L::kClaimed, true, L::kFinal, true}},
      {"Litecoin refund, 11 confirmations",
       F{true, F::Spend::refund, F::Funding::confirmed, 100, after, 150}, 160, false, 12,
       L{2'001, L::kRefunded, true, L::kFinal, false}},
      {"Litecoin refund, 12 confirmations",
       F{true, F::Spend::refund, F::Funding::confirmed, 100, after, 150}, 161, false, 12,
       L{2'001, L::kRefunded, true, L::kFinal, true}},
      {"tip behind the spend", F{true, F::Spend::claim, F::Funding::confirmed, 100, after, 150},
       140, false, 3, L{2'001, L::kClaimed, true, L::kFinal, false}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(coin_lock_view(row.facts, row.tip, row.sent, row.needed), row.want) << row.name;
  // The table passes 3 and 12 by hand; these lines tie those numbers to the depths the coins
  // really use.
  EXPECT_EQ(coin_confirmations(Asset::btc), 3u);
  EXPECT_EQ(coin_confirmations(Asset::ltc), 12u);
}

// A watch that hasn't scanned up to the wallet's tip says what it knows,
// marked as behind.
TEST(SwapLegs, AWatchShortOfTheTipIsBehind) {
  const auto after = btc::HtlcTimelock::after(2'000);
  struct Row {
    const char* name;
    F facts;
    std::uint64_t tip;
    L want;
  };
  // Scanned to 40 with the tip at 50, or to 120 with it at 200, is behind; 200 of 200 is not, and
  // neither is 210 of 200. The flag leaves the other fields as they would be, so a reader that
  // ignores it could take "nothing seen yet" for "never sent".
  const Row rows[] = {
      {"short of the tip, nothing seen", F{true, F::Spend::none, F::Funding::none, 0, after, 0, 40},
       50, L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, true}},
      {"short of the tip, funded",
       F{true, F::Spend::none, F::Funding::confirmed, 100, after, 0, 120}, 200,
       L{2'001, L::kUnspent, true, L::kFinal, false, true}},
      {"at the tip", F{true, F::Spend::none, F::Funding::confirmed, 100, after, 0, 200}, 200,
       L{2'001, L::kUnspent, true, L::kFinal}},
      {"past a tip that went back",
       F{true, F::Spend::none, F::Funding::confirmed, 100, after, 0, 210}, 200,
       L{2'001, L::kUnspent, true, L::kFinal}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(coin_lock_view(row.facts, row.tip, false, 3), row.want) << row.name;
}

// A contract watched in memory, its funding only as far as the mempool.
TEST(SwapLegs, FactsOfAFundingOneUnitShortAreNotAsAgreed) {
  // Claim and refund get different keys, as the two paths of the contract belong to different
  // sides.
  btc::test::TestKeySigner claim{0x11}, refund{0x22};
  const Secret secret{Bytes(32, 0x5c)};
  const btc::HtlcTerms terms{btc::HtlcTimelock::after(500), hashes::sha256(secret.view()),
                             claim.public_key(), refund.public_key()};
  const btc::Htlc contract = *btc::Htlc::make(terms, btc::BtcNetwork::Regtest);
  // An invented block hash. The watch only needs a starting block, here height 0, which is also
  // why scanned_to reads 0 until a further block is scanned.
  Hash256 genesis;
  genesis.bytes[31] = 0x77;
  btc::ContractWatchSet watches{btc::BtcNetwork::Regtest, genesis};

  // A contract that was never added gives facts with watched false rather than an error.
  EXPECT_FALSE(coin_lock_facts(watches, contract, 50'000).watched);
  ASSERT_TRUE(watches.watch(contract, {{0, genesis}}));
  EXPECT_EQ(coin_lock_facts(watches, contract, 50'000).funding, F::Funding::none);
  // Nothing scanned past its start yet.
  EXPECT_EQ(coin_lock_facts(watches, contract, 50'000).scanned_to, 0u);

  btc::Transaction short_pay;
  short_pay.inputs.push_back(btc::TxIn{});
  short_pay.inputs[0].prevout.txid.bytes.fill(0x31);
  // One unit below the 50,000 asked for below. The script is the contract's own, so the payment is
  // found and only its amount is wrong.
  short_pay.outputs.push_back(btc::TxOut{49'999, contract.script_pubkey()});
  watches.add_unconfirmed(short_pay, 1'700'000'000);

  const F facts = coin_lock_facts(watches, contract, 50'000);
  EXPECT_EQ(facts.funding, F::Funding::not_as_agreed);
  const L view = coin_lock_view(facts, 600, false, 3);
  EXPECT_FALSE(view.as_agreed);
  // The timelock is absolute at 500, so the refund height is known although the payment is still
  // unconfirmed.
  EXPECT_EQ(view.refund_from, 501u);
  // The same payment is the agreed one for an agreement one unit lower.
  EXPECT_EQ(coin_lock_facts(watches, contract, 49'999).funding, F::Funding::unconfirmed);

  // A spend of it that only reached the mempool is not counted yet: the
  // swap goes on following it until it is mined.
  btc::Transaction spend;
  spend.inputs.push_back(btc::TxIn{btc::OutPoint{short_pay.txid(), 0}, {}, 0xfffffffd, {}});
  spend.outputs.push_back(btc::TxOut{49'000, Bytes{0x51}});
  watches.add_unconfirmed(spend, 1'700'000'060);
  // Shows that the watch did record the spend, so the none on the next line comes from
  // coin_lock_facts leaving it out and not from the watch having missed it.
  ASSERT_EQ(watches.find(contract)->contract_spends().size(), 1u);
  EXPECT_EQ(coin_lock_facts(watches, contract, 49'999).first_spend, F::Spend::none);
}

// Builds what the wallet knows of an SLVB lock. Unlike a coin lock, its finality comes as ready
// marks, one for the lock and one for its spend, and no confirmations are counted.
OwnLockCoin own_coin(OwnLockCoin::Found found, LockSpend spent = LockSpend::unspent,
                     bool settled = false, bool spend_settled = false) {
  OwnLockCoin c;
  c.found = found;
  c.spent = spent;
  c.settled = settled;
  c.spend_settled = spend_settled;
  // Without a coin there is no refund height to give; the view then answers kNoSlvbRefund in its
  // place.
  if (found != OwnLockCoin::Found::no_coin) c.refund_from = 900;
  return c;
}

TEST(SwapLegs, SlvbLockView) {
  using Found = OwnLockCoin::Found;
  struct Row {
    const char* name;
    Found found;
    LockSpend spent;
    bool settled;
    bool sent;
    L want;
    // Placed last with a default so that only the rows about a final spend need to name it.
    bool spend_settled = false;
  };
  // A lock is final only when the coin is as agreed and settled. Its spend is final only when
  // there is a spend and spend_settled is set too: claimed with a settled lock alone still leaves
  // the spend open to being undone.
  const Row rows[] = {
      {"no coin, not sent", Found::no_coin, LockSpend::unspent, false, false,
       L{L::kNoSlvbRefund, L::kUnspent, false, L::kNotSent}},
      {"no coin, sent", Found::no_coin, LockSpend::unspent, false, true,
       L{L::kNoSlvbRefund, L::kUnspent, false, L::kSentNotSeen}},
      {"as agreed, not final", Found::as_agreed, LockSpend::unspent, false, true,
       L{900, L::kUnspent, true, L::kLocked}},
      {"as agreed, final", Found::as_agreed, LockSpend::unspent, true, false,
       L{900, L::kUnspent, true, L::kFinal}},
      {"as agreed, claimed", Found::as_agreed, LockSpend::claimed, true, false,
       L{900, L::kClaimed, true, L::kFinal}},
      {"as agreed, refunded", Found::as_agreed, LockSpend::refunded, true, false,
       L{900, L::kRefunded, true, L::kFinal}},
      {"as agreed, claimed in a final block", Found::as_agreed, LockSpend::claimed, true, false,
       L{900, L::kClaimed, true, L::kFinal, true}, true},
      // A settled spend mark with nothing spent says nothing.
      {"as agreed, unspent", Found::as_agreed, LockSpend::unspent, true, false,
       L{900, L::kUnspent, true, L::kFinal, false}, true},
      // A settled mark on a coin that isn't the agreed one makes nothing final.
      {"not as agreed", Found::not_as_agreed, LockSpend::unspent, true, false,
       L{900, L::kUnspent, false, L::kLocked}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(
        slvb_lock_view(own_coin(row.found, row.spent, row.settled, row.spend_settled), row.sent),
        row.want)
        << row.name;
}

TEST(SwapLegs, PendingSpendIsFollowedUntilItsLockShowsSpent) {
  struct Row {
    const char* name;
    L lock;
    bool pending;
  };
  // A spend is let go only when its lock is on chain, final or not, and shows as spent. The second
  // row carries a claimed mark on a lock that isn't seen on chain, and that isn't enough. Which
  // way it was spent makes no difference: the claim followed here is also dropped when the lock
  // turns out to be refunded.
  const Row rows[] = {
      {"lock not on chain", L{10, L::kUnspent, true, L::kNotSent}, true},
      {"lock sent, not seen", L{10, L::kClaimed, true, L::kSentNotSeen}, true},
      {"lock on chain, unspent", L{10, L::kUnspent, true, L::kFinal}, true},
      {"lock claimed", L{10, L::kClaimed, true, L::kFinal}, false},
      {"lock refunded, not yet final", L{10, L::kRefunded, true, L::kLocked}, false},
  };
  for (const Row& row : rows) {
    // Made anew for each row, because settle_pending empties the optional it is given once the
    // spend has shown.
    std::optional<PendingSpend> spend = PendingSpend{true, "ab", 5, std::nullopt, std::nullopt};
    const PendingState got = settle_pending(spend, row.lock);
    EXPECT_EQ(got.pending, row.pending) << row.name;
    // The spend is a claim, so is_claim holds exactly as long as it is pending; a state with
    // nothing pending reports false.
    EXPECT_EQ(got.is_claim, row.pending) << row.name;
    EXPECT_EQ(spend.has_value(), row.pending) << row.name;
  }
  std::optional<PendingSpend> none;
  EXPECT_EQ(settle_pending(none, L{}), PendingState{});
}

TEST(SwapLegs, FollowUpHeights) {
  // An SLVB claim sent at 500 is let go at 510, shown or not.
  const PendingSpend slvb{true, "ab", 500, std::nullopt, std::nullopt};
  EXPECT_FALSE(slvb_spend_lapsed(slvb, 509));
  EXPECT_TRUE(slvb_spend_lapsed(slvb, 510));

  const PendingSpend refund{false, "ab", 100, "00", 1'000};
  const PendingSpend claim{true, "ab", 100, "00", 1'000};
  // Three locks for the table below: a refund far off at 1,000, one close at 110, and the same
  // close one whose lock isn't on chain.
  const L far_lock{1'000, L::kUnspent, true, L::kFinal};
  const L near_lock{110, L::kUnspent, true, L::kFinal};
  const L gone_lock{110, L::kUnspent, true, L::kNotSent};
  struct Row {
    const char* name;
    const PendingSpend* spend;
    std::uint64_t tip;
    L claimed;
    std::uint64_t taker_margin;
    bool due;
  };
  // Both spends were sent at 100. Any spend is due for a raise three blocks later, at 103. A claim
  // can be due sooner, from one block on, when the other side's refund is close: at 101 with the
  // refund at 110, 9 blocks are left, which a margin of 9 reaches and a margin of 8 doesn't. A
  // refund has no such race, and a claim on a lock that isn't on chain gets no early raise even
  // with a margin of 50. At 104 the three-block rule alone is enough.
  const Row rows[] = {
      {"refund, two blocks on", &refund, 102, far_lock, 0, false},
      {"refund, three blocks on", &refund, 103, far_lock, 0, true},
      {"refund ignores a near refund height", &refund, 101, near_lock, 0, false},
      {"claim, far from refund, two blocks on", &claim, 102, far_lock, 0, false},
      {"claim, three blocks on", &claim, 103, far_lock, 0, true},
      {"claim, refund 9 blocks off, margin 9", &claim, 101, near_lock, 9, true},
      {"claim, refund 9 blocks off, margin 8", &claim, 101, near_lock, 8, false},
      {"claim, refund 6 blocks off, small margin", &claim, 104, near_lock, 0, true},
      {"claim, refund 7 blocks off, small margin", &claim, 102, near_lock, 0, false},
      {"claim, near refund, not a block on yet", &claim, 100, near_lock, 50, false},
      {"claim of a lock not on chain waits 3 blocks", &claim, 102, gone_lock, 50, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(coin_raise_due(*row.spend, row.tip, row.claimed, row.taker_margin), row.due) << row.name;
}

TEST(SwapLegs, FeeRates) {
  struct Row {
    const char* name;
    std::uint64_t locked, outputs, weight;
    std::optional<std::uint64_t> stored;
    std::uint64_t want;
  };
  // The rate is the fee per 1,000 units of weight, rounded up: 100,000 less 99,000 over a weight
  // of 500 gives 2,000, and a fee of 1 over a weight of 3 gives 333.3, so 334. Where that can't be
  // worked out (outputs above the lock, no weight, or a fee too large to multiply by 1,000) the
  // stored rate is used, and with none stored the floor of 250.
  const Row rows[] = {
      {"exact", 100'000, 99'000, 500, std::nullopt, 2'000},
      {"rounded up", 100'000, 99'999, 3, std::nullopt, 334},
      {"outputs above the lock: stored", 100, 200, 500, 700, 700},
      {"outputs above the lock: floor", 100, 200, 500, std::nullopt, 250},
      {"no weight", 100, 50, 0, 900, 900},
      {"product overflows", UINT64_MAX, 0, 500, 777, 777},
  };
  for (const Row& row : rows)
    EXPECT_EQ(paid_fee_rate(row.locked, row.outputs, row.weight, row.stored), row.want) << row.name;

  // Both 500 and 1,000 go up by 250. The second argument is a rate to reach at least: 5,000 wins
  // over 1,250, and 0 changes nothing.
  EXPECT_EQ(raised_fee_rate(1'000, 0), 1'250u);
  EXPECT_EQ(raised_fee_rate(500, 0), 750u);
  EXPECT_EQ(raised_fee_rate(1'000, 5'000), 5'000u);
  // At the cap a raise gives no higher rate, so nothing new is sent.
  EXPECT_EQ(raised_fee_rate(250'000, 0), 250'000u);
}

TEST(SwapLegs, StatusOrdersTheLocksByRoleAndSettlesTheSpend) {
  // A taker giving SLVB: its own lock is the taker's, on SLVB.
  SwapRecord taker = record(false, Asset::slvb, Asset::btc);
  // A claim waiting to show on the other side's lock, which the views below report as claimed.
  taker.spend = PendingSpend{true, "ab", 1'100, "00", 1'000};
  const L own{5'000, L::kUnspent, true, L::kFinal};
  const L other{2'001, L::kClaimed, true, L::kFinal};
  SwapStatus s = assemble_status(taker, SwapHeights{std::nullopt, 300, 1'150, 0}, own, other,
                                 Secret{Bytes(32, 1)});
  // The status names locks by role and not by owner: this wallet is the taker, so the other lock
  // is the maker's. The tips follow the locks, 1,150 from Bitcoin for the maker's and 300 from
  // SLVB for the taker's.
  EXPECT_EQ(s.locks.maker_lock, other);
  EXPECT_EQ(s.locks.taker_lock, own);
  EXPECT_EQ(s.locks.maker_tip, 1'150u);
  EXPECT_EQ(s.locks.taker_tip, 300u);
  EXPECT_TRUE(s.locks.secret_known);
  // The claim of the other lock showed: it is no longer followed.
  EXPECT_FALSE(s.locks.spend_pending);
  // assemble_status changes the record it is given, so a caller that keeps records has to store
  // this one again afterwards.
  EXPECT_FALSE(taker.spend.has_value());
  EXPECT_EQ(s.stage, SwapStage::swapped);

  // A maker giving Bitcoin whose refund of the own lock hasn't shown.
  SwapRecord maker = record(true, Asset::btc, Asset::btc);
  maker.spend = PendingSpend{false, "ab", 1'100, "00", 1'000};
  // A refund is looked for on the own lock, where a claim is looked for on the other. The own lock
  // is still unspent, so the refund stays pending and the swap waits.
  s = assemble_status(maker, SwapHeights{std::nullopt, 300, 1'150, 0},
                      L{1'101, L::kUnspent, true, L::kFinal}, L{}, std::nullopt);
  EXPECT_EQ(s.locks.maker_tip, 1'150u);
  EXPECT_EQ(s.locks.taker_tip, 300u);
  EXPECT_TRUE(s.locks.spend_pending);
  EXPECT_FALSE(s.locks.pending_is_claim);
  EXPECT_TRUE(maker.spend.has_value());
  EXPECT_EQ(s.stage, SwapStage::wait);
}

}  // namespace
}  // namespace solvenby::swaps
