// Group membership: the checks of new members, the group rows' counts
// (the steps on the user's command are the chat machine's); sending the roster and single control
// messages; the group list.
#include <sqlite3.h>

#include <set>

#include "common/secret.h"
#include "common/utf8.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

using detail::append;
using detail::bind_all;
using detail::blob_view;
using detail::contains;
using detail::erase_key;
using detail::int_at;
using detail::next_epoch;
using detail::next_row;
using detail::send_deferred;
using detail::storage;

namespace {

// Decides the outbox class in send_group_control. A kind not listed here is queued as Ordinary, so
// a new control kind has to be added to this list.
bool is_group_control(PayloadKind k) {
  switch (k) {
    case PayloadKind::GroupInvite:
    case PayloadKind::GroupInbox:
    case PayloadKind::GroupRoster:
    case PayloadKind::GroupLeave:
    case PayloadKind::GroupEpoch:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace detail {

// Encodes the payload and decodes it again, so the decoder's own limits decide what fits and no
// second set of limits has to be kept in step.
bool payload_fits(const Payload& p) {
  Bytes bytes = p.to_vec();
  const bool ok = payload::decode_exact(bytes).has_value();
  wipe_bytes(bytes);
  return ok;
}

}  // namespace detail

// Checks the whole list before anything is changed: one bad id fails the call, and otherwise the
// contacts come back in the order given. Nothing is written here.
Result<std::vector<ChatContact>, ChatError> ChatGroups::check_new_members(
    const GroupRecord& group, const std::vector<std::int64_t>& contacts) const {
  std::vector<ChatContact> out;
  for (std::int64_t id : contacts) {
    const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_id(id));
    if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
    if (!contact->confirmed) return fail(ChatError::unreadable("that contact hasn't answered yet"));
    // `out` holds the contacts accepted so far, so this catches an id that appears twice in the
    // request itself.
    const bool twice =
        std::any_of(out.begin(), out.end(), [&](const ChatContact& c) { return c.id == id; });
    if (twice || group.member(contact->curve25519) != nullptr ||
        contains(group.invited, contact->curve25519))
      return fail(ChatError::unreadable("already in the group"));
    out.push_back(*contact);
  }
  // Open invitations take up places too. With 5 members, 2 invited and 3 new contacts the total is
  // 10, and a total equal to the limit is still allowed.
  if (group.members.size() + group.invited.size() + out.size() > kMaxRosterMembers)
    return fail(ChatError::of(ChatError::Kind::GroupFull));
  return out;
}

Result<std::int64_t, ChatError> ChatGroups::active_group_count() const {
  return c_.query_int("SELECT COUNT(*) FROM groups WHERE active = 1", {});
}

// The admin's key is part of the tag, so the same group id under another admin gives another tag.
Hash256 ChatGroups::gid_tag(const Hash256& admin, const Id16& group_id) const {
  return group::gid_tag(c_.keys_, admin, group_id);
}

// Removes only the group's own row. delete_group_rows looks up the inbox tag in that row, so it
// has to run before this.
Result<void, ChatError> ChatGroups::delete_group(std::int64_t group) {
  return c_.exec("DELETE FROM groups WHERE id = ?1", {group});
}

// Sends each recipient the roster and returns the posts that can go out now. It updates
// roster_pending and roster_sent_at in `g` only in memory, so the caller has to store the record.
Result<std::vector<Delivery>, ChatError> ChatGroups::notify_group(
    GroupRecord& g, const std::vector<Hash256>& recipients, std::uint64_t now,
    PreparedSession* prepared) {
  // A restored group sends nothing yet. Everyone asked for is noted as owed a roster, and
  // roster_sent_at stays as it was.
  if (g.restored) {
    for (const Hash256& k : recipients) g.add_roster_pending(k);
    return std::vector<Delivery>{};
  }
  const Hash256 self = c_.account_.curve25519();
  const GroupRosterBody full{g.group_id, g.epoch, g.name, g.members};
  GroupRosterBody admin_only{g.group_id, g.epoch, g.name, {}};
  admin_only.members.push_back(
      RosterMember{self, c_.account_.ed25519(), g.inbox_address(), {}, std::nullopt, {}});
  std::vector<Delivery> out;
  for (const Hash256& k : recipients) {
    if (k == self) continue;
    const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_curve(k));
    // Control messages travel over a contact's session. With no contact there is nothing to send
    // on, so the key is dropped from the owed list and not tried again for ever.
    if (!contact) {
      erase_key(g.roster_pending, k);
      continue;
    }
    // A roster must name its admin to be taken: once the admin has left
    // its own roster, everyone is told with the admin-only one.
    const bool full_roster = g.member(k) != nullptr && g.member(self) != nullptr;
    // Someone who isn't on the roster, such as a member just removed, learns the name and epoch
    // but not who the other members are.
    const GroupRosterBody& roster = full_roster ? full : admin_only;
    auto sent = send_group_control(contact->id, roster, now, prepared);
    if (sent) {
      append(out, std::move(*sent));
      erase_key(g.roster_pending, k);
    } else if (send_deferred(sent.error())) {
      g.add_roster_pending(k);
    } else {
      return fail(std::move(sent).error());
    }
  }
  // Set even if every send was deferred, so it marks the last round and not the last roster that
  // went out.
  g.roster_sent_at = now;
  return out;
}

// Uses the caller's open session when `prepared` is for this very contact, and otherwise leaves
// the work to ChatOutbox::send. A prepared record must come with its session, which is used
// without a check. That session is advanced here but not saved by this method.
Result<std::vector<Delivery>, ChatError> ChatGroups::send_group_control(std::int64_t contact,
                                                                       const PayloadBody& body,
                                                                       std::uint64_t now,
                                                                       PreparedSession* prepared) {
  if (prepared == nullptr || prepared->record == nullptr || prepared->record->contact != contact)
    return ChatOutbox(c_).send(contact, body, now);
  SessionRecord& record = *prepared->record;
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  const Payload ready = SOLVENBY_TRY(ChatOutbox(c_).prepare_delivery(record, Payload(pid, now, body), now));
  // The size check is on what prepare_delivery returned, as that is what gets encrypted, and it
  // comes before the session spends a key on it.
  if (!detail::payload_fits(ready)) return fail(ChatError::of(ChatError::Kind::TooLong));
  const Bytes envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(*prepared->session, ready));
  const OutboxClass cls =
      is_group_control(ready.kind()) ? OutboxClass::Control : OutboxClass::Ordinary;
  // Until the peer's mailbox is known the row is queued without a destination and the returned
  // list is empty. That still counts as success, so notify_group strikes the member off the owed
  // list.
  const bool known = record.has(session_flag::has_peer_mailbox);
  const std::optional<Hash256> destination =
      known ? std::optional<Hash256>(record.peer_mailbox) : std::nullopt;
  const std::int64_t row =
      SOLVENBY_TRY(ChatOutbox(c_).enqueue_outbox(record.id, contact, destination, std::nullopt, envelope, cls));
  std::vector<Delivery> out;
  if (known)
    out.push_back(
        SOLVENBY_TRY(ChatOutbox(c_).delivery_target(row, contact, record.peer_mailbox, std::nullopt, envelope)));
  return out;
}

