/*
 * Carries out what a person does with chat contacts: listing them, reading and sending messages,
 * asking for and reporting payments, making and accepting invites, choosing relays. Each operation
 * checks its input first, then works on the chat state inside with_open and turns store errors
 * into messages for the person. Sending goes through one helper that queues the body and moves up
 * the next relay round; nothing here posts a message to a relay itself. Payment requests join chat
 * and wallet: an address from the wallet goes out in a request, and an answer goes out only once
 * the wallet's history bears the payment out.
 */
#include "app_core/chat/contact_ops.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "app_core/addresses/addresses.h"
#include "app_core/chat/chat.h"
#include "app_core/context/app_context.h"
#include "app_core/text/error_text.h"
#include "app_core/text/qr_picture.h"
#include "common/amount.h"
#include "common/hash256.h"
#include "common/hex.h"
#include "common/mutex.h"
#include "common/random.h"
#include "common/unicode_props.h"
#include "common/utf8.h"
#include "consensus/primitives/address.h"
#include "contract/message.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/labels/receive_addresses.h"

namespace solvenby::app::chat {

namespace {

using messaging::ChatError;
using messaging::Id16;
using messaging::MessageItem;
using Kind = ChatError::Kind;

// Counts with utf8::count, not bytes, so accented letters don't use up the limit faster than plain
// ones. Expects the note already trimmed; a note of exactly kMaxNoteChars passes.
bool note_too_long(std::string_view trimmed) { return utf8::count(trimmed) > kMaxNoteChars; }

// Queues a message body for the contact; on success the next round is due.
MessageOr<void> queue(ChatState& s, std::int64_t contact, const messaging::PayloadBody& body,
                      std::uint64_t now) {
  auto sent = messaging::ChatMachine(s.store).send(contact, body, now);
  // A refused send returns before post_soon, so a failure leaves the time of the next round alone.
  if (!sent) return fail(send_error_message(std::move(sent).error()));
  post_soon(s, *sent, now);
  return {};
}

// A request found for an answer: what was asked, and what the window says.
struct FoundRequest {
  // A copy of the body, not a pointer into the message window, because tell_paid goes on using it
  // after the chat state has been let go.
  messaging::PaymentRequestBody request;
  bool answered = false;
  std::set<std::string> told_txids;
};

// Looks only at the messages the store returns for kRequestWindow; a request outside them counts
// as not here. The marks are worked out over the whole window before the search, since whether a
// request is answered or repeated depends on other messages than the request itself.
MessageOr<FoundRequest> find_request(ChatState& s, std::int64_t contact, const Id16& message) {
  auto window = s.store.outbox().messages(contact, kRequestWindow);
  if (!window) return fail(chat_error_text(std::move(window).error()));
  PaymentMarks marks = payment_marks(*window);
  if (marks.repeats.contains(message)) return fail(contract::Message(kRepeatedRequestSaid));
  for (const MessageItem& m : *window) {
    // Only received messages can be answered, so an outgoing one with the same id is passed over
    // and the search goes on.
    if (m.outgoing || m.payload.id != message) continue;
    const auto* r = std::get_if<messaging::PaymentRequestBody>(&m.payload.body);
    // The id names a message that isn't a payment request: the search ends and the caller gets the
    // same refusal as for an unknown id.
    if (r == nullptr) break;
    return FoundRequest{*r, marks.answered.contains(message), std::move(marks.told_txids)};
  }
  return fail(contract::Message(kRequestNotHereSaid));
}

// Whether this wallet's history shows `txid` as a payment from it to the
// lock of the request's address of at least the amount asked.
MessageOr<bool> check_payment(WalletSession& session, const Hash256& txid, const Hash256& lock,
                              Amount asked) {
  // An error means the history couldn't be read; false means it was read and doesn't bear the
  // payment out, an unknown txid included.
  return session.with_open([&](Wallet& w) -> MessageOr<bool> {
    auto details = w.history().details(txid);
    if (!details) return fail(wallet_error_text(std::move(details).error()));
    if (!*details) return false;
    const ::solvenby::TransactionDetails& d = **details;
    // All conditions must hold: the wallet spent something, not to itself, and the one recipient
    // recorded is the request's lock. Paying more than asked is accepted: for 500 units asked,
    // amounts of 500 and 600 pass and 499 fails. The tests of recipient and has_amount come before
    // the values they guard.
    return d.entry.sent > 0 && !d.to_self && d.recipient && *d.recipient == lock &&
           d.has_amount && d.amount >= asked;
  });
}

}  // namespace

// ---- Pieces that word store failures ----

contract::Message send_error_message(ChatError e) {
  // Only these four kinds have wording particular to sending; the rest fall to the general chat
  // text, which takes the error by move.
  switch (e.kind) {
    case Kind::Unreadable:
      return kNoSessionSaid;
    case Kind::NoSuchContact:
      return kContactGoneSaid;
    case Kind::TooLong:
      return contract::Message(kMessageTooLongSaid);
    case Kind::OutboxFull:
      return kOutboxFullSaid;
    default: return chat_error_text(std::move(e));
  }
}

// Collects the addresses of received requests over all contacts, answered and repeated ones
// included, without checking coin or address format. A failed read for one contact fails the whole
// call, so a caller never gets a partial list as if it were complete.
MessageOr<std::vector<std::string>> payment_requests_for_send(const messaging::ChatStore& store) {
  auto contacts = store.contacts().contacts();
  if (!contacts) return fail(chat_error_text(std::move(contacts).error()));
  std::vector<std::string> out;
  for (const messaging::ContactSummary& c : *contacts) {
    auto window = store.outbox().messages(c.id, kRequestWindow);
    if (!window) return fail(chat_error_text(std::move(window).error()));
    for (const MessageItem& m : *window) {
      if (m.outgoing) continue;
      const auto* r = std::get_if<messaging::PaymentRequestBody>(&m.payload.body);
      if (r == nullptr) continue;
      // Keeps the first sighting of each address: requests for A, B, A give A, B.
      if (std::find(out.begin(), out.end(), r->address) == out.end()) out.push_back(r->address);
    }
  }
  return out;
}

}  // namespace solvenby::app::chat

