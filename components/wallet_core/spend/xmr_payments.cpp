/*
 * Takes a Monero payment from a typed address to a recorded send. A recipient and amount are
 * checked against the scan state, placed under the dollar limits as a hold, signed from a plan,
 * and then either cancelled or noted as paid through that hold's id. PreparedXmrPayment carries
 * the hold id and signed flag between those calls, so the same object must be passed along.
 * Changes to the caller's scan state are built on a copy and moved in only after the steps that
 * can fail. Address display, key export and the own-node setting sit beside this path.
 */
#include "wallet_core/spend/xmr_payments.h"

#include <algorithm>

#include "common/amount.h"
#include "common/checked_math.h"
#include "wallet_core/keys/monero_keys.h"
#include "wallet_core/spend/usd_limited.h"
#include "wallet_core/spend/xmr_refusals.h"
#include "xmr/node/node_url.h"
#include "xmr/seed_words.h"
#include "xmr/send/pending.h"

namespace solvenby::wallet {
namespace {

WalletError xmr_error(std::string_view text) {
  return WalletError::with_text(WalletError::Kind::Monero, std::string(text));
}

Result<void, WalletError> test_network_only(const Wallet& w) {
  // Runs ahead of any key derivation in the public operations. The prepare and schedule functions
  // reach it through check_xmr_payment, while signing calls it again because it derives keys
  // itself.
  if (w.network() == Network::mainnet) return fail(xmr_error(xmr::XmrTestnetOnly{}.message()));
  return {};
}

// The private keys; the caller wipes them (MoneroKeys does when dropped).
Result<xmr::MoneroKeys, WalletError> derive_keys(const Wallet& w) {
  Result<xmr::MoneroKeys, xmr::XmrKeyError> keys = hd::monero_keys(w.keys().seed.view());
  if (!keys) return fail(xmr_error(keys.error().message()));
  return std::move(*keys);
}

Result<xmr::XmrViewPair, WalletError> view_pair(const Wallet& w) {
  // Enough to form and compare addresses, so code that needs nothing more uses this instead of
  // holding the private spend key from derive_keys.
  Result<xmr::XmrViewPair, xmr::XmrKeyError> pair = hd::monero_view_pair(w.keys().seed.view());
  if (!pair) return fail(xmr_error(pair.error().message()));
  return std::move(*pair);
}

Result<std::string, WalletError> address_of(const xmr::XmrViewPair& pair, std::uint32_t index) {
  std::optional<std::string> text = xmr::address_string(pair, kXmrNetwork, 0, index);
  if (!text) return fail(xmr_error(xmr::XmrKeyError{}.message()));
  return std::move(*text);
}

bool same_keys(const xmr::XmrAddress& a, const xmr::XmrAddress& b) {
  return a.spend_public == b.spend_public && a.view_public == b.view_public;
}

// Whether `to` is the primary address or a handed-out subaddress, whatever
// its kind (an integrated address of the primary carries the same keys).
Result<bool, WalletError> is_own(const xmr::XmrViewPair& pair, const xmr::XmrAddress& to,
                                 const xmr::ScanState& scan) {
  // Forms the wallet's address at this index and parses it back, which gives public keys in the
  // same form as the recipient's. An own address that can't be formed or read is an error, not a
  // mismatch, so a failed comparison can't let a payment to oneself through.
  auto matches = [&](std::uint32_t index) -> Result<bool, WalletError> {
    const std::string text = SOLVENBY_TRY(address_of(pair, index));
    const Result<xmr::XmrAddress, xmr::XmrAddressError> own = xmr::parse_address(text, kXmrNetwork);
    if (!own) return fail(xmr_error(xmr::XmrKeyError{}.message()));
    return same_keys(*own, to);
  };
  if (SOLVENBY_TRY(matches(0))) return true;
  for (const xmr::IssuedSubaddress& issued : scan.issued) {
    // Index 0 was compared above, so it is skipped if it is also on the issued list. Each other
    // entry costs one address derivation, and the search stops at the first match.
    if (issued.index != 0 && SOLVENBY_TRY(matches(issued.index))) return true;
  }
  return false;
}

safety::CoinPayment coin_payment(const XmrRecipient& to, std::uint64_t amount,
                                 OtherSent other) {
  // The fee is a fixed figure because no payment plan exists yet at this point. With 12 decimals,
  // 10,000,000,000 units are 0.01 XMR, so a payment of 2 XMR is put to the limits as 2 XMR plus
  // 0.01 XMR.
  safety::CoinPayment p{"XMR", to.text, amount, kXmrCountedFee, other.usd, 12, false};
  p.other_leaving = std::move(other.leaving);
  return p;
}

std::uint64_t now_of(const Wallet& w) { return w.wall_clock().unix_seconds(); }

}  // namespace

Result<xmr::MoneroKeys, WalletError> xmr_keys(Wallet& w) {
  SOLVENBY_TRY(test_network_only(w));
  return derive_keys(w);
}

Result<std::string, WalletError> xmr_primary_address(Wallet& w) {
  SOLVENBY_TRY(test_network_only(w));
  const xmr::XmrViewPair pair = SOLVENBY_TRY(view_pair(w));
  return address_of(pair, 0);
}

Result<std::string, WalletError> xmr_receive_address(Wallet& w, xmr::ScanState& scan) {
  SOLVENBY_TRY(test_network_only(w));
  const xmr::XmrViewPair pair = SOLVENBY_TRY(view_pair(w));
  // The address is made before the hand-out is recorded, so a failure
  // records nothing.
  xmr::ScanState next = scan;
  const std::uint32_t index = next.issue_subaddress(now_of(w));
  std::string text = SOLVENBY_TRY(address_of(pair, index));
  scan = std::move(next);
  return text;
}

Result<xmr::XmrExport, WalletError> xmr_export_data(Wallet& w, bool secrets,
                                                    std::uint64_t restore_height) {
  SOLVENBY_TRY(test_network_only(w));
  xmr::MoneroKeys keys = SOLVENBY_TRY(derive_keys(w));
  const std::optional<xmr::XmrViewPair> pair = xmr::view_pair_from_keys(keys);
  // The first half of the pair is the spend key and the second the view key. Swapping them below
  // would put the spend key into an export made without secrets.
  std::optional<std::pair<Secret, Secret>> hex = xmr::seed_pair_encode(keys);
  if (!pair || !hex) return fail(xmr_error(xmr::XmrKeyError{}.message()));
  xmr::XmrExport out;
  out.network = "stagenet";
  out.address = SOLVENBY_TRY(address_of(*pair, 0));
  out.restore_height = restore_height;
  out.view_key = std::move(hex->second);
  if (secrets) {
    // The words are made from a clone, so `keys` still owns its spend key and can wipe it below.
    std::optional<Secret> words = xmr::keys_to_backup_words(keys.spend.clone());
    if (!words) return fail(xmr_error(xmr::XmrKeyError{}.message()));
    out.words = std::move(*words);
    out.spend_key = std::move(hex->first);
  }
  // The error returns above skip this line and rely on MoneroKeys wiping itself when dropped.
  keys.wipe();
  return out;
}

Result<XmrRecipient, WalletError> check_xmr_payment(Wallet& w, std::string_view recipient,
                                                    std::uint64_t amount,
                                                    const xmr::ScanState& scan) {
  SOLVENBY_TRY(test_network_only(w));
  const Result<xmr::XmrAddress, xmr::XmrAddressError> to =
      xmr::parse_address(recipient, kXmrNetwork);
  if (!to) return fail(xmr_error(to.error().message()));
  const xmr::XmrViewPair pair = SOLVENBY_TRY(view_pair(w));
  if (SOLVENBY_TRY(is_own(pair, *to, scan)))
    return fail(xmr_error("that is one of this wallet's own Monero addresses"));
  if (amount == 0) return fail(xmr_error("the amount must be more than zero"));
  const std::uint64_t largest = xmr::send::max_single_payment(scan);
  // The allowance keeps room for the network fee, and an exact fit passes. With an allowance of
  // 180,000,000, sending 1 XMR needs a largest payment of at least 1,000,180,000,000 piconero. The
  // saturating sum matters for huge amounts: a wrapped sum would come out small and pass the test.
  if (largest < checked::sat_add(amount, xmr::send::fee_allowance())) {
    WalletError refused = xmr_error("not enough XMR can be spent now in one payment: " +
                                    amount::format_units(largest, 12) +
                                    " XMR, and the payment needs its amount and a network fee");
    refused.short_of = WalletError::Short{"XMR", "", amount::format_units(largest, 12), "", 0};
    return fail(std::move(refused));
  }
  // The text is rebuilt from the parsed address, not copied from the input, so the hold and the
  // paid-list lookup work from one spelling of the address.
  return XmrRecipient{*to, to->fmt()};
}

Result<PreparedXmrPayment, WalletError> prepare_xmr_payment(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id) {
  PreparedXmrPayment out;
  out.recipient = SOLVENBY_TRY(check_xmr_payment(w, recipient, amount, scan));
  out.amount = amount;
  // Read before the payment is built, since the limits weigh this payment together with what other
  // coins have already sent.
  OtherSent other_usd = SOLVENBY_TRY(sent_today_of(w, wallets));
  const safety::CoinPayment payment = coin_payment(out.recipient, amount, std::move(other_usd));
  // The price as it stood when the payment was prepared; a state that can't
  // be read only leaves it absent (the check below reports that failure).
  if (Result<safety::SafetyState, WalletError> s = w.safety().state()) {
    out.price = s->usd_price("XMR", w.wall_clock().unix_seconds());
    const safety::Hash32 key = safety::recipient_hash("XMR", out.recipient.text);
    // The paid list holds recipient hashes, so the address is hashed before comparing. An empty
    // list gives true. This must be settled before the payment is recorded as sent, because
    // record_xmr_sent adds this same recipient to the list.
    out.new_recipient = std::none_of(s->usd.paid.begin(), s->usd.paid.end(),
                                     [&](const safety::Paid& p) { return p.to == key; });
  }
  // The last step that can fail. An earlier refusal therefore leaves no hold behind and keeps a
  // scheduled send on its list; moving this up would need a release on each later error.
  UsdHold hold = SOLVENBY_TRY(hold_usd_payment(w, payment, scheduled_id));
  out.scheduled = std::move(hold.scheduled);
  out.hold_id = hold.id;
  return out;
}

Result<PreparedXmrPayment, WalletError> prepare_xmr_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets) {
  return prepare_xmr_payment(w, recipient, amount, scan, wallets, std::nullopt);
}

