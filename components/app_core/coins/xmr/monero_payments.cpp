// Monero payments: prepare, schedule, cancel and confirm, the history rows
// and the key exports.
//
// Locks, in the core's order: the records cache, the session's wallet lock,
// the Bitcoin and Litecoin slots (only to list the open coin wallets, whose
// sends count under the dollar limit), then the state lock. No lock is held
// while the user is asked or while a node is waited on, except the records
// cache lock, which a confirmation keeps from taking the records to putting
// them back so that no tick reads or saves them meanwhile.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/records/notices.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/context/coin_slots.h"
#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/secret.h"
#include "common/unicode_props.h"
#include "common/utf8.h"
#include "contract/message.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/xmr_refusals.h"
#include "wallet_core/text/unicode_text.h"
#include "xmr/send/fee_quote.h"
#include "xmr/send/payment.h"
#include "xmr/send/pending.h"

namespace solvenby::app {

namespace {

using contract::FixedMessage;

constexpr FixedMessage kWrongPasswordSaid{"refusals.wrongPassword"};
constexpr FixedMessage kOpensWhenUnlocked{"refusals.xmrOpensWhenUnlocked"};
constexpr FixedMessage kNotFoundYet{"refusals.xmrNotFoundYet"};
constexpr FixedMessage kAmountText{"refusals.xmrAmount"};
constexpr FixedMessage kNothingToConfirm{"refusals.xmrNothingToConfirm"};
constexpr FixedMessage kDeclined{"refusals.sendNotApproved"};
constexpr FixedMessage kDamagedText{"refusals.xmrScanDamaged"};
constexpr FixedMessage kFeeRose{"refusals.xmrFeeRose"};
constexpr FixedMessage kNotWhatWasShown{"refusals.notWhatWasShown"};
constexpr FixedMessage kExportNameTaken{"refusals.xmrExportNameTaken"};
constexpr FixedMessage kExportNotSaved{"refusals.xmrExportNotSaved"};
// Used only in the wording of the reply when no node took a payment; nothing here measures the
// time.
constexpr std::uint64_t kGiveUpMinutes = 30;

// One XMR is 10^12 piconero, so 1500000000000 is shown as 1.5 XMR.
std::string xmr_units(std::uint64_t piconero) { return amount::format_units(piconero, 12); }

// Adds the fee ceiling, not a quoted fee. A sum past 64 bits stays at the largest value; wrapping
// round would show the user a tiny total for a huge amount.
std::uint64_t shown_total(std::uint64_t amount) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return amount > kMax - kXmrShownMaxFee ? kMax : amount + kXmrShownMaxFee;
}

// 0 is the slower speed and 2 the faster one. 1 and any other number fall to Normal, so an
// unexpected value still gives a usable priority.
monero_daemon_rpc::FeePriority fee_priority(std::uint8_t priority) {
  using K = monero_daemon_rpc::FeePriority::Kind;
  monero_daemon_rpc::FeePriority p;
  p.kind = priority == 0 ? K::Unimportant : priority == 2 ? K::Elevated : K::Normal;
  return p;
}

// Picks out the one safety refusal that prepare_send turns into a preview with needs_wait set. The
// other safety errors go on as plain refusals.
bool must_wait(const WalletError& e) {
  if (e.kind != WalletError::Kind::Safety) return false;
  const auto* s = std::get_if<SafetyError>(&e.wrapped);
  return s != nullptr && s->kind == SafetyError::Kind::NewAddressLargeSend;
}

bool wrong_password(const WalletError& e) {
  if (e.kind != WalletError::Kind::Keystore) return false;
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  return k != nullptr && k->kind == KeystoreError::Kind::WrongPassword;
}

// Parses with 12 decimals, so "0.000000000001" is 1 and the largest amount let through is
// 18446744.073709551615 XMR. The parsed number is checked against the 64-bit limit before the
// cast, which would otherwise cut off its high bits. Text that doesn't parse, zero and too large
// an amount all get the same refusal.
MessageOr<std::uint64_t> xmr_amount(std::string_view text) {
  const auto units = amount::parse_units(text, 12);
  if (!units || *units == 0 || *units > std::numeric_limits<std::uint64_t>::max())
    return fail(contract::Message(kAmountText));
  return static_cast<std::uint64_t>(*units);
}

// The address check's refusal, each kind with its phrase.
contract::Message address_refusal(const xmr::XmrAddressError& e) {
  using K = xmr::XmrAddressError::Kind;
  // The answer for Invalid, and for any kind the switch doesn't name.
  std::string_view key = "refusals.xmrAddressInvalid";
  switch (e.kind) {
    case K::SlvbAddress: key = "refusals.xmrAddressSlvb"; break;
    case K::OtherNetwork: key = "refusals.xmrAddressOtherNetwork"; break;
    case K::UnusualKind: key = "refusals.xmrAddressUnusual"; break;
    case K::BitcoinLike: key = "refusals.xmrAddressBitcoinLike"; break;
    case K::Ethereum: key = "refusals.xmrAddressEthereum"; break;
    case K::Solana: key = "refusals.xmrAddressSolana"; break;
    case K::Invalid: break;
  }
  return contract::Message::of(std::string(key));
}

// The recipient as parsed, for the preview; off the test network refused.
MessageOr<xmr::XmrAddress> check_address(bool test_network, std::string_view text) {
  // Tested before the address is parsed, so on the main network every address gets this refusal,
  // whatever is wrong with the text itself.
  if (!test_network)
    return fail(contract::Message::of("refusals.xmrTestNetworkOnly"));
  auto parsed = xmr::parse_address(text, kXmrNetwork);
  if (!parsed) return fail(address_refusal(parsed.error()));
  return std::move(*parsed);
}

// The limit's notes for XMR now: its price's, and the rate it counts at.
std::optional<PaymentNote> price_note(Wallet& w, std::uint64_t now) {
  // The note only informs. Without a snapshot or an XMR price there is no note, and the callers go
  // on without one.
  auto snapshot = wallet::safety_snapshot(w);
  if (!snapshot) return std::nullopt;
  auto price = snapshot->usd_price("XMR", now);
  if (!price) return std::nullopt;
  return limit_and_counted_notes(limit_price_note(*price), counted_note(*price, "XMR", std::nullopt));
}

void wipe_optional(std::optional<std::string>& text) {
  if (text) wipe_text(*text);
}

// Makes a plain copy that no longer wipes itself, so whoever holds it must wipe it. Here the
// copies go into XmrExportView, whose destructor does that.
std::string secret_text(const Secret& s) {
  const auto v = s.view();
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

}  // namespace

// ---- Pure pieces ----

XmrExportView::~XmrExportView() {
  wipe_text(view_key);
  wipe_optional(words);
  wipe_optional(spend_key);
}

namespace xmr_pay {

// Estimates the change still to come back from earlier sends. For each send it adds up the unspent
// outputs marked pending under its hash, then takes off the amount and the fee. A 5 XMR output
// pending for a send of 1 XMR with a fee of 0.01 leaves 3.99 on its way. Each send must be listed
// once, or its change would count twice; remember_send keeps it so. The saturating sums give zero
// when the amount and fee exceed what is pending.
std::uint64_t change_on_its_way(const xmr::ScanState& scan, std::span<const XmrSentRecord> sends) {
  std::uint64_t change = 0;
  for (const XmrSentRecord& sent : sends) {
    std::uint64_t going = 0;
    for (const xmr::Owned& o : scan.outputs)
      if (!o.spent && o.pending && o.pending->tx == sent.hash) going = checked::sat_add(going, o.amount);
    if (going == 0) continue;
    change = checked::sat_add(change, checked::sat_sub(going, checked::sat_add(sent.amount, sent.fee)));
  }
  return change;
}

// Adds the waiting change to a refusal, so the user learns that part of the money is only held up.
// With no change the refusal comes back as it was.
contract::Message with_change_waiting(contract::Message refused, const WalletError& error, std::uint64_t change) {
  if (change == 0) return refused;
  const std::string units = xmr_units(change);
  contract::MessagePart coming = contract::amount_part(units, "XMR");
  // Too little in one payment, with its figure: one sentence for both.
  if (error.short_of && error.kind == WalletError::Kind::Monero) {
    const std::string& spendable = error.short_of->spendable;
    return contract::Message::of(
        "refusals.xmrOnePaymentChange",
        {contract::amount_part(spendable, "XMR"), std::move(coming)});
  }
  // Any other refusal: the change after it, the refusal nested as it is.
  return contract::Message::of("refusals.xmrChangeWaiting",
                               {refused, std::move(coming)});
}

std::optional<PaymentNote> payment_id_note(const xmr::XmrAddress& address) {
  if (!address.payment_id) return std::nullopt;
  return PaymentNote::of(Phrase("coins.review.xmrPaymentId"));
}


// The facts the user agreed to, in a form that can be compared. confirm_send takes this before
// asking, and confirm_worker compares it with the payment it is about to sign. The scheduled id is
// part of it, so a scheduled payment doesn't pass for an ordinary one with the same recipient and
// amount.
XmrShownPayment shown_payment(const PreparedXmrPayment& payment) {
  XmrShownPayment s;
  s.recipient = payment.recipient.text;
  s.amount = payment.amount;
  if (payment.scheduled) s.scheduled_id = payment.scheduled->id;
  return s;
}

// Fills in what both kinds of preparation share. The fee shown is the most the wallet pays, and
// the total is the amount plus that ceiling. fee_capped starts as false here; prepare_send sets it
// afterwards, since it alone offers the faster speed.
XmrSendPreview send_preview(const PreparedXmrPayment& payment, const std::optional<PaymentNote>& warning) {
  XmrSendPreview v;
  v.address = payment.recipient.text;
  v.amount = xmr_units(payment.amount);
  v.max_fee = xmr_units(kXmrShownMaxFee);
  v.total = xmr_units(shown_total(payment.amount));
  v.new_recipient = payment.new_recipient;
  v.needs_wait = false;
  if (payment.price) set_price_note(v, limit_price_note(*payment.price));
  set_warning(v, warning);
  v.fee_capped = false;
  return v;
}

std::optional<Phrase> payment_id_phrase(const xmr::XmrAddress& address) {
  if (!address.payment_id) return std::nullopt;
  return Phrase("desktop.xmr.payment_id");
}

// Builds the approval window's text from the prepared payment itself, not from what the review
// screen was sent. The paragraphs appear in the order they are added: the payment, the fee with
// the total, then the notes that apply, and last that it can't be undone. Normal speed adds no
// line, and the capped line appears only for the faster speed, as in the review.
ApprovalRequest approval_text(const PreparedXmrPayment& payment, std::string_view shown_address,
                              std::uint8_t priority, bool capped, const std::optional<Phrase>& warning_phrase) {
  std::vector<Phrase> phrases;
  phrases.emplace_back("desktop.payment.send", std::vector{PhraseValue::of_amount(xmr_units(payment.amount), "XMR"),
                                                   PhraseValue::of_address(std::string(shown_address))});
  phrases.emplace_back("desktop.xmr.fee", std::vector{PhraseValue::of_amount(xmr_units(kXmrShownMaxFee), "XMR"),
                                              PhraseValue::of_amount(xmr_units(shown_total(payment.amount)), "XMR")});
  if (priority == 0) phrases.emplace_back("desktop.xmr.speed.slower");
  if (priority == 2) phrases.emplace_back("desktop.xmr.speed.faster");
  if (capped && priority == 2) phrases.emplace_back("desktop.xmr.faster_capped");
  if (payment.new_recipient) phrases.emplace_back("desktop.payment.new_recipient");
  if (warning_phrase) phrases.push_back(*warning_phrase);
  if (payment.price)
    if (auto note = usd_limit_price_phrase(*payment.price)) phrases.push_back(std::move(*note));
  phrases.emplace_back("desktop.payment.cant_undo");
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.payment.title.coin", {PhraseValue::of_text("XMR")});
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.payment.button.send");
  // Comes last because it works on the finished request; a phrase added after it would be missed.
  word_in_english(request);
  return request;
}

// Some kinds have a fixed refusal here. The rest leave the switch and take the phrase that signing
// uses, so the same fault reads the same from either step. Every kind is listed without a default,
// which lets a compiler that checks switches point out a new one.
contract::Message send_error(const xmr::send::XmrSendError& error) {
  using K = xmr::send::XmrSendError::Kind;
  using Fixed = contract::FixedMessage;
  switch (error.kind) {
    case K::Nodes:
      // The chain itself, not a node, when it is too young for decoys.
      if (xmr::send::short_of_decoys(error))
        return Fixed{"refusals.xmrFewDecoys"};
      return Fixed{"refusals.xmrNodes"};
    case K::Build:
      return Fixed{"refusals.xmrBuild"};
    case K::RingRetryNeeded:
      return Fixed{"refusals.xmrRingRetry"};
    case K::NotEnough:
    case K::NotCovered:
      return Fixed{"refusals.xmrNotEnough"};
    case K::NodesDisagree:
    case K::ZeroAmount:
    case K::FeeTooHigh:
    case K::RecordMismatch:
    case K::Behind:
    case K::TooManyInputs:
    case K::GivenUpUnspendable: break;
  }
  // The send's own case in the words signing gives it.
  return phrase_message(wallet::xmr_send_phrase(error));
}

// Looks only at the names in the path, each folder and the file name, and never at the disk. The
// longer names match as prefixes, so "OneDrive - Work" is caught. The short, common words must
// match whole: a folder called "box" counts, but "boxes" doesn't.
bool cloud_folder_check(const std::filesystem::path& path) {
  static constexpr std::string_view kPrefixes[] = {"onedrive", "dropbox", "icloud",    "google drive",
                                                   "my drive", "box sync", "pcloud", "megasync",
                                                   "nextcloud", "owncloud", "sync.com"};
  static constexpr std::string_view kExact[] = {"mobile documents", "googledrive", "mega", "sync", "box"};
  for (const auto& part : path) {
    const std::string raw = part.native();
    // Bytes that aren't valid UTF-8 are replaced instead of refused, so an odd name is still
    // compared. Lower-casing is needed because both lists are in lower case.
    const std::string text = unicode::to_lower(utf8::encode(utf8::decode(raw, utf8::Malformed::Replace)));
    for (std::string_view p : kPrefixes)
      if (text.starts_with(p)) return true;
    for (std::string_view e : kExact)
      if (text == e) return true;
  }
  return false;
}

// Keeps one record per hash, the newest last: an older record with the same hash is dropped before
// the new one is added. Past kMaxSends the surplus goes from the front, which is the oldest end;
// one record too many erases exactly one.
void remember_send(XmrStore& store, XmrSentRecord record) {
  std::erase_if(store.sends, [&](const XmrSentRecord& s) { return s.hash == record.hash; });
  store.sends.push_back(record);
  if (store.sends.size() > kMaxSends)
    store.sends.erase(store.sends.begin(), store.sends.begin() + static_cast<std::ptrdiff_t>(store.sends.size() - kMaxSends));
}

}  // namespace xmr_pay

// ---- Preparing ----

bool Monero::fee_capped_now(std::uint8_t priority) const {
  // The node list is copied under the lock and the nodes are asked after it is released, because a
  // slow node would otherwise hold up everything that needs the state. If the query fails the
  // answer is false, so a fee found capped at the confirmation is then refused as one that rose.
  xmr::MoneroNodeSet nodes;
  {
    MutexLock lock(state_mu_);
    if (state_) nodes = state_->nodes;
  }
  auto quote = xmr::send::query_nodes(nodes, fee_priority(priority));
  return quote && quote->fee_capped;  // no answer counts as not capped
}

MessageOr<XmrSendPreview> Monero::prepare_send(std::string_view address_text, std::string_view amount_text,
                                                         XmrPriority priority) {
  SOLVENBY_TRY(availability());
  const std::uint64_t amount = SOLVENBY_TRY(xmr_amount(amount_text));
  // The wallet works with the address in its own form. Views go back through own_address_as_local,
  // so the user sees the form that was typed.
  const std::string typed = local_address_as_own(unicode::trim_white_space(address_text));
  const xmr::XmrAddress parsed = SOLVENBY_TRY(check_address(!context_.on_main_network(), typed));
  const std::optional<PaymentNote> warning = xmr_pay::payment_id_note(parsed);
  // Whether the nodes' fee for this speed is above the most the wallet
  // pays: the review says so for Faster only, but the confirm compares
  // its own build with this at every speed, so a fee that was already
  // capped here is not taken for one that rose since.
  const bool capped = fee_capped_now(static_cast<std::uint8_t>(priority));
  // One reading of the clock serves both the limit's price note and the counted note.
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<XmrSendPreview> {
    const std::optional<PaymentNote> note = price_note(w, t);
    return twins_.with_coin_histories([&](std::span<const CoinHistory* const> wallets)
                                          -> MessageOr<XmrSendPreview> {
      MutexLock lock(state_mu_);
      if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
      // The earlier prepared payment is taken out and cancelled before anything else can fail.
      // There is therefore at most one at a time, and if the new one is refused, the old one can't
      // be confirmed by mistake.
      if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_xmr_payment(w, *old);
      if (!state_->scan) return fail(contract::Message(kNotFoundYet));
      auto prepared = wallet::prepare_xmr_send(w, typed, amount, *state_->scan, wallets);
      if (!prepared) {
        // A large send to a new address isn't refused outright: the user gets a preview that says
        // it must wait. Nothing is stored in the state, so confirming after this preview finds
        // nothing to confirm.
        if (must_wait(prepared.error())) {
          XmrSendPreview v;
          v.address = own_address_as_local(parsed.fmt());
          v.amount = xmr_units(amount);
          v.max_fee = xmr_units(kXmrShownMaxFee);
          v.total = xmr_units(shown_total(amount));
          v.needs_wait = true;
          set_price_note(v, joined_notes(held_note(prepared.error()), note));
          set_warning(v, warning);
          return v;
        }
        contract::Message refused = spend_refusal(prepared.error(), note);
        // Waiting change is mentioned only when the most one payment can send is below the amount
        // plus the fee allowance. If 1.5 XMR can go at once and 2 are asked for, the change may
        // help; a refusal for another reason, with enough to spend, is left alone.
        if (xmr::send::max_single_payment(*state_->scan) < checked::sat_add(amount, xmr::send::fee_allowance())) {
          const std::uint64_t change = xmr_pay::change_on_its_way(*state_->scan, state_->sends);
          refused = xmr_pay::with_change_waiting(std::move(refused), prepared.error(), change);
        }
        return fail(std::move(refused));
      }
      XmrSendPreview v = xmr_pay::send_preview(*prepared, warning);
      // Looks the payment up by its hold, so it has to come after the preparation and before
      // prepared is moved into the state below.
      add_price_note(v, counted_note_of(w, "XMR", t, prepared->hold_id));
      v.address = own_address_as_local(std::move(v.address));
      v.fee_capped = priority == XmrPriority::elevated && capped;
      // The speed and the capped answer are stored with the payment, because confirm_send reads
      // all three together and must judge the fee by what held at the review.
      state_->prepared = std::move(*prepared);
      state_->prepared_priority = static_cast<std::uint8_t>(priority);
      state_->prepared_capped = capped;
      return v;
    });
  });
}

