// The chat machine's group steps on the user's command: creating a group
// with us as its admin and joining a group we are invited to, each in one
// transaction over the groups face.
#include <algorithm>
#include <iterator>
#include <utility>

#include "common/utf8.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"

namespace solvenby::messaging {

namespace {

constexpr std::int64_t kMaxActiveGroups = 100;

}  // namespace

Result<CreatedGroup, ChatError> ChatMachine::create_group(std::string_view name,
                                                          const std::vector<std::int64_t>& contacts,
                                                          std::uint64_t now) {
  if (!utf8::is_valid(name) || utf8::count(name) > kMaxNameChars)
    return fail(ChatError::of(ChatError::Kind::TooLong));
  if (contacts.empty()) return fail(ChatError::unreadable("a group needs someone in it"));
  if (SOLVENBY_TRY(store_.groups().active_group_count()) >= kMaxActiveGroups)
    return fail(ChatError::of(ChatError::Kind::TooManyGroups));
  if (!SOLVENBY_TRY(store_.invites().has_own_fallback_key()))
    SOLVENBY_TRY(rotate_fallback_key(now));

  GroupRecord g;
  if (!store_.random().fill(g.group_id) || !store_.random().fill(g.inbox_key.bytes))
    return fail(ChatError::of(ChatError::Kind::Random));
  g.admin = store_.account().curve25519();
  g.admin_ed25519 = store_.account().ed25519();
  g.gid_tag = store_.groups().gid_tag(g.admin, g.group_id);
  g.name = std::string(name);
  g.epoch = std::max<std::uint64_t>(now, 1);
  g.created = now;
  g.state = GroupState::Joined;
  // The contacts are checked before anything is written: our own entry
  // registers our addresses for the new inbox, so it is made inside the
  // transaction, and stands in as a bare key for the count until then.
  g.members.push_back(RosterMember{g.admin, g.admin_ed25519, {}, {}, std::nullopt, {}});
  const std::vector<ChatContact> checked =
      SOLVENBY_TRY(store_.groups().check_new_members(g, contacts));
  for (const ChatContact& c : checked) g.invited.push_back(c.curve25519);

  return store_.transaction([&]() -> Result<CreatedGroup, ChatError> {
    g.members.front() = SOLVENBY_TRY(store_.groups().own_roster_entry(g));
    CreatedGroup out;
    out.group = SOLVENBY_TRY(store_.groups().insert_group(g));
    for (const ChatContact& c : checked) {
      auto sent = SOLVENBY_TRY(store_.groups().send_group_control(
          c.id, GroupInviteBody{g.group_id, g.name}, now, nullptr));
      std::move(sent.begin(), sent.end(), std::back_inserter(out.deliveries));
    }
    return out;
  });
}

Result<std::vector<Delivery>, ChatError> ChatMachine::join_group(std::int64_t id,
                                                                 std::uint64_t now) {
  auto found = SOLVENBY_TRY(store_.groups().query_groups("id = ?1", id));
  if (!found) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  GroupRecord g = std::move(*found);
  if (g.state != GroupState::Invited)
    return fail(ChatError::unreadable("not an invite waiting for you"));
  if (SOLVENBY_TRY(store_.groups().active_group_count()) >= kMaxActiveGroups)
    return fail(ChatError::of(ChatError::Kind::TooManyGroups));
  const auto admin = SOLVENBY_TRY(store_.contacts().contact_by_curve(g.admin));
  if (!admin) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  SOLVENBY_TRY(ensure_fallback_key(now));
  g.state = GroupState::Joining;
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    GroupInboxBody hello = SOLVENBY_TRY(store_.groups().inbox_announcement(g, now));
    SOLVENBY_TRY(store_.groups().update_group(g));
    return store_.groups().send_group_control(admin->id, std::move(hello), now, nullptr);
  });
}

}  // namespace solvenby::messaging
