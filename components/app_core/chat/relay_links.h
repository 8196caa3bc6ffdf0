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

namespace solvenby::app::chat {

using chat_sync::kFirstBackoffSecs;
using chat_sync::kMaxBackoffSecs;
using chat_sync::kStampWorkBudget;
using chat_sync::relay_line;
// A relay failure as the reason of a relay line.
using chat_sync::sync_error_text;

// The highest difficulty a relay may ask of a stamp.
inline constexpr std::uint32_t kMaxStampBits = 24;

// Opens links to the own relays (closing those of the previous use) and
// gives the names that may be read, in own-relay order; relays that fail
// or show other keys than their pins leave lines in `round`. Fails only
// when the own relays or their pins cannot be read or a pin written.
Result<std::vector<std::string>, std::string> connect_relays(ChatState& state, std::uint64_t now,
                                                             chat_sync::SyncRound& round);
// connect_relays with a round of its own: the round's problem lines.
Result<std::vector<std::string>, std::string> connect_relays_now(ChatState& state,
                                                                 std::uint64_t now);

// A link to one relay with its status read, or nothing with the reason in
// `round`. `contact_relay` accepts public addresses only.
std::optional<chat_sync::OpenRelay> open_relay(ChatState& state, std::string_view name,
                                               bool contact_relay, std::uint64_t now,
                                               chat_sync::SyncRound& round);

// The reason a relay line gives for a post the relay did not store
// (empty for the answers that stored it).
std::string_view post_answer_text(chat_sync::RelayPostResult answer);

}  // namespace solvenby::app::chat