namespace solvenby::app {

using chat::ChatState;
using messaging::ChatError;
using messaging::Id16;
using messaging::MessageItem;
using Kind = ChatError::Kind;

MessageOr<std::vector<chat::ChatContactView>> Chat::contacts() {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) -> MessageOr<std::vector<chat::ChatContactView>> {
    auto contacts = s.store.contacts().contacts();
    if (!contacts) return fail(chat_error_text(std::move(contacts).error()));
    const Hash256 own = s.store.account().ed25519();
    std::vector<chat::ChatContactView> out;
    out.reserve(contacts->size());
    for (const messaging::ContactSummary& c : *contacts)
      out.push_back(chat::contact_view(c, own, now));
    return out;
  });
}

MessageOr<std::vector<chat::ChatMessageView>> Chat::messages(std::int64_t contact,
                                                             std::uint32_t limit) {
  // A limit above kMaxMessagesShown is cut to it without an error. The answered and repeat marks
  // below come from these same n messages.
  const std::uint32_t n = std::min(limit, chat::kMaxMessagesShown);
  struct Read {
    std::vector<chat::ChatMessageView> views;
    // Matches views by index. The loop below must therefore finish before order_as_written, which
    // is handed the views alone.
    std::vector<bool> repeat;
  };
  Read read = SOLVENBY_TRY(with_open([&](ChatState& s) -> MessageOr<Read> {
    auto window = s.store.outbox().messages(contact, n);
    if (!window) return fail(chat_error_text(std::move(window).error()));
    const chat::PaymentMarks marks = chat::payment_marks(*window);
    Read out;
    out.views.reserve(window->size());
    for (const MessageItem& m : *window) {
      chat::ChatMessageView v = chat::message_json(m);
      v.answered = marks.answered.contains(m.payload.id);
      out.views.push_back(std::move(v));
      out.repeat.push_back(marks.repeats.contains(m.payload.id));
    }
    return out;
  }));
  // Decoding addresses and amounts waits until the chat lock is let go.
  const std::string_view prefix = context_.params().address_prefix;
  for (std::size_t i = 0; i < read.views.size(); ++i) {
    chat::ChatMessageView& v = read.views[i];
    // Only a received payment request that is neither repeated nor answered can become payable;
    // every other view keeps the value message_json gave it.
    if (v.outgoing || read.repeat[i] || v.answered || v.kind != chat::kKindPaymentRequest) continue;
    if (v.coin != chat::kRequestCoin || !v.address || !v.amount) continue;
    // The amount is text from the other person. One that doesn't parse, or parses to 0, makes the
    // request not payable but still shown, with no error for the list.
    const std::optional<Amount> units = amount::parse_amount(*v.amount);
    v.payable = units && *units > 0 && address::decode(prefix, *v.address).has_value();
  }
  chat::order_as_written(read.views);
  // A member of a local isn't moved on return by itself, so without std::move the whole list would
  // be copied.
  return std::move(read.views);
}

