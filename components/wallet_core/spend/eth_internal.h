// Small pieces shared by the Ethereum payment files (eth_payments.cpp and
// eth_tracking.cpp); not for other users. Pure helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "eth/account_state.h"
#include "eth/payment.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::wallet::eth_detail {

using U128 = eth::U128;

inline constexpr U128 kGwei = 1'000'000'000;
inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
inline constexpr U128 kU128Max = ~static_cast<U128>(0);
// 0.005 ETH: the least fee cap of a replacement, the most of a USDC payment.
inline constexpr U128 kFeeFloor = 5'000'000'000'000'000;

inline WalletError eth_error(std::string_view text) {
  return WalletError::with_text(WalletError::Kind::Ethereum, std::string(text));
}

inline Result<void, WalletError> test_network_only(const Wallet& w) {
  if (w.network() == Network::mainnet) return fail(eth_error(eth::EthTestnetOnly{}.message()));
  return {};
}

inline std::uint64_t clamp_u64(U128 v) {
  return v > kU64Max ? kU64Max : static_cast<std::uint64_t>(v);
}

inline U128 sat_add(U128 a, U128 b) {
  return a > kU128Max - b ? kU128Max : a + b;
}

inline U128 sat_sub(U128 a, U128 b) {
  return a > b ? a - b : 0;
}

inline U128 ceil_div(U128 a, U128 b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

inline std::vector<eth::EthOutflow> outflows_of(const safety::SafetyState& s) {
  std::vector<eth::EthOutflow> out;
  out.reserve(s.usd.eth_pending.size());
  for (const safety::EthPending& p : s.usd.eth_pending)
    out.push_back(eth::EthOutflow{p.eth_out, p.nonce, p.usdc_out});
  return out;
}

// What the open Bitcoin and Litecoin wallets sent today (the first non-null
// one and the rest); 0 when none is given.
inline Result<std::uint64_t, WalletError> sent_today(Wallet& w,
                                                     std::span<const CoinHistory* const> wallets) {
  const auto first = std::find_if(wallets.begin(), wallets.end(),
                                  [](const CoinHistory* c) { return c != nullptr; });
  if (first == wallets.end()) return std::uint64_t{0};
  return btc_ltc_sent_today_usd(w, **first, std::span(first + 1, wallets.end()));
}

// After the servers took a payment: the recipient of the hold `spend_id`
// joins the paid list (saved also when no hold matched).
inline Result<void, WalletError> note_paid_for(Wallet& w, std::uint64_t spend_id) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto spend = std::find_if(s.usd.spends.begin(), s.usd.spends.end(),
                                  [&](const safety::UsdSpend& e) { return e.id == spend_id; });
  if (spend != s.usd.spends.end()) {
    safety::SafetyState::note_paid(s.usd.paid, spend->to,
                                   s.record_time(w.wall_clock().unix_seconds()));
  }
  return w.safety().save(s);
}

// The warning shown beside a payment the servers took when noting it failed.
inline std::string not_recorded_warning(const WalletError& e) {
  return "the payment was sent, but the wallet could not record it yet (" + e.message() +
         "); it will try again";
}

}  // namespace solvenby::wallet::eth_detail
