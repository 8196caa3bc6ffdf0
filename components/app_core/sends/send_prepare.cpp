// The sends' own-chain payment preparation: the one held payment, the preview
// the user confirms, scheduling a payment that must wait, and the
// chain-readiness hook and submit step the confirms share.
#include <limits>
#include <utility>

#include "app_core/sends/held_payment.h"
#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/status/status.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hash256.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/address_store.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"

namespace solvenby::app_core_detail {

// Builds payments and keeps at most one of them held between its preview and the confirm. Each
// prepare checks that the chain is ready, opens the wallet together with the send slots, calls
// release_held, and only then builds anew and stores the result through hold. A payment that must
// wait is previewed without being held, and schedule_send records it in a step of its own.
// Contacts and chat requests are matched by the lock an address decodes to, so letter case can't
// hide a match.
MessageOr<void> release_held(Wallet& w, app::SendsPart& sends) {
  // Every new step first writes the records of sent payments still
  // missing; those that fail again stay listed (and sending) for the next.
  if (!sends.unrecorded.empty()) (void)wallet::retry_unrecorded(w, sends.unrecorded);
  if (!sends.prepared_payment) return {};
  // The payment is taken out and the slot emptied before the cancel, so even when the cancel fails
  // the slot no longer offers this payment to a confirm or a second cancel.
  PreparedPayment held = std::move(sends.prepared_payment->payment);
  sends.prepared_payment.reset();
  auto r = wallet::cancel_prepared(w, std::move(held));
  if (!r) return fail(app::wallet_error_message(std::move(r).error()));
  return {};
}

}  // namespace solvenby::app_core_detail

