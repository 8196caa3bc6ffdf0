// The wallet's side of an outgoing Ethereum payment, of ETH or of the USDC
// token: the request checked against the account the servers reported, the
// payment held against the US-dollar limits (or scheduled when they ask
// for a day's wait), signed once on the next free nonce with account 0's
// key and recorded as a payment on its way, then noted as paid once the
// servers took it, or dropped before signing.
//
// Everything is remembered in the US-dollar part of the safety state: the
// hold (a UsdSpend), the paid list, the scheduled sends and, once signed,
// an EthPending (what is needed to send it again or replace it) and an
// EthSent (its history). Each operation loads the state, changes it and
// saves it whole; a refusal saves nothing. The key is derived, used and
// wiped inside the signing call; only the address and the signed bytes
// leave. ETH and USDC work on the test networks only. Errors are WalletError
// values of kind Ethereum (or the safety and file errors as they are) whose
// text is shown unchanged. One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "eth/account_state.h"
#include "eth/address.h"
#include "eth/payment.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

using EthU128 = eth::U128;

// The key of the refusal of a fee above what the payment should cost (its
// values: the fee and that most, in ETH): the one refusal the same request
// with `confirm_high_fee` set gets past.
inline constexpr std::string_view kHighFeeKey = "refusals.ethFeeHigh";

// What the user asked for. `address` is the recipient as typed; `amount`
// is in wei (ETH) or millionths (USDC). With `confirm_high_fee` the check
// of the fee against what the payment should cost is skipped.
struct EthSendRequest {
  EthU128 max_fee_per_gas = 0;
  EthU128 tip = 0;
  EthU128 amount = 0;
  std::string address;
  eth::EthAsset asset = eth::EthAsset::Eth;
  bool confirm_high_fee = false;
};

// What the servers reported just before: the account, and whether the
// recipient holds code or is handed to a contract.
struct EthAccountView {
  eth::EthAccountState state;
  bool recipient_is_contract = false;
};

struct EthCheckedPayment {
  eth::EthAddress recipient;
  EthU128 amount = 0;
  eth::EthAsset asset = eth::EthAsset::Eth;
};

// Kept by the app core between prepare and confirm.
struct PreparedEthPayment {
  EthU128 amount = 0;
  eth::EthAddress recipient;
  eth::EthAsset asset = eth::EthAsset::Eth;
  EthU128 max_fee_per_gas = 0;
  EthU128 tip = 0;
  std::optional<safety::UsdScheduledSend> scheduled;  // the send taken for it
  std::optional<safety::PriceReading> price;          // the asset's at preparation
  std::uint64_t spend_id = 0;                         // the UsdSpend holding it
  std::uint64_t fee_usd = 0;  // a USDC payment's ETH fee as its hold counts it
  bool is_signed = false;                             // set once saved as signed
  // No payment of this wallet to the address is known; the app core sets
  // it from the wallet's Ethereum history once the payment is prepared.
  bool new_recipient = true;
};

namespace wallet {

// "ETH" or "USDC".
std::string_view eth_asset_name(eth::EthAsset asset);
// 21,000 for ETH, 100,000 for USDC.
std::uint64_t eth_gas_limit(eth::EthAsset asset);

// The wallet's Ethereum address (account 0 of the seed).
Result<eth::EthAddress, WalletError> eth_account_ready(Wallet& w);

// Account 0's signature of a transfer; the key is wiped on every path. The
// error is Ethereum with the account's or the signing's sentence.
Result<eth::EthSignedTransfer, WalletError> eth_account_for_wallet(const Wallet& w,
                                                                   const eth::EthTransfer& transfer);

// In order: the main network; the address parsed; the own address derived
// and refused as recipient; system addresses (below 65,536); for ETH whole
// gwei and no contract recipient; zero amount, USDC beyond 2^64 - 1 and the
// token contract as recipient; fees of 0, a tip above the fee or a fee
// above 2,000 gwei; unless confirmed, a fee above what the payment should
// cost; and what can be spent given the payments on their way.
Result<EthCheckedPayment, WalletError> check_eth_payment(Wallet& w, const EthSendRequest& request,
                                                         const EthAccountView& account);

// The payment as the dollar rules count it: ETH in gwei, USDC in millionths
// with the fee turned into USDC at the pessimistic ETH price (NoPrice when
// ETH has no price mark at all).
Result<safety::CoinPayment, WalletError> describe_eth_payment(
    Wallet& w, EthU128 amount, eth::EthAsset asset, EthU128 max_fee_per_gas,
    std::string_view recipient, std::span<const CoinHistory* const> wallets);

// The check, then a taken scheduled send (`scheduled_id`) or a new hold
// under the dollar limits; either records a UsdSpend and saves.
Result<PreparedEthPayment, WalletError> prepare_eth_payment(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id);
Result<PreparedEthPayment, WalletError> prepare_eth_send_new(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets);
// The ETH or USDC scheduled send with this id, at the fees given.
Result<PreparedEthPayment, WalletError> prepare_scheduled_eth_send(
    Wallet& w, std::uint64_t id, EthU128 max_fee_per_gas, EthU128 tip, bool confirm_high_fee,
    const EthAccountView& account, std::span<const CoinHistory* const> wallets);

// The check, then the scheduled send with its day's wait; nothing held.
Result<safety::UsdScheduledSend, WalletError> schedule_eth_send(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets);

// Signs once, on the next free nonce, and saves the payment as on its way
// (final ones are forgotten first; at most 15 may be waiting). Sets
// `is_signed` only once the state is saved: on any failure, the save
// included, nothing signed leaves and the payment may be cancelled.
Result<eth::EthSignedTransfer, WalletError> sign_eth_payment(Wallet& w,
                                                             PreparedEthPayment& payment,
                                                             const EthAccountView& account);

// After the servers took the payment: the hold's recipient joins the paid
// list (the newest 4,096 kept) and the waiting payment no longer owes that
// note; the hold stays counted. Until then the waiting payment keeps the
// hold in its unnoted list, and the next hand-out the servers take (at the
// first tick after every opening) notes it.
Result<void, WalletError> note_eth_recipient_paid(Wallet& w, const PreparedEthPayment& payment);
// note_eth_recipient_paid for a payment already out: nothing when noted,
// else the warning shown beside the sent payment, never a failure of the
// payment. A retry repeats only this step.
std::optional<std::string> note_eth_recipient_paid_or_warn(Wallet& w,
                                                           const PreparedEthPayment& payment);

// Gives the hold back (and a taken send back to the schedule); refused once
// signed, when the payment may be out.
Result<void, WalletError> cancel_eth_payment(Wallet& w, const PreparedEthPayment& payment);

// One outflow per payment on its way, in list order.
Result<std::vector<eth::EthOutflow>, WalletError> eth_pending_outflows(Wallet& w);

// The most a USDC payment's fee should cost, in wei: the amount's worth in
// ETH at the pessimistic ETH price, never more than 0.005 ETH (which is
// also the cap while ETH has no price).
Result<EthU128, WalletError> usdc_fee_cap(Wallet& w, EthU128 amount);

}  // namespace wallet
}  // namespace solvenby
