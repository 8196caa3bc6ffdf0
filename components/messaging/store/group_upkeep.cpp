// Group mailboxes and upkeep: our inbox announcement and roster entry for
// the group's current mailbox key, and the markers set when our relays or
// keys or a contact's change (bringing the links into line with the roster
// and the periodic step are the chat machine's).
#include "common/secret.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

using detail::next_epoch;

namespace {

// Our addresses for the group's current mailbox key.
Result<Route, ChatError> group_route(ChatRelays relays, const GroupRecord& g) {
  const Secret key = g.mailbox_key();
  // The lookup takes a Hash256, so the key is copied out of its Secret. The result is held and
  // returned only after the wipe, so the copy is cleared whether the lookup succeeds or fails.
  Hash256 k = Hash256::from(key.view());
  auto route = relays.own_addresses_for(k);
  wipe_span(k.bytes);
  return route;
}

}  // namespace

// Both failures come before the stamp moves, so a failed attempt leaves g as it was. On success
// the new stamp is set on the record in memory only; the caller has to store g.
Result<GroupInboxBody, ChatError> ChatGroups::inbox_announcement(GroupRecord& g, std::uint64_t now) {
  Route route = SOLVENBY_TRY(group_route(ChatRelays(c_), g));
  if (route.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));
  g.announce_stamp = next_epoch(g.announce_stamp, now);
  return GroupInboxBody{g.group_id, g.inbox_address(), g.announce_stamp, std::move(route.relays),
                        std::move(route.addresses)};
}

Result<RosterMember, ChatError> ChatGroups::own_roster_entry(const GroupRecord& g) {
  Route route = SOLVENBY_TRY(group_route(ChatRelays(c_), g));
  const auto own = SOLVENBY_TRY(ChatInvites(c_).own_fallback_key());
  RosterMember m{c_.account_.curve25519(),   c_.account_.ed25519(), g.inbox_address(),
                 std::move(route.relays), std::nullopt,       std::move(route.addresses)};
  if (own) m.fallback = FallbackKey{own->version, own->key};
  return m;
}

// Handles groups run by someone else, where our own entry has to reach the admin. A joined group
// is marked dirty, a joining one has its send time reset to 0, and in other states nothing is
// written.
Result<void, ChatError> ChatGroups::update_groups_for_relays() {
  std::vector<GroupRecord> all = SOLVENBY_TRY(all_groups());
  const Hash256 self = c_.account_.curve25519();
  for (GroupRecord& g : all) {
    if (g.admin == self) continue;
    if (g.state == GroupState::Joined) {
      g.roster_dirty = true;
    } else if (g.state == GroupState::Joining) {
      g.roster_sent_at = 0;
    } else {
      continue;
    }
    SOLVENBY_TRY(update_group(g));
  }
  return {};
}

// The counterpart for groups we administer. With no member given every joined one is marked; with
// one given, only those whose roster holds that member.
Result<void, ChatError> ChatGroups::mark_rosters_dirty(const std::optional<Hash256>& member) {
  std::vector<GroupRecord> all = SOLVENBY_TRY(all_groups());
  const Hash256 self = c_.account_.curve25519();
  for (GroupRecord& g : all) {
    if (g.admin != self || g.state != GroupState::Joined) continue;
    if (member && g.member(*member) == nullptr) continue;
    g.roster_dirty = true;
    SOLVENBY_TRY(update_group(g));
  }
  return {};
}

// Refuses an address that is our own, belongs to someone other than owner, or is already the inbox
// or a per-relay address of another member. The member's own entry is skipped, so announcing the
// same addresses again passes.
Result<void, ChatError> ChatGroups::check_member_mailbox(const std::vector<RosterMember>& members,
                                                        const Hash256& member, const Hash256& owner,
                                                        const AddressList& addresses) const {
  for (const Hash256& a : addresses) {
    if (SOLVENBY_TRY(ChatRelays(c_).is_own_address(a)) || SOLVENBY_TRY(ChatRelays(c_).address_owned_by_other(owner, a)))
      return fail(ChatError::unreadable("mailbox already in use"));
    for (const RosterMember& m : members)
      if (m.curve != member && (m.inbox == a || detail::contains(m.addresses, a)))
        return fail(ChatError::unreadable("mailbox already in use"));
  }
  return {};
}

}  // namespace solvenby::messaging