// Takes the wallet lock and then the state lock, so it must not be called with the state lock
// held. confirm_worker may call it under the records cache lock, which comes earlier in the order.
// With the wallet locked or nothing prepared it does nothing.
void Monero::cancel_send() {
  (void)session_.with_open([&](Wallet& w) {
    MutexLock lock(state_mu_);
    if (!state_) return;
    if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_xmr_payment(w, *old);
  });
}

// Makes the same checks as prepare_send but signs and prepares nothing. A payment already prepared
// stays as it is, and no node is asked for a fee, since the fee is settled when the scheduled send
// is prepared later.
MessageOr<CoinScheduledSendView> Monero::schedule_send(std::string_view address_text,
                                                                std::string_view amount_text) {
  SOLVENBY_TRY(availability());
  const std::uint64_t amount = SOLVENBY_TRY(xmr_amount(amount_text));
  const std::string typed = local_address_as_own(unicode::trim_white_space(address_text));
  (void)SOLVENBY_TRY(check_address(!context_.on_main_network(), typed));
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<CoinScheduledSendView> {
    const std::optional<PaymentNote> note = price_note(w, t);
    return twins_.with_coin_histories([&](std::span<const CoinHistory* const> wallets)
                                          -> MessageOr<CoinScheduledSendView> {
      MutexLock lock(state_mu_);
      if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
      if (!state_->scan) return fail(contract::Message(kNotFoundYet));
      auto entry = wallet::schedule_xmr_send(w, typed, amount, *state_->scan, wallets);
      if (!entry) return fail(spend_refusal(entry.error(), note));
      // Named in the form the user typed and reviewed it in.
      CoinScheduledSendView row =
          xmr::scheduled_row(entry->id, own_address_as_local(entry->address), amount, entry->ready_at, false);
      set_price_note(row, note);
      return row;
    });
  });
}

