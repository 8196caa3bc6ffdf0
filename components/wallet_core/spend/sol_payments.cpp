/*
 * Takes a SOL payment from the typed recipient and amount to a signed transaction, with the dollar
 * limits in between. check_sol_payment turns the input into a SolTransfer; preparing runs it
 * first, adds up what the other coin wallets sent today and then takes a hold, whose id travels in
 * PreparedSolPayment. Signing sets is_signed on that same record, cancelling hands that flag on,
 * and recording goes by the hold id alone. The key pair is derived again from the seed for each
 * operation that needs it, so none is kept between calls.
 */
#include "wallet_core/spend/sol_payments.h"

#include <algorithm>

#include "common/checked_math.h"
#include "wallet_core/keys/sol_keys.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/spend/usd_limited.h"

namespace solvenby::wallet {
namespace {

WalletError sol_error(std::string_view text) {
  return WalletError::with_text(WalletError::Kind::Solana, std::string(text));
}

// Callers run this ahead of account_pair, so on the main network no Solana key is derived.
Result<void, WalletError> test_network_only(const Wallet& w) {
  if (w.network() == Network::mainnet) return fail(sol_error(sol_testnet_only_text()));
  return {};
}

// The account's key pair; the caller wipes it.
Result<SolKeypair, WalletError> account_pair(const Wallet& w) {
  Result<SolKeypair, hd::Slip10Error> pair = hd::sol_keypair(w.keys().seed.view());
  if (!pair) return fail(sol_error(pair.error().message()));
  return std::move(*pair);
}

Result<SolAddress, WalletError> account_address(const Wallet& w) {
  SolKeypair pair = SOLVENBY_TRY(account_pair(w));
  // The address is copied out before the wipe, so it doesn't depend on the pair's state
  // afterwards.
  const SolAddress out = pair.public_key;
  pair.wipe();
  return out;
}

// Amount and fee go in as separate figures. The 9 is SOL's decimal places: 1 SOL is 1,000,000,000
// lamports.
safety::CoinPayment coin_payment(const SolTransfer& t, OtherSent other) {
  safety::CoinPayment p{"SOL", t.to.fmt(), t.lamports, kSolNetworkFee, other.usd, 9, false};
  p.other_leaving = std::move(other.leaving);
  return p;
}

}  // namespace

Result<SolAddress, WalletError> sol_account_ready(Wallet& w) {
  SOLVENBY_TRY(test_network_only(w));
  return account_address(w);
}

Result<SolTransfer, WalletError> check_sol_payment(Wallet& w, std::string_view recipient,
                                                   std::uint64_t amount, std::uint64_t spendable) {
  SOLVENBY_TRY(test_network_only(w));
  const SolAddress account = SOLVENBY_TRY(account_address(w));
  const Result<SolAddress, SolAddressError> to = sol::parse_address(recipient);
  if (!to) return fail(sol_error(to.error().message()));
  // The parsed addresses are compared, not the typed text.
  if (*to == account)
    return fail(sol_error(SolSendError{SolSendError::Kind::OwnAddress}.message()));
  if (*to == sol::kSystemProgram)
    return fail(sol_error(SolSendError{SolSendError::Kind::SystemProgram}.message()));
  if (amount == 0) return fail(sol_error(SolSendError{SolSendError::Kind::ZeroAmount}.message()));
  // A plain sum could wrap: the largest 64-bit amount plus 5,000 would become 4,999, and a tiny
  // balance would pass. In the ordinary case 1,000,000 lamports need 1,005,000, so 1,004,999 is
  // refused and 1,005,000 passes.
  const std::uint64_t needed = checked::sat_add(amount, kSolNetworkFee);
  if (spendable < needed) {
    WalletError refused = sol_error("not enough spendable SOL: " + sol_amount::format_lamports(needed) +
                                    " needed with the network fee, " + sol_amount::format_lamports(spendable) +
                                    " can be spent now (Solana's rent minimum stays in the account)");
    // The two figures of the message again, as fields of the error, so a caller needn't take the
    // text apart.
    refused.short_of = WalletError::Short{"SOL", sol_amount::lamports_number(needed),
                                          sol_amount::lamports_number(spendable), "", 0};
    return fail(std::move(refused));
  }
  return SolTransfer{account, *to, amount};
}

Result<PreparedSolPayment, WalletError> prepare_sol_payment(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id) {
  PreparedSolPayment out;
  out.transfer = SOLVENBY_TRY(check_sol_payment(w, recipient, amount, spendable));
  OtherSent other_usd = SOLVENBY_TRY(sent_today_of(w, wallets));
  const safety::CoinPayment payment = coin_payment(out.transfer, std::move(other_usd));
  // The price as it stood when the payment was prepared; a state that can't
  // be read only leaves it absent (the check below reports that failure).
  if (Result<safety::SafetyState, WalletError> s = w.safety().state())
    out.price = s->usd_price("SOL", w.wall_clock().unix_seconds());
  // The last step that can fail. A refusal further up leaves no hold behind, and from here on the
  // hold's id is in the result for cancelling or recording.
  UsdHold hold = SOLVENBY_TRY(hold_usd_payment(w, payment, scheduled_id));
  out.scheduled = std::move(hold.scheduled);
  out.hold_id = hold.id;
  return out;
}

Result<PreparedSolPayment, WalletError> prepare_sol_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets) {
  return prepare_sol_payment(w, recipient, amount, spendable, wallets, std::nullopt);
}

