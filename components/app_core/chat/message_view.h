// The view of one stored chat message for the chat screen: the kind of its
// body, its texts made safe to show, a payment request's amount read again,
// and a scam warning beside a request that came from the other side.
// Whether a request can still be paid and whether it was answered is the
// caller's to decide; both are false here. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json_writer.h"
#include "contract/phrase.h"
#include "messaging/formats/payload.h"
#include "messaging/store/chat_types.h"

namespace solvenby::app::chat {

inline constexpr std::string_view kKindText = "text";
inline constexpr std::string_view kKindPaymentRequest = "payment_request";
inline constexpr std::string_view kKindPaid = "paid";

// How far an own message went (messaging::SendState); empty for a received
// one and for one sent before the store kept track.
inline constexpr std::string_view kStateWaiting = "waiting";
inline constexpr std::string_view kStatePosted = "posted";
inline constexpr std::string_view kStateNotSent = "not_sent";
std::string_view send_state_word(messaging::SendState state);

// A received message stamped more than this after it arrived is placed by
// its arrival instead: a clock far ahead can't keep it below everything
// written after it.
inline constexpr std::uint64_t kClockLead = 3600;

// When a message counts as written, for the order of a conversation: the
// sender's time, or for a received one stamped more than kClockLead after
// it arrived, its arrival.
std::uint64_t written_at(bool outgoing, std::uint64_t sent_at, std::uint64_t stored_at);

// Views (of one conversation or group, in the store's order) put in the
// order their senders wrote them, so that both sides see one order; equal
// times keep the store's order.
template <class View>
void order_as_written(std::vector<View>& views) {
  std::stable_sort(views.begin(), views.end(), [](const View& a, const View& b) {
    return written_at(a.outgoing, a.sent_at, a.stored_at) <
           written_at(b.outgoing, b.sent_at, b.stored_at);
  });
}

struct ChatMessageView {
  std::string id;  // the message id, 32 lower-case hex digits
  bool outgoing = false;
  std::uint64_t sent_at = 0;    // the sender's time, Unix seconds
  std::uint64_t stored_at = 0;  // when this wallet stored it, Unix seconds
  std::string kind;             // kKindText, kKindPaymentRequest or kKindPaid
  std::string text;
  std::optional<std::string> coin;     // payment requests only
  std::optional<std::string> amount;   // payment requests whose amount reads
  std::optional<std::string> address;  // payment requests only
  bool payable = false;
  bool answered = false;
  std::optional<std::string> warning;  // requests from the other side only
  std::optional<Phrase> warning_phrase{};  // warning in the page's words
  std::string state;                   // send_state_word of an own message
  bool operator==(const ChatMessageView&) const = default;
  void serialize(json::Writer& w) const;
};

// A text body: its text with normalize_newlines. A payment request: the coin
// and address cleaned, the amount trimmed and read as a coin amount (at most
// 8 decimals, at most the supply) and written again in its shortest form or
// null, the note with normalize_newlines as the text, and for an incoming
// one the warning the cleaned note earns. A paid notice: its transaction id
// in lower case when it is exactly 64 hex digits, else an empty text. Any
// other body: kind "text" with an empty text.
ChatMessageView message_json(bool outgoing, std::uint64_t sent_at, std::uint64_t stored_at,
                             const messaging::Id16& id, const messaging::PayloadBody& body);

// The same for a message as the chat store lists it: its outgoing flag, the
// payload's time and id and body, the time it was stored and its send state.
ChatMessageView message_json(const messaging::MessageItem& message);

}  // namespace solvenby::app::chat