// The rows come from the wallet's safety snapshot and not from the scan, so they can be listed
// before a scan exists.
MessageOr<std::vector<CoinScheduledSendView>> Monero::scheduled() {
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<CoinScheduledSendView>> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(wallet_error_message(snapshot.error()));
    std::vector<CoinScheduledSendView> rows = xmr::scheduled_rows(snapshot->usd.scheduled, t, snapshot->chain_time);
    for (CoinScheduledSendView& row : rows) row.address = own_address_as_local(std::move(row.address));
    return rows;
  });
}

MessageOr<XmrSendPreview> Monero::prepare_scheduled_send(std::uint64_t id) {
  SOLVENBY_TRY(availability());
  // Scheduled sends go at normal speed. The 1 here and the prepared_priority set below must stay
  // the same, or the confirmation would compare its fee with the answer for another speed.
  const bool capped = fee_capped_now(1);
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<XmrSendPreview> {
    return twins_.with_coin_histories([&](std::span<const CoinHistory* const> wallets)
                                          -> MessageOr<XmrSendPreview> {
      MutexLock lock(state_mu_);
      if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
      if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_xmr_payment(w, *old);
      if (!state_->scan) return fail(contract::Message(kNotFoundYet));
      auto prepared = wallet::prepare_scheduled_xmr_send(w, id, *state_->scan, wallets);
      if (!prepared) return fail(spend_refusal(prepared.error(), price_note(w, t)));
      XmrSendPreview v = xmr_pay::send_preview(*prepared, xmr_pay::payment_id_note(prepared->recipient.address));
      add_price_note(v, counted_note_of(w, "XMR", t, prepared->hold_id));
      state_->prepared = std::move(*prepared);
      state_->prepared_priority = 1;
      state_->prepared_capped = capped;
      return v;
    });
  });
}

