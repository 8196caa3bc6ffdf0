// The records and store-side pieces of the contact chat operations: the
// JSON forms, payment marks, the relay sentence and contact views. Pure over a store the caller holds.
#include <algorithm>
#include <utility>
#include <variant>

#include "app_core/chat/contact_ops.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_relays.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app::chat {

namespace {

using messaging::MessageItem;

// Folds only the ASCII letters A to Z, so the result doesn't depend on the locale and bytes of
// multi-byte characters pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// ---- Records ----

void ChatContactView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("name", name)
      .field("confirmed", confirmed)
      .field("needs_reconnect", needs_reconnect)
      .field("reconnecting", reconnecting)
      .field("no_answer", no_answer)
      .field("pending", pending)
      .field("waiting", waiting)
      .field("unread", unread)
      .field("safety_code", safety_code)
      .end_object();
}

void InviteLink::serialize(json::Writer& w) const {
  w.begin_object().field("link", link).field("qr", qr).field("expires", expires).end_object();
}

void InviteAccepted::serialize(json::Writer& w) const {
  w.begin_object().field("contact", contact).field("already", already).end_object();
}

// ---- Pieces ----

PaymentMarks payment_marks(std::span<const MessageItem> messages) {
  // The result depends on the order of the span: a paid notice counts only for a request met
  // before it. Say request R arrives in message A and again in message B, and then our paid notice
  // for R follows: first_request holds R to A, repeats holds B, and answered holds A but not B.
  PaymentMarks marks;
  for (const MessageItem& m : messages) {
    if (const auto* r = std::get_if<messaging::PaymentRequestBody>(&m.payload.body)) {
      if (m.outgoing) continue;
      if (!marks.first_request.emplace(r->request_id, m.payload.id).second)
        marks.repeats.insert(m.payload.id);
    } else if (const auto* p = std::get_if<messaging::PaidBody>(&m.payload.body)) {
      if (!m.outgoing) continue;
      marks.told_txids.insert(lower_ascii(p->txid));
      // A notice whose request lies outside the span marks nothing as answered, yet its
      // transaction id has already been kept above.
      const auto found = marks.first_request.find(p->request_id);
      if (found != marks.first_request.end()) marks.answered.insert(found->second);
    }
  }
  return marks;
}

std::optional<std::string> known_as(std::span<const messaging::ContactSummary> contacts,
                                    const Hash256& identity) {
  for (const messaging::ContactSummary& c : contacts)
    if (c.ed25519 == identity) return link::clean_writing_text(c.name);
  return std::nullopt;
}

contract::Message relays_unanswered(const messaging::ChatStore& store) {
  // When the pins can't be read this stays empty, so the sentence then names every own relay. When
  // the own relays can't be read, the list in the sentence is empty.
  std::vector<std::string> pinned;
  if (auto pins = store.relays().relay_pins())
    for (const auto& p : *pins) pinned.push_back(p.name);
  std::string list;
  if (auto own = store.relays().own_relays()) {
    for (const std::string& name : *own) {
      if (std::find(pinned.begin(), pinned.end(), name) != pinned.end()) continue;
      if (!list.empty()) list += ", ";
      list += link::clean_text(name);
    }
  }
  return contract::Message::of(
      "refusals.chatRelaysUnanswered",
      {list});
}

ChatContactView contact_view(const messaging::ContactSummary& c, const Hash256& own_identity,
                             std::uint64_t now) {
  ChatContactView v;
  v.id = c.id;
  v.name = link::clean_writing_text(c.name);
  v.confirmed = c.confirmed;
  v.needs_reconnect = c.needs_reconnect;
  v.reconnecting = c.reconnecting_since.has_value();
  if (c.reconnecting_since) {
    // The times are unsigned, so a clock set back before the start must give 0; a plain
    // subtraction would wrap to a huge wait and set no_answer. With a start of 1000, now = 260199
    // gives 259199 and no mark, while now = 260200 gives 259200 and sets it.
    const std::uint64_t waited = now > *c.reconnecting_since ? now - *c.reconnecting_since : 0;
    v.no_answer = waited >= kNoAnswerAfter;
  }
  v.pending = c.pending;
  v.waiting = c.waiting;
  v.unread = c.unread;
  v.safety_code = messaging::safety_code(own_identity, c.ed25519);
  return v;
}

}  // namespace solvenby::app::chat
