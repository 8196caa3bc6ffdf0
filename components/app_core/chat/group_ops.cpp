/*
 * Carries out the group operations on an open chat and turns their failures into sentences for the
 * user. Changes to a group's roster and new texts go to a ChatMachine built over the store for
 * that one call; a refusal passes through group_error_message, and only a success touches the
 * schedule, through queued or post_soon. Reads take their rows from the store and shape them into
 * views. The Chat methods at the end are thin wrappers that obtain the ChatState and run these
 * bodies, with joining going through a retry helper because the own relays may not have answered
 * at the first try.
 */
#include "app_core/chat/group_ops.h"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/chat/chat_text.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/message_view.h"
#include "app_core/text/error_text.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_groups.h"

namespace solvenby::app::chat {
namespace {

using messaging::ChatError;
using Kind = messaging::ChatError::Kind;

// Both limits only fill in the numbers of the TooLong sentence. Neither a text nor a name is
// measured in these bodies; the refusal itself comes back from the machine or the store.
constexpr std::uint32_t kMaxTextChars = 4000;
constexpr std::uint32_t kMaxGroupNameChars = 64;

// A change went through: the tick posts it at its next second.
void queued(ChatState& state, std::uint64_t now, bool needs_backup) {
  // Call this only after the change succeeded, since a refused change must leave the schedule and
  // the backup mark alone.
  state.next_round_at = now;
  if (needs_backup) state.need_backup();
}

}  // namespace

// Takes the error by value so that the default case can hand it on whole to chat_error_text. Kinds
// with a sentence fit for groups are picked out first.
contract::Message group_error_message(ChatError e) {
  struct Reason {
    std::string_view reason;
    contract::FixedMessage said;
  };
  static constexpr Reason kReasons[] = {
      {"already in the group", {"refusals.chatGroupAlreadyIn"}},
      {"leave the group instead", {"refusals.chatGroupLeaveInstead"}},
      {"a group needs someone in it", {"refusals.chatGroupPickContact"}},
      {"not an invite waiting for you", {"refusals.chatGroupInviteGone"}},
      {"that contact hasn't answered yet", {"refusals.chatGroupNotAnswered"}},
  };
  switch (e.kind) {
    case Kind::Unreadable: {
      // The reason may be null, and building a string_view from a null pointer is undefined, so
      // null becomes an empty reason. That matches no row of the table and ends in the
      // chatGroupNoSession sentence.
      const std::string_view reason = e.what ? e.what : "";
      // The comparison is exact, so a reason worded even slightly differently in the store drops
      // to the general sentence below. Keep the table's texts in step with the store's.
      for (const Reason& r : kReasons)
        if (r.reason == reason) return r.said;
      return contract::FixedMessage{"refusals.chatGroupNoSession"};
    }
    case Kind::NoSuchContact:
      return kContactGoneSaid;
    case Kind::TooLong:
      return contract::Message::of(
          "refusals.chatGroupTooLong",
          {contract::count_part(kMaxTextChars), contract::count_part(kMaxGroupNameChars)});
    case Kind::OutboxFull:
      return kOutboxFullSaid;
    case Kind::NoSuchGroup:
      return kGroupGoneSaid;
    default:
      return chat_error_text(std::move(e));
  }
}

void GroupMemberView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("name", name)
      .field("contact", contact)
      .field("admin", admin)
      .field("you", you)
      .field("linked", linked)
      .field("safety_code", safety_code)
      .end_object();
}

void ChatGroupView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("name", name)
      .field("admin", admin)
      .field("admin_name", admin_name)
      .field("state", state)
      .field("members", members)
      .field("invited", invited)
      .field("needs_check", needs_check)
      .field("unread", unread)
      .field("waiting", waiting)
      .end_object();
}

void GroupMessageView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("outgoing", outgoing)
      .field("from", from)
      .field("member", member)
      .field("sent_at", sent_at)
      .field("stored_at", stored_at)
      .field("text", text)
      .field("state", state)
      .end_object();
}

MessageOr<std::vector<ChatGroupView>> group_views(const ChatState& state) {
  auto views = read_group_views(state);
  if (!views) return fail(chat_error_text(std::move(views).error()));
  return std::move(*views);
}

