// The group rows: groups and their links, each sealed under its row's blind
// index, and the small lookups the group code shares (a contact by key, the
// invitations waiting from one admin, the roster's delivery details).
#include <sqlite3.h>

#include "common/secret.h"
#include "common/utf8.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::blob_view;
using detail::int_at;
using detail::next_row;

namespace {

// The label ties a sealed record to its row's tag, so a record placed in another group's row
// doesn't open there.
Bytes group_label(const Hash256& gid_tag) {
  return aad("group", gid_tag.view());
}

}  // namespace

// Loads the first group that matches, or an empty optional if none does. `condition` is put into
// the SQL as it stands, so it must be fixed text from the code, and the value belongs in
// `parameter`, bound as ?1.
Result<std::optional<GroupRecord>, ChatError> ChatGroups::query_groups(std::string_view condition,
                                                                      Arg parameter) const {
  auto st = SOLVENBY_TRY(
      c_.statement("SELECT id, gid_tag, record FROM groups WHERE " + std::string(condition)));
  SOLVENBY_TRY(bind_all(*st, {parameter}));
  if (!SOLVENBY_TRY(next_row(*st))) return std::optional<GroupRecord>();
  const std::int64_t id = SOLVENBY_TRY(int_at(*st, 0));
  // The tag is read from the row first because the label needed to open the record is built from
  // it.
  const Hash256 gid = SOLVENBY_TRY(key32(blob_view(*st, 1)));
  Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), group_label(gid), blob_view(*st, 2)));
  auto group = group::decode_record(id, gid, plain.view());
  // The opened record holds the group in readable form and is cleared as soon as it is decoded,
  // before the error check, so both ways out leave it empty.
  plain.clear();
  if (!group) return fail(std::move(group).error());
  return std::optional<GroupRecord>(std::move(*group));
}

// Collects the ids first, so the outer SELECT is closed before query_groups runs its own. Groups
// come back in the order they were added, and one record that can't be opened fails the whole
// call.
Result<std::vector<GroupRecord>, ChatError> ChatGroups::all_groups() const {
  std::vector<std::int64_t> ids;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT id FROM groups ORDER BY id"));
    while (SOLVENBY_TRY(next_row(*st))) ids.push_back(SOLVENBY_TRY(int_at(*st, 0)));
  }
  std::vector<GroupRecord> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids)
    if (auto g = SOLVENBY_TRY(query_groups("id = ?1", id))) out.push_back(std::move(*g));
  return out;
}

// The group id and admin key lie only inside the sealed record, so the search goes by the keyed
// tag made from both.
Result<std::optional<GroupRecord>, ChatError> ChatGroups::group_by_gid(const Hash256& admin,
                                                                      const Id16& group_id) const {
  const Hash256 gid = group::gid_tag(c_.keys_, admin, group_id);
  return query_groups("gid_tag = ?1", gid.view());
}

// Returns the new row id but doesn't put it in `group`, so the caller must set row_id before
// passing the record to update_group.
Result<std::int64_t, ChatError> ChatGroups::insert_group(const GroupRecord& group) {
  // inbox_tag and active repeat facts from the sealed record so that SQL can select on them.
  // update_group writes both again with the record to keep them in agreement.
  const Hash256 inbox = c_.tag("inbox", group.inbox_address().view());
  Bytes plain = group::encode_record(group);
  auto sealed = c_.seal_under(group_label(group.gid_tag), plain);
  wipe_bytes(plain);
  if (!sealed) return fail(std::move(sealed).error());
  SOLVENBY_TRY(
      c_.exec("INSERT INTO groups (gid_tag, inbox_tag, active, record) VALUES (?1, ?2, ?3, ?4)",
           {group.gid_tag.view(), inbox.view(), std::int64_t{group.active() ? 1 : 0},
            ByteView(*sealed)}));
  return sqlite3_last_insert_rowid(c_.db());
}