Result<PreparedSolPayment, WalletError> prepare_scheduled_sol_send(
    Wallet& w, std::uint64_t id, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets) {
  // This local copy owns the entry that `send` points to, so it has to outlive the call at the
  // end.
  const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto send = std::find_if(
      s.usd.scheduled.begin(), s.usd.scheduled.end(),
      [id](const safety::UsdScheduledSend& e) { return e.id == id && e.asset == "SOL"; });
  if (send == s.usd.scheduled.end()) return fail(sol_error("that scheduled payment was not found"));
  // Recipient and amount come from the stored entry, but the balance is the one passed in now, so
  // a send that was affordable when scheduled can still be refused here.
  return prepare_sol_payment(w, send->address, send->amount_units, spendable, wallets, id);
}

Result<safety::UsdScheduledSend, WalletError> schedule_sol_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, std::uint64_t spendable,
    std::span<const CoinHistory* const> wallets) {
  const SolTransfer transfer = SOLVENBY_TRY(check_sol_payment(w, recipient, amount, spendable));
  OtherSent other_usd = SOLVENBY_TRY(sent_today_of(w, wallets));
  return check_usd_payment(w, coin_payment(transfer, std::move(other_usd)));
}

Result<SolSignedTx, WalletError> sign_sol_payment(Wallet& w, PreparedSolPayment& payment,
                                                  const SolHash32& recent_blockhash) {
  SOLVENBY_TRY(test_network_only(w));
  // Tested before the key is derived, so a repeated call ends without touching the seed.
  if (payment.is_signed)
    return fail(sol_error("this payment was already signed; review it again to make another"));
  SolKeypair pair = SOLVENBY_TRY(account_pair(w));
  Result<SolSignedTx, SolSendError> signed_tx =
      sol::sign_transaction(payment.transfer, pair, recent_blockhash);
  // Wiped before the result is looked at, so success and failure both pass through it.
  pair.wipe();
  if (!signed_tx) return fail(sol_error(signed_tx.error().message()));
  // Set after signing has succeeded: a failed attempt leaves the payment open to another signing
  // or to cancel_sol_payment.
  payment.is_signed = true;
  return std::move(*signed_tx);
}

Result<void, WalletError> cancel_sol_payment(Wallet& w, const PreparedSolPayment& payment) {
  // The error handed over is the answer for a payment whose is_signed is already set.
  return release_unsigned(w, payment.is_signed, payment.hold_id, payment.scheduled,
                          sol_error("a signed payment may be out; its count stays"));
}

Result<void, WalletError> record_sol_sent(Wallet& w, const PreparedSolPayment& payment) {
  return note_usd_paid(w, payment.hold_id);
}

std::optional<std::string> record_sol_sent_or_warn(Wallet& w, const PreparedSolPayment& payment) {
  return note_usd_paid_or_warn(w, payment.hold_id);
}

}  // namespace solvenby::wallet
