// Bringing the wallet's chat back from the backup its relays hold, starting
// a new chat that outranks any earlier one of the wallet, and keeping the
// chat open here when the relays also hold another chat of this wallet.
//
// A chat's identity number orders the chats one wallet has had: 1 for the
// chat made with a new wallet, at least 2 and above every backup found for a
// fresh start, and keeping a chat raises it above the other one's.
//
// Restoring and starting fresh search the relays with no lock held, then
// run their last step under the session's lifecycle lock (its
// between_lifecycle_steps) and check again everything the search
// may have outlived (the chat's lock generation, the wallet, an open chat, a
// chat file) before writing. The wallet lock and the chat lock are each
// taken for a short look and never together. Every chat key copy taken here
// is a Secret, wiped when it goes. Any thread; several may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/chat/chat_state.h"
#include "chat_sync/link/relay_access.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {
struct NetworkParams;
}

namespace solvenby::app::chat {

// The refusals as messages, each by its phrase's key.
inline constexpr contract::FixedMessage kRestoreRelayFormatSaid{"refusals.chatRestoreRelayFormat"};
inline constexpr contract::FixedMessage kFreshRelayFormatSaid{"refusals.chatFreshRelayFormat"};
inline constexpr contract::FixedMessage kChatAlreadySetUpSaid{"refusals.chatAlreadySetUp"};
inline constexpr contract::FixedMessage kLockedWhileLookingSaid{"refusals.chatLockedWhileLooking"};
inline constexpr contract::FixedMessage kLockedMeanwhileSaid{"refusals.chatLockedMeanwhile"};
inline constexpr contract::FixedMessage kNoOtherChatSaid{"refusals.chatNoOtherChat"};
// A fresh chat's identity number when no earlier one is known.
inline constexpr std::uint64_t kFreshIdentityNumber = 2;

struct ChatRestoreResult {
  bool restored = false;
  std::uint64_t contacts = 0;
  std::vector<std::string> problems;
  // Beside each of `problems`, the same line in the page's chat texts, or
  // none where it is only a relay's or the store's own words.
  std::vector<std::optional<Phrase>> problem_phrases;
  bool operator==(const ChatRestoreResult&) const = default;
  void serialize(json::Writer& w) const;
};

// The open wallet's chat keys and the chat generation it recorded.
struct ChatIdentity {
  ChatKeys keys;
  std::optional<std::uint64_t> generation;
};

// A relay list as typed: each entry trimmed of surrounding white space and
// the empty ones dropped. Nothing when the rest fails the relay-list check.
std::optional<std::vector<std::string>> read_relay_list(const std::vector<std::string>& typed);

// Keeps the open chat over another chat of this wallet seen on the relays:
// its identity number raised above the other's, and a new backup due now.
// kNoOtherChatSaid when none was seen.
MessageOr<void> keep_this_chat(ChatState& state, std::uint64_t now);

// How the core's relays are looked up: loopback allowed on the regression
// test network, and the network's magic. The app's opener is
// chat_sync::lookup_opener over these and a resolver that outlives it.
chat_sync::LookupSettings relay_lookup_settings(const NetworkParams& params);

// The three operations are the chat's (Chat::restore, Chat::start_fresh
// and Chat::keep_this_chat, chat.h; defined in chat_restore.cpp).

}  // namespace solvenby::app::chat
