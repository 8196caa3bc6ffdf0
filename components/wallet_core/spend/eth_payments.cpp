/*
 * Takes an ETH or USDC payment from a typed request to signed bytes. A request is checked,
 * expressed in the units the dollar limits count, and then either held or scheduled; signing picks
 * the nonce and records the payment in the safety state, after which the hold is noted as paid. A
 * PreparedEthPayment links the steps: its spend_id names the hold, and its is_signed flag decides
 * whether signing or cancelling is still allowed. The balance is tested at the check and again at
 * signing, because another payment may have been signed in between.
 */
#include "wallet_core/spend/eth_payments.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/amount.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"
#include "contract/phrase.h"
#include "wallet_core/keys/eth_keys.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/spend/eth_internal.h"
#include "wallet_core/spend/eth_tracking.h"

namespace solvenby::wallet {
namespace {

using eth::EthAsset;
using namespace eth_detail;

// Prices are per whole ETH and fees are in wei, so this factor is divided out when a fee becomes
// dollars and multiplied in when dollars become a fee cap.
constexpr EthU128 kWeiPerEth = 1'000'000'000'000'000'000;

// Used at the check and again at signing, as the account view passed to each may differ.
constexpr std::string_view kContractRecipient =
    "that address is a contract, or handed to one, not a plain wallet: sending ETH to contracts "
    "isn't supported yet";
constexpr std::string_view kTooManyWaiting =
    "too many Ethereum payments are still on their way; wait a few minutes for them to be final";

// The most the fee can reach, not what will be paid. At 30 gwei per gas, ETH gives 21,000 * 30 =
// 630,000 gwei (0.00063 ETH) and USDC 100,000 * 30 = 3,000,000 gwei (0.003 ETH). Saturating keeps
// an absurd rate from wrapping into a small fee that would pass the cap.
EthU128 max_fee_of(EthAsset asset, EthU128 max_fee_per_gas) {
  return amount::saturating_mul_u128(max_fee_per_gas, eth_gas_limit(asset));
}

// What the account can spend once the payments on their way are taken off.
Result<void, WalletError> balance_check(EthAsset asset, EthU128 amount, EthU128 max_fee_per_gas,
                                        const eth::EthAccountState& state,
                                        std::span<const eth::EthOutflow> outflows) {
  // Both balances are needed even for USDC, whose fee is paid in ETH.
  const eth_fee::Spendable spendable{state.spendable_eth(outflows),
                                     state.spendable_usdc(outflows)};
  auto fits =
      eth_fee::usdc_fee_check({amount, asset == EthAsset::Usdc}, max_fee_per_gas, spendable);
  if (!fits) {
    WalletError refused = eth_error(fits.error().text);
    refused.phrase = fits.error().phrase;
    // The shortfall is attached only when the refusal names a coin; otherwise the text and phrase
    // stand alone.
    if (!fits.error().coin.empty())
      refused.short_of = WalletError::Short{fits.error().coin, fits.error().needed, fits.error().spendable, "", 0};
    return fail(std::move(refused));
  }
  return {};
}

// Always a failure. It returns a Result so that SOLVENBY_TRY around it leaves the calling function
// with the error.
Result<void, WalletError> send_error(eth::EthSendError::Kind kind) {
  return fail(eth_error(eth::EthSendError{kind}.message()));
}

}  // namespace

std::string_view eth_asset_name(EthAsset asset) {
  return asset == EthAsset::Usdc ? "USDC" : "ETH";
}

std::uint64_t eth_gas_limit(EthAsset asset) {
  return asset == EthAsset::Usdc ? eth::kUsdcGasLimit : eth::kEthGasLimit;
}

Result<eth::EthAddress, WalletError> eth_account_ready(Wallet& w) {
  SOLVENBY_TRY(test_network_only(w));
  Result<hd::ExtendedKey, eth::EthAccountError> account = hd::eth_first_account(w.keys().seed.view());
  if (!account) return fail(eth_error(account.error().message()));
  const std::optional<eth::EthAddress> address = keys::eth_address(account->key);
  // Cleared before the address is looked at, so the failing return below can't leave key material
  // behind.
  account->key.clear();
  account->chain_code.clear();
  if (!address) return fail(eth_error(eth::EthAccountError{eth::EthAccountError::Kind::Derivation}.message()));
  return *address;
}

Result<eth::EthSignedTransfer, WalletError> eth_account_for_wallet(
    const Wallet& w, const eth::EthTransfer& transfer) {
  auto signed_tx = keys::eth_account_for_wallet(w.keys(), transfer);
  if (!signed_tx) return fail(eth_error(signed_tx.error()));
  return std::move(*signed_tx);
}

// Saves nothing. The order of the tests decides which sentence is shown when a request has several
// faults.
Result<EthCheckedPayment, WalletError> check_eth_payment(Wallet& w, const EthSendRequest& request,
                                                         const EthAccountView& account) {
  SOLVENBY_TRY(test_network_only(w));
  const auto parsed = eth::address::parse_address(unicode::trim_white_space(request.address));
  if (!parsed) return fail(eth_error(parsed.error().message()));
  const eth::EthAddress to = parsed->address;
  const eth::EthAddress own = SOLVENBY_TRY(eth_account_ready(w));
  if (to == own) return fail(eth_error("that is this wallet's own Ethereum address"));
  // With 18 of the 20 bytes zero, the address as a number is below 65,536: 256 is refused, 65,536
  // passes.
  if (std::all_of(to.bytes.begin(), to.bytes.begin() + 18, [](std::uint8_t b) { return b == 0; }))
    return fail(eth_error("that is one of Ethereum's system addresses: money sent there is lost"));
  if (request.asset == EthAsset::Eth) {
    // The dollar rules and the schedule keep ETH in gwei, so a finer amount could not be carried
    // exactly: 1,500,000,000 wei (1.5 gwei) is refused. Zero passes here and gets its own sentence
    // below.
    if (request.amount % kGwei != 0)
      return fail(eth_error("ETH amounts go to 9 decimal places (whole gwei)"));
    if (account.recipient_is_contract) return fail(eth_error(kContractRecipient));
  }
  using SendKind = eth::EthSendError::Kind;
  if (request.amount == 0) SOLVENBY_TRY(send_error(SendKind::ZeroAmount));
  // This bound makes the later narrowing of a USDC amount to 64 bits exact.
  if (request.asset == EthAsset::Usdc && request.amount > kU64Max)
    SOLVENBY_TRY(send_error(SendKind::TooMuchUsdc));
  if (to == eth::kUsdcContract) SOLVENBY_TRY(send_error(SendKind::ToUsdcContract));
  // A fee the network could not take, or one past the wallet's ceiling, is
  // refused before it is compared with what the payment should cost.
  if (request.max_fee_per_gas == 0 || request.tip > request.max_fee_per_gas)
    SOLVENBY_TRY(send_error(SendKind::BadFee));
  if (request.max_fee_per_gas > eth::kMaxFeePerGas) SOLVENBY_TRY(send_error(SendKind::FeeTooHigh));
  // Confirming skips this comparison alone; the absolute ceiling above and the balance test below
  // still apply.
  if (!request.confirm_high_fee) {
    const EthU128 fee = max_fee_of(request.asset, request.max_fee_per_gas);
    const EthU128 cap = request.asset == EthAsset::Eth ? eth::fee_reserve(request.amount)
                                                       : SOLVENBY_TRY(usdc_fee_cap(w, request.amount));
    // A fee equal to the cap passes.
    if (fee > cap) {
      const auto eth_value = [](EthU128 wei) { return PhraseValue::of_amount(amount::format_units(wei, 18), "ETH"); };
      return fail(eth_error(
          fmt::format("the fee could be up to {}, more than this payment should cost (at most {}); choose a "
                      "lower fee or confirm this one",
                      eth_amount::format_wei(fee), eth_amount::format_wei(cap)),
          Phrase(std::string(kHighFeeKey), {eth_value(fee), eth_value(cap)})));
    }
  }
  // A payment that is held but not yet signed is not among these outflows.
  const std::vector<eth::EthOutflow> outflows = SOLVENBY_TRY(eth_pending_outflows(w));
  SOLVENBY_TRY(balance_check(request.asset, request.amount, request.max_fee_per_gas, account.state,
                             outflows));
  return EthCheckedPayment{to, request.amount, request.asset};
}

Result<safety::CoinPayment, WalletError> describe_eth_payment(
    Wallet& w, EthU128 amount, EthAsset asset, EthU128 max_fee_per_gas,
    std::string_view recipient, std::span<const CoinHistory* const> wallets) {
  safety::CoinPayment p;
  p.asset = std::string(eth_asset_name(asset));
  p.recipient = std::string(recipient);
  p.paid_before = false;
  const EthU128 max_fee = max_fee_of(asset, max_fee_per_gas);
  if (asset == EthAsset::Eth) {
    // Rounded up so the limits never count less than can leave. A fee of 21,000 * 1,500,000,001
    // wei is a little over 31,500 gwei and counts as 31,501.
    p.amount = clamp_u64(ceil_div(amount, kGwei));
    p.fee = clamp_u64(ceil_div(max_fee, kGwei));
    p.decimals = 9;
  } else {
    const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
    const auto reading = s.usd_price("ETH", w.wall_clock().unix_seconds());
    if (!reading) return fail(WalletError::safety(SafetyError::of(SafetyError::Kind::NoPrice)));
    // The fee is ETH: it counts at ETH's rate, in dollars, not again at
    // USDC's.
    const auto fee = amount::mul_div_ceil_u128(max_fee, reading->pessimistic(), kWeiPerEth);
    p.amount = clamp_u64(amount);
    p.fee = 0;
    // A fee too large to compute counts as the largest value, not as nothing.
    p.fee_usd = fee ? clamp_u64(*fee) : kU64Max;
    p.decimals = 6;
  }
  SOLVENBY_TRY(count_sent_today(w, p, wallets));
  return p;
}

// New and scheduled payments share this path, so a scheduled send is checked again against the
// current account and fees. Without a scheduled_id a new hold is made.
Result<PreparedEthPayment, WalletError> prepare_eth_payment(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id) {
  SOLVENBY_TRY(test_network_only(w));
  const EthCheckedPayment checked = SOLVENBY_TRY(check_eth_payment(w, request, account));
  const safety::CoinPayment payment =
      SOLVENBY_TRY(describe_eth_payment(w, checked.amount, checked.asset, request.max_fee_per_gas,
                                        checked.recipient.to_string(), wallets));
  PreparedEthPayment out;
  out.amount = checked.amount;
  out.recipient = checked.recipient;
  out.asset = checked.asset;
  out.max_fee_per_gas = request.max_fee_per_gas;
  out.tip = request.tip;
  // Taken from the payment passed to the hold, so the figure kept here is the one counted.
  out.fee_usd = payment.fee_usd;
  // Best effort: a state that can't be read only leaves the price absent
  // (the hold below reports that failure).
  if (Result<safety::SafetyState, WalletError> s = w.safety().state())
    out.price = s->usd_price(payment.asset, w.wall_clock().unix_seconds());
  // Last of the steps that can fail: a refusal by the check or the description comes before any
  // hold exists, so there is nothing to give back.
  UsdHold hold = SOLVENBY_TRY(hold_usd_payment(w, payment, scheduled_id));
  out.scheduled = std::move(hold.scheduled);
  out.spend_id = hold.id;
  return out;
}

Result<PreparedEthPayment, WalletError> prepare_eth_send_new(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets) {
  return prepare_eth_payment(w, request, account, wallets, std::nullopt);
}

Result<PreparedEthPayment, WalletError> prepare_scheduled_eth_send(
    Wallet& w, std::uint64_t id, EthU128 max_fee_per_gas, EthU128 tip, bool confirm_high_fee,
    const EthAccountView& account, std::span<const CoinHistory* const> wallets) {
  const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // The asset is matched as well as the id, so the id of another coin's send is answered with
  // ScheduledNotFound.
  const auto send =
      std::find_if(s.usd.scheduled.begin(), s.usd.scheduled.end(), [id](const auto& e) {
        return e.id == id && (e.asset == "ETH" || e.asset == "USDC");
      });
  if (send == s.usd.scheduled.end())
    return fail(WalletError::safety(SafetyError::of(SafetyError::Kind::ScheduledNotFound)));
  EthSendRequest request;
  request.asset = send->asset == "ETH" ? EthAsset::Eth : EthAsset::Usdc;
  // Scheduled ETH is in gwei: 1,000,000 units become 10^15 wei, or 0.001 ETH. It is widened before
  // multiplying, as a 64-bit product would wrap above about 18.4 ETH.
  request.amount =
      request.asset == EthAsset::Eth ? EthU128{send->amount_units} * kGwei : send->amount_units;
  request.address = send->address;
  request.max_fee_per_gas = max_fee_per_gas;
  request.tip = tip;
  request.confirm_high_fee = confirm_high_fee;
  return prepare_eth_payment(w, request, account, wallets, id);
}

Result<safety::UsdScheduledSend, WalletError> schedule_eth_send(
    Wallet& w, const EthSendRequest& request, const EthAccountView& account,
    std::span<const CoinHistory* const> wallets) {
  // Same check and description as for an immediate payment, but no hold follows, so there is no
  // spend_id to cancel or sign.
  const EthCheckedPayment checked = SOLVENBY_TRY(check_eth_payment(w, request, account));
  const safety::CoinPayment payment =
      SOLVENBY_TRY(describe_eth_payment(w, checked.amount, checked.asset, request.max_fee_per_gas,
                                        checked.recipient.to_string(), wallets));
  return check_usd_payment(w, payment);
}

Result<eth::EthSignedTransfer, WalletError> sign_eth_payment(Wallet& w,
                                                             PreparedEthPayment& payment,
                                                             const EthAccountView& account) {
  SOLVENBY_TRY(test_network_only(w));
  // Signing again would take another nonce, and both payments could then confirm.
  if (payment.is_signed)
    return fail(eth_error("this payment was already signed; review it again to make another"));
  if (payment.asset == EthAsset::Eth && account.recipient_is_contract)
    return fail(eth_error(kContractRecipient));
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // Copied before any change, so that a failed save can be undone below.
  const safety::SafetyState as_loaded = s;
  const std::uint64_t finalized = account.state.finalized_nonce;
  // With a finalized nonce of 7, entries 5 and 6 go and 7 stays. This must come before the
  // outflows are built, or final payments would still fill the waiting list and count as outflows.
  std::erase_if(s.usd.eth_pending,
                [finalized](const safety::EthPending& p) { return p.nonce < finalized; });
  const std::vector<eth::EthOutflow> outflows = outflows_of(s);
  // Tested before signing, so no signature is made for a payment that could not be recorded.
  if (outflows.size() >= safety::kMaxEthPending) return fail(eth_error(kTooManyWaiting));
  SOLVENBY_TRY(balance_check(payment.asset, payment.amount, payment.max_fee_per_gas, account.state,
                             outflows));
  // The waiting payments are passed in so that the nonce chosen follows theirs instead of
  // replacing one of them.
  const std::uint64_t nonce = account.state.next_nonce(outflows);
  auto built = eth::build_transfer({payment.asset, payment.amount, payment.recipient}, nonce,
                                   eth::EthFees{payment.max_fee_per_gas, payment.tip});
  if (!built) return fail(eth_error(built.error().message()));
  const eth::EthTransfer transfer = std::move(*built);
  eth::EthSignedTransfer signed_tx = SOLVENBY_TRY(eth_account_for_wallet(w, transfer));

  const std::uint64_t now = w.wall_clock().unix_seconds();
  const EthU128 max_fee = max_fee_of(payment.asset, payment.max_fee_per_gas);
  safety::EthPending pending;
  pending.nonce = nonce;
  pending.hash = signed_tx.hash;
  // Amount and fee leave the same balance for ETH: 0.01 ETH with a 0.00063 ETH maximum fee
  // reserves 0.01063. For USDC only the fee counts here, and the amount goes into usdc_out.
  pending.eth_out = payment.asset == EthAsset::Eth ? sat_add(payment.amount, max_fee) : max_fee;
  pending.usdc_out = payment.asset == EthAsset::Usdc ? clamp_u64(payment.amount) : 0;
  pending.raw = signed_tx.raw;
  pending.signed_at = now;
  pending.asset = std::string(eth_asset_name(payment.asset));
  pending.recipient = payment.recipient.bytes;
  pending.amount = payment.amount;
  pending.gas_limit = transfer.gas_limit;
  pending.max_fee_per_gas = payment.max_fee_per_gas;
  pending.tip = payment.tip;
  // The hold stays listed here until its recipient is noted as paid.
  pending.unnoted = {payment.spend_id};
  if (!s.push_eth_pending(std::move(pending))) return fail(eth_error(kTooManyWaiting));

  // The history entry is separate from the waiting one, so dropping final payments from
  // eth_pending leaves it in place. It starts with one version, the transaction just signed.
  safety::EthSent sent;
  sent.nonce = nonce;
  sent.asset = std::string(eth_asset_name(payment.asset));
  sent.recipient = payment.recipient.bytes;
  sent.amount = payment.amount;
  sent.signed_at = now;
  sent.versions = {safety::EthSentVersion{signed_tx.hash, false, max_fee}};
  s.add_eth_sent(std::move(sent));

  if (Result<void, WalletError> saved = w.safety().save(s); !saved) {
    // A save can fail after the file was replaced (its pin not written):
    // the state as loaded is put back, best effort, so the payment the
    // caller is told was not signed is not sent again from the waiting list.
    (void)w.safety().save(as_loaded);
    return fail(std::move(saved).error());
  }
  // Set only after the save. Every earlier return leaves it false, so the payment can still be
  // cancelled and its hold released.
  payment.is_signed = true;
  return signed_tx;
}

Result<void, WalletError> note_eth_recipient_paid(Wallet& w, const PreparedEthPayment& payment) {
  return note_eth_hold_paid(w, payment.spend_id);
}

std::optional<std::string> note_eth_recipient_paid_or_warn(Wallet& w,
                                                           const PreparedEthPayment& payment) {
  // The payment is already out, so a failure to record it becomes a warning and not an error.
  if (Result<void, WalletError> noted = note_eth_recipient_paid(w, payment); !noted)
    return not_recorded_warning(noted.error().message());
  return std::nullopt;
}

Result<void, WalletError> cancel_eth_payment(Wallet& w, const PreparedEthPayment& payment) {
  // The error passed in is the refusal for a payment already signed, whose hold must keep
  // counting.
  return release_unsigned(w, payment.is_signed, payment.spend_id, payment.scheduled,
                          eth_error("a signed payment may be out; its count stays"));
}

Result<std::vector<eth::EthOutflow>, WalletError> eth_pending_outflows(Wallet& w) {
  const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  return outflows_of(s);
}

Result<EthU128, WalletError> usdc_fee_cap(Wallet& w, EthU128 amount) {
  const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto reading = s.usd_price("ETH", w.wall_clock().unix_seconds());
  // A missing price gives the fixed cap here, while describe_eth_payment refuses with NoPrice.
  if (!reading) return kFeeFloor;
  // At least 1, so the division below can't be by zero.
  const std::uint64_t price = std::max<std::uint64_t>(reading->pessimistic(), 1);
  // 5 USDC at 2,500 dollars per ETH is 5,000,000 * 10^18 / 2,500,000,000 = 2 * 10^15 wei, a cap of
  // 0.002 ETH. 50 USDC would give 0.02 ETH and is cut to 0.005.
  const EthU128 cap = amount::saturating_mul_u128(amount, kWeiPerEth) / price;
  return std::min(cap, kFeeFloor);
}

}  // namespace solvenby::wallet
