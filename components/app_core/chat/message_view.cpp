/*
 * Flattens a decoded chat payload into the plain fields the chat screen draws. The MessageItem
 * overload of message_json unpacks a stored message, lets the other overload choose by body type,
 * and then adds the send state of an own message; a payment request goes on to fill_request. The
 * time rule for ordering a conversation sits apart in written_at, which works on its three
 * arguments alone.
 */
#include "app_core/chat/message_view.h"

#include <variant>

#include "app_core/chat/chat_text.h"
#include "app_core/text/note_warning.h"
#include "common/amount.h"
#include "common/hex.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app::chat {

namespace {

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A transaction id as 64 lower-case hex digits, or empty for anything else.
std::string shown_txid(std::string_view txid) {
  // With the digit check below, a caller gets all 64 digits or nothing: one bad character drops
  // what was built so far.
  if (txid.size() != 64) return {};
  std::string out;
  out.reserve(64);
  for (char c : txid) {
    if (!is_ascii_hex(c)) return {};
    out.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

void fill_request(ChatMessageView& v, const messaging::PaymentRequestBody& r) {
  v.kind = kKindPaymentRequest;
  v.coin = link::clean_text(r.coin);
  // The reader takes white space at both ends and refuses everything else.
  if (const std::optional<Amount> a = amount::parse_amount(r.amount)) v.amount = amount::format_amount(*a);
  v.address = link::clean_text(r.address);
  v.text = normalize_newlines(r.note);
  // message_json must have set v.outgoing before this runs. Both warning fields are read from the
  // same cleaned note, not from v.text, so sentence and phrase judge one string.
  if (!v.outgoing) {
    const std::string cleaned = link::clean_text(r.note);
    v.warning = note_warning_text(cleaned);
    v.warning_phrase = note_warning_phrase(cleaned);
  }
}

}  // namespace

void ChatMessageView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("outgoing", outgoing)
      .field("sent_at", sent_at)
      .field("stored_at", stored_at)
      .field("kind", kind)
      .field("text", text)
      .field("coin", coin)
      .field("amount", amount)
      .field("address", address)
      .field("payable", payable)
      .field("answered", answered)
      .field("warning", warning)
      .field("warning_phrase", warning_phrase)
      .field("state", state)
      .end_object();
}

std::string_view send_state_word(messaging::SendState state) {
  switch (state) {
    case messaging::SendState::Waiting: return kStateWaiting;
    case messaging::SendState::Posted: return kStatePosted;
    case messaging::SendState::NotSent: return kStateNotSent;
    case messaging::SendState::Unknown: break;
  }
  return {};
}

std::uint64_t written_at(bool outgoing, std::uint64_t sent_at, std::uint64_t stored_at) {
  // sent_at <= stored_at comes before the subtraction, which is unsigned and would wrap. With
  // stored_at 1000, a received stamp of 4600 is exactly 3600 ahead and stays; 4601 gives 1000.
  if (outgoing || sent_at <= stored_at || sent_at - stored_at <= kClockLead) return sent_at;
  return stored_at;
}

ChatMessageView message_json(bool outgoing, std::uint64_t sent_at, std::uint64_t stored_at,
                             const messaging::Id16& id, const messaging::PayloadBody& body) {
  ChatMessageView v;
  v.id = hex::encode(id);
  v.outgoing = outgoing;
  v.sent_at = sent_at;
  v.stored_at = stored_at;
  v.kind = kKindText;
  if (const auto* t = std::get_if<messaging::TextBody>(&body)) {
    v.text = normalize_newlines(t->text);
  } else if (const auto* r = std::get_if<messaging::PaymentRequestBody>(&body)) {
    fill_request(v, *r);
  } else if (const auto* p = std::get_if<messaging::PaidBody>(&body)) {
    v.kind = kKindPaid;
    v.text = shown_txid(p->txid);
  }
  return v;
}

ChatMessageView message_json(const messaging::MessageItem& message) {
  ChatMessageView v = message_json(message.outgoing, message.payload.time, message.stored_at,
                                   message.payload.id, message.payload.body);
  if (message.outgoing) v.state = std::string(send_state_word(message.state));
  return v;
}

}  // namespace solvenby::app::chat
