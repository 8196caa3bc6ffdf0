// The test market's tickers, pair names, price conversions and short price
// texts, and the sentences of engine failures.
#include "app_core/trade/names.h"

#include <gtest/gtest.h>

namespace solvenby::trade {
namespace {

using market::MarketError;
// Prices are integers scaled by 10^18, so this is a price of exactly 1.
constexpr U128 kE18 = 1'000'000'000'000'000'000ULL;

// Tickers are matched exactly, case and spaces included, and the refusal repeats the text as
// typed. Only a pair name has the space around its two parts trimmed.
TEST(TradeNames, ParseAssetAndMarket) {
  EXPECT_EQ(parse_asset("USDC").value(), MarketAsset::Usdc);
  EXPECT_EQ(parse_asset(" BTC").error().english(), " BTC isn't traded here.");
  EXPECT_EQ(parse_asset("btc").error().english(), "btc isn't traded here.");
  EXPECT_EQ(parse_asset("btc").error().phrase(), Phrase("refusals.marketAssetUnknown", {PhraseValue::of_text("btc")}));

  struct Case {
    const char* text;
    const char* error;  // nullptr: read
  };
  // The text is split at its first slash, so "SLVB/BTC/ETH" leaves "BTC/ETH" as the second ticker
  // and the error names that. Without a slash there is no pair at all. Both tickers are read
  // before their order is judged, so "BTC/SLVB" fails as a market and not as a ticker.
  const Case cases[] = {
      {"SLVB/BTC", nullptr},
      {" SLVB / BTC\t", nullptr},
      {"BTC/ETH", nullptr},  // a pair; whether it trades is the caller's
      {"slvb/btc", "slvb isn't traded here."},
      {"SLVB/btc", "btc isn't traded here."},
      {"BTC/SLVB", "That market isn't known."},
      {"SLVB/SLVB", "That market isn't known."},
      {"SLVBBTC", "That market isn't known."},
      {"SLVB/BTC/ETH", "BTC/ETH isn't traded here."},
      {"", "That market isn't known."},
  };
  for (const Case& c : cases) {
    auto r = parse_market(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().english(), c.error);
    }
  }
  EXPECT_EQ(parse_market(" SLVB / BTC").value(), std::pair(MarketAsset::Slvb, MarketAsset::Btc));
  EXPECT_EQ(market_name(MarketAsset::Slvb, MarketAsset::Xmr), "SLVB/XMR");
}

TEST(TradeNames, PricesBetweenWholeCoinsAndBaseUnits) {
  // SLVB/USDC: 8 and 6 decimals, a sell rounds up and a buy down.
  const U128 p = 15 * kE18 / 1000;  // 0.015 per SLVB
  // SLVB has two decimals more than USDC, so a price per whole coin is divided by 100 to get one
  // per base unit: 15 x 10^15 becomes 15 x 10^13. It divides evenly, so the direction of rounding
  // makes no difference.
  EXPECT_EQ(price_to_units(p, MarketAsset::Slvb, MarketAsset::Usdc, true), U128{150'000'000'000'000});
  EXPECT_EQ(price_to_units(p, MarketAsset::Slvb, MarketAsset::Usdc, false), U128{150'000'000'000'000});
  // 1 / 100 leaves a remainder, and here the direction decides. Rounding up keeps a sell from
  // going below its price, while rounding down takes a buy to 0, which callers must expect from a
  // price that was above zero.
  EXPECT_EQ(price_to_units(1, MarketAsset::Slvb, MarketAsset::Usdc, true), U128{1});
  EXPECT_EQ(price_to_units(1, MarketAsset::Slvb, MarketAsset::Usdc, false), U128{0});
  EXPECT_EQ(price_from_units(150, MarketAsset::Slvb, MarketAsset::Usdc), U128{15'000});
  // SLVB/ETH: 8 and 18 decimals, times and over 10^10.
  EXPECT_EQ(price_to_units(7, MarketAsset::Slvb, MarketAsset::Eth, false), U128{70'000'000'000});
  // The way back divides by 10^10 and cuts: 7.9999999999 becomes 7.
  EXPECT_EQ(price_from_units(79'999'999'999, MarketAsset::Slvb, MarketAsset::Eth), U128{7});
  // The product with 10^10 doesn't fit 128 bits. The result is empty rather than a wrapped number,
  // and so it is below, where the largest value would be multiplied by 100.
  EXPECT_EQ(price_to_units(~U128{0} / 2, MarketAsset::Slvb, MarketAsset::Eth, false), std::nullopt);
  EXPECT_EQ(price_from_units(~U128{0}, MarketAsset::Slvb, MarketAsset::Usdc), std::nullopt);
  // Equal decimals change nothing.
  EXPECT_EQ(price_to_units(123, MarketAsset::Slvb, MarketAsset::Btc, true), U128{123});
}

TEST(TradeNames, FormatAmountShowsTenSignificantDigits) {
  // The first ten digits are 123456789.0, and the zero left after the point is dropped together
  // with the point.
  const U128 big = static_cast<U128>(123456789) * kE18 + 12345678901234567ULL;  // 123456789.012345678901234567
  struct Case {
    U128 value;
    const char* text;
  };
  // Leading zeros don't count as significant, so the smallest value keeps all its 18 places. Whole
  // digits past the tenth turn into zeros instead of vanishing, which keeps the size right:
  // 1234567890123.5 reads 1234567890000.
  const Case cases[] = {
      {5 * kE18 / 2, "2.5"},
      {2'500'000'000'000, "0.0000025"},
      {12 * kE18 + 345678901234567890ULL, "12.3456789"},
      {big, "123456789"},
      {static_cast<U128>(1234567890123) * kE18 + kE18 / 2, "1234567890000"},
      {1, "0.000000000000000001"},
      {0, "0"},
      {10 * kE18, "10"},
      {kE18 + 100'000'000'000'000'000ULL, "1.1"},
      {~U128{0}, "340282366900000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_amount(c.value), c.text) << c.text;
}

TEST(TradeNames, DollarsToAmounts) {
  // 380 dollars at 63317 each is 600154.77 satoshis, and the part unit is cut, so an amount is
  // never worth more than the dollars asked for.
  EXPECT_EQ(amount_for_dollars(MarketAsset::Btc, 380).value(), U128{600'154});
  EXPECT_EQ(amount_for_dollars(MarketAsset::Eth, 500).value(), U128{149'209'191'286'183'228ULL});
  EXPECT_EQ(amount_for_dollars(MarketAsset::Xmr, 300).value(), U128{1'851'851'851'851});
  // USDC counts as one dollar and has 6 decimals, so 100 dollars is 100 x 10^6 units.
  EXPECT_EQ(amount_for_dollars(MarketAsset::Usdc, 100).value(), U128{100'000'000});
}

TEST(TradeNames, ErrorSentences) {
  using K = MarketError::Kind;
  const market::Pair btc{MarketAsset::Slvb, MarketAsset::Btc};
  struct Case {
    MarketError error;
    const char* text;
    const char* key;  // under refusals
  };
  // Several engine errors share one sentence on purpose of the table: zero and too small, not open
  // and frozen before opening, and the three ways a pool can't supply a trade. Some values reach
  // the text, such as the pair, the coin or the limit of 50 orders, while the 5 and 1 of the
  // balance error don't. The last two rows have no sentence of their own and get the general
  // refusal with the engine's reason.
  const Case cases[] = {
      {MarketError::plain(K::ZeroAmount), "That amount is too small to trade.", "marketTooSmall"},
      {MarketError::plain(K::TooSmall), "That amount is too small to trade.", "marketTooSmall"},
      {MarketError::not_enough(MarketAsset::Usdc, 5, 1), "You don't have enough USDC in the test market.", "marketNotEnough"},
      {MarketError::with_pair(K::PoolNotOpen, btc), "SLVB/BTC isn't open for trading yet.", "marketPoolNotOpen"},
      {MarketError::with_pair(K::PreOpeningFreeze, btc), "SLVB/BTC isn't open for trading yet.", "marketPoolNotOpen"},
      {MarketError::with_pair(K::PoolPaused, btc), "Trading on SLVB/BTC is paused for now.", "marketPoolPaused"},
      {MarketError::numbers(K::OutsideGuardBand, 1), "That's more than the pool can trade at once. Try a smaller amount.", "marketPoolCannotSupply"},
      {MarketError::numbers(K::PriceMoveTooLarge, 1, 2),
       "That's more than the pool can trade at once. Try a smaller amount.", "marketPoolCannotSupply"},
      {MarketError::plain(K::PoolCannotSupply), "That's more than the pool can trade at once. Try a smaller amount.", "marketPoolCannotSupply"},
      {MarketError::numbers(K::SlippageLimit, 1, 2),
       "The price moved past your limit, so nothing was traded. Look again and retry.", "marketSlippageLimit"},
      {MarketError::no_route(MarketAsset::Doge, MarketAsset::Btc), "There's no way to trade DOGE for BTC yet.", "marketNoRoute"},
      {MarketError::numbers(K::TooManyOrders, 50), "You can have at most 50 waiting orders.", "marketTooManyOrders"},
      {MarketError::plain(K::BadExpiry), "An order lasts between 1 and 90 days.", "marketOrderDays"},
      {MarketError::with_id(K::UnknownOrder, 3), "That order isn't waiting any more.", "marketOrderNotWaiting"},
      {MarketError::plain(K::ZeroPrice), "Enter a price above zero.", "marketPriceAboveZero"},
      {MarketError::plain(K::TimeWentBackwards), "The test market refused that: time went backwards.", "marketRefused"},
      {MarketError::overflow(), "The test market refused that: arithmetic overflow.", "marketRefused"},
  };
  for (const Case& c : cases) {
    const contract::Message said = error_text(c.error);
    EXPECT_EQ(said.english(), c.text);
    // A message without a phrase gives an empty key here, so the row fails with its text instead
    // of reading through a missing phrase.
    EXPECT_EQ(said.phrase() ? said.phrase()->key : "", std::string("refusals.") + c.key) << c.text;
  }
}

}  // namespace
}  // namespace solvenby::trade