MessageOr<std::vector<GroupMessageView>> group_messages(const ChatState& state, std::int64_t group,
                                                        std::uint32_t limit) {
  // A larger request is cut down without an error: 800 reads 500, while 20 reads 20.
  const std::uint32_t n = std::min(limit, kMaxGroupMessages);
  // Building the views of all groups serves two ends: it shows whether the group exists, and it
  // gives senders the same cleaned and marked names as the member list.
  auto views = group_views(state);
  if (!views) return fail(std::move(views).error());
  // Points into the vector held by `views`, so `views` has to stay alive and unchanged while this
  // is used.
  const ChatGroupView* view = nullptr;
  for (const ChatGroupView& v : *views)
    if (v.id == group) view = &v;
  if (view == nullptr) return fail(contract::Message(kGroupGoneSaid));
  std::map<std::string, std::string, std::less<>> shown;
  for (const GroupMemberView& m : view->members) shown.emplace(m.id, m.name);

  auto messages = state.store.groups().group_messages(group, n);
  if (!messages) return fail(group_error_message(std::move(messages).error()));
  std::vector<GroupMessageView> out;
  out.reserve(messages->size());
  for (const messaging::GroupMessageItem& m : *messages) {
    GroupMessageView v;
    v.id = hex::encode(m.payload.id);
    v.outgoing = m.outgoing;
    v.sent_at = m.payload.time;
    v.stored_at = m.stored_at;
    v.member = group_member_id(m.member);
    // A sender missing from the group's member list keeps an empty name; the member id set above
    // still tells such senders apart.
    if (!m.outgoing)
      if (auto it = shown.find(v.member); it != shown.end()) v.from = it->second;
    // A message with another kind of body still gets its row, with an empty text.
    if (const auto* t = std::get_if<messaging::TextBody>(&m.payload.body))
      v.text = normalize_newlines(t->text);
    v.state = std::string(send_state_word(m.state));
    out.push_back(std::move(v));
  }
  order_as_written(out);
  return out;
}

// Marking as read neither moves the next round nor asks for a backup, unlike the roster changes
// below.
MessageOr<void> mark_group_read(ChatState& state, std::int64_t group) {
  auto r = state.store.groups().mark_group_read(group);
  if (!r) return fail(group_error_message(std::move(r).error()));
  return {};
}

MessageOr<std::int64_t> create_group(ChatState& state, std::string_view name,
                                     const std::vector<std::int64_t>& contacts, std::uint64_t now) {
  // The trimmed view is what gets stored, so a name of only white space counts as missing and is
  // refused before the machine is called.
  const std::string_view trimmed = unicode::trim_white_space(name);
  if (trimmed.empty()) return fail(contract::Message(kGroupNameMissingSaid));
  auto made = messaging::ChatMachine(state.store).create_group(trimmed, contacts, now);
  if (!made) return fail(group_error_message(std::move(made).error()));
  queued(state, now, true);
  return made->group;
}

MessageOr<void> add_group_members(ChatState& state, std::int64_t group,
                                  const std::vector<std::int64_t>& contacts, std::uint64_t now) {
  auto r = messaging::ChatMachine(state.store).add_group_members(group, contacts, now);
  if (!r) return fail(group_error_message(std::move(r).error()));
  queued(state, now, true);
  return {};
}

MessageOr<void> remove_group_member(ChatState& state, std::int64_t group, std::string_view member,
                                    std::uint64_t now) {
  // The caller names a member by the text id shown in the views, while the machine wants the key.
  // The id is therefore recomputed for each member of this group and compared, and the key behind
  // the match is kept. An unknown group finds no key either, so it gives the same sentence as an
  // unknown member.
  auto groups = state.store.groups().groups();
  if (!groups) return fail(chat_error_text(std::move(groups).error()));
  const std::string_view wanted = unicode::trim_white_space(member);
  std::optional<Hash256> key;
  for (const messaging::GroupEntry& g : *groups) {
    if (g.id != group) continue;
    for (const messaging::GroupMemberEntry& m : g.members)
      if (group_member_id(m.curve) == wanted) key = m.curve;
  }
  if (!key) return fail(contract::Message(kNotInThatGroupSaid));
  auto r = messaging::ChatMachine(state.store).remove_group_member(group, *key, now);
  if (!r) return fail(group_error_message(std::move(r).error()));
  queued(state, now, true);
  return {};
}

MessageOr<std::optional<std::monostate>> join_group_step(ChatState& state, std::int64_t group,
                                                         std::uint64_t now, bool last) {
  // There are three outcomes: an empty optional asks the caller to try again, an error ends the
  // attempts, and a monostate means the join was queued.
  auto r = messaging::ChatMachine(state.store).join_group(group, now);
  // This has to come before the general error branch, because group_error_message has no case of
  // its own for unanswered relays. On the last try the sentence names the own relays without a
  // pinned key.
  if (!r && r.error().is(Kind::RelaysNotAnswered)) {
    if (!last) return std::nullopt;
    return fail(relays_unanswered(state.store));
  }
  if (!r) return fail(group_error_message(std::move(r).error()));
  queued(state, now, true);
  return std::monostate{};
}

