// The one-to-one chat's views and the pieces its operations (Chat's
// contacts, messages, set_name, send_text, request_payment, tell_paid,
// new_invite, accept_invite, cancel_pending, scan_invite and set_relays,
// defined in contact_ops.cpp) are made of: the contact list and a
// conversation, texts, asking for money and telling a contact their request
// was paid, invites and the own relays. Also the addresses contacts asked
// to be paid at, for the send screen's look-alike check.
//
// The pieces work on a store the caller holds under the chat lock. Every
// failure is one sentence for the user. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/chat/chat_state.h"
#include "app_core/chat/message_view.h"
#include "app_core/text/qr.h"
#include "common/bytes.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "messaging/store/chat_store.h"

namespace solvenby {
}

namespace solvenby::app::chat {

// Limits of the operations below.
inline constexpr std::uint32_t kMaxMessagesShown = 500;
inline constexpr std::uint32_t kRequestWindow = 1000;
inline constexpr std::size_t kMaxNoteChars = 80;
inline constexpr std::uint64_t kInviteLifetime = 86400;
inline constexpr std::uint64_t kNoAnswerAfter = 259200;  // three days of reconnecting
inline constexpr std::string_view kRequestCoin = "SLVB";

// The refusals as messages, each by its phrase's key.
inline constexpr contract::FixedMessage kWriteSomethingSaid{"refusals.chatWriteSomething"};
inline constexpr contract::FixedMessage kNameTooLongSaid{"refusals.chatNameTooLong"};
inline constexpr contract::FixedMessage kNoteTooLongSaid{"refusals.chatNoteTooLong"};
inline constexpr contract::FixedMessage kAmountSaid{"refusals.chatAmount"};
inline constexpr contract::FixedMessage kNoSessionSaid{"refusals.chatNoSession"};
inline constexpr contract::FixedMessage kContactGoneSaid{"refusals.chatContactGone"};
inline constexpr contract::FixedMessage kMessageTooLongSaid{"refusals.chatMessageTooLong"};
inline constexpr contract::FixedMessage kOutboxFullSaid{"refusals.chatOutboxFull"};
inline constexpr contract::FixedMessage kRequestNotHereSaid{"refusals.chatRequestNotHere"};
inline constexpr contract::FixedMessage kNotATxidSaid{"refusals.chatNotATxid"};
inline constexpr contract::FixedMessage kRepeatedRequestSaid{"refusals.chatRepeatedRequest"};
inline constexpr contract::FixedMessage kAlreadyToldSaid{"refusals.chatAlreadyTold"};
inline constexpr contract::FixedMessage kTxidToldSaid{"refusals.chatTxidTold"};
inline constexpr contract::FixedMessage kPaymentMismatchSaid{"refusals.chatPaymentMismatch"};
inline constexpr contract::FixedMessage kNoRelaysSaid{"refusals.chatNoRelays"};
inline constexpr contract::FixedMessage kNotAnInviteSaid{"refusals.chatNotAnInvite"};
inline constexpr contract::FixedMessage kInviteExpiredSaid{"refusals.chatInviteExpired"};
inline constexpr contract::FixedMessage kOwnInviteSaid{"refusals.chatOwnInvite"};
inline constexpr contract::FixedMessage kQrNotAnInviteSaid{"refusals.chatQrNotAnInvite"};
inline constexpr contract::FixedMessage kRandomFailedSaid{"refusals.chatRandomFailed"};

// One line of the contact list.
struct ChatContactView {
  std::int64_t id = 0;
  std::string name;  // cleaned of control and invisible characters
  bool confirmed = false;
  bool needs_reconnect = false;
  bool reconnecting = false;
  bool no_answer = false;  // reconnecting for three days or more
  std::uint64_t pending = 0;
  std::uint64_t waiting = 0;
  std::uint64_t unread = 0;
  std::string safety_code;
  bool operator==(const ChatContactView&) const = default;
  void serialize(json::Writer& w) const;
};

struct InviteLink {
  std::string link;
  qr::Matrix qr;
  std::uint64_t expires = 0;
  bool operator==(const InviteLink&) const = default;
  void serialize(json::Writer& w) const;
};

struct InviteAccepted {
  std::int64_t contact = 0;
  // The cleaned name of a contact who already has this invite's identity.
  std::optional<std::string> already;
  bool operator==(const InviteAccepted&) const = default;
  void serialize(json::Writer& w) const;
};

// The operations themselves are the chat's (Chat::contacts and the rest,
// chat.h).

// ---- Pieces, on a store the caller holds under the chat lock ----

// What a window of messages says about its payment requests: the message
// id of the first incoming request of each request id, incoming requests
// that repeat an earlier request id, requests answered by a later outgoing
// paid notice, and the transaction ids told (lower case).
struct PaymentMarks {
  std::map<messaging::Id16, messaging::Id16> first_request;
  std::set<messaging::Id16> repeats;
  std::set<messaging::Id16> answered;
  std::set<std::string> told_txids;
};
PaymentMarks payment_marks(std::span<const messaging::MessageItem> messages);

// The sentence of a store failure while queueing a message for a contact.
contract::Message send_error_message(messaging::ChatError e);
// The sentence for relays that still have not answered, naming the own
// relays that have no pinned key.
contract::Message relays_unanswered(const messaging::ChatStore& store);
// The cleaned name of the first contact of that Ed25519 identity key.
std::optional<std::string> known_as(std::span<const messaging::ContactSummary> contacts,
                                    const Hash256& identity);
// A contact as the list shows it at `now`.
ChatContactView contact_view(const messaging::ContactSummary& contact, const Hash256& own_identity,
                             std::uint64_t now);
// The address texts, as stored, of every incoming payment request among
// the last 1000 messages of each contact, each text once, in contact
// order; answered and repeated requests included.
MessageOr<std::vector<std::string>> payment_requests_for_send(const messaging::ChatStore& store);

}  // namespace solvenby::app::chat
