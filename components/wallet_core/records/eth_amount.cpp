/*
 * Writes whole-number amounts as decimal text without floating point, and decides whether a
 * payment and its network fee fit in what the account can spend. The coin namespaces differ only
 * in decimals and unit and share number_text. usdc_fee_check handles both ETH and USDC payments
 * and uses the same texts for its sentences and figures. Fee products and sums saturate, so an
 * enormous fee can't wrap to a small one that seems affordable.
 */
#include "wallet_core/records/eth_amount.h"

#include <fmt/format.h>

#include <limits>

#include "common/checked_math.h"
#include "contract/phrase.h"

namespace solvenby {
namespace {

using U128 = amount::U128;

// Digits come out lowest first and are put in front. Zero needs its own answer, as the loop would
// leave an empty text.
std::string decimal(U128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// With 6 decimals, 1,050,000 units split into 1 and 50,000; the rest is padded to "050000",
// trimmed to "05", and gives "1.05".
std::string number_text(U128 units, int decimals) {
  U128 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string text = decimal(units / scale);
  if (const U128 rest = units % scale; rest != 0) {
    std::string frac = decimal(rest);
    // Without the zeros in front, 1.05 would read as 1.5. The rest is not 0, so the trimming below
    // stops at a digit.
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    while (frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  return text;
}

std::string format_coin(U128 units, int decimals, std::string_view unit) {
  return number_text(units, decimals) + " " + std::string(unit);
}


}  // namespace

namespace eth_amount {
std::string format_wei(U128 wei) {
  return format_coin(wei, 18, "ETH");
}
std::string wei_number(U128 wei) { return number_text(wei, 18); }
}  // namespace eth_amount

namespace usdc_amount {
std::string format_units(std::uint64_t units) {
  return format_coin(units, 6, "USDC");
}
std::string units_number(std::uint64_t units) { return number_text(units, 6); }
}  // namespace usdc_amount

namespace sol_amount {
std::string format_lamports(std::uint64_t lamports) {
  return format_coin(lamports, 9, "SOL");
}
std::string lamports_number(std::uint64_t lamports) { return number_text(lamports, 9); }
}  // namespace sol_amount

namespace eth_fee {

Result<void, Refusal> usdc_fee_check(const Payment& payment, U128 max_fee_per_gas,
                                     const Spendable& spendable) {
  if (!payment.usdc) {
    // Amount and fee leave the same balance, so they are added: 1 ETH at 30 gwei per gas needs
    // 1.00063 ETH.
    const U128 total = checked::sat_add(
        payment.amount, amount::saturating_mul_u128(max_fee_per_gas, kEthTransferGas));
    if (spendable.eth >= total) return {};
    return fail(Refusal{fmt::format("not enough spendable ETH: {} needed with the network fee, {} can be spent "
                                    "now (ETH received is spendable once final, about 13 minutes)",
                                    eth_amount::format_wei(total), eth_amount::format_wei(spendable.eth)),
                        "ETH", eth_amount::wei_number(total), eth_amount::wei_number(spendable.eth), std::nullopt});
  }
  const U128 fee_bound = amount::saturating_mul_u128(max_fee_per_gas, kUsdcTransferGas);
  // Not read is different from a balance of 0, which goes on to the shortfall below.
  if (!spendable.usdc) {
    return fail(Refusal{"the USDC balance couldn't be read just now", "", "", "", Phrase("refusals.usdcBalanceUnread")});
  }
  // The amount is 128 bits wide and the balance 64. A plain cast would turn 2^64 into 0, which any
  // balance covers.
  const std::uint64_t wanted = payment.amount > std::numeric_limits<std::uint64_t>::max()
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : static_cast<std::uint64_t>(payment.amount);
  if (*spendable.usdc < wanted)
    return fail(Refusal{fmt::format("not enough spendable USDC: {} can be spent now (USDC received is spendable "
                                    "once final, about 13 minutes)",
                                    usdc_amount::format_units(*spendable.usdc)),
                        "USDC", "", usdc_amount::units_number(*spendable.usdc), std::nullopt});
  if (spendable.eth >= fee_bound) return {};
  const auto eth = [](U128 wei) { return PhraseValue::of_amount(eth_amount::wei_number(wei), "ETH"); };
  return fail(Refusal{fmt::format("you need a little ETH to send USDC: its network fee could be up to {}, and {} can "
                                  "be spent now",
                                  eth_amount::format_wei(fee_bound), eth_amount::format_wei(spendable.eth)),
                      "", "", "", Phrase("refusals.usdcNeedsEth", {eth(fee_bound), eth(spendable.eth)})});
}

}  // namespace eth_fee
}  // namespace solvenby