Result<PreparedXmrPayment, WalletError> prepare_scheduled_xmr_send(
    Wallet& w, std::uint64_t id, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets) {
  const safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // The asset must match as well as the id, so the id of another coin's scheduled send is reported
  // as not found.
  const auto send = std::find_if(
      s.usd.scheduled.begin(), s.usd.scheduled.end(),
      [id](const safety::UsdScheduledSend& e) { return e.id == id && e.asset == "XMR"; });
  if (send == s.usd.scheduled.end()) return fail(xmr_error("that scheduled payment was not found"));
  // The stored address and amount go through the full check again, because the spendable outputs
  // may have changed during the wait. `send` points into the local state `s`, which stays alive
  // for the whole call.
  return prepare_xmr_payment(w, send->address, send->amount_units, scan, wallets, id);
}

Result<safety::UsdScheduledSend, WalletError> schedule_xmr_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets) {
  const XmrRecipient to = SOLVENBY_TRY(check_xmr_payment(w, recipient, amount, scan));
  OtherSent other_usd = SOLVENBY_TRY(sent_today_of(w, wallets));
  // Built by the same coin_payment as an immediate send, so the fixed fee and the other coins'
  // spending count alike on both routes.
  return check_usd_payment(w, coin_payment(to, amount, std::move(other_usd)));
}