// ---- Confirming ----

struct Monero::Sent {
  // Kept beyond the signing because confirm_send writes the wallet's own record only after a node
  // has taken the bytes.
  PreparedXmrPayment payment;
  xmr::Hash32 hash{};
  Bytes bytes;
};

// Plans the payment with the nodes first, then takes the prepared payment and signs it under the
// wallet and state locks. The caller holds the records cache lock and puts the records back
// whatever the outcome, so this may change them in place but must not give them away.
MessageOr<Monero::Sent> Monero::confirm_worker(XmrStore& records, const xmr::MoneroNodeSet& nodes,
                                                         const XmrShownPayment& shown, std::uint8_t priority,
                                                         bool capped) {
  if (!records.scan) {
    cancel_send();
    return fail(contract::Message(kNotFoundYet));
  }
  std::shared_ptr<const xmr::MoneroKeys> keys;
  {
    // The shared pointer is copied so that the keys outlive the lock. The wallet may be locked
    // while the nodes are answering, and the plan still needs them.
    MutexLock lock(state_mu_);
    if (state_) keys = state_->keys;
  }
  if (!keys) return fail(contract::Message(kOpensWhenUnlocked));
  auto view = xmr::view_pair_from_keys(*keys);
  if (!view) return fail(contract::Message(kOpensWhenUnlocked));
  // Planned from the amount the user was shown, with the state lock released. The records are
  // saved straight after, whether or not there is a plan. A failure of that save is passed over
  // here; the save that signing depends on is the saver's, further down.
  auto plan = xmr::send::prepare_payment(*records.scan, nodes, *view, shown.amount, fee_priority(priority),
                                         os_random_source());
  (void)XmrScan::save(records);
  if (!plan) {
    cancel_send();
    return fail(xmr_pay::send_error(plan.error()));
  }
  // Refuses only a change for the worse: capped now but not at the review. A fee that was capped
  // then and still is goes ahead, because the user was already shown the ceiling.
  if (plan->fee_capped && !capped) {
    cancel_send();
    return fail(contract::Message(kFeeRose));
  }
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<Sent> {
    MutexLock lock(state_mu_);
    if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
    // Taken out of the state in the same step as it is read, so one prepared payment can't be
    // signed twice. It may also be gone by now, cancelled while the user was being asked or the
    // nodes were answering.
    std::optional<PreparedXmrPayment> taken = std::exchange(state_->prepared, std::nullopt);
    if (!taken) return fail(contract::Message(kNothingToConfirm));
    // Another payment may have been prepared while no lock was held. If the user approved 1 XMR
    // and the state now holds 2, the newer one is cancelled and nothing is signed.
    if (xmr_pay::shown_payment(*taken) != shown) {
      (void)wallet::cancel_xmr_payment(w, *taken);
      return fail(contract::Message(kNotWhatWasShown));
    }
    // The saver writes the records that name the payment: it is never handed
    // to a node unless they were saved.
    std::optional<contract::Message> save_error;
    // Called during signing with the marked scan state. It builds a full copy of the records and
    // saves that first, so a failed save leaves the lists in memory without a payment that was
    // never sent.
    const XmrScanSaver saver = [&](const xmr::ScanState& marked,
                                   const xmr::send::SignedXmrPayment& signed_payment) -> Result<void, WalletError> {
      XmrStore next = records;
      next.scan = marked;
      // The transaction's bytes are saved along with its id, and with the height scanned so far.
      next.sent.push_back(XmrOutgoing{signed_payment.tx_id, signed_payment.transaction, t,
                                      marked.last_scanned_height()});
      // Records the fee of the signed transaction, not the ceiling the user was shown.
      xmr_pay::remember_send(next, XmrSentRecord{signed_payment.tx_id, taken->amount, signed_payment.fee, t});
      auto saved = XmrScan::save(next);
      if (!saved) {
        save_error = saved.error();
        return fail(WalletError::with_text(WalletError::Kind::Monero, saved.error().english()));
      }
      // The signing puts the marked state into the records itself.
      records.sent = std::move(next.sent);
      records.sends = std::move(next.sends);
      return {};
    };
    auto signed_payment = wallet::sign_xmr_payment(w, *taken, *records.scan, std::move(*plan), saver);
    if (!signed_payment) {
      (void)wallet::cancel_xmr_payment(w, *taken);
      // save_error tells a failed save from a signing error. Only then can the reply say that
      // nothing was sent because it wasn't saved, with the reason nested inside.
      if (save_error)
        return fail(contract::Message::of("refusals.notSavedNothingSent", {*save_error}));
      return fail(wallet_error_message(signed_payment.error()));
    }
    return Sent{std::move(*taken), signed_payment->tx_id, std::move(signed_payment->transaction)};
  });
}

