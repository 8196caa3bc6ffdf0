// The group views and the relay sentence: the parts of the group operations
// that clean names for showing.
#include <algorithm>
#include <map>
#include <utility>

#include "app_core/chat/chat_files.h"
#include "app_core/chat/group_ops.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app::chat {
namespace {

// These words go out in the JSON form of a group, so changing one changes what readers of the
// views receive.
std::string_view state_text(messaging::GroupState s) {
  switch (s) {
    case messaging::GroupState::Invited:
      return "invited";
    case messaging::GroupState::Joining:
      return "joining";
    case messaging::GroupState::Joined:
      return "joined";
    case messaging::GroupState::Removed:
      return "removed";
    case messaging::GroupState::Left:
      return "left";
  }
  // Reached only by a value outside the five named states. Leaving out a default case lets the
  // compiler warn when a new state is added without a word.
  return "invited";
}

// Each contact's id with its stored name; empty when the list can't be read.
std::map<std::int64_t, std::string> contact_names(const messaging::ChatStore& store) {
  std::map<std::int64_t, std::string> out;
  auto contacts = store.contacts().contacts();
  if (!contacts) return out;
  // The list is a local copy about to be dropped, so its names can be moved out.
  for (messaging::ContactSummary& c : *contacts) out.emplace(c.id, std::move(c.name));
  return out;
}

}  // namespace

GroupMemberView groups::member_row(const messaging::GroupMemberEntry& m, const Hash256& own) {
  GroupMemberView mv;
  mv.id = group_member_id(m.curve);
  mv.name = link::clean_writing_text(m.name);
  // The suffix is added after cleaning and only to a name that has something left: "Ann" becomes
  // "Ann (not a contact)", while an empty name stays empty and doesn't turn into a bare suffix.
  if (!m.contact && !m.you && !mv.name.empty()) mv.name += kNotAContactSuffix;
  mv.contact = m.contact;
  mv.admin = m.admin;
  mv.you = m.you;
  mv.linked = m.linked;
  mv.safety_code = messaging::safety_code(own, m.ed25519);
  return mv;
}

Result<std::vector<ChatGroupView>, messaging::ChatError> read_group_views(const ChatState& state) {
  // Used only for the admins' names; members bring their names in their own entries. That is why a
  // failed contact read doesn't fail the whole call, while a failed group read does.
  const std::map<std::int64_t, std::string> names = contact_names(state.store);
  auto listed = state.store.groups().groups();
  if (!listed) return fail(std::move(listed).error());
  const Hash256 own = state.store.account().ed25519();
  std::vector<ChatGroupView> out;
  out.reserve(listed->size());
  for (const messaging::GroupEntry& g : *listed) {
    ChatGroupView v;
    v.id = g.id;
    v.name = link::clean_writing_text(g.name);
    v.admin = g.admin;
    // The name stays empty when the group has no admin contact, and also when that contact isn't
    // in the map.
    if (g.admin_contact) {
      if (auto it = names.find(*g.admin_contact); it != names.end())
        v.admin_name = link::clean_writing_text(it->second);
    }
    v.state = state_text(g.state);
    v.invited = g.invited;
    v.needs_check = g.needs_check;
    v.unread = g.unread;
    v.waiting = g.waiting;
    v.members.reserve(g.members.size());
    for (const messaging::GroupMemberEntry& m : g.members)
      v.members.push_back(groups::member_row(m, own));
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace solvenby::app::chat
