// The wallet's side of a Solana (SOL) payment: the recipient and amount
// checked, the payment put under the US-dollar limits (or scheduled when
// they ask for a day's wait), signed once with the account key derived from
// the seed, cancelled, or recorded once the servers took it.
//
// The key pair is derived, used and wiped inside each operation; only its
// public key leaves. SOL works on the test networks only: every operation
// that needs the account refuses on the main network. Errors are WalletError
// values of kind Solana (or the safety and file errors as they are) whose
// text is shown unchanged. One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "sol/address.h"
#include "sol/transfer.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

// Every SOL payment is counted with this network fee.
inline constexpr std::uint64_t kSolNetworkFee = 5'000;

// Kept by the app core until the user confirms or drops the payment.
struct PreparedSolPayment {
  std::optional<safety::UsdScheduledSend> scheduled;  // the send taken for it
  std::optional<safety::PriceReading> price;          // "SOL" at preparation
  SolTransfer transfer;                               // account, recipient, lamports
  std::uint64_t hold_id = 0;                          // the UsdSpend recorded by the check
  bool is_signed = false;
};

namespace wallet {

// The account's public key.
Result<SolAddress, WalletError> sol_account_ready(Wallet& w);

// In order: the main network; the account derived; the recipient parsed;
// the own address; the system program's address; a zero amount; a
// spendable balance below amount + 5,000 lamports (saturating). The
// transfer from the account.
Result<SolTransfer, WalletError> check_sol_payment(Wallet& w, std::string_view recipient,
                                                   std::uint64_t amount, std::uint64_t spendable);

// The check, what the Bitcoin and Litecoin wallets sent today, then a taken
// scheduled send (`scheduled_id`) or a new payment under the dollar limits;
// either records a UsdSpend and saves.
Result<PreparedSolPayment, WalletError> prepare_sol_payment(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id);
Result<PreparedSolPayment, WalletError> prepare_sol_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets);
// The scheduled SOL send with this id ("that scheduled payment was not
// found" when there is none).
Result<PreparedSolPayment, WalletError> prepare_scheduled_sol_send(
    Wallet& w, std::uint64_t id, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets);

// The check, then the scheduled send with its day's wait.
Result<safety::UsdScheduledSend, WalletError> schedule_sol_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets);

// Signs once: the second call is refused. Sets `is_signed` on success.
Result<SolSignedTx, WalletError> sign_sol_payment(Wallet& w, PreparedSolPayment& payment,
                                                  const SolHash32& recent_blockhash);

// Gives the hold back (and a taken send back to the schedule); refused once
// signed, when the payment may be out.
Result<void, WalletError> cancel_sol_payment(Wallet& w, const PreparedSolPayment& payment);

// Adds the hold's recipient to the paid list; the hold stays counted.
Result<void, WalletError> record_sol_sent(Wallet& w, const PreparedSolPayment& payment);

// record_sol_sent for a payment the servers already took: nothing when it
// was recorded, else the warning shown beside the sent payment (never a
// failure of the payment). A retry repeats only this step.
std::optional<std::string> record_sol_sent_or_warn(Wallet& w, const PreparedSolPayment& payment);

}  // namespace wallet
}  // namespace solvenby
