// The chat machine's group steps on the user's command: creating a group
// with us as its admin, inviting and removing members, joining a group we
// are invited to, leaving or declining one and confirming a restored
// group, and sending a text to a group, each in one transaction with every
// check before it.
#include <algorithm>
#include <iterator>
#include <utility>

#include "common/secret.h"
#include "common/utf8.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

namespace {

using detail::append;
using detail::contains;
using detail::erase_key;
using detail::members_but;
using detail::next_epoch;
using detail::route_of;
using detail::send_deferred;

// Both create_group and join_group refuse once the count reaches this number: with 99 active
// groups one more goes through, with 100 it doesn't.
constexpr std::int64_t kMaxActiveGroups = 100;

// The group we administer and run now, or why not.
Result<GroupRecord, ChatError> admin_group(ChatStore& store, std::int64_t id) {
  auto g = SOLVENBY_TRY(store.groups().query_groups("id = ?1", id));
  if (!g) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  // The order of the checks decides the error: someone who isn't the admin gets NotAdmin whatever
  // the state, while an admin who has left gets NotInGroup.
  if (g->admin != store.account().curve25519())
    return fail(ChatError::of(ChatError::Kind::NotAdmin));
  if (g->state != GroupState::Joined) return fail(ChatError::of(ChatError::Kind::NotInGroup));
  return std::move(*g);
}

}  // namespace

// The cheap refusals, the fallback key, the random ids and the contact check come before the
// transaction. Inside it our own entry, the group row and the invites succeed or fail together.
Result<CreatedGroup, ChatError> ChatMachine::create_group(std::string_view name,
                                                          const std::vector<std::int64_t>& contacts,
                                                          std::uint64_t now) {
  // Validity is tested first, so that the characters are counted in well-formed text. Both
  // failures give TooLong.
  if (!utf8::is_valid(name) || utf8::count(name) > kMaxNameChars)
    return fail(ChatError::of(ChatError::Kind::TooLong));
  if (contacts.empty()) return fail(ChatError::unreadable("a group needs someone in it"));
  if (SOLVENBY_TRY(store_.groups().active_group_count()) >= kMaxActiveGroups)
    return fail(ChatError::of(ChatError::Kind::TooManyGroups));
  // apply_roster passes over members without a fallback key, as there is nothing to start a link
  // from, so we make sure of our own before founding a group. This runs ahead of the transaction,
  // so a failure in there doesn't undo the rotation.
  if (!SOLVENBY_TRY(store_.invites().has_own_fallback_key()))
    SOLVENBY_TRY(rotate_fallback_key(now));

  GroupRecord g;
  if (!store_.random().fill(g.group_id) || !store_.random().fill(g.inbox_key.bytes))
    return fail(ChatError::of(ChatError::Kind::Random));
  g.admin = store_.account().curve25519();
  g.admin_ed25519 = store_.account().ed25519();
  // The tag is derived from the admin and the group id, so both have to be set by now.
  g.gid_tag = store_.groups().gid_tag(g.admin, g.group_id);
  g.name = std::string(name);
  // The epoch starts from the clock but not below 1: a now of 0 gives 1, a now of 5000 gives 5000.
  g.epoch = std::max<std::uint64_t>(now, 1);
  g.created = now;
  g.state = GroupState::Joined;
  // The contacts are checked before anything is written: our own entry
  // registers our addresses for the new inbox, so it is made inside the
  // transaction, and stands in as a bare key for the count until then.
  g.members.push_back(RosterMember{g.admin, g.admin_ed25519, {}, {}, std::nullopt, {}});
  const std::vector<ChatContact> checked =
      SOLVENBY_TRY(store_.groups().check_new_members(g, contacts));
  // Contacts go on the invited list and not among the members. remove_group_member relies on the
  // two being apart: taking back an invite leaves the epoch alone, removing a member raises it.
  for (const ChatContact& c : checked) g.invited.push_back(c.curve25519);

  return store_.transaction([&]() -> Result<CreatedGroup, ChatError> {
    // The placeholder was the first entry pushed, so front() is ours. It has to be replaced before
    // insert_group, or the bare key would be stored as our roster entry.
    g.members.front() = SOLVENBY_TRY(store_.groups().own_roster_entry(g));
    CreatedGroup out;
    out.group = SOLVENBY_TRY(store_.groups().insert_group(g));
    for (const ChatContact& c : checked) {
      // One invite that can't be sent fails the whole creation, so no group is stored with an
      // invited contact who wasn't asked.
      auto sent = SOLVENBY_TRY(store_.groups().send_group_control(
          c.id, GroupInviteBody{g.group_id, g.name}, now, nullptr));
      std::move(sent.begin(), sent.end(), std::back_inserter(out.deliveries));
    }
    return out;
  });
}

