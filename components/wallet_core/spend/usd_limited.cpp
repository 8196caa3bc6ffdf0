/*
 * Keeps a dollar-limited payment and its safety record in step from preparation to sending. The id
 * in the returned UsdHold is the key that the later steps use to find the same record, either to
 * release it or to copy its recipient to the paid list. The safety state is loaded afresh for the
 * paid note, changed locally and saved whole.
 */
#include "wallet_core/spend/usd_limited.h"

#include <algorithm>
#include <utility>

#include "wallet_core/spend/safety_operations.h"

namespace solvenby::wallet {

Result<UsdHold, WalletError> hold_usd_payment(Wallet& w, const safety::CoinPayment& payment,
                                              std::optional<std::uint64_t> scheduled_id) {
  if (scheduled_id) {
    auto [send, hold] = SOLVENBY_TRY(take_scheduled(w, *scheduled_id, payment));
    return UsdHold{hold, std::move(send)};
  }
  return UsdHold{SOLVENBY_TRY(check_coin_payment(w, payment)), std::nullopt};
}

Result<void, WalletError> release_unsigned(Wallet& w, bool is_signed, std::uint64_t hold_id,
                                           std::optional<safety::UsdScheduledSend> scheduled,
                                           WalletError signed_refusal) {
  // Tested before the hold is touched, so a refused drop leaves both the hold and the schedule
  // unchanged.
  if (is_signed) return fail(std::move(signed_refusal));
  return release_scheduled_hold(w, hold_id, std::move(scheduled));
}

Result<void, WalletError> note_usd_paid(Wallet& w, std::uint64_t hold_id) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto spend = std::ranges::find_if(
      s.usd.spends, [&](const safety::UsdSpend& e) { return e.id == hold_id; });
  // A missing hold counts as success and returns before the save, so nothing is written.
  if (spend == s.usd.spends.end()) return {};
  safety::SafetyState::note_paid(s.usd.paid, spend->to,
                                 s.record_time(w.wall_clock().unix_seconds()));
  return w.safety().save(s);
}

std::string not_recorded_warning(std::string_view why) {
  return "the payment was sent, but the wallet could not record it yet (" + std::string(why) +
         "); it will try again";
}

std::optional<std::string> note_usd_paid_or_warn(Wallet& w, std::uint64_t hold_id) {
  if (Result<void, WalletError> noted = note_usd_paid(w, hold_id); !noted)
    return not_recorded_warning(noted.error().message());
  return std::nullopt;
}

}  // namespace solvenby::wallet