// Runs in stages, each with its own locks: copy what is to be shown, ask the user, plan and sign,
// hand the bytes to the nodes, then write the wallet's record. The copies taken at the start are
// what the later stages check against, since the state can change whenever its lock is free.
MessageOr<std::string> Monero::confirm_send(Approver& approver) {
  ApprovalRequest request;
  XmrShownPayment shown;
  std::uint8_t priority = 1;
  bool capped = false;
  xmr::MoneroNodeSet nodes;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
    if (!state_->prepared) return fail(contract::Message(kNothingToConfirm));
    const PreparedXmrPayment& p = *state_->prepared;
    request = xmr_pay::approval_text(p, own_address_as_local(p.recipient.text),
                                     state_->prepared_priority, state_->prepared_capped,
                                     xmr_pay::payment_id_phrase(p.recipient.address));
    shown = xmr_pay::shown_payment(p);
    priority = state_->prepared_priority;
    capped = state_->prepared_capped;
    nodes = state_->nodes;
  }
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  // The prepared payment stays in the state after a refusal, until cancel_send or the next
  // preparation removes it.
  if (!approved) return fail(contract::Message(kDeclined));
  const XmrScanContext ctx = SOLVENBY_TRY(scan_context());

  // Only a placeholder; both branches below replace it.
  MessageOr<Sent> result = fail(std::string());
  {
    MutexLock cache_lock(cache_mu_);
    bool damaged = false;
    XmrStore records = take_records(ctx, &damaged);
    if (damaged) {
      cancel_send();
      result = fail(contract::Message(kDamagedText));
    } else {
      result = confirm_worker(records, nodes, shown, priority, capped);
    }
    // Copied before the records are moved back. The state gets them even when confirming failed,
    // since planning or signing may already have changed the records, and the next preparation and
    // the history read the state's copy.
    std::optional<xmr::ScanState> scan_copy = records.scan;
    std::vector<XmrSentRecord> sends_copy = records.sends;
    put_back(std::move(records), ctx);
    MutexLock lock(state_mu_);
    if (state_) {
      state_->scan = std::move(scan_copy);
      state_->sends = std::move(sends_copy);
    }
  }
  if (!result) return fail(std::move(result).error());
  Sent& sent = *result;
  const std::string txid = hex::encode(ByteView(sent.hash.data(), sent.hash.size()));
  // Handed over with no lock held.
  std::vector<std::string> took;
  // A failed submission leaves the list empty, the same as no node taking the payment, so both end
  // in the same reply.
  if (auto r = xmr::send::submit_payment(nodes, sent.bytes)) took = std::move(*r);
  {
    MutexLock lock(state_mu_);
    // Counted whether or not a node answered, because the signed payment is already in the saved
    // records. The largest value is left alone, so the count can't wrap to zero.
    if (state_ && state_->waiting != std::numeric_limits<std::uint64_t>::max()) ++state_->waiting;
  }
  // Once a node took it, a record that couldn't be written is a warning
  // beside the id, never the reply.
  std::optional<contract::Message> warning;
  if (!took.empty()) {
    // This can fail in two ways: the wallet was locked meanwhile, or the record couldn't be
    // written. Both become the warning, and both keep the payment for retry_unrecorded.
    auto noted = session_.with_open(
        [&](Wallet& w) -> std::optional<std::string> { return wallet::record_xmr_sent_or_warn(w, sent.payment); });
    if (!noted) {
      warning = std::move(noted).error();
    } else if (*noted) {
      warning = contract::Message(std::move(**noted));
    }
    // Locked meanwhile too: the next unlock's tick writes it.
    if (warning) keep_unrecorded(sent.payment);
  }
  // No answer doesn't prove that nothing went out, so the reply says the sending couldn't be
  // confirmed and gives the transaction id, which lets the user look for it.
  if (took.empty()) {
    context_.app_log().push("An XMR payment's sending couldn't be confirmed");
    return fail(contract::Message::of(
        "refusals.xmrNotTaken",
        {contract::count_part(kGiveUpMinutes), txid}));
  }
  // The payment is out, so the call still returns its id. Returning an error here could lead the
  // user to pay a second time.
  if (warning) {
    context_.app_log().push(fmt::format(
        "A Monero payment was sent, but this wallet couldn't save its record ({}). Don't send it again: check History "
        "once it confirms.",
        warning->english()));
    record_notices_({CoinNotice{notice_said("coinNotSaved", {PhraseValue::of_text("XMR")}),
                                notice_said("coinNotSavedBody", {PhraseValue::of_text("Monero"),
                                                                 contract::MessagePart(*warning).value,
                                                                 PhraseValue::of_text(txid)})}});
  }
  context_.app_log().push("An XMR payment was handed to Monero nodes");
  return txid;
}