// Accepting an invite takes us to Joining, not Joined. apply_roster and send_group_text both ask
// for Joined, so the group carries no traffic of ours yet.
Result<std::vector<Delivery>, ChatError> ChatMachine::join_group(std::int64_t id,
                                                                 std::uint64_t now) {
  auto found = SOLVENBY_TRY(store_.groups().query_groups("id = ?1", id));
  if (!found) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  GroupRecord g = std::move(*found);
  if (g.state != GroupState::Invited)
    return fail(ChatError::unreadable("not an invite waiting for you"));
  if (SOLVENBY_TRY(store_.groups().active_group_count()) >= kMaxActiveGroups)
    return fail(ChatError::of(ChatError::Kind::TooManyGroups));
  // The answer goes to the admin as a contact, by contact id, so an invite whose admin is no
  // longer among the contacts can't be accepted.
  const auto admin = SOLVENBY_TRY(store_.contacts().contact_by_curve(g.admin));
  if (!admin) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  SOLVENBY_TRY(ensure_fallback_key(now));
  g.state = GroupState::Joining;
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    GroupInboxBody hello = SOLVENBY_TRY(store_.groups().inbox_announcement(g, now));
    // The new state and the queued answer share the transaction: we are not left Joining without
    // having told the admin, nor the other way round.
    SOLVENBY_TRY(store_.groups().update_group(g));
    return store_.groups().send_group_control(admin->id, std::move(hello), now, nullptr);
  });
}

// Inviting leaves the epoch and the member list as they are, since the contacts only go on the
// invited list. The whole list is checked first, so one refused contact means that no invite is
// sent.
Result<std::vector<Delivery>, ChatError> ChatMachine::add_group_members(
    std::int64_t id, const std::vector<std::int64_t>& contacts, std::uint64_t now) {
  GroupRecord g = SOLVENBY_TRY(admin_group(store_, id));
  const std::vector<ChatContact> checked =
      SOLVENBY_TRY(store_.groups().check_new_members(g, contacts));
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    std::vector<Delivery> out;
    for (const ChatContact& c : checked) {
      append(out,
             SOLVENBY_TRY(store_.outbox().send(c.id, GroupInviteBody{g.group_id, g.name}, now)));
      g.invited.push_back(c.curve25519);
      // confirm_group notifies the keys in roster_pending along with the members, so a contact
      // invited afresh is taken off that list.
      erase_key(g.roster_pending, c.curve25519);
    }
    SOLVENBY_TRY(store_.groups().update_group(g));
    return out;
  });
}

// There are three cases: an invited key is taken off the list and told, a member is removed under
// a new epoch and everyone left is told too, and an unknown key is an error that changes nothing.
Result<std::vector<Delivery>, ChatError> ChatMachine::remove_group_member(std::int64_t id,
                                                                          const Hash256& member,
                                                                          std::uint64_t now) {
  GroupRecord g = SOLVENBY_TRY(admin_group(store_, id));
  const Hash256 self = store_.account().curve25519();
  // The admin's own departure closes the group for the others as well, which is leave_group's
  // work.
  if (member == self) return fail(ChatError::unreadable("leave the group instead"));
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    std::vector<Delivery> out;
    if (contains(g.invited, member)) {
      erase_key(g.invited, member);
      out = SOLVENBY_TRY(store_.groups().notify_group(g, {member}, now, nullptr));
    } else if (g.member(member) != nullptr) {
      // The member goes first, because the steps below read the roster: with the entry gone,
      // apply_roster finds no tag for it and drops its link and waiting rows.
      std::erase_if(g.members, [&](const RosterMember& m) { return m.curve == member; });
      g.epoch = next_epoch(g.epoch, now);
      // Takes the epoch just raised, so it has to follow the line above.
      g.set_mailbox_epoch(g.epoch, now);
      SOLVENBY_TRY(store_.groups().member_delivery(g));
      SOLVENBY_TRY(apply_roster(g, now));
      std::vector<Hash256> to = members_but(g, self);
      // members_but works on the shortened roster, so the removed member is added by hand to hear
      // of it too.
      to.push_back(member);
      out = SOLVENBY_TRY(store_.groups().notify_group(g, to, now, nullptr));
    } else {
      return fail(ChatError::of(ChatError::Kind::NoSuchContact));
    }
    SOLVENBY_TRY(store_.groups().update_group(g));
    return out;
  });
}