MessageOr<void> join_group(ChatState& state, std::int64_t group, std::uint64_t now,
                           const ConnectRelaysNow& connect_now) {
  // The value of a successful step carries nothing, so only an error is passed on. `now` is
  // captured once, so every try works with the same time even if connecting took a while.
  SOLVENBY_TRY(retry_linked<std::monostate>(state, now, connect_now, [&](ChatState& s, bool last) {
    return join_group_step(s, group, now, last);
  }));
  return {};
}

MessageOr<void> confirm_group(ChatState& state, std::int64_t group, std::uint64_t now) {
  auto r = messaging::ChatMachine(state.store).confirm_group(group, now);
  if (!r) return fail(group_error_message(std::move(r).error()));
  // Confirming passes false, so it posts at the next second without asking for a backup.
  queued(state, now, false);
  // The members answer the roster with where they are, and the links follow
  // on those answers: read within seconds, not at the next slow round.
  if (!r->empty()) keep_lively(state, now, kLivelyFor);
  return {};
}

MessageOr<void> leave_group(ChatState& state, std::int64_t group, std::uint64_t now) {
  auto r = messaging::ChatMachine(state.store).leave_group(group, now);
  if (!r) return fail(group_error_message(std::move(r).error()));
  queued(state, now, true);
  return {};
}

MessageOr<void> send_group_text(ChatState& state, std::int64_t group, std::string_view text,
                                std::uint64_t now) {
  // Leading and trailing white space is dropped before sending, and a text of nothing else is
  // refused without reaching the machine.
  const std::string_view trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return fail(contract::Message(kWriteSomethingFirstSaid));
  auto r = messaging::ChatMachine(state.store)
               .send_group_text(group, messaging::TextBody{std::string(trimmed)}, now);
  if (!r) return fail(group_error_message(std::move(r).error()));
  // Sending schedules itself through post_soon with the machine's result instead of queued, and it
  // asks for no backup here.
  post_soon(state, *r, now);
  return {};
}

}  // namespace solvenby::app::chat

namespace solvenby::app {

using chat::ChatState;

MessageOr<std::vector<chat::ChatGroupView>> Chat::groups() {
  return with_open([](ChatState& s) { return chat::group_views(s); });
}

MessageOr<std::vector<chat::GroupMessageView>> Chat::group_messages(std::int64_t group,
                                                                    std::uint32_t limit) {
  // The chat:: prefix is needed: inside a member function the unqualified name would find Chat's
  // own method of that name and hide the free function.
  return with_open([&](ChatState& s) { return chat::group_messages(s, group, limit); });
}

MessageOr<void> Chat::group_mark_read(std::int64_t group) {
  return with_open([&](ChatState& s) { return chat::mark_group_read(s, group); });
}

MessageOr<std::int64_t> Chat::create_group(std::string_view name,
                                           const std::vector<std::int64_t>& contacts) {
  // The local variable hides the member function of the same name, so this-> is required; without
  // it the initializer would name the variable itself. The time is read before with_open, so it
  // doesn't include any wait for the chat lock.
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::create_group(s, name, contacts, now); });
}

MessageOr<void> Chat::group_add(std::int64_t group, const std::vector<std::int64_t>& contacts) {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::add_group_members(s, group, contacts, now); });
}

MessageOr<void> Chat::group_remove(std::int64_t group, std::string_view member) {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::remove_group_member(s, group, member, now); });
}

MessageOr<void> Chat::group_join(std::int64_t group, const chat::ConnectRelaysNow& connect_now) {
  const std::uint64_t now = this->now();
  // Runs the single step instead of chat::join_group, since with_relay_retry brings its own
  // repetition and hands the state to each try. Nesting the two would retry inside a retry.
  SOLVENBY_TRY(with_relay_retry<std::monostate>(now, connect_now, [&](ChatState& s, bool last) {
    return chat::join_group_step(s, group, now, last);
  }));
  return {};
}

MessageOr<void> Chat::group_confirm(std::int64_t group) {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::confirm_group(s, group, now); });
}

MessageOr<void> Chat::group_leave(std::int64_t group) {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::leave_group(s, group, now); });
}

MessageOr<void> Chat::group_send_text(std::int64_t group, std::string_view text) {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::send_group_text(s, group, text, now); });
}

}  // namespace solvenby::app