// The list is guarded by the state lock but lives outside state_, so it doesn't go away with the
// state when the wallet is locked.
void Monero::keep_unrecorded(PreparedXmrPayment payment) {
  MutexLock lock(state_mu_);
  unrecorded_.push_back(std::move(payment));
}

std::size_t Monero::unrecorded_count() const {
  MutexLock lock(state_mu_);
  return unrecorded_.size();
}

void Monero::retry_unrecorded() {
  {
    MutexLock lock(state_mu_);
    // A cheap look first, so the session isn't opened when there is nothing to write.
    if (!state_ || unrecorded_.empty()) return;
  }
  (void)session_.with_open([&](Wallet& w) {
    std::vector<PreparedXmrPayment> waiting;
    {
      MutexLock lock(state_mu_);
      // The list is emptied only once the wallet is open. If opening fails, the payments are still
      // there for the next try.
      waiting = std::exchange(unrecorded_, {});
    }
    // Written with only the wallet lock held; those that still fail go back.
    std::erase_if(waiting, [&](const PreparedXmrPayment& p) { return !wallet::record_xmr_sent_or_warn(w, p); });
    // Put back one by one, not assigned over the list, because keep_unrecorded may have added a
    // payment while the state lock was free.
    MutexLock lock(state_mu_);
    for (PreparedXmrPayment& p : waiting) unrecorded_.push_back(std::move(p));
  });
}