// Clears what hangs on a group: its exposed_on entry, links, waiting texts and queued posts. The
// first statement finds the inbox tag through the groups row, so that row must still exist.
Result<void, ChatError> ChatGroups::delete_group_rows(std::int64_t id) {
  SOLVENBY_TRY(c_.exec(
      "DELETE FROM exposed_on WHERE tag IN (SELECT inbox_tag FROM groups WHERE id = ?1)", {id}));
  SOLVENBY_TRY(c_.exec("DELETE FROM group_links WHERE grp = ?1", {id}));
  SOLVENBY_TRY(c_.exec("DELETE FROM group_waiting WHERE grp = ?1", {id}));
  return c_.exec("DELETE FROM outbox WHERE contact = ?1", {-id});
}

// Builds the list shown to the user from the sealed records, looking up each member's contact and
// link on the way.
Result<std::vector<GroupEntry>, ChatError> ChatGroups::groups() const {
  const std::vector<GroupRecord> all = SOLVENBY_TRY(all_groups());
  const Hash256 self = c_.account_.curve25519();
  std::vector<GroupEntry> out;
  out.reserve(all.size());
  for (const GroupRecord& g : all) {
    GroupEntry e;
    for (const RosterMember& m : g.members) {
      GroupMemberEntry me;
      me.curve = m.curve;
      me.ed25519 = m.ed25519;
      me.admin = m.curve == g.admin;
      me.you = m.curve == self;
      const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_curve(m.curve));
      const auto link =
          SOLVENBY_TRY(group_link_by_member(group::member_inbox_tag(c_.keys_, g.group_id, m.curve)));
      // The contact's name goes before the one the member gave in a hello. A contact without a
      // stored name leaves the entry's name empty, even if the link has one.
      if (contact) {
        me.contact = contact->id;
        auto st = SOLVENBY_TRY(c_.statement("SELECT name FROM contacts WHERE id = ?1"));
        SOLVENBY_TRY(bind_all(*st, {contact->id}));
        // An empty blob means no name was stored, and it is skipped because there is nothing
        // sealed to open.
        if (SOLVENBY_TRY(next_row(*st)) && !blob_view(*st, 0).empty()) {
          const Secret plain = SOLVENBY_TRY(seal::open(
              c_.keys_.seal.view(), aad("name", contact->curve_tag.view()), blob_view(*st, 0)));
          if (!utf8::is_valid(plain.text())) return fail(ChatError::damage("name"));
          me.name = std::string(plain.text());
        }
      } else if (link) {
        me.name = link->name;
      }
      // A link we started counts only once the member has answered. Our own entry needs no link
      // and is always shown as linked.
      me.linked = me.you || (link && link->answered);
      e.members.push_back(std::move(me));
    }
    if (const auto admin = SOLVENBY_TRY(ChatContacts(c_).contact_by_curve(g.admin))) e.admin_contact = admin->id;
    e.name = g.name;
    e.id = g.row_id;
    e.group_id = g.group_id;
    e.invited = g.invited.size();
    // Row ids grow with each stored message, so unread is a count of ids above the marker: with
    // the marker at 12 and rows 10 to 15, three are unread.
    const std::int64_t marker = SOLVENBY_TRY(ChatMeta(c_).group_read_marker(g.row_id));
    e.unread = static_cast<std::uint64_t>(SOLVENBY_TRY(c_.query_int(
        "SELECT COUNT(*) FROM group_messages WHERE grp = ?1 AND id > ?2", {g.row_id, marker})));
    // Counts queued copies and not texts: one text waiting for three members adds three. The
    // second condition compares the bound 0 with itself and so holds for every row.
    e.waiting = static_cast<std::uint64_t>(
        SOLVENBY_TRY(c_.query_int("SELECT COUNT(*) FROM group_waiting WHERE grp = ?1 AND ?2 = ?2",
                               {g.row_id, std::int64_t{0}})));
    e.admin = g.admin == self;
    e.needs_check = g.restored;
    e.state = g.state;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace solvenby::messaging
