// The steps every dollar-limited coin payment (Bitcoin, Litecoin, Ethereum
// and USDC, Solana, Monero) shares around its own signing: the hold taken
// under the US-dollar limits when it is prepared, the hold let go when an
// unsigned payment is dropped, and the recipient noted as paid once the
// network took it.
//
// One thread at a time, like the Wallet. Errors are WalletError values
// whose text is shown unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::wallet {

// A prepared payment's place under the limits: the UsdSpend recorded for
// it, and the scheduled send it came from (taken off the list meanwhile).
struct UsdHold {
  std::uint64_t id = 0;
  std::optional<safety::UsdScheduledSend> scheduled;
};

// A scheduled send's own hold when `scheduled_id` is given (the send is
// taken off the list, to be put back if the payment is dropped); otherwise
// a new hold once the limits allow `payment`.
Result<UsdHold, WalletError> hold_usd_payment(Wallet& w, const safety::CoinPayment& payment,
                                              std::optional<std::uint64_t> scheduled_id);

// Dropping a prepared payment: refused with `signed_refusal` once it was
// signed (it may be out, so its count stays); otherwise its hold is let go
// and a scheduled send goes back on the list.
Result<void, WalletError> release_unsigned(Wallet& w, bool is_signed, std::uint64_t hold_id,
                                           std::optional<safety::UsdScheduledSend> scheduled,
                                           WalletError signed_refusal);

// After the network took a payment: the recipient of hold `hold_id` joins
// the day's paid list. Nothing changes when no such hold is recorded.
Result<void, WalletError> note_usd_paid(Wallet& w, std::uint64_t hold_id);

// The warning shown beside a payment that was sent when recording it
// failed for `why`; the record is tried again later.
std::string not_recorded_warning(std::string_view why);

// note_usd_paid, its failure as not_recorded_warning.
std::optional<std::string> note_usd_paid_or_warn(Wallet& w, std::uint64_t hold_id);

}  // namespace solvenby::wallet