Result<xmr::send::SignedXmrPayment, WalletError> sign_xmr_payment(
    Wallet& w, PreparedXmrPayment& payment, xmr::ScanState& scan, xmr::send::XmrPaymentPlan plan,
    const XmrScanSaver& save, const RandomSource& rng) {
  SOLVENBY_TRY(test_network_only(w));
  if (payment.network != kXmrNetwork || payment.recipient.address.network != kXmrNetwork)
    return fail(xmr_error("this payment was planned for another network"));
  // One hold covers one transaction. Signing again from the same prepared payment could put two
  // transactions out against a single count.
  if (payment.is_signed)
    return fail(xmr_error("this payment was already signed; review it again to make another"));
  xmr::MoneroKeys keys = SOLVENBY_TRY(derive_keys(w));
  Result<xmr::send::SignedXmrPayment, xmr::send::XmrSendError> signed_payment =
      xmr::send::sign_plan(keys, std::move(plan), payment.recipient.address, payment.amount, rng);
  // Wiped before the result is looked at, so a refused signature doesn't keep the keys longer than
  // a successful one.
  keys.wipe();
  if (!signed_payment) return fail(xmr_send_refusal(signed_payment.error()));
  // The marks go on a copy; the caller's state changes only once saved.
  xmr::ScanState marked = scan;
  // The clock is unsigned and the mark takes a signed time, so the value is capped before the
  // cast. A reading of 2^63 becomes 2^63 - 1 instead of a negative time.
  if (auto m = xmr::send::mark_pending(marked, *signed_payment,
                                        static_cast<std::int64_t>(std::min<std::uint64_t>(
                                            now_of(w), INT64_MAX)));
      !m)
    return fail(xmr_send_refusal(m.error()));
  // Saving comes before the transaction is returned. If it were handed out first, a failed save
  // would leave its outputs looking spendable for another payment. The scan state and the signed
  // flag change only after this succeeds.
  SOLVENBY_TRY(save(marked, *signed_payment));
  scan = std::move(marked);
  payment.is_signed = true;
  return std::move(*signed_payment);
}

