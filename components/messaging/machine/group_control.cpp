// Group control messages from other people over their contact sessions:
// invitations and rosters from an admin, inbox announcements, leaves and
// epoch notices from our members. Each is checked whole before anything is
// written, and runs inside the transaction of the envelope that carried it.
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

using detail::contains;
using detail::erase_key;
using detail::kRosterSpacing;
using detail::members_but;
using detail::next_epoch;
using detail::send_deferred;

namespace {

// The first limit is compared with what groups_with_member reports for the sender, the second with
// a count of our groups in state Invited. Both tests use >=, so with 49 open invitations a
// fiftieth is let in and the next is refused.
constexpr std::int64_t kInvitesPerAdmin = 2;
constexpr std::int64_t kInvitesInAll = 50;
// Seven days in seconds: how far past now a member's epoch notice may lie and still be followed.
constexpr std::uint64_t kEpochAhead = 604800;

ChatError unreadable(const char* what) {
  return ChatError::unreadable(what);
}

ChatError in_use() {
  return ChatError::unreadable("mailbox already in use");
}

}  // namespace

// Each case works on a copy of the group record, so a change to g lasts only once insert_group or
// update_group has run. Invitations and rosters are looked up under the sender's key, as the
// sender must be the admin; announcements, leaves and epoch notices are looked up under our own
// key, as we must be. Replies are handed prepared, the session of the envelope being read. A
// Nothing event means the message was accepted but there is nothing to report.
Result<ChatEvent, ChatError> ChatMachine::receive_group_control(const ChatContact& sender,
                                                                const Payload& payload,
                                                                PreparedSession& prepared,
                                                                std::uint64_t now) {
  ChatGroups groups = store_.groups();
  ChatContacts contacts = store_.contacts();
  ChatRelays relays = store_.relays();
  const Hash256 self = store_.account().curve25519();
  auto nothing = [] { return ChatEvent{ChatEvent::Nothing{}}; };

  // The invitation limits: at most two open from one admin, fifty in all.
  auto check_invite_limits = [&]() -> Result<void, ChatError> {
    if (SOLVENBY_TRY(groups.groups_with_member(sender.curve25519)) >= kInvitesPerAdmin)
      return fail(unreadable("too many group invites"));
    const std::vector<GroupRecord> all = SOLVENBY_TRY(groups.all_groups());
    const auto open = std::count_if(all.begin(), all.end(), [](const GroupRecord& g) {
      return g.state == GroupState::Invited;
    });
    if (open >= kInvitesInAll) return fail(unreadable("too many group invites"));
    return {};
  };

  switch (payload.kind()) {
    case PayloadKind::GroupInvite: {
      const auto& in = std::get<GroupInviteBody>(payload.body);
      auto found = SOLVENBY_TRY(groups.group_by_gid(sender.curve25519, in.group));
      if (!found) {
        // The limits are checked for a new invitation here and for a reopened one below. A repeat
        // of an invitation that is still open skips them, since it adds no open group.
        SOLVENBY_TRY(check_invite_limits());
        GroupRecord g;
        g.gid_tag = groups.gid_tag(sender.curve25519, in.group);
        if (!store_.random().fill(g.inbox_key.bytes))
          return fail(ChatError::of(ChatError::Kind::Random));
        g.group_id = in.group;
        g.name = in.name;
        g.admin = sender.curve25519;
        g.admin_ed25519 = sender.ed25519;
        g.created = now;
        g.state = GroupState::Invited;
        const std::int64_t id = SOLVENBY_TRY(groups.insert_group(g));
        return ChatEvent{ChatEvent::GroupInvited{id}};
      }
      GroupRecord g = std::move(*found);
      switch (g.state) {
        case GroupState::Joining:
        case GroupState::Joined: {
          // An invitation for a group we are joining or in is answered with our announcement
          // again. The admin's side then either completes the join or, if we are already listed,
          // marks us as owed a roster.
          GroupInboxBody hello = SOLVENBY_TRY(groups.inbox_announcement(g, now));
          SOLVENBY_TRY(groups.update_group(g));
          SOLVENBY_TRY(groups.send_group_control(sender.id, std::move(hello), now, &prepared));
          return nothing();
        }
        case GroupState::Invited:
          // A repeated invitation changes the name alone. The row and its inbox key stay, so the
          // event carries the same id as before.
          g.name = in.name;
          SOLVENBY_TRY(groups.update_group(g));
          return ChatEvent{ChatEvent::GroupInvited{g.row_id}};
        case GroupState::Removed:
        case GroupState::Left:
          SOLVENBY_TRY(check_invite_limits());
          SOLVENBY_TRY(groups.delete_group_rows(g.row_id));
          // Coming back after a removal or a leave starts with a fresh inbox key, no members and
          // mailbox epoch 0, in the same row. The group epoch is left as it was, so a roster from
          // the earlier membership, at or below that epoch, is still not taken.
          if (!store_.random().fill(g.inbox_key.bytes))
            return fail(ChatError::of(ChatError::Kind::Random));
          g.mailbox_epoch = 0;
          g.old_mailboxes.clear();
          g.members.clear();
          g.state = GroupState::Invited;
          g.name = in.name;
          SOLVENBY_TRY(groups.update_group(g));
          return ChatEvent{ChatEvent::GroupInvited{g.row_id}};
      }
      return nothing();
    }

    case PayloadKind::GroupInbox: {
      const auto& in = std::get<GroupInboxBody>(payload.body);
      auto found = SOLVENBY_TRY(groups.group_by_gid(self, in.group));
      if (!found || found->state != GroupState::Joined)
        return fail(unreadable("not a group of ours"));
      GroupRecord g = std::move(*found);
      const Hash256& who = sender.curve25519;
      if (RosterMember* entry = g.member(who)) {
        // A member's inbox is fixed once it is in the group. A different one is refused and the
        // stored entry stays as it is.
        if (entry->inbox != in.inbox) return fail(unreadable("already in the group"));
        bool newer = false;
        // Addresses count as news only with a stamp above the last one noted for this member, so a
        // repeated or late announcement cannot put older addresses back. An announcement without
        // addresses leaves the stamp alone.
        if (!in.addresses.empty() && in.stamp > g.member_stamp(who)) {
          g.note_member_stamp(who, in.stamp);
          newer = true;
        }
        // If the relays or the number of addresses differ, the entry has plainly changed and a
        // newer stamp is enough. With the same shape the addresses must be compared too: the same
        // two addresses under a newer stamp are no update, while one of them replaced is.
        const bool same_shape =
            entry->relays == in.relays && entry->addresses.size() == in.addresses.size();
        const bool update = same_shape ? newer && entry->addresses != in.addresses : newer;
        if (update) {
          SOLVENBY_TRY(groups.check_member_mailbox(g.members, who, in.inbox, in.addresses));
          SOLVENBY_TRY(relays.replace_book_addresses(in.inbox, in.addresses));
          entry = g.member(who);
          entry->relays = in.relays;
          entry->addresses = in.addresses;
          // On a group we administer this flag means the roster is owed to all members; group_tick
          // sends it under a new epoch once the spacing has passed.
          g.roster_dirty = true;
        } else {
          // With nothing to change, the sender alone is put down for a roster, which group_tick
          // sends without moving the epoch.
          g.add_roster_pending(who);
        }
        SOLVENBY_TRY(groups.update_group(g));
        // A member we could not reach (one a group brought back from its
        // backup knows without its addresses) is linked with now, in the
        // round that read where it is, not at the next round's upkeep: the
        // member waits for our link when the rule gives the start to us.
        if (update) SOLVENBY_TRY(apply_roster(g, now));
        return nothing();
      }
      if (contains(g.invited, who)) {
        // An invited contact becomes a member here. Its inbox must not clash with our mailboxes,
        // our contacts' addresses or another member, and this is settled before the address book
        // is touched.
        if (SOLVENBY_TRY(contacts.mailbox_in_use(in.inbox)) ||
            SOLVENBY_TRY(contacts.out_address_in_use(in.inbox)))
          return fail(in_use());
        for (const RosterMember& m : g.members)
          if (m.inbox == in.inbox) return fail(in_use());
        SOLVENBY_TRY(groups.check_member_mailbox(g.members, who, in.inbox, in.addresses));
        SOLVENBY_TRY(relays.replace_book_addresses(in.inbox, in.addresses));
        erase_key(g.invited, who);
        RosterMember m{who, sender.ed25519, in.inbox, {}, std::nullopt, in.addresses};
        // Relays and stamp are taken only along with addresses. The stamp of an announcement
        // without them is not noted, so it cannot hold back a later one that has them.
        if (!in.addresses.empty()) {
          m.relays = in.relays;
          g.note_member_stamp(who, in.stamp);
        }
        g.members.push_back(std::move(m));
        // The epoch has to move with the member list, because a receiver ignores a roster whose
        // epoch equals its own. The record is stored last, so what the calls in between change in
        // g is kept as well.
        g.epoch = next_epoch(g.epoch, now);
        SOLVENBY_TRY(groups.member_delivery(g));
        SOLVENBY_TRY(apply_roster(g, now));
        SOLVENBY_TRY(groups.notify_group(g, members_but(g, self), now, &prepared));
        SOLVENBY_TRY(groups.update_group(g));
        return ChatEvent{ChatEvent::GroupChanged{g.row_id}};
      }
      // The sender is neither a member nor invited, so it gets a roster naming us alone. Its own
      // GroupRoster case finds the admin but not itself and, if our epoch is above the one it
      // holds, marks the group Removed.
      GroupRosterBody only{g.group_id, g.epoch, g.name, {}};
      only.members.push_back(
          RosterMember{self, store_.account().ed25519(), g.inbox_address(), {}, std::nullopt, {}});
      SOLVENBY_TRY(groups.send_group_control(sender.id, std::move(only), now, &prepared));
      return nothing();
    }

    case PayloadKind::GroupRoster: {
      const auto& in = std::get<GroupRosterBody>(payload.body);
      auto found = SOLVENBY_TRY(groups.group_by_gid(sender.curve25519, in.group));
      if (!found) return fail(unreadable("roster from someone else"));
      GroupRecord g = std::move(*found);
      // The admin must be listed with both keys of the session that brought the roster; a match on
      // one key is not enough.
      const bool has_admin =
          std::any_of(in.members.begin(), in.members.end(), [&](const RosterMember& m) {
            return m.curve == sender.curve25519 && m.ed25519 == sender.ed25519;
          });
      if (!has_admin) return fail(unreadable("roster without its admin"));
      const auto ours = std::find_if(in.members.begin(), in.members.end(),
                                     [&](const RosterMember& m) { return m.curve == self; });
      // An equal epoch is a roster we already have. A group we left or were removed from takes no
      // roster until a new invitation reopens it.
      if (g.state == GroupState::Removed || g.state == GroupState::Left || in.epoch == g.epoch)
        return nothing();
      // An admin behind our epoch is told ours so that it can move past it. If we hold 150 and it
      // sends 100, our notice says 150, and its GroupEpoch case picks a following epoch and sends
      // us a roster we can accept.
      if (in.epoch < g.epoch) {
        if (g.state != GroupState::Invited)
          SOLVENBY_TRY(groups.send_group_control(sender.id, GroupEpochBody{g.group_id, g.epoch},
                                                 now, &prepared));
        return nothing();
      }
      // A newer roster without us is our removal. This stands before the Invited test, so it also
      // withdraws an invitation we have not answered.
      if (ours == in.members.end()) {
        g.state = GroupState::Removed;
        g.epoch = in.epoch;
        g.members = in.members;
        SOLVENBY_TRY(groups.delete_group_rows(g.row_id));
        SOLVENBY_TRY(groups.update_group(g));
        return ChatEvent{ChatEvent::GroupRemoved{g.row_id}};
      }
      // The epoch is not recorded here, so the same roster still counts as newer once we have
      // accepted.
      if (g.state == GroupState::Invited) return nothing();
      if (ours->inbox != g.inbox_address() || ours->ed25519 != store_.account().ed25519())
        return fail(unreadable("roster names us wrongly"));
      // Every other member is checked before the first write below, so one bad entry refuses the
      // whole roster. A signing key that differs from the known member's, or from that of a
      // confirmed contact, gives IdentityChanged; an unconfirmed contact does not block the
      // roster.
      for (const RosterMember& m : in.members) {
        if (m.curve == self) continue;
        if (SOLVENBY_TRY(contacts.mailbox_in_use(m.inbox)) ||
            SOLVENBY_TRY(contacts.out_address_in_use(m.inbox)))
          return fail(in_use());
        for (const Hash256& a : m.addresses)
          if (SOLVENBY_TRY(relays.is_own_address(a)) ||
              SOLVENBY_TRY(relays.address_owned_by_other(m.inbox, a)))
            return fail(in_use());
        if (const RosterMember* known = g.member(m.curve); known && known->ed25519 != m.ed25519)
          return fail(ChatError::of(ChatError::Kind::IdentityChanged));
        const auto contact = SOLVENBY_TRY(contacts.contact_by_curve(m.curve));
        if (contact && contact->confirmed && contact->ed25519 != m.ed25519)
          return fail(ChatError::of(ChatError::Kind::IdentityChanged));
      }
      // Worked out while g still holds the old members. It looks for a missing person, not a
      // smaller count: going from us, A and B to us, A and C counts as a removal, because B is
      // gone.
      const bool removed =
          g.state == GroupState::Joined &&
          std::any_of(g.members.begin(), g.members.end(), [&](const RosterMember& m) {
            return m.curve != self &&
                   std::none_of(in.members.begin(), in.members.end(),
                                [&](const RosterMember& r) { return r.curve == m.curve; });
          });
      for (const RosterMember& m : in.members)
        if (m.curve != self) SOLVENBY_TRY(relays.replace_book_addresses(m.inbox, m.addresses));
      const RosterMember our_entry = *ours;
      g.members = in.members;
      g.epoch = in.epoch;
      g.name = in.name;
      g.state = GroupState::Joined;
      // The admin moves its mailbox epoch to the same number when a member leaves, so both sides
      // keep in step.
      if (removed) g.set_mailbox_epoch(in.epoch, now);

      Route route;
      {
        const Secret key = g.mailbox_key();
        Hash256 k = Hash256::from(key.view());
        // The result is held in r so that the key copy is wiped before SOLVENBY_TRY can return on
        // an error.
        auto r = relays.own_addresses_for(k);
        wipe_span(k.bytes);
        route = SOLVENBY_TRY(std::move(r));
      }
      bool announce = false;
      const bool lacks =
          prepared.record != nullptr && prepared.record->has(session_flag::peer_lacks_addresses);
      // Nothing is announced to a peer whose session is flagged as lacking addresses, or when we
      // have none to give. After a removal we announce at once, whatever the spacing.
      if (!lacks && !route.addresses.empty()) {
        if (removed) {
          announce = true;
        } else if (our_entry.addresses.empty()) {
          // An admin whose group came back from its backup knows us without
          // our addresses, and reaches us only once told them, however
          // lately we told it before.
          announce = true;
        } else if (our_entry.relays != route.relays || our_entry.addresses != route.addresses) {
          // A roster_sent_at later than now, as after the clock was set back, does not hold the
          // announcement up.
          announce = !(g.roster_sent_at <= now &&
                       now < checked::sat_add(g.roster_sent_at, kRosterSpacing));
        }
      }
      if (announce) {
        // The copy is taken after the new roster was put into g. If the send is deferred, the
        // roster is kept, whatever building the announcement changed is undone, and the flag
        // leaves the sending to group_tick. Another error fails the whole message.
        GroupRecord before = g;
        GroupInboxBody hello = SOLVENBY_TRY(groups.inbox_announcement(g, now));
        auto sent = groups.send_group_control(sender.id, std::move(hello), now, &prepared);
        if (sent) {
          g.roster_sent_at = now;
          g.roster_dirty = false;
        } else if (send_deferred(sent.error())) {
          g = std::move(before);
          g.roster_dirty = true;
        } else {
          return fail(std::move(sent).error());
        }
      }
      SOLVENBY_TRY(groups.update_group(g));
      SOLVENBY_TRY(apply_roster(g, now));
      return ChatEvent{ChatEvent::GroupChanged{g.row_id}};
    }

    case PayloadKind::GroupLeave: {
      const auto& in = std::get<GroupLeaveBody>(payload.body);
      auto found = SOLVENBY_TRY(groups.group_by_gid(self, in.group));
      if (!found || found->state != GroupState::Joined)
        return fail(unreadable("not a group of ours"));
      GroupRecord g = std::move(*found);
      const Hash256& who = sender.curve25519;
      // An invited contact that declines was not yet in the member list, so neither the epoch nor
      // the other members are involved.
      if (contains(g.invited, who)) {
        erase_key(g.invited, who);
        SOLVENBY_TRY(groups.update_group(g));
        return ChatEvent{ChatEvent::GroupChanged{g.row_id}};
      }
      if (g.member(who) == nullptr) return nothing();
      std::erase_if(g.members, [&](const RosterMember& m) { return m.curve == who; });
      erase_key(g.invited, who);
      g.epoch = next_epoch(g.epoch, now);
      // A departure moves the mailbox epoch as well, where a join moves the group epoch alone. The
      // leaver is already out of g.members, so the notice below goes to those who remain.
      g.set_mailbox_epoch(g.epoch, now);
      SOLVENBY_TRY(groups.member_delivery(g));
      SOLVENBY_TRY(apply_roster(g, now));
      SOLVENBY_TRY(groups.notify_group(g, members_but(g, self), now, &prepared));
      SOLVENBY_TRY(groups.update_group(g));
      return ChatEvent{ChatEvent::GroupChanged{g.row_id}};
    }

    case PayloadKind::GroupEpoch: {
      const auto& in = std::get<GroupEpochBody>(payload.body);
      auto found = SOLVENBY_TRY(groups.group_by_gid(self, in.group));
      if (!found || found->state != GroupState::Joined)
        return fail(unreadable("not a group of ours"));
      GroupRecord g = std::move(*found);
      if (g.member(sender.curve25519) == nullptr) return nothing();
      // A notice at or below our epoch has nothing to tell us, and one more than seven days past
      // now is ignored, so a single notice cannot carry our epoch further than that.
      if (in.epoch <= checked::sat_add(now, kEpochAhead) && in.epoch > g.epoch) {
        g.epoch = next_epoch(in.epoch, now);
        SOLVENBY_TRY(groups.member_delivery(g));
        // Only the sender gets the roster now. Restoring the time keeps this single send from
        // counting as the last full roster, and the flag has group_tick send one to everybody.
        const std::uint64_t before = g.roster_sent_at;
        SOLVENBY_TRY(groups.notify_group(g, {sender.curve25519}, now, &prepared));
        g.roster_sent_at = before;
        g.roster_dirty = true;
        SOLVENBY_TRY(groups.update_group(g));
      }
      return nothing();
    }

    default:
      return fail(unreadable("not a group message"));
  }
}

}  // namespace solvenby::messaging