Result<std::vector<Delivery>, ChatError> ChatMachine::leave_group(std::int64_t id,
                                                                  std::uint64_t now) {
  auto found = SOLVENBY_TRY(store_.groups().query_groups("id = ?1", id));
  if (!found) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  GroupRecord g = std::move(*found);
  // Invited, Joining and Joined all pass, so this one method declines an invite, gives up a
  // pending join and leaves.
  if (g.state == GroupState::Removed || g.state == GroupState::Left)
    return fail(ChatError::of(ChatError::Kind::NotInGroup));
  // Read now, because the state is overwritten below before it decides between deleting and
  // updating the row.
  const bool declining = g.state == GroupState::Invited;
  const Hash256 self = store_.account().curve25519();
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    // Stands before the notices are queued, so it can't take them with it.
    SOLVENBY_TRY(store_.groups().delete_group_rows(g.row_id));
    std::vector<Delivery> out;
    if (g.admin == self) {
      // As admin we close the group for everyone, so members and invited contacts are gathered
      // before the lists are changed. With members A and B and C invited, all three are told.
      std::vector<Hash256> to = members_but(g, self);
      to.insert(to.end(), g.invited.begin(), g.invited.end());
      g.invited.clear();
      std::erase_if(g.members, [&](const RosterMember& m) { return m.curve == self; });
      g.epoch = next_epoch(g.epoch, now);
      SOLVENBY_TRY(store_.groups().member_delivery(g));
      g.state = GroupState::Left;
      out = SOLVENBY_TRY(store_.groups().notify_group(g, to, now, nullptr));
    } else {
      g.state = GroupState::Left;
      if (const auto admin = SOLVENBY_TRY(store_.contacts().contact_by_curve(g.admin))) {
        auto sent =
            store_.groups().send_group_control(admin->id, GroupLeaveBody{g.group_id}, now, nullptr);
        // Leaving doesn't hang on reaching the admin: a failure that send_deferred accepts is
        // passed over and we leave with no deliveries, while another error undoes the whole step.
        // An admin who is no contact is simply not told.
        if (sent)
          out = std::move(*sent);
        else if (!send_deferred(sent.error()))
          return fail(std::move(sent).error());
      }
    }
    // A declined invite leaves no record behind, whereas a group we were in or joining stays as a
    // row in state Left.
    if (declining)
      SOLVENBY_TRY(store_.groups().delete_group(g.row_id));
    else
      SOLVENBY_TRY(store_.groups().update_group(g));
    return out;
  });
}

Result<std::vector<Delivery>, ChatError> ChatMachine::confirm_group(std::int64_t id,
                                                                    std::uint64_t now) {
  GroupRecord g = SOLVENBY_TRY(admin_group(store_, id));
  // Makes a repeated call harmless: once confirmed, the flag is off and there is nothing to send.
  if (!g.restored) return std::vector<Delivery>{};
  const Hash256 self = store_.account().curve25519();
  return store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    g.roster_dirty = false;
    // Has to be cleared before apply_roster runs below, which starts no links for a group still
    // marked restored.
    g.restored = false;
    g.epoch = next_epoch(g.epoch, now);
    SOLVENBY_TRY(store_.groups().member_delivery(g));
    std::vector<Hash256> to = members_but(g, self);
    // Pending keys that are also members are told once: members A and B with B and C pending give
    // A, B, C.
    for (const Hash256& k : g.roster_pending)
      if (!contains(to, k)) to.push_back(k);
    g.roster_pending.clear();
    std::vector<Delivery> out = SOLVENBY_TRY(store_.groups().notify_group(g, to, now, nullptr));
    // Saved here because apply_roster writes the group back only when it changes relink_until.
    SOLVENBY_TRY(store_.groups().update_group(g));
    append(out, SOLVENBY_TRY(apply_roster(g, now)));
    return out;
  });
}

