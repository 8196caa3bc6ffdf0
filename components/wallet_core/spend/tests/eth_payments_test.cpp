// ETH and USDC payments through an open wallet: the checks in their order,
// the fee caps, the payment as the dollar limits see it, signing once on
// the next free nonce with at most 15 waiting, a save that fails at
// signing, noting the recipient paid, cancelling, the scheduled path, the
// main network, and no secret in any text.
#include "wallet_core/spend/eth_payments.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/keccak.h"
#include "contract/phrase.h"
#include "wallet_core/keys/eth_keys.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/testing/eth_wallet_fixture.h"
#include "wallet_core/testing/raw_db.h"

namespace solvenby {
namespace {

// The refusal's sentence, or a mark that the call succeeded.
template <class R>
std::string why(const R& r) {
  // Reads the error on failure alone, so a call that wrongly succeeds shows up as a plain mismatch
  // against the expected sentence.
  return r ? std::string("(it succeeded)") : r.error().message();
}

using eth::EthAsset;
using test::eth_stranger;
using test::kEth;
using test::kGwei;

class EthPayments : public test::EthWalletTest {};

// The exact sentence is compared for each refusal, so a case with two things wrong also pins which
// check comes first. Reordering the checks can break this test even if each check still works.
TEST_F(EthPayments, ChecksRunInTheirOrder) {
  const std::string own_text = own().to_string();
  const struct {
    const char* name;
    // Both arguments come by reference, so a case alters just what it is about and the rest of the
    // request and view stays acceptable.
    std::function<void(EthSendRequest&, EthAccountView&)> shape;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"a plain payment", [](auto&, auto&) {}, nullptr},
      {"typed with spaces around it",
       [](EthSendRequest& r, auto&) { r.address = "\u00a0 " + r.address + "\n"; }, nullptr},
      {"not an address", [](EthSendRequest& r, auto&) { r.address = "0x1234"; },
       "not a valid Ethereum address (it should be 0x and 40 letters and digits)"},
      {"own address, even with a zero amount",
       [&](EthSendRequest& r, auto&) {
         // Two faults at once: the zero amount would be refused too, so this passes only while the
         // own-address check runs before the amount check.
         r.address = own_text;
         r.amount = 0;
       },
       "that is this wallet's own Ethereum address"},
      {"system address 0xffff",
       [](EthSendRequest& r, auto&) {
         // 0xffff is 65,535, the last address of the refused range; the next case is one higher
         // and passes.
         r.address = "0x000000000000000000000000000000000000ffff";
       },
       "that is one of Ethereum's system addresses: money sent there is lost"},
      {"65,536 is no system address",
       [](EthSendRequest& r, auto&) {
         r.address = "0x0000000000000000000000000000000000010000";
       },
       nullptr},
      {"ETH below whole gwei", [](EthSendRequest& r, auto&) { r.amount = 1'000'000'001; },
       "ETH amounts go to 9 decimal places (whole gwei)"},
      {"ETH to a contract or delegated account",
       [](auto&, EthAccountView& v) { v.recipient_is_contract = true; },
       "that address is a contract, or handed to one, not a plain wallet: sending ETH to contracts "
       "isn't supported yet"},
      {"USDC to a contract",
       [](EthSendRequest& r, EthAccountView& v) {
         // 5,000,000 units are 5 USDC, which has 6 decimals. The contract flag stops ETH but not
         // USDC, because a token transfer calls the USDC contract and runs no code at the
         // recipient.
         r.asset = EthAsset::Usdc;
         r.amount = 5'000'000;
         v.recipient_is_contract = true;
       },
       nullptr},
      {"USDC of any precision", [](EthSendRequest& r, auto&) {
         // 5.000001 USDC uses the token's smallest unit, so the whole-gwei rule must not be
         // applied to it.
         r.asset = EthAsset::Usdc;
         r.amount = 5'000'001;
       },
       nullptr},
      {"zero amount", [](EthSendRequest& r, auto&) { r.amount = 0; },
       "the amount must be more than zero"},
      {"more USDC than exists",
       [](EthSendRequest& r, auto&) {
         // 2^64 is the first amount that no longer fits in 64 bits; the shift is done on a 128-bit
         // value, since on a 64-bit one it would be undefined.
         r.asset = EthAsset::Usdc;
         r.amount = static_cast<eth::U128>(1) << 64;
       },
       "that is more USDC than exists"},
      {"the USDC contract itself",
       [](EthSendRequest& r, auto&) { r.address = eth::kUsdcContract.to_string(); },
       "that is the USDC contract's own address: anything sent to it is lost. Send to the "
       "person's own Ethereum address"},
      {"no fee", [](EthSendRequest& r, auto&) { r.max_fee_per_gas = 0; },
       "the fee per gas must be more than zero, with the tip no more than it"},
      {"tip above the fee", [](EthSendRequest& r, auto&) { r.tip = r.max_fee_per_gas + 1; },
       "the fee per gas must be more than zero, with the tip no more than it"},
      {"a fee past 2,000 gwei, even confirmed",
       [](EthSendRequest& r, auto&) {
         // One wei past the ceiling. The confirmation is set to show that it doesn't lift this
         // limit, unlike the reserve limit below.
         r.max_fee_per_gas = eth::kMaxFeePerGas + 1;
         r.confirm_high_fee = true;
       },
       "a fee of more than 2,000 gwei per gas is almost certainly a typo"},
      {"a fee above the amount's reserve",
       [](EthSendRequest& r, auto&) {
         // 21,000 gas x 50 gwei is 1,050,000 gwei, or 0.00105 ETH, just above the 0.001 ETH
         // allowed for this amount.
         r.amount = kEth / 1000;  // the reserve is the whole 0.001 ETH
         r.max_fee_per_gas = 50 * kGwei;
       },
       "the fee could be up to 0.00105 ETH, more than this payment should cost (at most 0.001 "
       "ETH); choose a lower fee or confirm this one"},
      {"the same fee confirmed",
       [](EthSendRequest& r, auto&) {
         // The same numbers as the case above, so the confirmation alone makes the difference.
         r.amount = kEth / 1000;
         r.max_fee_per_gas = 50 * kGwei;
         r.confirm_high_fee = true;
       },
       nullptr},
      {"exactly spendable less the fee",
       [](EthSendRequest& r, auto&) { r.amount = 10 * kEth - 21'000 * 10 * kGwei; }, nullptr},
      {"one gwei more",
       [](EthSendRequest& r, auto&) { r.amount = 10 * kEth - 21'000 * 10 * kGwei + kGwei; },
       "not enough spendable ETH: 10.000000001 ETH needed with the network fee, 10 ETH can be "
       "spent now (ETH received is spendable once final, about 13 minutes)"},
      {"USDC balance unread",
       [](EthSendRequest& r, EthAccountView& v) {
         // An unread balance is carried as an error, not as zero, so the user is told to expect a
         // reading problem and not a lack of money.
         r.asset = EthAsset::Usdc;
         r.amount = 5'000'000;
         v.state.finalized_usdc = std::unexpected(eth::EthQuorumError{});
       },
       "the USDC balance couldn't be read just now"},
      {"USDC with no ETH for its fee",
       [](EthSendRequest& r, EthAccountView& v) {
         // 100,000 gas x 20 gwei is 0.002 ETH. That is within the fee cap for 5 USDC (0.0025 ETH
         // at $2,000), so the refusal comes from the empty ETH balance and not from the cap.
         r.asset = EthAsset::Usdc;
         r.amount = 5'000'000;
         r.max_fee_per_gas = 20 * kGwei;
         r.tip = kGwei;
         v.state.finalized_eth = 0;
         v.state.latest_eth = 0;
       },
       "you need a little ETH to send USDC: its network fee could be up to 0.002 ETH, and 0 ETH "
       "can be spent now"},
  };
  // The near-10 ETH case passes here although preparing 0.2 ETH to a new address is refused
  // further down: the dollar limits belong to preparing, not to this check.
  for (const auto& c : cases) {
    // Request and view are fresh copies in each round, so one case's changes can't leak into the
    // next.
    EthSendRequest r = request(kEth / 10);
    EthAccountView v = view_;
    c.shape(r, v);
    const auto got = wallet::check_eth_payment(w(), r, v);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->amount, r.amount) << c.name;
      EXPECT_EQ(got->asset, r.asset) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
  EXPECT_TRUE(load().usd.spends.empty());  // checks hold nothing
}

// The high-fee refusal is the one a form offers to get past: it carries
// its own phrase, with the fee and the most in ETH.
TEST_F(EthPayments, TheHighFeeRefusalCarriesItsPhrase) {
  EthSendRequest r = request(kEth / 1000);
  r.max_fee_per_gas = 50 * kGwei;
  const auto got = wallet::check_eth_payment(w(), r, view_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().phrase,
            Phrase(std::string(kHighFeeKey),
                   {PhraseValue::of_amount("0.00105", "ETH"), PhraseValue::of_amount("0.001", "ETH")}));
}

// The cap is the payment's own worth in ETH, never above 0.005 ETH. At $2,000, 1 USDC is worth
// 0.0005 ETH. A stale or disputed price is counted double, at $4,000, which halves the cap to
// 0.00025 ETH. With no price the 0.005 ETH ceiling stands alone.
TEST_F(EthPayments, UsdcFeeCapFollowsTheSaferEthPrice) {
  const struct {
    const char* name;
    std::optional<std::uint64_t> price;
    // Age in seconds; 3,601 is one second past the hour after which a price counts as old.
    std::uint64_t age;
    bool disputed;
    // In millionths of a USDC, while the cap beside it is in wei.
    eth::U128 amount;
    eth::U128 cap;
  } cases[] = {
      {"no ETH price", std::nullopt, 0, false, 1'000'000, 5'000'000'000'000'000},
      {"$2,000, fresh", test::kEthPrice, 0, false, 1'000'000, 500'000'000'000'000},
      {"older than an hour", test::kEthPrice, 3'601, false, 1'000'000, 250'000'000'000'000},
      {"disputed", test::kEthPrice, 0, true, 1'000'000, 250'000'000'000'000},
      {"never above 0.005 ETH", test::kEthPrice, 0, false, 100'000'000, 5'000'000'000'000'000},
      {"a huge amount saturates, still capped", test::kEthPrice, 0, false,
       ~static_cast<eth::U128>(0), 5'000'000'000'000'000},
  };
  for (const auto& c : cases) {
    if (c.price) {
      // The cases share one wallet, so each sets or clears the price itself and doesn't depend on
      // what the round before left behind.
      set_eth_price(*c.price, c.age, c.disputed);
    } else {
      edit([](safety::SafetyState& s) { s.usd.latest.clear(); });
    }
    const auto cap = wallet::usdc_fee_cap(w(), c.amount);
    ASSERT_TRUE(cap) << c.name;
    EXPECT_TRUE(*cap == c.cap) << c.name << ": " << eth_amount::format_wei(*cap);
  }
}

TEST_F(EthPayments, DescribedForTheDollarLimits) {
  const std::string to = eth_stranger().to_string();
  // One wei over a whole ETH: it must round up to 1,000,000,001 gwei, since rounding down would
  // count less than what leaves the wallet.
  auto eth_pay = wallet::describe_eth_payment(w(), kEth + 1, EthAsset::Eth, 10 * kGwei, to, {});
  ASSERT_TRUE(eth_pay);
  EXPECT_EQ(eth_pay->asset, "ETH");
  EXPECT_EQ(eth_pay->amount, 1'000'000'001u);  // gwei, rounded up
  EXPECT_EQ(eth_pay->fee, 210'000u);           // 21,000 x 10 gwei
  EXPECT_EQ(eth_pay->decimals, 9u);
  EXPECT_EQ(eth_pay->recipient, to);

  // 100,000 gas x 10 gwei = 0.001 ETH at $2,000 is $2, in dollars: the fee
  // is ETH, counted at ETH's rate only.
  auto usdc = wallet::describe_eth_payment(w(), 7'000'000, EthAsset::Usdc, 10 * kGwei, to, {});
  ASSERT_TRUE(usdc);
  EXPECT_EQ(usdc->asset, "USDC");
  EXPECT_EQ(usdc->amount, 7'000'000u);
  // This field is in the payment's own coin. The fee is paid in ETH, so it stays 0 here and goes
  // to the dollar field, in millionths of a dollar.
  EXPECT_EQ(usdc->fee, 0u);
  EXPECT_EQ(usdc->fee_usd, 2'000'000u);
  EXPECT_EQ(usdc->decimals, 6u);

  // Both prices doubled (USDC just tracked, ETH's sources disagreeing): the
  // hold is 7 USDC at $2 and the fee at ETH's $4,000, $18, never the fee
  // doubled again as USDC ($22).
  set_eth_price(test::kEthPrice, 0, true);
  edit([](safety::SafetyState& s) {
    for (auto& m : s.usd.latest)
      if (m.asset == "USDC") m.first_seen = 1;
  });
  const auto held = prepare(request(7'000'000, EthAsset::Usdc));
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->fee_usd, 4'000'000u);
  ASSERT_EQ(load().usd.spends.size(), 1u);
  // In millionths of a dollar: 7 x $2 + 0.001 ETH x $4,000 = $14 + $4.
  EXPECT_EQ(load().usd.spends[0].value, 18'000'000u);
  // The hold is given back so that the check at the end for no holds can show that the refused
  // payment left none.
  ASSERT_TRUE(wallet::cancel_eth_payment(w(), *held));

  // Clears the prices of all coins, ETH's included, so neither the amount nor the fee can be
  // valued.
  edit([](safety::SafetyState& s) { s.usd.latest.clear(); });
  const auto no_price =
      wallet::describe_eth_payment(w(), 7'000'000, EthAsset::Usdc, 10 * kGwei, to, {});
  ASSERT_FALSE(no_price);
  EXPECT_EQ(no_price.error().message(),
            "no price for this coin has loaded yet, so the sending limit can't be checked; check "
            "that price updates are on, then try again once prices load");
  // A USDC payment is then refused at preparing, though its fee cap is known.
  EXPECT_FALSE(prepare(request(7'000'000, EthAsset::Usdc)));
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(EthPayments, SignedOnceAndRecordedAsOnItsWay) {
  // 0.05 ETH at $2,000 is $100, under the large-send threshold, so it can be prepared directly
  // without the schedule.
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->is_signed);
  EXPECT_TRUE(p->price.has_value());
  // The hold against the dollar limits is made at preparing, before anything is signed, and the
  // payment refers to it by its id.
  ASSERT_EQ(load().usd.spends.size(), 1u);
  EXPECT_EQ(load().usd.spends[0].id, p->spend_id);

  const auto tx = wallet::sign_eth_payment(w(), *p, view_);
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_TRUE(p->is_signed);
  // Nothing is waiting yet, so the nonce is the account's transaction count as the view gives it.
  EXPECT_EQ(tx->nonce, 5u);
  // An Ethereum transaction is known by the Keccak-256 of its raw signed bytes, so the hash can be
  // recomputed from what is sent out.
  EXPECT_EQ(keccak::keccak256(tx->raw), tx->hash);

  const safety::SafetyState s = load();
  ASSERT_EQ(s.usd.eth_pending.size(), 1u);
  const safety::EthPending& pending = s.usd.eth_pending[0];
  EXPECT_EQ(pending.nonce, 5u);
  EXPECT_EQ(pending.hash, tx->hash);
  EXPECT_EQ(pending.raw, tx->raw);
  // The most that can leave the account: 0.05 ETH + 21,000 x 10 gwei = 0.05021 ETH. The fee
  // finally charged may be lower.
  EXPECT_TRUE(pending.eth_out == kEth / 20 + 21'000 * 10 * kGwei);
  EXPECT_EQ(pending.usdc_out, 0u);
  EXPECT_EQ(pending.asset, "ETH");
  EXPECT_EQ(pending.recipient, eth_stranger().bytes);
  EXPECT_EQ(pending.gas_limit, 21'000u);
  EXPECT_EQ(pending.signed_at, clock_.unix_seconds());
  ASSERT_EQ(s.usd.eth_sent.size(), 1u);
  // The history keeps one entry for the payment with a list of signed versions; the first signing
  // makes the first version.
  ASSERT_EQ(s.usd.eth_sent[0].versions.size(), 1u);
  EXPECT_EQ(s.usd.eth_sent[0].versions[0].hash, tx->hash);
  EXPECT_TRUE(s.usd.eth_sent[0].versions[0].max_fee == 21'000 * 10 * kGwei);
  EXPECT_FALSE(s.usd.eth_sent[0].mined.has_value());

  // Signing marks the prepared payment itself. Without that, a second call would take the next
  // nonce and pay the recipient twice.
  const auto again = wallet::sign_eth_payment(w(), *p, view_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "this payment was already signed; review it again to make another");
  const auto cancel = wallet::cancel_eth_payment(w(), *p);
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().message(), "a signed payment may be out; its count stays");
  // Neither refusal may touch the records: the signed bytes can still reach the network, so the
  // hold and the waiting entry must remain.
  EXPECT_EQ(load().usd.spends.size(), 1u);
  EXPECT_EQ(load().usd.eth_pending.size(), 1u);

  ASSERT_TRUE(wallet::note_eth_recipient_paid(w(), *p));
  ASSERT_EQ(load().usd.paid.size(), 1u);
  // The paid entry names the recipient in the same form as the hold does, so the two can be
  // matched.
  EXPECT_EQ(load().usd.paid[0].to, load().usd.spends[0].to);
  EXPECT_EQ(load().usd.spends.size(), 1u);  // still counted today

  // A USDC payment takes its amount from the token and only the fee in ETH.
  const auto usdc = sign_new(request(5'000'000, EthAsset::Usdc));
  // The view still reports a count of 5, so the 6 comes from the wallet's own record of the
  // payment waiting on 5.
  EXPECT_EQ(usdc.nonce, 6u);
  const safety::EthPending u = load().usd.eth_pending.back();
  EXPECT_EQ(u.usdc_out, 5'000'000u);
  // 100,000 gas x 10 gwei is 0.001 ETH; the 5 USDC must not appear here, or ETH would be reserved
  // that never leaves.
  EXPECT_TRUE(u.eth_out == 100'000 * 10 * kGwei);
  EXPECT_EQ(u.gas_limit, 100'000u);
  EXPECT_EQ(u.asset, "USDC");
}

// Code can appear at an address between preparing and signing, so signing takes a view of its own
// and doesn't rely on the earlier answer.
TEST_F(EthPayments, ContractRecipientIsRefusedAgainAtSigning) {
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  EthAccountView v = view_;
  v.recipient_is_contract = true;
  const auto tx = wallet::sign_eth_payment(w(), *p, v);
  ASSERT_FALSE(tx);
  EXPECT_FALSE(p->is_signed);
  EXPECT_TRUE(load().usd.eth_pending.empty());
  // The failed signing left the payment unsigned, which is what lets its hold be given back.
  EXPECT_TRUE(wallet::cancel_eth_payment(w(), *p));
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(EthPayments, NoncesFollowTheWaitingPaymentsWithAtMost15) {
  view_.state.latest_nonce = 6;  // one payment of another copy in a block
  // Moved together with the count above so that the two agree.
  view_.state.latest_nonce_max = 6;
  // The view stays at 6 throughout, so the rising nonces, 6 to 21, come from the waiting list
  // alone.
  for (std::uint64_t i = 0; i < safety::kMaxEthPending; ++i) {
    const auto tx = sign_new(request(kEth / 1000));
    ASSERT_EQ(tx.nonce, 6 + i) << i;
  }
  // Sixteen are waiting: a seventeenth is refused, and nothing is held
  // beyond its own (cancellable) hold.
  auto p = prepare(request(kEth / 1000));
  // Preparing doesn't look at how many are waiting; the limit is met at signing, where an entry
  // would be added.
  ASSERT_TRUE(p);
  const auto refused = wallet::sign_eth_payment(w(), *p, view_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "too many Ethereum payments are still on their way; wait a few minutes for them to be "
            "final");
  EXPECT_FALSE(p->is_signed);
  EXPECT_EQ(load().usd.eth_pending.size(), safety::kMaxEthPending);
  // Once one of them is final it no longer counts, and the next nonce
  // follows the last one waiting.
  view_.state.finalized_nonce = 7;
  // A count of 7 covers nonces 0 to 6, so the payment on 6 is done and its place is free.
  view_.state.latest_nonce = 7;
  // The same prepared payment is used again: the refusal left it unsigned with its hold intact, so
  // no new preparing is needed.
  const auto tx = wallet::sign_eth_payment(w(), *p, view_);
  ASSERT_TRUE(tx) << tx.error().message();
  // The last one waiting is on 21, so the next is 22. Taking the servers' count of 7 would collide
  // with a payment already signed on that nonce.
  EXPECT_EQ(tx->nonce, 22u);
  const safety::SafetyState s = load();
  EXPECT_EQ(s.usd.eth_pending.size(), safety::kMaxEthPending);
  // One entry left as final and one was added, so the size is unchanged while the oldest is now
  // nonce 7.
  EXPECT_EQ(s.usd.eth_pending.front().nonce, 7u);
}

// An account whose transaction count the servers give as 2^64 - 1 has no
// nonce left: nothing is signed or left waiting, and the hold can go.
TEST_F(EthPayments, AnAccountWithNoNonceLeftSignsNothing) {
  // Prepared against the ordinary view; the exhausted count appears only at signing, which
  // therefore has to notice it.
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  EthAccountView v = view_;
  // The largest 64-bit value: adding one would wrap round to nonce 0.
  v.state.finalized_nonce = 0xffff'ffff'ffff'ffffull;
  v.state.latest_nonce = v.state.finalized_nonce;
  v.state.latest_nonce_max = v.state.finalized_nonce;
  const auto tx = wallet::sign_eth_payment(w(), *p, v);
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error().message(),
            "this Ethereum account has used every transaction number the network allows, so it "
            "can't send any more");
  EXPECT_FALSE(p->is_signed);
  EXPECT_TRUE(load().usd.eth_pending.empty());
  EXPECT_TRUE(wallet::cancel_eth_payment(w(), *p));
}

TEST_F(EthPayments, WaitingPaymentsCountAgainstWhatCanBeSpent) {
  // Both balances are set, so neither the final nor the latest one can hide the shortage.
  view_.state.finalized_eth = kEth / 10;
  view_.state.latest_eth = kEth / 10;
  // Takes 0.05 ETH plus a fee of up to 0.00021 ETH, leaving 0.1 - 0.05021 = 0.04979 ETH, although
  // the view still shows the full 0.1.
  sign_new(request(kEth / 20));
  const auto second = prepare(request(kEth / 20));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "not enough spendable ETH: 0.05021 ETH needed with the network fee, 0.04979 ETH can be "
            "spent now (ETH received is spendable once final, about 13 minutes)");
  // The same figures are carried apart from the sentence, as plain numbers without the unit, so a
  // caller needn't parse the text.
  ASSERT_TRUE(second.error().short_of);
  EXPECT_EQ(second.error().short_of->coin, "ETH");
  EXPECT_EQ(second.error().short_of->needed, "0.05021");
  EXPECT_EQ(second.error().short_of->spendable, "0.04979");
}

TEST_F(EthPayments, FailedSaveAtSigningLeavesThePaymentUnsigned) {
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  {
    // Writes fail for as long as this object lives; the inner block ends that before the records
    // are read and signing is tried again.
    test::FileWritesFail no_writes;
    const auto tx = wallet::sign_eth_payment(w(), *p, view_);
    ASSERT_FALSE(tx);
  }
  EXPECT_FALSE(p->is_signed);
  EXPECT_TRUE(load().usd.eth_pending.empty());
  EXPECT_TRUE(load().usd.eth_sent.empty());
  // It can be dropped, giving its hold back, or signed again.
  auto q = *p;
  // The copy takes the signed mark while the first one stays unsigned, so one hold serves to try
  // both ways on: signing again and dropping.
  const auto tx = wallet::sign_eth_payment(w(), q, view_);
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_EQ(tx->nonce, 5u);
  ASSERT_TRUE(wallet::cancel_eth_payment(w(), *p));
}

TEST_F(EthPayments, SaveThatFailsAfterTheFileWasWrittenLeavesNothingWaiting) {
  // The database refuses writes: the safety file is replaced, but its pin
  // can't be stored, so the save fails half-way.
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  sqlite3* db = test::raw_db(w());
  // With this setting SQLite refuses writes on the connection but still reads. It is set after
  // preparing, whose hold has to be saved normally.
  test::run_sql(db, "PRAGMA query_only = 1");
  const auto tx = wallet::sign_eth_payment(w(), *p, view_);
  // Lifted before the first assertion, since a failed one leaves the test at once and the database
  // would stay read-only.
  test::run_sql(db, "PRAGMA query_only = 0");
  ASSERT_FALSE(tx);
  EXPECT_FALSE(p->is_signed);
  // Nothing signed is left for the waiting list to hand out again.
  const auto waiting = wallet::eth_waiting(w());
  // The waiting list must still be readable: the half-finished save may not leave the safety file
  // and its pin disagreeing.
  ASSERT_TRUE(waiting) << waiting.error().message();
  EXPECT_TRUE(waiting->empty());
  EXPECT_TRUE(load().usd.eth_sent.empty());
  ASSERT_TRUE(wallet::cancel_eth_payment(w(), *p));
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(EthPayments, NotingThePaymentThatFailsIsAWarningAndTheHoldStays) {
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  // Signed while writes still work, so the later failure concerns the note alone.
  ASSERT_TRUE(wallet::sign_eth_payment(w(), *p, view_));
  std::optional<std::string> warning;
  {
    test::FileWritesFail no_writes;
    // Returns a text instead of an error, because the payment is already out and must not look as
    // if it had failed; no text means it was noted.
    warning = wallet::note_eth_recipient_paid_or_warn(w(), *p);
  }
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->starts_with("the payment was sent, but the wallet could not record it yet"))
      << *warning;
  EXPECT_TRUE(load().usd.paid.empty());
  EXPECT_EQ(wallet::note_eth_recipient_paid_or_warn(w(), *p), std::nullopt);
  // Exactly one entry after a failed and a successful try: the failed one left nothing behind to
  // be doubled.
  EXPECT_EQ(load().usd.paid.size(), 1u);
  EXPECT_EQ(load().usd.spends.size(), 1u);
  EXPECT_EQ(load().usd.eth_pending.size(), 1u);
}

TEST_F(EthPayments, LargePaymentGoesThroughTheSchedule) {
  // 0.2 ETH at $2,000 is past the $200 large-send threshold for a new
  // recipient.
  const EthSendRequest large = request(kEth / 5);
  // 0.2 ETH x $2,000 is $400. The refusal comes at preparing and leaves no hold behind.
  const auto refused = prepare(large);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "large payments to a new address wait 24 hours; schedule this payment instead");
  EXPECT_TRUE(load().usd.spends.empty());

  const auto sent = wallet::schedule_eth_send(w(), large, view_, {});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->asset, "ETH");
  EXPECT_EQ(sent->address, eth_stranger().to_string());
  EXPECT_EQ(sent->amount_units, 200'000'000u);  // gwei
  // Scheduling reserves nothing against the limits; the hold is made when the payment falls due
  // and is prepared.
  EXPECT_TRUE(load().usd.spends.empty());
  // Asked for at once, before the 24 hours are over, so it is refused and the entry stays for
  // later.
  EXPECT_FALSE(wallet::prepare_scheduled_eth_send(w(), sent->id, 10 * kGwei, kGwei, false, view_,
                                                  {}));

  clock_.advance(std::chrono::seconds(86'400));
  // The stored chain time is moved along with the clock, so both say that the day has passed.
  edit([&](safety::SafetyState& s) { s.chain_time = clock_.unix_seconds(); });
  // After a day the old price would count as stale and be doubled, so a fresh one is set before
  // preparing.
  set_eth_price(test::kEthPrice);
  auto ready =
      wallet::prepare_scheduled_eth_send(w(), sent->id, 10 * kGwei, kGwei, false, view_, {});
  ASSERT_TRUE(ready) << ready.error().message();
  // The prepared payment carries the whole schedule entry, so cancelling has what it needs to put
  // it back.
  EXPECT_EQ(ready->scheduled, *sent);
  EXPECT_TRUE(ready->amount == kEth / 5);
  // Preparing moves the entry out of the schedule, so the same id can't be prepared twice and paid
  // twice.
  EXPECT_TRUE(load().usd.scheduled.empty());
  const auto twice =
      wallet::prepare_scheduled_eth_send(w(), sent->id, 10 * kGwei, kGwei, false, view_, {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "that scheduled payment was not found");

  // Dropped before signing: back in the schedule, the hold gone.
  ASSERT_TRUE(wallet::cancel_eth_payment(w(), *ready));
  EXPECT_EQ(load().usd.scheduled.size(), 1u);
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(EthPayments, ScheduledSendOfAnotherCoinIsNotAnEthereumSend) {
  // Written straight into the records with an Ethereum address, so the asset alone marks it as
  // another coin's.
  edit([](safety::SafetyState& s) {
    safety::UsdScheduledSend sol;
    sol.id = 77;
    sol.asset = "SOL";
    sol.address = eth_stranger().to_string();
    sol.amount_units = 1;
    s.usd.scheduled.push_back(sol);
  });
  const auto got = wallet::prepare_scheduled_eth_send(w(), 77, 10 * kGwei, kGwei, false, view_, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "that scheduled payment was not found");
  // The refusal must leave the other coin's entry in the schedule.
  EXPECT_EQ(load().usd.scheduled.size(), 1u);
}

TEST_F(EthPayments, NoTextCarriesTheSecretKey) {
  const auto account = hd::eth_first_account(w().keys().seed.view());
  ASSERT_TRUE(account);
  // Signed bytes and saved state are searched as hex text, so the key is put in the same form.
  const std::string secret = hex::encode(account->key.view());
  std::vector<std::string> texts;
  // Collects refusals only; a call that succeeds adds nothing, which the count below would reveal.
  auto note = [&](const auto& r) {
    if (!r) texts.push_back(r.error().message());
  };
  EthSendRequest to_self = request(kEth / 20);
  to_self.address = own().to_string();
  note(wallet::check_eth_payment(w(), to_self, view_));
  // 0.2 ETH is refused as a large payment to a new address, and the 100 ETH after it is far above
  // the balance.
  note(prepare(request(kEth / 5)));
  note(prepare(request(100 * kEth)));
  auto p = prepare(request(kEth / 20));
  ASSERT_TRUE(p);
  const auto tx = wallet::sign_eth_payment(w(), *p, view_);
  ASSERT_TRUE(tx);
  note(wallet::sign_eth_payment(w(), *p, view_));
  note(wallet::cancel_eth_payment(w(), *p));
  // Own address, large payment, too little ETH, second signing, and cancelling once signed: five
  // refusals. Without this count, a call that stopped failing would quietly shrink what is
  // searched.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(hex::encode(tx->raw).find(secret), std::string::npos);
  // The saved state includes the raw signed transaction and the history, so this covers what the
  // wallet writes about the payment.
  EXPECT_EQ(load().to_json().find(secret), std::string::npos);
  for (const std::string& t : texts) EXPECT_EQ(t.find(secret), std::string::npos) << t;
}

TEST_F(EthPayments, MainNetworkIsRefused) {
  open(Network::mainnet);
  // One sentence for each entry point below, so none of them may reach another check first.
  const char* refusal = "ETH and USDC work on test networks only until their security review";
  EXPECT_EQ(why(wallet::eth_account_ready(w())), refusal);
  EXPECT_EQ(why(wallet::check_eth_payment(w(), request(kEth), view_)), refusal);
  EXPECT_EQ(why(prepare(request(kEth))), refusal);
  // Left empty on purpose: it was never prepared, so signing must refuse the network before it
  // looks at the payment's contents.
  PreparedEthPayment p;
  EXPECT_EQ(why(wallet::sign_eth_payment(w(), p, view_)), refusal);
  EXPECT_TRUE(load().usd.spends.empty());
}

}  // namespace
}  // namespace solvenby