// Rewrites the row named by row_id. gid_tag isn't among the updated columns: the record is sealed
// under it, so a group keeps its tag for life. If no row has that id, nothing changes and the call
// still succeeds.
Result<void, ChatError> ChatGroups::update_group(const GroupRecord& group) {
  const Hash256 inbox = c_.tag("inbox", group.inbox_address().view());
  Bytes plain = group::encode_record(group);
  auto sealed = c_.seal_under(group_label(group.gid_tag), plain);
  wipe_bytes(plain);
  if (!sealed) return fail(std::move(sealed).error());
  return c_.exec(
      "UPDATE groups SET inbox_tag = ?1, active = ?2, record = ?3 WHERE id = ?4",
      {inbox.view(), std::int64_t{group.active() ? 1 : 0}, ByteView(*sealed), group.row_id});
}

// Links come in the order they were inserted, which is also the order receive_group_link tries
// them in.
Result<std::vector<GroupLinkRow>, ChatError> ChatGroups::group_links(std::int64_t group) const {
  std::vector<Bytes> tags;
  {
    auto st =
        SOLVENBY_TRY(c_.statement("SELECT member_tag FROM group_links WHERE grp = ?1 ORDER BY id"));
    SOLVENBY_TRY(bind_all(*st, {group}));
    while (SOLVENBY_TRY(next_row(*st))) tags.push_back(SOLVENBY_TRY(blob_at(*st, 0)));
  }
  std::vector<GroupLinkRow> out;
  for (const Bytes& t : tags) {
    const Hash256 member_tag = SOLVENBY_TRY(key32(t));
    if (auto link = SOLVENBY_TRY(group_link_by_member(member_tag))) out.push_back(std::move(*link));
  }
  return out;
}

// The tag covers group and member together, so no group needs to be given. Only the record is
// opened here; the session stays sealed until group_link_session is called.
Result<std::optional<GroupLinkRow>, ChatError> ChatGroups::group_link_by_member(
    const Hash256& member_tag) const {
  auto st =
      SOLVENBY_TRY(c_.statement("SELECT id, grp, record FROM group_links WHERE member_tag = ?1"));
  SOLVENBY_TRY(bind_all(*st, {member_tag.view()}));
  if (!SOLVENBY_TRY(next_row(*st))) return std::optional<GroupLinkRow>();
  const std::int64_t id = SOLVENBY_TRY(int_at(*st, 0));
  const std::int64_t grp = SOLVENBY_TRY(int_at(*st, 1));
  Secret plain = SOLVENBY_TRY(
      seal::open(c_.keys_.seal.view(), aad("group-link", member_tag.view()), blob_view(*st, 2)));
  auto link = group::decode_link(id, grp, member_tag, plain.view());
  plain.clear();
  if (!link) return fail(std::move(link).error());
  return std::optional<GroupLinkRow>(std::move(*link));
}

// Writes a link and its session together, as a new row or over the old one. Both parts are sealed
// before the first statement, so a failure in sealing or pickling leaves the stored link alone.
Result<void, ChatError> ChatGroups::save_group_link(GroupLinkRow& link,
                                                   const olm::Session& session) {
  Bytes plain = group::encode_link(link);
  auto sealed_record = c_.seal_under(aad("group-link", link.member_tag.view()), plain);
  wipe_bytes(plain);
  if (!sealed_record) return fail(std::move(sealed_record).error());
  Bytes sealed_session;
  {
    auto json = pickle_to_json(session.pickle(), "group link");
    if (!json) return fail(std::move(json).error());
    // The session has a label of its own, so the two blobs of a row can't stand in for each other.
    sealed_session =
        SOLVENBY_TRY(c_.seal_under(aad("group-link-session", link.member_tag.view()), json->view()));
  }
  // Row id 0 means the link isn't stored yet; any other value updates that row in place.
  if (link.row_id != 0) {
    return c_.exec("UPDATE group_links SET record = ?1, session = ?2 WHERE id = ?3",
                {ByteView(*sealed_record), ByteView(sealed_session), link.row_id});
  }
  // A new link replaces whatever the member had, for example when a later hello gives up an
  // answered session. Without the delete the old session's row would still be in the way.
  SOLVENBY_TRY(c_.exec("DELETE FROM group_links WHERE member_tag = ?1", {link.member_tag.view()}));
  SOLVENBY_TRY(
      c_.exec("INSERT INTO group_links (grp, member_tag, record, session)\n"
           "                 VALUES (?1, ?2, ?3, ?4)",
           {link.grp, link.member_tag.view(), ByteView(*sealed_record), ByteView(sealed_session)}));
  // With the id noted in `link`, the next save of the same object updates this row and doesn't
  // insert again.
  link.row_id = sqlite3_last_insert_rowid(c_.db());
  return {};
}

