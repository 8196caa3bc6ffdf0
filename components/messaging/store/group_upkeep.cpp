// Group mailboxes and upkeep: our inbox announcement and roster entry for
// the group's current mailbox key, bringing waiting rows, the inbox's
// exposure and the pairwise links into line with the roster (starting the
// links that are ours to start), and the markers set when our relays or
// keys or a contact's change (the periodic step is the chat machine's).
#include <set>

#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

using detail::append;
using detail::bind_all;
using detail::blob_at;
using detail::next_epoch;
using detail::next_row;
using detail::send_deferred;

namespace {

constexpr std::uint64_t kInboxExposure = 172800;
constexpr std::uint64_t kLinkWindow = 604800;
constexpr std::uint64_t kUnansweredLink = 86400;

// Our addresses for the group's current mailbox key.
Result<Route, ChatError> group_route(ChatRelays relays, const GroupRecord& g) {
  const Secret key = g.mailbox_key();
  Hash256 k = Hash256::from(key.view());
  auto route = relays.own_addresses_for(k);
  wipe_span(k.bytes);
  return route;
}

}  // namespace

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

Result<std::vector<Delivery>, ChatError> ChatGroups::apply_roster(GroupRecord& g,
                                                                 std::uint64_t now) {
  const Hash256 self = c_.account_.curve25519();
  const bool in = g.state == GroupState::Joined && g.member(self) != nullptr;
  std::set<Hash256> tags;
  if (in)
    for (const RosterMember& m : g.members)
      if (m.curve != self) tags.insert(group::member_inbox_tag(c_.keys_, g.group_id, m.curve));

  std::vector<Bytes> waiting;
  {
    auto st =
        SOLVENBY_TRY(c_.statement("SELECT DISTINCT member_tag FROM group_waiting WHERE grp = ?1"));
    SOLVENBY_TRY(bind_all(*st, {g.row_id}));
    while (SOLVENBY_TRY(next_row(*st))) waiting.push_back(SOLVENBY_TRY(blob_at(*st, 0)));
  }
  for (const Bytes& t : waiting) {
    const Hash256 member_tag = SOLVENBY_TRY(key32(t));
    if (!tags.contains(member_tag))
      SOLVENBY_TRY(c_.exec("DELETE FROM group_waiting WHERE member_tag = ?1", {member_tag.view()}));
  }

  const Hash256 inbox = g.inbox_address();
  const bool someone_at_inbox =
      in && std::any_of(g.members.begin(), g.members.end(), [&](const RosterMember& m) {
        return m.curve != self && m.addresses.empty();
      });
  if (someone_at_inbox && g.relink_until != 0) {
    const RelayList usable = SOLVENBY_TRY(ChatRelays(c_).pinned_own_relays());
    SOLVENBY_TRY(ChatRelays(c_).expose_group_inbox(inbox, usable, checked::sat_add(now, kInboxExposure)));
  } else if (someone_at_inbox && g.mailbox_epoch == 0) {
    const RelayList usable = SOLVENBY_TRY(ChatRelays(c_).pinned_own_relays());
    SOLVENBY_TRY(ChatRelays(c_).expose_mailbox(inbox, usable));
  } else {
    SOLVENBY_TRY(ChatRelays(c_).shorten_exposure(inbox, {}, now));
  }

  const std::vector<GroupLinkRow> links = SOLVENBY_TRY(group_links(g.row_id));
  for (const GroupLinkRow& l : links) {
    const RosterMember* m = g.member(l.member);
    bool keep = tags.contains(l.member_tag) && m != nullptr && m->inbox == l.member_inbox;
    if (keep && l.started_by_us && !l.answered)
      keep = m->fallback && m->fallback->key == l.fallback_key && l.started_at <= now &&
             now - l.started_at < kUnansweredLink;
    if (!keep) SOLVENBY_TRY(c_.exec("DELETE FROM group_links WHERE id = ?1", {l.row_id}));
  }

  std::vector<Delivery> out;
  if (!in || g.restored) return out;
  if (g.relink_until == kRelinkPending) {
    g.relink_until = checked::sat_add(now, kLinkWindow);
    SOLVENBY_TRY(update_group(g));
  }
  const bool window = now < g.relink_until;
  const bool own_fallback = g.member(self)->fallback.has_value();
  bool unlinked = false;
  for (const RosterMember& m : g.members) {
    if (m.curve == self || !m.fallback) continue;
    // A member of a group brought back from a backup is known without its
    // addresses until it announces them again: a link started now would go
    // to its bare inbox, which it doesn't read, and stand unanswered.
    if (g.relink_until != 0 && m.addresses.empty()) continue;
    const Hash256 member_tag = group::member_inbox_tag(c_.keys_, g.group_id, m.curve);
    if (SOLVENBY_TRY(group_link_by_member(member_tag))) continue;
    if (!window && own_fallback && m.curve < self) continue;  // theirs to start
    unlinked = true;
    auto made = olm::Session::outbound(c_.account_, m.curve, m.fallback->key, *c_.random_);
    if (!made) continue;
    olm::Session session = std::move(*made);
    Id16 pid{};
    if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
    const std::string name = SOLVENBY_TRY(ChatMeta(c_).own_name());
    const Bytes envelope =
        SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, Payload(pid, now, GroupHelloBody{g.group_id, name})));
    auto [relays, addresses] = group::member_targets(m);
    const Route route{std::move(relays), std::move(addresses)};
    auto row = ChatOutbox(c_).enqueue_outbox(0, -g.row_id, m.inbox, route, envelope, OutboxClass::Group);
    if (!row) {
      if (row.error().is(ChatError::Kind::OutboxFull)) continue;
      return fail(std::move(row).error());
    }
    GroupLinkRow link;
    link.grp = g.row_id;
    link.member_tag = member_tag;
    link.member = m.curve;
    link.member_inbox = m.inbox;
    link.fallback_key = m.fallback->key;
    link.started_at = now;
    link.started_by_us = true;
    SOLVENBY_TRY(save_group_link(link, session));
    unlinked = false;
    out.push_back(SOLVENBY_TRY(ChatOutbox(c_).delivery_target(*row, -g.row_id, m.inbox, route, envelope)));
  }
  if (g.relink_until != 0) {
    bool missing = unlinked;
    if (window && !missing) {
      for (const RosterMember& m : g.members) {
        if (m.curve == self || !m.fallback) continue;
        if (!SOLVENBY_TRY(
                group_link_by_member(group::member_inbox_tag(c_.keys_, g.group_id, m.curve))))
          missing = true;
      }
    }
    if (!(window && missing)) {
      g.relink_until = 0;
      SOLVENBY_TRY(update_group(g));
    }
  }
  return out;
}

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