// The text is encrypted separately for each member over the pairwise link, under one payload id.
// Members without a usable link get it queued instead, so a member who isn't linked yet doesn't
// hold up the rest.
Result<std::vector<Delivery>, ChatError> ChatMachine::send_group_text(std::int64_t id,
                                                                      const PayloadBody& body,
                                                                      std::uint64_t now) {
  // The cast relies on the body's alternatives standing in the same order as the PayloadKind
  // values.
  if (static_cast<PayloadKind>(body.index()) != PayloadKind::Text)
    return fail(ChatError::unreadable("only text goes to a group"));
  auto found = SOLVENBY_TRY(store_.groups().query_groups("id = ?1", id));
  if (!found) return fail(ChatError::of(ChatError::Kind::NoSuchGroup));
  const GroupRecord g = std::move(*found);
  if (g.state != GroupState::Joined) return fail(ChatError::of(ChatError::Kind::NotInGroup));
  if (g.restored) return fail(ChatError::of(ChatError::Kind::RestoredGroup));
  Id16 pid{};
  if (!store_.random().fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  const Payload payload(pid, now, body);
  if (!detail::payload_fits(payload)) return fail(ChatError::of(ChatError::Kind::TooLong));
  Bytes encoded = payload.to_vec();
  const Hash256 self = store_.account().curve25519();
  auto sent = store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
    std::vector<Delivery> out;
    const Hash256 message = store_.groups().group_message_tag(g, self, payload.id);
    for (const RosterMember& m : g.members) {
      if (m.curve == self) continue;
      const Hash256 member_tag = store_.groups().member_tag(g.group_id, m.curve);
      std::optional<GroupLinkRow> link =
          SOLVENBY_TRY(store_.groups().group_link_by_member(member_tag));
      // A link that hasn't been answered doesn't carry texts yet, so the encoded payload waits
      // under the member's tag. apply_roster drops such rows when the member leaves the roster.
      if (!link || !link->answered) {
        SOLVENBY_TRY(store_.groups().queue_group_waiting(g.row_id, member_tag, encoded, message));
        continue;
      }
      olm::Session session = SOLVENBY_TRY(store_.groups().group_link_session(*link));
      const Bytes envelope = SOLVENBY_TRY(store_.contacts().encrypt_payload(session, payload));
      // Encrypting has moved the session on, so the new state must be stored with the envelope.
      // Encrypting again from the old state would use the same message key twice.
      SOLVENBY_TRY(store_.groups().save_group_link(*link, session));
      const Route route = route_of(m);
      // The group's row id is passed negated, as in apply_roster, and delivery_target below gets
      // the same value.
      const std::int64_t row = SOLVENBY_TRY(store_.outbox().enqueue_outbox(
          0, -g.row_id, m.inbox, route, envelope, OutboxClass::Group));
      out.push_back(
          SOLVENBY_TRY(store_.outbox().delivery_target(row, -g.row_id, m.inbox, route, envelope)));
    }
    // Stored after the loop and regardless of it: if every member is waiting, out is empty and the
    // message is still kept.
    SOLVENBY_TRY(store_.groups().store_group_message(g, self, true, payload, now));
    // The message's send state follows its envelopes as a direct one's does.
    SOLVENBY_TRY(store_.groups().note_group_posts(g, self, payload.id, out));
    return out;
  });
  // Outside the transaction, so the plain copy is wiped whether the sending succeeded or not.
  wipe_bytes(encoded);
  return sent;
}

}  // namespace solvenby::messaging
