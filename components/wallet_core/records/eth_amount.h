// Amount texts of the other coins the wallet pays in (ETH, USDC, SOL), and
// the check that an ETH or USDC payment and its network fee fit in what the
// Ethereum account can spend now.
//
// Amount text: the whole part, then, unless the remainder is 0, "." and the
// remainder written with the coin's decimals less trailing zeros; then a
// space and the unit ("2 ETH", "0.05 ETH", "1.5 USDC", "0.000000001 SOL").
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/amount.h"
#include "common/result.h"
#include "contract/phrase.h"

namespace solvenby {

namespace eth_amount {
using U128 = amount::U128;
// 18 decimals.
std::string format_wei(U128 wei);
// The same amount's number alone.
std::string wei_number(U128 wei);
}  // namespace eth_amount

namespace usdc_amount {
// 6 decimals.
std::string format_units(std::uint64_t units);
std::string units_number(std::uint64_t units);
}  // namespace usdc_amount

namespace sol_amount {
// 9 decimals.
std::string format_lamports(std::uint64_t lamports);
std::string lamports_number(std::uint64_t lamports);
}  // namespace sol_amount

namespace eth_fee {

using U128 = amount::U128;

inline constexpr std::uint64_t kEthTransferGas = 21'000;
inline constexpr std::uint64_t kUsdcTransferGas = 100'000;

struct Payment {
  U128 amount = 0;  // wei for ETH, millionths for USDC
  bool usdc = false;
};

// What the account state says can be spent now, the pending sends already
// taken off: ETH in wei, and USDC in millionths, nothing when the USDC
// balance has not been read.
struct Spendable {
  U128 eth = 0;
  std::optional<std::uint64_t> usdc;
};

// Why a payment doesn't fit: the sentence the user sees and, where what
// can be spent falls short, its figures (numbers of `coin`).
struct Refusal {
  std::string text;
  std::string coin;       // "ETH" or "USDC" when short; empty otherwise
  std::string needed;     // ETH: with the network fee; empty for USDC
  std::string spendable;  // what can be spent now
  std::optional<Phrase> phrase;  // the text's own phrase; none when short (the app words it)
};

// Nothing when the payment and its fee bound fit; otherwise why not. The
// USDC shortfall is reported before the ETH one.
Result<void, Refusal> usdc_fee_check(const Payment& payment, U128 max_fee_per_gas,
                                         const Spendable& spendable);

}  // namespace eth_fee
}  // namespace solvenby
