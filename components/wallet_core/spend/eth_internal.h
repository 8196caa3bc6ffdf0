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

#include "common/checked_math.h"
#include "common/result.h"
#include "eth/account_state.h"
#include "eth/payment.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/usd_limited.h"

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
inline WalletError eth_error(std::string text, Phrase phrase) {
  return WalletError::worded(WalletError::Kind::Ethereum, std::move(text), std::move(phrase));
}

inline Result<void, WalletError> test_network_only(const Wallet& w) {
  if (w.network() == Network::mainnet) return fail(eth_error(eth::EthTestnetOnly{}.message()));
  return {};
}

inline std::uint64_t clamp_u64(U128 v) {
  return v > kU64Max ? kU64Max : static_cast<std::uint64_t>(v);
}

using checked::sat_add;
using checked::sat_sub;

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
// one and the rest), on `p`.
inline Result<void, WalletError> count_sent_today(Wallet& w, safety::CoinPayment& p,
                                                  std::span<const CoinHistory* const> wallets) {
  OtherSent other = SOLVENBY_TRY(sent_today_of(w, wallets));
  p.other_usd = other.usd;
  p.other_leaving = std::move(other.leaving);
  return {};
}


}  // namespace solvenby::wallet::eth_detail