namespace solvenby::app {

using namespace app_core_detail;

namespace {

// The most coins a user may pick for one payment: 500 pass, 501 are refused before a single id is
// parsed.
constexpr std::size_t kMaxChosenCoins = 500;

// Just this one safety refusal turns into a waiting preview; the rest are reported as errors. A
// true answer also promises that the wrapped error is a SafetyError, which prepare_send relies on
// when it reads the amount out of it.
bool must_wait(const WalletError& e) {
  if (e.kind != WalletError::Kind::Safety) return false;
  const auto* s = std::get_if<SafetyError>(&e.wrapped);
  return s != nullptr && s->kind == SafetyError::Kind::NewAddressLargeSend;
}

// Holds `payment` as an ordinary payment and answers its preview.
app::SendPreview hold(SendsPart& sends, PreparedPayment payment, std::string_view destination) {
  // The preview has to be made first, because the next line moves the payment away. The slot is
  // overwritten without cancelling what it held, so callers must run release_held before this.
  app::SendPreview v = app::payment_preview(payment, destination);
  sends.prepared_payment = PreparedPaymentSlot{std::move(payment), std::nullopt};
  return v;
}

}  // namespace

// The chain source is looked up once, here. Without a door the pointer stays null, and the methods
// that use it must check for that.
Sends::Sends(AppContext& context, WalletSession& session, ChainSync& sync, const Status& status,
             Settings& settings, Above above)
    : context_(context),
      session_(session),
      sync_(sync),
      status_(status),
      settings_(settings),
      above_(std::move(above)),
      chain_api_(context.chain().door ? &context.chain().door->chain_api() : nullptr) {}

Sends::~Sends() = default;

MessageOr<void> Sends::send_readiness() { return ready_to_spend(); }

// Having no chain source is a failure, not a silent success, so a caller can't take the
// transaction as handed over.
MessageOr<void> Sends::submit_to_chain(const Transaction& tx) const {
  if (!chain_api_) return fail(contract::Message(kChainUnreadableSaid));
  auto sent = chain_api_->submit_transaction(tx);
  // The node's own words, as it gave them.
  if (!sent) return fail(contract::Message(std::move(sent).error()));
  return {};
}

// The order matters. Text, coin ids and readiness are checked first, so a refusal there leaves an
// earlier held payment in place. Then the chat addresses are read, the payment is built in one
// wallet session, and a second session looks up the contact's name.
MessageOr<app::SendPreview> Sends::prepare_send(std::string_view address,
                                                          std::string_view amount_text,
                                                          std::optional<std::uint64_t> fee_per_byte,
                                                          const std::vector<std::string>& coins,
                                                          bool all) {
  std::optional<std::uint64_t> typed;
  // When sending everything the typed amount is not even parsed, so any text in it is ignored.
  if (!all) {
    typed = amount::parse_amount(amount_text);
    if (!typed) return fail(contract::Message(kAmountNumberSaid));
  }
  if (coins.size() > kMaxChosenCoins)
    return fail(app::wallet_error_message(WalletError::of(WalletError::Kind::TooManyCoins)));
  SendOptions options;
  options.fee_per_byte = fee_per_byte;
  for (const std::string& id : coins) {
    options.coins.push_back(SOLVENBY_TRY(app::parse_coin_id(id)));
  }
  SOLVENBY_TRY(send_readiness());
  const std::string destination(unicode::trim_white_space(address));
  // The addresses contacts asked to be paid at, read under the chat lock
  // before the wallet lock is taken (the two are never held together).
  const std::vector<std::string> requested = chat_request_addresses();

  app::SendPreview preview = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::SendPreview> {
        // Must come before the build, since hold() below expects an empty slot. It also retries
        // the missing records, so the reserved coins read next belong only to steps still listed.
        SOLVENBY_TRY(release_held(w, sends));
        // The coin choice itself keeps out the coins of steps still sending.
        options.reserved = wallet::reserved_coins(sends.unrecorded);
        // The 0 is a placeholder for sending everything and is replaced just below, before
        // anything is built.
        std::uint64_t units = typed.value_or(0);
        if (all) {
          // Worked out with the same options as the build, fee rate, chosen coins and reserved
          // coins included, so that the amount fits the payment made from it.
          auto most = wallet::send_all_amount(w, kPaymentOutputBytes, options);
          if (!most) return fail(app::wallet_error_message(std::move(most).error()));
          units = *most;
        }
        SafetyLimits limits;
        auto built = wallet::prepare_send(w, destination, units, options, limits);
        if (built) return hold(sends, std::move(*built), destination);
        // Nothing was built, so the slot stays empty and there is nothing to confirm. The flag
        // passed on tells the user that chosen coins or a fee rate are not carried over.
        if (must_wait(built.error()))
          return app::waiting_preview(destination, units,
                                      !options.coins.empty() || fee_per_byte.has_value(),
                                      std::get<SafetyError>(built.error().wrapped).amount);
        return fail(app::wallet_error_message(std::move(built).error()));
      }));

  // A look-alike the build already found is kept; the chat requests are consulted only when it
  // found none.
  if (!preview.lookalike_of) preview.lookalike_of = request_lookalike(preview.address, requested);

  // The contact of the same lock, whatever the letter case of either text.
  return session_.with_open([&](Wallet& w) -> MessageOr<app::SendPreview> {
    auto book = address_book::list(w);
    if (!book) return fail(app::wallet_error_message(std::move(book).error()));
    const auto lock = address::decode(context_.params().address_prefix, preview.address);
    // An address that doesn't decode simply gets no name. The first contact with the same lock
    // wins.
    if (lock) {
      for (const address_book::Contact& c : *book) {
        const auto their = address::decode(context_.params().address_prefix, c.address);
        if (their && *their == *lock) {
          preview.to_name = c.name;
          break;
        }
      }
    }
    // The preview is captured by reference, so without the explicit move it would be copied.
    return std::move(preview);
  });
}

// Texts that don't decode as addresses of this network are dropped. The rest are re-encoded to one
// canonical form, which lets request_lookalike compare them as plain strings.
std::vector<std::string> Sends::chat_request_addresses() const {
  std::vector<std::string> out;
  for (const std::string& text : above_.chat_payment_requests()) {
    const auto lock = address::decode(context_.params().address_prefix, text);
    if (!lock) continue;
    auto canonical = address::encode(context_.params().address_prefix, *lock);
    if (canonical) out.push_back(std::move(*canonical));
  }
  return out;
}

