// The group chat operations of the open chat: the groups with their members
// and safety codes, a group's messages, and the changes (create, add,
// remove, join, confirm, leave, send, mark read), each answering one
// sentence for the user when it fails.
//
// A change only queues in the chat store's outbox: on success it moves the
// chat's next round to now (and, when the roster or membership changed,
// marks that a backup is needed), so the chat tick posts what was queued
// within a second. A refused change leaves the chat state as it was.
//
// The operations (Chat::groups and the rest, chat.h) run these bodies
// through Chat::with_open, so under the chat lock, and answer the
// chat-access sentence when no chat is open; they take no other lock. The
// bodies here are for a caller that already holds the chat lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_core/chat/chat_state.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "messaging/seal/error.h"

namespace solvenby::app::chat {

inline constexpr contract::FixedMessage kGroupNameMissingSaid{"refusals.chatGroupNameMissing"};
inline constexpr contract::FixedMessage kWriteSomethingFirstSaid{"refusals.chatWriteSomething"};
inline constexpr contract::FixedMessage kGroupGoneSaid{"refusals.chatGroupGone"};
inline constexpr contract::FixedMessage kNotInThatGroupSaid{"refusals.chatNotInThatGroup"};
// At most this many messages of a group are read at a time.
inline constexpr std::uint32_t kMaxGroupMessages = 500;
inline constexpr std::string_view kNotAContactSuffix = " (not a contact)";

struct GroupMemberView {
  std::string id;  // group_member_id of the member's key
  std::string name;
  std::optional<std::int64_t> contact;
  bool admin = false;
  bool you = false;
  bool linked = false;
  std::string safety_code;
  bool operator==(const GroupMemberView&) const = default;
  void serialize(json::Writer& w) const;
};

struct ChatGroupView {
  std::int64_t id = 0;
  std::string name;
  bool admin = false;
  std::string admin_name;
  std::string state;  // "invited", "joining", "joined", "removed" or "left"
  std::vector<GroupMemberView> members;
  std::uint64_t invited = 0;
  bool needs_check = false;
  std::uint64_t unread = 0;
  std::uint64_t waiting = 0;
  bool operator==(const ChatGroupView&) const = default;
  void serialize(json::Writer& w) const;
};

struct GroupMessageView {
  std::string id;  // the message id, 32 lower-case hex digits
  bool outgoing = false;
  std::string from;    // the sender's shown name; empty for our own
  std::string member;  // the sender's member id
  std::uint64_t sent_at = 0;
  std::uint64_t stored_at = 0;
  std::string text;
  // How far an own message went, as in a direct conversation ("waiting",
  // "posted", "not_sent"); empty for a received one and for one written
  // before the wallet kept track.
  std::string state;
  bool operator==(const GroupMessageView&) const = default;
  void serialize(json::Writer& w) const;
};

// The row of one member of a group: the member id, the name cleaned for
// showing (marked kNotAContactSuffix when the member is neither a contact
// nor the user and the name is not empty), and the safety code of the
// member's identity key with the user's `own`.
namespace groups {
GroupMemberView member_row(const messaging::GroupMemberEntry& member, const Hash256& own);
}  // namespace groups

// The sentence for a chat store failure of a group operation. Refusals that
// carry a reason are matched on the whole reason; what has no sentence of
// its own here keeps the store's.
contract::Message group_error_message(messaging::ChatError e);

// ---- Bodies over the open chat (the caller holds the chat lock) ----
// The groups in the store's order, names cleaned for showing, a member
// who is neither a contact nor the user marked kNotAContactSuffix, and each
// member's safety code with the user; a contact list that can't be read
// only leaves the admins' names empty.
Result<std::vector<ChatGroupView>, messaging::ChatError> read_group_views(const ChatState& state);
MessageOr<std::vector<ChatGroupView>> group_views(const ChatState& state);
MessageOr<std::vector<GroupMessageView>> group_messages(const ChatState& state, std::int64_t group,
                                                        std::uint32_t limit);
MessageOr<void> mark_group_read(ChatState& state, std::int64_t group);
MessageOr<std::int64_t> create_group(ChatState& state, std::string_view name,
                                     const std::vector<std::int64_t>& contacts, std::uint64_t now);
MessageOr<void> add_group_members(ChatState& state, std::int64_t group,
                                  const std::vector<std::int64_t>& contacts, std::uint64_t now);
MessageOr<void> remove_group_member(ChatState& state, std::int64_t group, std::string_view member,
                                    std::uint64_t now);
// Joining once: nothing when the own relays have not answered yet and this
// is not the `last` try (relay_links.h's retry_linked runs it).
MessageOr<std::optional<std::monostate>> join_group_step(ChatState& state, std::int64_t group,
                                                         std::uint64_t now, bool last);
// The join with its retry through `connect_now` in a row.
MessageOr<void> join_group(ChatState& state, std::int64_t group, std::uint64_t now,
                           const ConnectRelaysNow& connect_now);
MessageOr<void> confirm_group(ChatState& state, std::int64_t group, std::uint64_t now);
MessageOr<void> leave_group(ChatState& state, std::int64_t group, std::uint64_t now);
MessageOr<void> send_group_text(ChatState& state, std::int64_t group, std::string_view text,
                                std::uint64_t now);

}  // namespace solvenby::app::chat
