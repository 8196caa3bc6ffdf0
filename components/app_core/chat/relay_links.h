// The open chat's way to its own relays: links opened by name with the
// back-off of relays that failed recently, the relays that may be read
// after their keys were checked against the pins of the chat store,
// stamps paid from a work budget with the cache of stamps already minted,
// and the relay lines that tell the user what went wrong with a relay.
//
// The calls on a ChatState work on the one in the chat slot and run under
// the chat lock that its caller holds; relay traffic blocks the calling
// thread (at most 15 s a request). The relay layer does the work; these
// calls give its answers as the app's sentences. The relay round and its
// backup step call the relay layer on their own relay state instead, with
// no lock held (chat_tick.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/chat/chat_state.h"
#include "chat_sync/link/relay_access.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app::chat {

using chat_sync::kFirstBackoffSecs;
using chat_sync::kMaxBackoffSecs;
using chat_sync::kStampWorkBudget;
using chat_sync::relay_line;
// A relay failure as the reason of a relay line.
using chat_sync::sync_error_text;

// The highest difficulty a relay may ask of a stamp.
inline constexpr std::uint32_t kMaxStampBits = 24;

// The chat's own linking (chat_sync::link_own_relays).
MessageOr<LinkedNow> connect_relays_now(chat_sync::SyncState& sync,
                                        const chat_sync::OwnRelays& own, std::uint64_t now);

// Linking at once between its steps: the own relays as taken and a
// stand-in of the chat's relay state to link on.
struct ConnectWork {
  chat_sync::OwnRelays own;
  SyncStatePtr sync;
};
// Under the chat lock: what linking needs; nothing when the own relays
// cannot be read.
std::optional<ConnectWork> take_connect(ChatState& state);
// Under the chat lock: the back-offs of the linking taken back, and what it
// found kept: its pins stored and its lines added to state.problems, unless
// it failed or the own relays or their pins changed meanwhile (or a pin
// cannot be stored).
void give_connect(ChatState& state, ConnectWork& work, const MessageOr<LinkedNow>& found);

// An operation's step that the store may refuse because no own relay has
// answered yet: `step(state, last)` answers nothing to ask for linking at
// once (never when `last`), else its outcome. Run on a chat the caller
// holds, in a row: the step, and when it asks, the linking through
// `connect` and the step again as its last try. Chat runs the same with
// the lock let go while the relays answer (Chat::with_relay_retry).
template <class T, class Step>
MessageOr<T> retry_linked(ChatState& state, std::uint64_t now, const ConnectRelaysNow& connect,
                          Step step) {
  MessageOr<std::optional<T>> first = step(state, !connect);
  if (!first) return fail(std::move(first).error());
  if (*first) return std::move(**first);
  if (std::optional<ConnectWork> work = take_connect(state))
    give_connect(state, *work, connect(*work->sync, work->own, now));
  MessageOr<std::optional<T>> again = step(state, true);
  if (!again) return fail(std::move(again).error());
  return std::move(**again);
}

// A link to one relay with its status read, or nothing with the reason in
// `round`. `contact_relay` accepts public addresses only.
std::optional<chat_sync::OpenRelay> open_relay(ChatState& state, std::string_view name,
                                               bool contact_relay, std::uint64_t now,
                                               chat_sync::SyncRound& round);

// The reason a relay line gives for a post the relay did not store
// (empty for the answers that stored it).
std::string_view post_answer_text(chat_sync::RelayPostResult answer);

}  // namespace solvenby::app::chat
