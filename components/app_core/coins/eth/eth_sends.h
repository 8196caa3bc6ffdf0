// The pure pieces of ETH and USDC payments and their replacements: reading
// the page's words (asset, amount, speed, payment id), the previews, the
// approval texts, the warnings about the account and the rows of the
// payments still on their way. The operations themselves are Ethereum's
// (ethereum.h); these take copies and lock nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/phrase.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/context/approval_gate.h"
#include "common/result.h"
#include "eth/payment.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/eth_payments.h"
#include "wallet_core/spend/eth_tracking.h"

namespace solvenby::app {

namespace eth_pay {

// Trimmed, any letter case: "ETH" or "USDC".
MessageOr<::solvenby::eth::EthAsset> parse_asset(std::string_view text);
// ETH in whole gwei (at most 9 decimals) as wei; USDC with 6 decimals.
MessageOr<amount::U128> parse_amount(::solvenby::eth::EthAsset asset, std::string_view text);
// The most one payment of `asset` can send from `account` with the
// payments on their way: ETH what is spendable less the most its fee can
// cost (`max_fee_per_gas` x 21,000), cut to whole gwei; USDC all that is
// spendable (its fee is paid in ETH). The sentence why none can be sent.
MessageOr<amount::U128> send_all_amount(
    ::solvenby::eth::EthAsset asset, const ::solvenby::eth::EthAccountState& account,
    std::span<const ::solvenby::eth::EthOutflow> outflows, amount::U128 max_fee_per_gas);
// Trimmed, any letter case; empty is medium.
MessageOr<::solvenby::eth::EthSpeed> parse_speed(std::string_view text);
// Trimmed: "0x" and exactly 64 hex digits of either case.
MessageOr<safety::Hash32> parse_payment_id(std::string_view text);
// "0x" and 64 lower-case hex digits.
std::string hex_0x(const safety::Hash32& hash);

// The amount text of an asset: 18 decimals for ETH, 6 for USDC.
std::string asset_amount(::solvenby::eth::EthAsset asset, amount::U128 value);

// The warnings of a preview as one phrase, for the dialog to word: a typed
// address without a checksum, then this account handed to a contract or
// holding code. None when nothing applies.
std::optional<Phrase> account_warning_phrase(bool no_checksum, const EthAccountKind& kind);
// The same warnings as the page's note, one sentence after another, its
// English the catalog's.
std::optional<app::PaymentNote> account_warning_note(bool no_checksum, const EthAccountKind& kind);

// Whether the wallet has paid `to` before in ETH or USDC (one account pays
// both): a payment of either that was mined without failing and not
// replaced by its cancel, or one still on its way (not dropped, taken over
// or being cancelled).
MessageOr<bool> paid_before(Wallet& w, const ::solvenby::eth::EthAddress& to);
// The preview of a prepared payment; its new_recipient is the payment's,
// which the caller sets from paid_before.
EthSendPreview send_preview(const PreparedEthPayment& payment, const std::optional<PaymentNote>& warning);
// What the approval of a prepared payment shows, with the payee's warning
// if it has one.
ApprovalRequest approval_request(const PreparedEthPayment& payment,
                                 const std::optional<Phrase>& warning_phrase = std::nullopt);

// What confirm compares between the approval and the signing.
struct ShownPayment {
  ::solvenby::eth::EthAsset asset = ::solvenby::eth::EthAsset::Eth;
  ::solvenby::eth::EthAddress recipient;
  amount::U128 amount = 0;
  amount::U128 max_fee_per_gas = 0;
  amount::U128 tip = 0;
  std::optional<std::uint64_t> scheduled_id;
  std::optional<std::string> warning;
  bool operator==(const ShownPayment&) const = default;
};
ShownPayment shown_payment(const PreparedEthPayment& payment, const std::optional<std::string>& warning);

// A payment on its way as the page lists it; `minutes` is 0 for a signing
// time in the future.
EthWaitingPayment waiting_view(const safety::EthPending& payment, std::uint64_t now);
// What the approval of a replacement shows, from its preview.
ApprovalRequest replace_approval_request(const EthReplacePreview& preview);

}  // namespace eth_pay
}  // namespace solvenby::app