std::optional<std::string> Sends::request_lookalike(std::string_view destination,
                                                    const std::vector<std::string>& requested) const {
  // Compared in canonical form: an address is the same by its lock, whatever
  // its text's letter case, and the same address is never a look-alike.
  const std::string_view prefix = context_.params().address_prefix;
  const auto lock = address::decode(prefix, destination);
  if (!lock) return std::nullopt;
  auto canonical = address::encode(prefix, *lock);
  if (!canonical) return std::nullopt;
  for (const std::string& r : requested) {
    // The very address a contact asked for is no look-alike. Typed in another letter case it still
    // encodes to the same canonical text and is skipped here, so no warning appears.
    if (r == *canonical) continue;
    if (wallet::looks_alike(*canonical, r)) return r;
  }
  return std::nullopt;
}

MessageOr<app::SendPreview> Sends::prepare_scheduled(std::uint64_t id) {
  SOLVENBY_TRY(send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::SendPreview> {
        SOLVENBY_TRY(release_held(w, sends));
        auto snapshot = wallet::safety_snapshot(w);
        if (!snapshot) return fail(app::wallet_error_message(std::move(snapshot).error()));
        // Points into the local snapshot, which has to outlive the last use of the address below.
        const safety::ScheduledSend* found = nullptr;
        for (const safety::ScheduledSend& s : snapshot->scheduled)
          if (s.id == id) found = &s;
        // An unknown id is refused, but by now the earlier held payment has already been released.
        if (found == nullptr) return fail(contract::Message(kScheduledNotFoundSaid));
        auto built = wallet::prepare_scheduled(w, id);
        if (!built) return fail(app::wallet_error_message(std::move(built).error()));
        return hold(sends, std::move(*built), found->address);
      });
}

MessageOr<app::SendPreview> Sends::prepare_combine() {
  SOLVENBY_TRY(send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::SendPreview> {
        SOLVENBY_TRY(release_held(w, sends));
        sends.drop_stake();
        SafetyLimits limits;
        auto built = wallet::prepare_combine(w, limits);
        if (!built) return fail(app::wallet_error_message(std::move(built).error()));
        // Guards the front() below, which is undefined on an empty list. Until hold() takes it,
        // the built payment is owned here, so each early return has to cancel it first.
        if (built->tx.outputs.empty()) {
          (void)wallet::cancel_prepared(w, std::move(*built));
          return fail(contract::Message(kNoCombineOutputSaid));
        }
        auto to = address::encode(context_.params().address_prefix, built->tx.outputs.front().lock);
        if (!to) {
          (void)wallet::cancel_prepared(w, std::move(*built));
          return fail(app::address_error_message(to.error()));
        }
        // Counted before the payment is moved into the slot; afterwards the inputs are gone from
        // here. Twelve inputs show as 12 coins combined.
        const std::uint64_t spent = built->tx.inputs.size();
        app::SendPreview v = hold(sends, std::move(*built), *to);
        v.combines = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(spent, std::numeric_limits<std::uint32_t>::max()));
        // hold() filled this from the build's first_payment; for a combine it is forced off
        // whatever the build said.
        v.new_recipient = false;
        return v;
      });
}

// Nothing is reported back: with a locked wallet or a failed cancel the call just ends. With no
// payment held it still retries the missing records.
void Sends::cancel_send() {
  (void)session_.with_open<SendsPart>(
      [](Wallet& w, SendsPart& sends) { (void)release_held(w, sends); });
}

// Leaves the held payment alone, as it neither releases nor fills the slot.
MessageOr<app::ScheduledSendView> Sends::schedule_send(std::string_view address,
                                                                 std::string_view amount_text) {
  const auto units = amount::parse_amount(amount_text);
  if (!units) return fail(contract::Message(kAmountNumberSaid));
  SOLVENBY_TRY(send_readiness());
  // A view into the caller's text, not a copy. That is enough because the session callback uses it
  // before this method returns.
  const std::string_view trimmed = unicode::trim_white_space(address);
  return session_.with_open(
      [&](Wallet& w) -> MessageOr<app::ScheduledSendView> {
        auto s = wallet::schedule_send(w, trimmed, *units);
        if (!s) return fail(app::wallet_error_message(std::move(s).error()));
        return app::ScheduledSendView{s->id, s->address, amount::format_amount(s->amount),
                                      s->ready_at, false};
      });
}

MessageOr<void> Sends::cancel_scheduled(std::uint64_t id) {
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = wallet::cancel_scheduled(w, id);
    if (!r) return fail(app::wallet_error_message(std::move(r).error()));
    return {};
  });
}

}  // namespace solvenby::app