// Takes the records out of the cache for the whole change, so each way out after that must put
// them back first. The state gets the changed scan only once it has been saved, and the reply is
// the number the wallet core gives.
MessageOr<std::uint64_t> Monero::allow_ring_retry() {
  SOLVENBY_TRY(availability());
  const XmrScanContext ctx = SOLVENBY_TRY(scan_context());
  MutexLock cache_lock(cache_mu_);
  XmrStore records = take_records(ctx, nullptr);
  if (!records.scan) {
    put_back(std::move(records), ctx);
    return fail(contract::Message(kOpensWhenUnlocked));
  }
  auto cleared = session_.with_open(
      [&](Wallet& w) -> std::uint64_t { return wallet::xmr_allow_ring_retry(w, *records.scan); });
  if (!cleared) {
    put_back(std::move(records), ctx);
    return fail(std::move(cleared).error());
  }
  auto saved = XmrScan::save(records);
  std::optional<xmr::ScanState> copy = records.scan;
  put_back(std::move(records), ctx);
  if (!saved) return fail(std::move(saved).error());
  MutexLock lock(state_mu_);
  if (state_) state_->scan = std::move(copy);
  return *cleared;
}

// ---- History ----

MessageOr<std::vector<XmrHistoryItem>> Monero::history(std::uint32_t limit) {
  SOLVENBY_TRY(availability());
  MutexLock lock(state_mu_);
  if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
  // An open wallet that hasn't been scanned yet has an empty history; only a locked one is
  // refused.
  if (!state_->scan) return std::vector<XmrHistoryItem>{};
  return xmr_history_rows(*state_->scan, state_->sends, limit);
}