MessageOr<void> Chat::mark_read(std::int64_t contact) {
  return with_open([&](ChatState& s) -> MessageOr<void> {
    auto r = s.store.outbox().mark_read(contact);
    if (!r) return fail(chat_error_text(std::move(r).error()));
    return {};
  });
}

MessageOr<void> Chat::set_name(std::string_view name) {
  const std::string_view trimmed = unicode::trim_white_space(name);
  return with_open([&](ChatState& s) -> MessageOr<void> {
    // An empty name after trimming isn't refused here; the store decides on it.
    auto r = s.store.meta().set_name(trimmed);
    if (!r) {
      if (r.error().is(Kind::TooLong)) return fail(contract::Message(chat::kNameTooLongSaid));
      return fail(chat_error_text(std::move(r).error()));
    }
    // Reached only once the store has taken the name, so a refused name doesn't ask for a backup.
    s.need_backup();
    return {};
  });
}

// Blank text is refused before the chat is opened. Length isn't checked here: the machine refuses
// a long body and send_error_message words it.
MessageOr<void> Chat::send_text(std::int64_t contact, std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return fail(contract::Message(chat::kWriteSomethingSaid));
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) -> MessageOr<void> {
    return chat::queue(s, contact, messaging::TextBody{std::string(trimmed)}, now);
  });
}

MessageOr<void> Chat::request_payment(std::int64_t contact, std::string_view amount_text,
                                      std::string_view note) {
  const std::optional<Amount> units = amount::parse_amount(unicode::trim_white_space(amount_text));
  if (!units || *units == 0) return fail(contract::Message(chat::kAmountSaid));
  return session_.between_lifecycle_steps([&]() -> MessageOr<void> {
    const std::string_view trimmed_note = unicode::trim_white_space(note);
    // Checked before the wallet is asked for an address, so a refused note doesn't take one.
    if (chat::note_too_long(trimmed_note)) return fail(contract::Message(chat::kNoteTooLongSaid));
    // Copied out as a string, so the wallet's with_open has ended before the chat's begins.
    const std::string address =
        SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<std::string> {
          auto a = receive::request_payment_address(w);
          if (!a) return fail(wallet_error_text(std::move(a).error()));
          return std::move(a->address);
        }));
    Id16 request_id{};
    // Without random bytes the id would stay all zeros and requests couldn't be told apart, so the
    // request is given up.
    if (!os_random(request_id)) return fail(contract::Message(chat::kRandomFailedSaid));
    const std::uint64_t now = this->now();
    return with_open([&](ChatState& s) -> MessageOr<void> {
      if (chat::note_too_long(trimmed_note)) return fail(contract::Message(chat::kNoteTooLongSaid));
      messaging::PaymentRequestBody body;
      body.request_id = request_id;
      body.coin = std::string(chat::kRequestCoin);
      // Written from the parsed units, not from the typed text, so what is sent is the amount that
      // was checked.
      body.amount = amount::format_amount(*units);
      body.address = address;
      body.note = std::string(trimmed_note);
      return chat::queue(s, contact, body, now);
    });
  });
}

