/*
 * Checks how whole-number amounts of ETH, SOL and USDC turn into text, and when a payment is
 * refused because the balance can't cover it and the network fee. Amounts are in the smallest
 * unit: 18 decimals for ETH, 9 for SOL and 6 for USDC. The fee tests pass a payment, a price per
 * unit of gas and what can be spent to one check, then read the refusal's text, coin and phrase.
 */
#include "wallet_core/records/eth_amount.h"

#include <gtest/gtest.h>

#include "contract/phrase.h"

namespace solvenby {
namespace {

using U128 = amount::U128;
constexpr U128 kEth = 1'000'000'000'000'000'000ULL;
constexpr U128 kGwei = 1'000'000'000ULL;

// Trailing zeros of the fraction are dropped and inner zeros kept: 1 wei needs 18 places, while
// one and a half ETH is just 1.5. The largest values of the 128-bit and 64-bit types must print
// every digit.
TEST(OtherCoinAmounts, Texts) {
  EXPECT_EQ(eth_amount::format_wei(0), "0 ETH");
  EXPECT_EQ(eth_amount::format_wei(kEth), "1 ETH");
  EXPECT_EQ(eth_amount::format_wei(1), "0.000000000000000001 ETH");
  EXPECT_EQ(eth_amount::format_wei(kEth * 3 / 2), "1.5 ETH");
  EXPECT_EQ(eth_amount::format_wei(kEth / 20), "0.05 ETH");
  EXPECT_EQ(eth_amount::format_wei(~U128{0}), "340282366920938463463.374607431768211455 ETH");
  EXPECT_EQ(sol_amount::format_lamports(1'000'000'000), "1 SOL");
  EXPECT_EQ(sol_amount::format_lamports(1), "0.000000001 SOL");
  EXPECT_EQ(sol_amount::format_lamports(2'500'000'000), "2.5 SOL");
  EXPECT_EQ(sol_amount::format_lamports(0), "0 SOL");
  EXPECT_EQ(sol_amount::format_lamports(UINT64_MAX), "18446744073.709551615 SOL");
  EXPECT_EQ(usdc_amount::format_units(7'000'000), "7 USDC");
  EXPECT_EQ(usdc_amount::format_units(1'500'000), "1.5 USDC");
}

TEST(EthFeeCheck, EthPayment) {
  const U128 fee = 20 * kGwei;
  // An ETH payment passes even with the USDC balance unread, given as nullopt.
  const eth_fee::Spendable spendable{kEth, std::nullopt};
  // Sending ETH is counted as 21'000 gas, so the fee is 20 gwei * 21'000 = 0.00042 ETH, and
  // 0.99958 ETH is the largest amount that fits a balance of 1 ETH. One wei more is refused.
  const U128 fits = kEth - fee * 21'000;
  EXPECT_TRUE(eth_fee::usdc_fee_check({fits, false}, fee, spendable));
  EXPECT_EQ(eth_fee::usdc_fee_check({fits + 1, false}, fee, spendable).error().text,
            "not enough spendable ETH: 1.000000000000000001 ETH needed with the network fee, 1 ETH "
            "can be spent now (ETH received is spendable once final, about 13 minutes)");
  const eth_fee::Refusal short_eth = eth_fee::usdc_fee_check({fits + 1, false}, fee, spendable).error();
  EXPECT_EQ(short_eth.coin, "ETH");
  EXPECT_EQ(short_eth.needed, "1.000000000000000001");
  EXPECT_EQ(short_eth.spendable, "1");
  // A fee that overflows makes the total the largest value, never a small one.
  EXPECT_FALSE(eth_fee::usdc_fee_check({1, false}, ~U128{0}, {~U128{0} - 1, std::nullopt}));
}

TEST(EthFeeCheck, UsdcPayment) {
  const U128 fee = 20 * kGwei;
  EXPECT_EQ(eth_fee::usdc_fee_check({5, true}, fee, {kEth * 100, std::nullopt}).error().text,
            "the USDC balance couldn't be read just now");
  // USDC shortfall first, even with no ETH either.
  EXPECT_EQ(eth_fee::usdc_fee_check({2'000'000, true}, fee, {0, 1'500'000}).error().text,
            "not enough spendable USDC: 1.5 USDC can be spent now (USDC received is spendable "
            "once final, about 13 minutes)");
  const eth_fee::Refusal short_usdc = eth_fee::usdc_fee_check({2'000'000, true}, fee, {0, 1'500'000}).error();
  EXPECT_EQ(short_usdc.coin, "USDC");
  EXPECT_EQ(short_usdc.spendable, "1.5");
  EXPECT_EQ(eth_fee::usdc_fee_check({1'000'000, true}, fee, {0, 1'000'000}).error().coin, "")
      << "short of ETH for the fee is another refusal";
  EXPECT_FALSE(eth_fee::usdc_fee_check({~U128{0}, true}, fee, {kEth, UINT64_MAX - 1}));
  const eth_fee::Refusal needs_eth = eth_fee::usdc_fee_check({1'000'000, true}, fee, {0, 1'000'000}).error();
  EXPECT_EQ(needs_eth.text,
            "you need a little ETH to send USDC: its network fee could be up to 0.002 ETH, and 0 "
            "ETH can be spent now");
  // The page words both from their phrase, the fee bound and what can be
  // spent as amounts of ETH.
  EXPECT_EQ(needs_eth.phrase, Phrase("refusals.usdcNeedsEth",
                                     {PhraseValue::of_amount("0.002", "ETH"), PhraseValue::of_amount("0", "ETH")}));
  const eth_fee::Refusal unread = eth_fee::usdc_fee_check({5, true}, fee, {kEth * 100, std::nullopt}).error();
  EXPECT_EQ(unread.text, "the USDC balance couldn't be read just now");
  EXPECT_EQ(unread.phrase, Phrase("refusals.usdcBalanceUnread"));
  // A USDC payment is counted as 100'000 gas: 20 gwei * 100'000 = 0.002 ETH, the bound named in
  // the refusal above. Having exactly that, and exactly the USDC to send, is enough.
  EXPECT_TRUE(eth_fee::usdc_fee_check({1'000'000, true}, fee, {fee * 100'000, 1'000'000}));
}

}  // namespace
}  // namespace solvenby