Result<void, WalletError> cancel_xmr_payment(Wallet& w, const PreparedXmrPayment& payment) {
  // The payment is const, so the scheduled send is passed as a copy and the caller's object still
  // shows its old hold id after the release.
  return release_unsigned(w, payment.is_signed, payment.hold_id, payment.scheduled,
                          xmr_error("a signed payment may be out; its count stays"));
}

Result<void, WalletError> record_xmr_sent(Wallet& w, const PreparedXmrPayment& payment) {
  return note_usd_paid(w, payment.hold_id);
}

std::optional<std::string> record_xmr_sent_or_warn(Wallet& w, const PreparedXmrPayment& payment) {
  return note_usd_paid_or_warn(w, payment.hold_id);
}

Result<XmrOwnNode, WalletError> xmr_own_node(Wallet& w) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  XmrOwnNode out;
  out.own = s.xmr_own_node;
  if (s.xmr_own_node_pending) {
    out.pending = s.xmr_own_node_pending->url;
    out.effective_at = s.xmr_own_node_pending->effective_at;
  }
  return out;
}

Result<safety::Waiting, WalletError> set_xmr_own_node(Wallet& w,
                                                      std::optional<std::string_view> url,
                                                      std::optional<std::string_view> password) {
  std::optional<std::string> checked;
  if (url) {
    Result<std::string, xmr::node::NodeUrlError> ok = xmr::node::check_node_url(*url);
    if (!ok) return fail(xmr_error(ok.error().message()));
    checked = std::move(*ok);
  }
  const std::uint64_t now = now_of(w);
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now);
  // Compared after the catch-up and in checked form. No password is asked when clearing the node
  // or naming the current one again, but naming the address that is still pending does ask for it.
  if (checked && checked != s.xmr_own_node) {
    if (!password) {
      // A missing password is reported with the same kind as a wrong one.
      KeystoreError missing;
      missing.kind = KeystoreError::Kind::WrongPassword;
      return fail(WalletError::keystore(std::move(missing)));
    }
    // Runs before the state is changed or saved, so a failed unlock leaves the current and pending
    // nodes as they were.
    SOLVENBY_TRY(Wallet::unlock_keystore(w.folder(), w.network(), *password));
  }
  const safety::Waiting waiting = s.set_xmr_node_pending(checked, now);
  SOLVENBY_TRY(w.safety().save(s));
  return waiting;
}

std::size_t xmr_allow_ring_retry(Wallet&, xmr::ScanState& scan) {
  // Works on the scan state alone and derives no keys, so there is no network test here.
  return xmr::send::allow_ring_retry(scan);
}

}  // namespace solvenby::wallet