// Takes the id of the request's message, finds the request, checks the payment in the wallet, then
// queues the answer. The chat and the wallet are opened one after the other, never one inside the
// other.
MessageOr<void> Chat::tell_paid(std::int64_t contact, std::string_view message,
                                std::string_view txid_text) {
  Id16 message_id{};
  {
    const std::string_view m = unicode::trim_white_space(message);
    const std::optional<Bytes> raw = hex::decode(m);
    // The size must match exactly before the copy, which has no bound of its own; a malformed id
    // is answered like an unknown request.
    if (!raw || raw->size() != message_id.size())
      return fail(contract::Message(chat::kRequestNotHereSaid));
    std::copy(raw->begin(), raw->end(), message_id.begin());
  }
  const std::optional<Hash256> txid = hashes::parse_hash_hex(unicode::trim_white_space(txid_text));
  if (!txid) return fail(contract::Message(chat::kNotATxidSaid));
  // The hash is written back to text so that the comparison with told_txids and the message sent
  // use one spelling, however it was typed.
  const std::string txid_hex = hashes::write_hash_hex(*txid);

  return session_.between_lifecycle_steps([&]() -> MessageOr<void> {
    const chat::FoundRequest found = SOLVENBY_TRY(
        with_open([&](ChatState& s) { return chat::find_request(s, contact, message_id); }));
    if (found.answered) return fail(contract::Message(chat::kAlreadyToldSaid));
    // One transaction can't answer two requests in the window: after it was told for the first, a
    // second request for the same sum needs its own payment.
    if (found.told_txids.contains(txid_hex)) return fail(contract::Message(chat::kTxidToldSaid));

    const std::optional<Amount> asked =
        amount::parse_amount(unicode::trim_white_space(found.request.amount));
    auto lock = address::decode(context_.params().address_prefix,
                                unicode::trim_white_space(found.request.address));
    // The request's fields come from the other person, so each is checked before the wallet is
    // asked. An unusable request gets the same words as a payment that doesn't match.
    if (!asked || *asked == 0 || !lock || found.request.coin != chat::kRequestCoin)
      return fail(contract::Message(chat::kPaymentMismatchSaid));
    // The wallet's own record decides, never what the user says was paid.
    if (!SOLVENBY_TRY(chat::check_payment(session_, *txid, *lock, *asked)))
      return fail(contract::Message(chat::kPaymentMismatchSaid));

    const std::uint64_t now = this->now();
    return with_open([&](ChatState& s) -> MessageOr<void> {
      // The answer carries the request_id from inside the request's body, not the message id it
      // was looked up by.
      return chat::queue(s, contact, messaging::PaidBody{found.request.request_id, txid_hex}, now);
    });
  });
}

MessageOr<chat::InviteLink> Chat::new_invite(const chat::ConnectRelaysNow& connect) {
  const std::uint64_t now = this->now();
  return with_relay_retry<chat::InviteLink>(
      now, connect, [&](ChatState& s, bool last) -> MessageOr<std::optional<chat::InviteLink>> {
        auto relays = s.store.relays().own_relays();
        if (!relays) return fail(chat_error_text(std::move(relays).error()));
        if (relays->empty()) return fail(contract::Message(chat::kNoRelaysSaid));
        auto invite = messaging::ChatMachine(s.store).new_invite(now, chat::kInviteLifetime);
        if (!invite) {
          if (invite.error().is(Kind::RelaysNotAnswered)) {
            // An empty result asks with_relay_retry for another try; on the last one the
            // unanswered relays become the error. Other failures end the call at once.
            if (!last) return std::nullopt;
            return fail(chat::relays_unanswered(s.store));
          }
          return fail(chat_error_text(std::move(invite).error()));
        }
        // The other person may open it any moment now: their hello is read
        // within seconds.
        chat::wait_for_accept(s, now);
        chat::InviteLink out;
        out.link = invite->to_uri();
        out.qr = SOLVENBY_TRY(qr::render(out.link));
        out.expires = invite->expires;
        return out;
      });
}