// ---- Exports ----

MessageOr<xmr::XmrExport> Monero::export_contents(std::string_view password, bool full) {
  SOLVENBY_TRY(availability());
  {
    // Unlocks the keystore afresh just to prove the password, even though the wallet is already
    // open. The phrase this yields isn't used and is wiped at once; the export's data comes from
    // the open session below.
    auto unlocked = Wallet::unlock_keystore(context_.wallet_folder(), context_.params().network, password);
    if (!unlocked) {
      if (wrong_password(unlocked.error())) return fail(contract::Message(kWrongPasswordSaid));
      return fail(wallet_error_message(std::move(unlocked).error()));
    }
    recovery_phrase::wipe(unlocked->phrase);
  }
  std::string address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(contract::Message(kOpensWhenUnlocked));
    address = state_->address;
  }
  const XmrSettings settings = XmrSettings::load(context_.wallet_folder());
  // Zero means that no start is saved for this address. export_view then leaves the height out
  // instead of showing a zero.
  std::uint64_t restore_height = 0;
  if (const XmrStart* start = settings.start_of(address)) restore_height = start->height;
  return session_.with_open([&](Wallet& w) -> MessageOr<xmr::XmrExport> {
    auto data = wallet::xmr_export_data(w, full, restore_height);
    if (!data) return fail(wallet_error_message(std::move(data).error()));
    return std::move(*data);
  });
}

// Turns the secrets into plain text for showing. The contents are wiped before returning, and the
// view wipes its own copies when it is destroyed. The words and the spend key are filled in only
// if the export has them.
MessageOr<XmrExportView> Monero::export_view(std::string_view password, bool full) {
  xmr::XmrExport contents = SOLVENBY_TRY(export_contents(password, full));
  context_.app_log().push(full ? "The full Monero export was shown" : "The view-only Monero export was shown");
  XmrExportView v;
  v.network = contents.network;
  v.address = contents.address;
  if (contents.restore_height != 0) v.restore_height = contents.restore_height;
  v.view_key = secret_text(contents.view_key);
  if (contents.words) v.words = secret_text(*contents.words);
  if (contents.spend_key) v.spend_key = secret_text(*contents.spend_key);
  contents.wipe();
  return v;
}

MessageOr<SavedExport> Monero::save_export(std::string_view password, bool full,
                                                     std::string_view file_password,
                                                     const std::filesystem::path& path, bool allow_cloud) {
  // Checked before the password is tried. The last value, true, tells the caller that the path
  // looks like a cloud folder and nothing was written; calling again with allow_cloud set goes
  // through.
  if (!allow_cloud && xmr_pay::cloud_folder_check(path)) return SavedExport{path.string(), full, true};
  xmr::XmrExport contents = SOLVENBY_TRY(export_contents(password, full));
  auto file = xmr::export_file(contents, file_password, os_random_source());
  // Wiped before the result is looked at, so a failed encryption doesn't leave the keys behind
  // either. The file's text below is treated the same way.
  contents.wipe();
  if (!file) return fail(contract::Message(std::string(file.error().message())));
  auto written = files::create_new_file(path, ByteView(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()));
  wipe_text(*file);
  if (!written) {
    // The file must be new: an existing one is never overwritten, and its name being taken gets
    // its own refusal so that the user can choose another.
    if (written.error().code == EEXIST) return fail(contract::Message(kExportNameTaken));
    return fail(contract::Message(kExportNotSaved));
  }
  context_.app_log().push("An encrypted Monero export was saved");
  return SavedExport{path.string(), full, false};
}

}  // namespace solvenby::app
