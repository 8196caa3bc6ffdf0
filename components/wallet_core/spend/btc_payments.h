// The wallet's side of a Bitcoin or Litecoin payment: a payment the coin
// wallet built is put under the US-dollar limits (or scheduled when they
// ask for a day's wait), signed with the account's signer made from the
// seed, sped up with a higher fee, and recorded once the network took it.
//
// The prepare core keeps one order for every purpose: what the coin wallets
// sent today, the known-recipient test, the check the purpose asks for (it
// records the hold), then signing; every refusal or failure releases the
// built payment's change, and every failure after the hold was recorded
// gives the hold back (a taken scheduled send returns to the schedule).
// The signer's private keys live only inside the call and are wiped when it
// is dropped. A coin wallet's error becomes a WalletError of kind Bitcoin
// whose text is its sentence. One thread at a time, like the Wallet; the
// caller holds the coin wallets' locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "btc/wallet/btc_error.h"
#include "btc/wallet/btc_wallet.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {

// Why a built payment is prepared.
struct BtcPaymentPurpose {
  enum class Kind : std::uint8_t { New, Scheduled, SpeedUp };
  Kind kind = Kind::New;
  bool for_swap = false;          // New: the funding of swap `swap_number`
  std::uint32_t swap_number = 0;  // New with for_swap
  std::uint64_t id = 0;           // Scheduled: the scheduled send
  std::uint64_t extra_fee = 0;    // SpeedUp: what the replacement adds

  static BtcPaymentPurpose payment() { return {}; }
  static BtcPaymentPurpose swap_funding(std::uint32_t number) {
    return {Kind::New, true, number, 0, 0};
  }
  static BtcPaymentPurpose scheduled(std::uint64_t id) {
    return {Kind::Scheduled, false, 0, id, 0};
  }
  static BtcPaymentPurpose speed_up(std::uint64_t extra) {
    return {Kind::SpeedUp, false, 0, 0, extra};
  }
};

// Kept by the app core until the user confirms or drops the payment. The
// three `recorded_*` marks are set by record_btc_ltc_sent as each step
// lands, so that a retry repeats only the steps that failed.
struct PreparedCoinPayment {
  btc::Transaction tx;                                // signed
  std::string recipient;                              // the address text
  std::optional<safety::UsdScheduledSend> scheduled;  // the send taken for it
  std::optional<safety::PriceReading> price;          // the asset's at preparation
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  std::uint64_t hold_id = 0;  // the UsdSpend recorded by the check
  bool new_recipient = true;  // the coin wallet shows no earlier payment to it
  bool recorded_in_wallet = false;
  bool recorded_paid = false;
  bool recorded_signed = false;
};

// What recording a sent payment gives: the txid always (the payment is out),
// and when a step failed the warning shown beside it.
struct BtcSentRecord {
  Hash256 txid;
  std::optional<std::string> warning;
  std::optional<std::string> reason;  // with a warning: the failed step's own text
};

namespace wallet {

// A coin wallet's error as the wallet's: its sentence, and the figures of
// a payment of more than can be spent.
WalletError btc_wallet_error(const btc::BtcError& e);

// "BTC" or "LTC".
std::string_view btc_asset_of(const btc::BtcWallet& coin);

// Whether the coin wallet paid `script` in a transaction of its own that
// confirmed at least a day before `now` (Unix seconds).
bool btc_recipient_known(const btc::BtcWallet& coin, ByteView script, std::uint64_t now);

// The core of every preparation below and of swap funding. `wallets` are all
// open coin wallets (nulls skipped); `coin` is counted first.
Result<PreparedCoinPayment, WalletError> prepare_btc_ltc_payment(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    btc::BtcPayment built, const BtcPaymentPurpose& purpose);

// A new payment to `recipient` of `amount` at `fee_rate` (sat per 1,000
// weight units), with no data output and the fee cap applied.
Result<PreparedCoinPayment, WalletError> prepare_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate);

// The scheduled send `id` of this coin, built now at `fee_rate`; whether
// its wait is over is decided when it is taken.
Result<PreparedCoinPayment, WalletError> prepare_scheduled_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::uint64_t id, std::uint64_t fee_rate);

// Builds the payment only to check it (and releases it at once), then
// records the scheduled send with its day's wait.
Result<safety::UsdScheduledSend, WalletError> schedule_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate);

// A replacement of the wallet's own payment `txid` at `fee_rate`: only one
// the wallet remembers signing, to the same recipients for the same
// amounts; the limits count only the extra fee.
Result<PreparedCoinPayment, WalletError> speed_up_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    const Hash256& txid, std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate);

// After the network took the payment: the transaction into the coin
// wallet, its recipient onto the paid list, then (only after that was
// saved) the signed transaction remembered. Never a failure: a step that
// failed is the warning, and calling again repeats only the steps whose
// mark is still unset. The hold stays counted.
BtcSentRecord record_btc_ltc_sent(Wallet& w, PreparedCoinPayment& payment, btc::BtcWallet& coin);

// The public account keys that open "btc.db" and "ltc.db"; Litecoin is
// refused on the main network.
Result<btc::BtcAccountKeys, WalletError> btc_account_key(Wallet& w);
Result<btc::BtcAccountKeys, WalletError> ltc_account_key(Wallet& w);

}  // namespace wallet
}  // namespace solvenby