MessageOr<chat::InviteAccepted> Chat::accept_invite(std::string_view link_text,
                                                    const chat::ConnectRelaysNow& connect) {
  const std::uint64_t now = this->now();
  return with_relay_retry<chat::InviteAccepted>(
      now, connect, [&](ChatState& s, bool last) -> MessageOr<std::optional<chat::InviteAccepted>> {
        auto invite = messaging::invite::parse_uri(link_text);
        if (!invite) return fail(contract::Message(chat::kNotAnInviteSaid));
        auto contacts = s.store.contacts().contacts();
        if (!contacts) return fail(chat_error_text(std::move(contacts).error()));
        chat::InviteAccepted out;
        // Must be worked out from the list read before the machine accepts the invite, since
        // accepting gives this person a contact and they would then look known already.
        out.already = chat::known_as(*contacts, invite->ed25519);
        auto hello = messaging::ChatMachine(s.store).accept_invite(*invite, now);
        if (!hello) {
          const ChatError& e = hello.error();
          if (e.is(Kind::RelaysNotAnswered)) {
            // As in new_invite, empty means try again. The whole lambda may run twice, so the link
            // is parsed and the contacts are read afresh each time.
            if (!last) return std::nullopt;
            return fail(chat::relays_unanswered(s.store));
          }
          if (e.is(Kind::InviteExpired)) return fail(contract::Message(chat::kInviteExpiredSaid));
          if (e.is(Kind::OwnInvite)) return fail(contract::Message(chat::kOwnInviteSaid));
          return fail(chat_error_text(std::move(hello).error()));
        }
        out.contact = hello->contact;
        s.need_backup();
        // The hello goes at the next tick, and the answer is read within
        // seconds of the inviter's round that takes it.
        s.next_round_at = now;
        chat::keep_lively(s, now, chat::kLivelyFor);
        return out;
      });
}

// The number is the store's own answer; zero is passed on as a success, not an error.
MessageOr<std::uint64_t> Chat::cancel_pending(std::int64_t contact) {
  return with_open([&](ChatState& s) -> MessageOr<std::uint64_t> {
    auto n = s.store.contacts().cancel_pending(contact);
    if (!n) return fail(chat_error_text(std::move(n).error()));
    return *n;
  });
}

MessageOr<std::optional<std::string>> Chat::scan_invite(std::uint64_t width, std::uint64_t height,
                                                        ByteView pixels) const {
  using Found = std::optional<std::string>;
  // The turn is held until the function returns, so it covers reading the picture. Getting no turn
  // looks to the caller the same as a picture without a code: an empty result, not an error.
  const std::optional<Addresses::ScanTurn> turn = addresses_.begin_scan();
  if (!turn) return Found();
  const std::optional<std::string> code = SOLVENBY_TRY(qr::read_picture(width, height, pixels));
  if (!code) return Found();
  const std::string_view text = unicode::trim_white_space(*code);
  // Parsing here only tests the code; the trimmed text is returned, and accept_invite parses it
  // again.
  if (!messaging::invite::parse_uri(text)) return fail(contract::Message(chat::kQrNotAnInviteSaid));
  return Found(std::string(text));
}

MessageOr<void> Chat::set_relays(const std::vector<std::string>& relays) {
  const std::uint64_t now = this->now();
  return with_open(
      [&](ChatState& s) -> MessageOr<void> { return chat::apply_relays(s, relays, now); });
}

MessageOr<void> Chat::set_relays(std::span<const std::string_view> relays) {
  // Copies the views into owned strings, the form the other overload takes.
  return set_relays(std::vector<std::string>(relays.begin(), relays.end()));
}

// Has no way to report an error: a chat that can't be opened or read gives an empty list, just as
// one without requests does.
std::vector<std::string> Chat::payment_request_addresses() {
  std::vector<std::string> out;
  (void)with_open([&](ChatState& s) -> MessageOr<void> {
    auto listed = chat::payment_requests_for_send(s.store);
    if (listed) out = std::move(*listed);
    return {};
  });
  return out;
}

}  // namespace solvenby::app