// Each call unpickles a separate session from the row named by row_id. Encrypting or decrypting
// with it doesn't touch the row until save_group_link is called, which is what lets callers try a
// message and drop the result.
Result<olm::Session, ChatError> ChatGroups::group_link_session(const GroupLinkRow& link) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT session FROM group_links WHERE id = ?1"));
  SOLVENBY_TRY(bind_all(*st, {link.row_id}));
  // The caller already holds the link, so a missing row is an error here, unlike in
  // group_link_by_member where it is an ordinary answer.
  if (!SOLVENBY_TRY(next_row(*st)))
    return fail(ChatError::from(SqliteError{SQLITE_NOTFOUND, "no group link row"}));
  const Secret json = SOLVENBY_TRY(seal::open(
      c_.keys_.seal.view(), aad("group-link-session", link.member_tag.view()), blob_view(*st, 0)));
  const Secret pickle = SOLVENBY_TRY(pickle_from_json(json.view(), "group link"));
  auto session = olm::Session::from_pickle(pickle.view());
  if (!session) return fail(ChatError::damage("group link"));
  return std::move(*session);
}

Result<void, ChatError> ChatGroups::delete_group_link(std::int64_t link) {
  return c_.exec("DELETE FROM group_links WHERE id = ?1", {link});
}

// Counts the invitations still open from one admin, and not the groups that key is a member of.
// State and admin are sealed in the record, so every group has to be opened to count them.
Result<std::int64_t, ChatError> ChatGroups::groups_with_member(const Hash256& admin) const {
  const std::vector<GroupRecord> all = SOLVENBY_TRY(all_groups());
  std::int64_t n = 0;
  for (const GroupRecord& g : all)
    if (g.state == GroupState::Invited && g.admin == admin) ++n;
  return n;
}

// Fills in how to reach each member from what we know now. It changes only the record in memory,
// so the caller stores or sends it.
Result<void, ChatError> ChatGroups::member_delivery(GroupRecord& group) {
  RosterMember own = SOLVENBY_TRY(own_roster_entry(group));
  const Hash256 self = c_.account_.curve25519();
  for (RosterMember& m : group.members) {
    if (m.curve == self) {
      // Our own entry is replaced whole, so an outdated copy of our details in the roster doesn't
      // survive.
      m = own;
      continue;
    }
    const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_curve(m.curve));
    // For a member who isn't a contact we know nothing newer, so the details already in the roster
    // stay.
    if (!contact) continue;
    // Relays are taken from the contact only when the entry lists no addresses; an entry with
    // addresses keeps the relays it has.
    if (m.addresses.empty()) m.relays = SOLVENBY_TRY(ChatRelays(c_).contact_relays(contact->id)).second;
    const ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(*contact));
    // The fallback key is what others start a link with, so it is brought up to date for each
    // contact, whichever way the relays were settled.
    m.fallback = rec.fallback;
  }
  return {};
}

}  // namespace solvenby::messaging
