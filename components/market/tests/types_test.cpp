/*
 * Pins what the market's value types print, how accounts sort, and how debit and credit keep the
 * balances map. The first three tests build values and compare their text or order, sharing no
 * state. The last one runs a chain of steps on a single Market, where each step relies on the
 * balance the one before it left. Texts are compared character for character, so rewording an
 * error sentence means changing its row here too.
 */
#include "market/types.h"

#include <gtest/gtest.h>

#include "market/market.h"

namespace solvenby::market {
namespace {

using K = MarketError::Kind;
// Already in index order, Slvb being 0 and Btc 1. pair_text prints lo then hi without sorting, so
// the order written here decides the expected "SLVB/BTC".
constexpr Pair kSlvbBtc{MarketAsset::Slvb, MarketAsset::Btc};

TEST(MarketTypes, UnitsNamesAndDebugForms) {
  EXPECT_EQ(asset_unit(MarketAsset::Eth), U128{1'000'000'000'000'000'000ULL});
  EXPECT_EQ(asset_unit(MarketAsset::Usdc), U128{1'000'000});
  EXPECT_EQ(asset_unit(MarketAsset::Xmr), U128{1'000'000'000'000ULL});
  EXPECT_EQ(asset_unit(MarketAsset::Doge), U128{100'000'000});
  // The arguments are passed in reverse on purpose: Btc is 1 and Slvb is 0, so sorted_pair has to
  // swap them before the text is built.
  EXPECT_EQ(pair_text(sorted_pair(MarketAsset::Btc, MarketAsset::Slvb)), "SLVB/BTC");
  EXPECT_EQ(debug_text(UserId{7}), "UserId(7)");
  EXPECT_EQ(debug_text(MarketAccount::of_user(1)), "User(UserId(1))");
  EXPECT_EQ(debug_text(MarketAccount::dev_fund()), "DevFund");
  EXPECT_EQ(debug_text(MarketAccount::lp_fund()), "LpFund");
  // The largest 128-bit value, 2^128 - 1, shows that no digit is lost on the way through the
  // 256-bit formatter.
  EXPECT_EQ(decimal_text(kU128Max), "340282366920938463463374607431768211455");
}

TEST(MarketTypes, AccountsOrderByVariantThenUser) {
  // The kind is compared before the user id, so even user 99 sorts ahead of a fund whose id is
  // zero.
  EXPECT_LT(MarketAccount::of_user(99), MarketAccount::dev_fund());
  EXPECT_LT(MarketAccount::dev_fund(), MarketAccount::lp_fund());
  // Ids compare as numbers; compared as text, "10" would come before "2".
  EXPECT_LT(MarketAccount::of_user(2), MarketAccount::of_user(10));
}

TEST(MarketTypes, EveryErrorSentence) {
  struct Case {
    MarketError error;
    const char* text;
  };
  // Each row goes through the factory that fills the fields its sentence reads: not_enough(Btc,
  // 500, 12) stores 500 in a and 12 in b, printed as need and have. The table is written by hand,
  // so a new kind is covered only once a row is added for it.
  const Case cases[] = {
      {MarketError::overflow(), "arithmetic overflow"},
      {MarketError::plain(K::ZeroAmount), "amount must be above zero"},
      {MarketError::with_asset(K::SameAsset, MarketAsset::Eth), "a pair needs two different assets, got ETH twice"},
      {MarketError::with_asset(K::AssetNotInPair, MarketAsset::Doge), "DOGE is not in this pair"},
      {MarketError::with_pair(K::NoPool, kSlvbBtc), "no pool for SLVB/BTC"},
      {MarketError::with_pair(K::PoolExists, kSlvbBtc), "pool SLVB/BTC already exists"},
      {MarketError::not_enough(MarketAsset::Btc, 500, 12), "not enough BTC: need 500, have 12"},
      {MarketError::with_pair(K::PoolNotOpen, kSlvbBtc), "pool SLVB/BTC is not open for trading"},
      {MarketError::with_pair(K::PoolPaused, kSlvbBtc), "swaps on pool SLVB/BTC are paused"},
      {MarketError::with_pair(K::NoLiquidity, kSlvbBtc), "pool SLVB/BTC holds no liquidity"},
      {MarketError::with_pair(K::PreOpeningFreeze, kSlvbBtc), "pool SLVB/BTC is in its pre-opening freeze"},
      {MarketError::with_pair(K::WindowClosed, kSlvbBtc),
       "pool SLVB/BTC is open for trading: its opening window has closed"},
      {MarketError::with_pair(K::FirstDepositNeedsBoth, {MarketAsset::Btc, MarketAsset::Eth}),
       "the first deposit into BTC/ETH needs both assets"},
      {MarketError::with_pair(K::NoReferencePrice, {MarketAsset::Btc, MarketAsset::Eth}),
       "pool BTC/ETH has no reference price; it can't take a first deposit or trade"},
      {MarketError::numbers(K::OffReference, 51, 50), "price is 51 bps from the reference, above the 50 bps limit"},
      {MarketError::plain(K::NoSlvbDepositsUnderCaps),
       "pools without SLVB take no deposits while the deposit caps apply (ADR 0085)"},
      {MarketError::numbers(K::OutsideGuardBand, 300), "the trade would move the price outside the 300 bps guard band"},
      {MarketError::numbers(K::PriceMoveTooLarge, 2001, 2000),
       "the trade would move the pool price 2001 bps, above the 2000 bps limit"},
      {MarketError::plain(K::PoolCannotSupply), "the pool can't supply that much"},
      {MarketError::plain(K::TooSmall), "the trade is too small to return anything"},
      {MarketError::numbers(K::SlippageLimit, 9861, 9862), "slippage limit hit: would get 9861, limit 9862"},
      {MarketError::no_route(MarketAsset::Btc, MarketAsset::Eth), "no route from BTC to ETH"},
      {MarketError::with_id(K::UnknownPosition, 3), "unknown position LotId(3)"},
      {MarketError::not_owner(MarketAccount::of_user(4)), "User(UserId(4)) is not the owner"},
      {MarketError::not_owner(MarketAccount::dev_fund()), "DevFund is not the owner"},
      {MarketError::plain(K::TimeWentBackwards), "time went backwards"},
      {MarketError::with_asset(K::NoUsdPrice, MarketAsset::Xmr), "no USD price for XMR"},
      {MarketError::numbers(K::TooManyOrders, 50), "at most 50 open orders per user"},
      {MarketError::plain(K::BadExpiry), "order expiry must be between 1 and 90 days"},
      {MarketError::with_id(K::UnknownOrder, 12), "unknown order OrderId(12)"},
      {MarketError::plain(K::QuoteStale), "the pool changed since the quote was made"},
      {MarketError::plain(K::DevFundNoLiquidity), "the dev fund never provides pool liquidity"},
      {MarketError::plain(K::ZeroPrice), "price must be above zero"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // sentence.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(MarketTypes, DebitTakingAWholeBalanceRemovesTheEntry) {
  Market m;
  const auto user = MarketAccount::of_user(1);
  ASSERT_TRUE(credit(m, user, MarketAsset::Btc, 100));
  // One unit more than the balance fails, and the whole error is compared, including need and
  // have. The failed debit must take nothing, or the 40 and 60 below would not use up the 100
  // exactly.
  EXPECT_EQ(debit(m, user, MarketAsset::Btc, 101).error(), MarketError::not_enough(MarketAsset::Btc, 101, 100));
  ASSERT_TRUE(debit(m, user, MarketAsset::Btc, 40));
  EXPECT_EQ(m.balance(user, MarketAsset::Btc), U128{60});
  ASSERT_TRUE(debit(m, user, MarketAsset::Btc, 60));
  // Looks at the map itself because balance() gives 0 both for an absent entry and for a stored
  // zero. The difference matters to Market's defaulted equality, which compares the maps entry by
  // entry.
  EXPECT_TRUE(m.balances.empty());
  EXPECT_EQ(m.balance(user, MarketAsset::Btc), U128{0});
  // Zero amounts succeed even with no entry present, and neither call may leave a zero entry
  // behind.
  ASSERT_TRUE(debit(m, user, MarketAsset::Btc, 0));
  ASSERT_TRUE(credit(m, user, MarketAsset::Btc, 0));
  EXPECT_TRUE(m.balances.empty());
}

}  // namespace
}  // namespace solvenby::market
