// The chat machine's step that brings one group into line with its roster:
// the waiting rows of those no longer in it dropped, the group inbox shown
// on our relays while a member reads it bare, the pairwise links kept or
// dropped, and the links that are ours to start started.
#include <algorithm>
#include <set>
#include <utility>

#include "common/checked_math.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

namespace {

// These limits are in the unit of now, which they are added to or compared with.
constexpr std::uint64_t kInboxExposure = 172800;
constexpr std::uint64_t kLinkWindow = 604800;
constexpr std::uint64_t kUnansweredLink = 86400;

}  // namespace

// The callers run this inside their transaction. Cleaning up comes first and happens even when we
// are no longer in the group; links are started afterwards. It may change g.relink_until and then
// stores g itself, and the deliveries returned are those of new links.
Result<std::vector<Delivery>, ChatError> ChatMachine::apply_roster(GroupRecord& g,
                                                                   std::uint64_t now) {
  ChatGroups groups = store_.groups();
  ChatRelays relays = store_.relays();
  const Hash256 self = store_.account().curve25519();
  const bool in = g.state == GroupState::Joined && g.member(self) != nullptr;
  std::set<Hash256> tags;
  // If we aren't in the group the set stays empty, so no waiting row and no link passes the tests
  // below.
  if (in)
    for (const RosterMember& m : g.members)
      if (m.curve != self) tags.insert(groups.member_tag(g.group_id, m.curve));
  SOLVENBY_TRY(groups.keep_group_waiting(g.row_id, tags));

  const Hash256 inbox = g.inbox_address();
  const bool someone_at_inbox =
      in && std::any_of(g.members.begin(), g.members.end(), [&](const RosterMember& m) {
        return m.curve != self && m.addresses.empty();
      });
  // During a relink the inbox is shown up to a deadline, with the addition clamped and not
  // wrapping. Without one it is shown with no deadline given, as long as the mailbox epoch is 0.
  // Otherwise the exposure is cut short.
  if (someone_at_inbox && g.relink_until != 0) {
    const RelayList usable = SOLVENBY_TRY(relays.pinned_own_relays());
    SOLVENBY_TRY(relays.expose_group_inbox(inbox, usable, checked::sat_add(now, kInboxExposure)));
  } else if (someone_at_inbox && g.mailbox_epoch == 0) {
    const RelayList usable = SOLVENBY_TRY(relays.pinned_own_relays());
    SOLVENBY_TRY(relays.expose_mailbox(inbox, usable));
  } else {
    SOLVENBY_TRY(relays.shorten_exposure(inbox, {}, now));
  }

  const std::vector<GroupLinkRow> links = SOLVENBY_TRY(groups.group_links(g.row_id));
  for (const GroupLinkRow& l : links) {
    const RosterMember* m = g.member(l.member);
    // A member whose inbox has changed loses the link as well, since it was made for the old one.
    bool keep = tags.contains(l.member_tag) && m != nullptr && m->inbox == l.member_inbox;
    // Our own unanswered links must also match the member's present fallback key and be young
    // enough: one started at 1000 is kept up to 87399 and dropped from 87400. A start time ahead
    // of now, as after a clock set back, counts as stale.
    if (keep && l.started_by_us && !l.answered)
      keep = m->fallback && m->fallback->key == l.fallback_key && l.started_at <= now &&
             now - l.started_at < kUnansweredLink;
    // A link dropped here can be replaced in this same call, as the loop below looks it up afresh.
    if (!keep) SOLVENBY_TRY(groups.delete_group_link(l.row_id));
  }

  std::vector<Delivery> out;
  if (!in || g.restored) return out;
  // The pending marker becomes a real deadline at the first run that may start links, so the
  // window doesn't run down while the group awaits confirmation.
  if (g.relink_until == kRelinkPending) {
    g.relink_until = checked::sat_add(now, kLinkWindow);
    SOLVENBY_TRY(groups.update_group(g));
  }
  const bool window = now < g.relink_until;
  // The entry exists here: without it in would be false and we would have returned.
  const bool own_fallback = g.member(self)->fallback.has_value();
  bool unlinked = false;
  for (const RosterMember& m : g.members) {
    if (m.curve == self || !m.fallback) continue;
    // A member of a group brought back from a backup is known without its
    // addresses until it announces them again: a link started now would go
    // to its bare inbox, which it doesn't read, and stand unanswered.
    if (g.relink_until != 0 && m.addresses.empty()) continue;
    const Hash256 member_tag = groups.member_tag(g.group_id, m.curve);
    if (SOLVENBY_TRY(groups.group_link_by_member(member_tag))) continue;
    // Outside the window the side with the smaller key starts, so two members don't both open a
    // link: of keys 3 and 7, 3 starts and 7 waits. Without a fallback key of our own they couldn't
    // start, so we do.
    if (!window && own_fallback && m.curve < self) continue;  // theirs to start
    unlinked = true;
    auto made = olm::Session::outbound(store_.account(), m.curve, m.fallback->key, store_.random());
    if (!made) continue;
    olm::Session session = std::move(*made);
    Id16 pid{};
    if (!store_.random().fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
    const std::string name = SOLVENBY_TRY(store_.meta().own_name());
    const Bytes envelope = SOLVENBY_TRY(store_.contacts().encrypt_payload(
        session, Payload(pid, now, GroupHelloBody{g.group_id, name})));
    const Route route = detail::route_of(m);
    auto row =
        store_.outbox().enqueue_outbox(0, -g.row_id, m.inbox, route, envelope, OutboxClass::Group);
    if (!row) {
      // A full outbox isn't an error for the roster: the session is dropped unsaved, and a later
      // run tries this member again.
      if (row.error().is(ChatError::Kind::OutboxFull)) continue;
      return fail(std::move(row).error());
    }
    GroupLinkRow link;
    link.grp = g.row_id;
    link.member_tag = member_tag;
    link.member = m.curve;
    link.member_inbox = m.inbox;
    // Remembered so that a later run can tell when the member has changed keys before answering.
    link.fallback_key = m.fallback->key;
    link.started_at = now;
    link.started_by_us = true;
    SOLVENBY_TRY(groups.save_group_link(link, session));
    unlinked = false;
    out.push_back(
        SOLVENBY_TRY(store_.outbox().delivery_target(*row, -g.row_id, m.inbox, route, envelope)));
  }
  if (g.relink_until != 0) {
    bool missing = unlinked;
    // unlinked tells only of the last member tried: if A fails and B then links, it is false
    // though A is still missing. So the roster is walked again, which also finds members passed
    // over for lack of addresses.
    if (window && !missing) {
      for (const RosterMember& m : g.members) {
        if (m.curve == self || !m.fallback) continue;
        if (!SOLVENBY_TRY(groups.group_link_by_member(groups.member_tag(g.group_id, m.curve))))
          missing = true;
      }
    }
    // The relink ends when its time is up or when no member with a fallback key lacks a link.
    if (!(window && missing)) {
      g.relink_until = 0;
      SOLVENBY_TRY(groups.update_group(g));
    }
  }
  return out;
}

}  // namespace solvenby::messaging
