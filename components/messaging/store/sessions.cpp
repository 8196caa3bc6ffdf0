// Contacts and sessions: the contact rows with the identity-change rule, the
// session rows with their mailbox checks, the cap on unanswered codes and
// the pruning of old answered sessions; payload encryption; and the
// reconnect record with the again messages of a reconnection.
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "common/checked_math.h"
#include "common/secret.h"
#include "common/utf8.h"
#include "messaging/formats/envelope.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::int_at;
using detail::next_row;
using detail::storage;

namespace {

constexpr std::uint64_t kDay = 86400;
// The count is taken before the new session is added: with one code waiting a second is accepted,
// with two waiting insert_session fails with UnansweredCodes.
constexpr std::size_t kMaxUnansweredCodes = 2;
constexpr std::size_t kKeepSessions = 8;
// Compared with >= where kKeepSessions is compared with >, so 5 here trims down to four sessions
// while 8 above lets eight stay.
constexpr std::size_t kKeepIdleSessions = 5;

ChatError mailbox_taken() {
  return ChatError::unreadable("mailbox already in use");
}

// Wraps an absent row as a storage error with SQLITE_NOTFOUND, so callers handle it on the same
// path as a real SQLite failure.
ChatError missing_row(const char* what) {
  return storage(SqliteError{SQLITE_NOTFOUND, std::string("no ") + what + " row"});
}

}  // namespace

// Contacts.

Result<std::int64_t, ChatError> ChatContacts::insert_contact(const ChatContact& contact, std::string_view name) {
  // contact.id is ignored here, since the database assigns the row id and the caller fills it in.
  // curve_tag must already be the tag of curve25519: it is the lookup key and also part of the
  // label under which the three values are sealed.
  const ContactRecord rec{contact.curve25519, contact.ed25519, contact.added, contact.confirmed};
  const Bytes record = SOLVENBY_TRY(c_.seal_under(aad("contact", contact.curve_tag.view()), encode_contact_record(rec)));
  const Bytes sealed_name = SOLVENBY_TRY(c_.seal_under(aad("name", contact.curve_tag.view()), as_bytes(name)));
  // The relay list starts as a sealed empty list rather than a missing value, because contacts()
  // opens and decodes this column for each row.
  const Bytes relays = SOLVENBY_TRY(c_.seal_under(aad("relays", contact.curve_tag.view()), encode_relays(0, {})));
  SOLVENBY_TRY(c_.exec("INSERT INTO contacts (curve_tag, record, name, relays) VALUES (?1, ?2, ?3, ?4)",
                    {contact.curve_tag.view(), ByteView(record), ByteView(sealed_name), ByteView(relays)}));
  return sqlite3_last_insert_rowid(c_.db());
}

// The condition is pasted into the SQL text, so it has to be fixed text with a single ?1, and the
// outside value goes in through arg. No matching row gives an empty optional, while a record that
// doesn't open or parse is an error.
Result<std::optional<ChatContact>, ChatError> ChatContacts::query_contact(std::string_view condition, Arg arg) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT id, curve_tag, record FROM contacts WHERE " + std::string(condition)));
  SOLVENBY_TRY(bind_all(*st, {arg}));
  if (!SOLVENBY_TRY(next_row(*st))) return std::optional<ChatContact>();
  ChatContact c;
  c.id = SOLVENBY_TRY(int_at(*st, 0));
  c.curve_tag = SOLVENBY_TRY(key32(SOLVENBY_TRY(blob_at(*st, 1))));
  const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 2));
  // The label is rebuilt from the row's own curve_tag, so a record copied into another contact's
  // row doesn't open.
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("contact", c.curve_tag.view()), sealed));
  const ContactRecord rec = SOLVENBY_TRY(read_contact_record(plain.view()));
  c.curve25519 = rec.curve25519;
  c.ed25519 = rec.ed25519;
  c.added = rec.added;
  c.confirmed = rec.confirmed;
  return std::optional<ChatContact>(c);
}

Result<std::optional<ChatContact>, ChatError> ChatContacts::contact_by_id(std::int64_t id) const {
  return query_contact("id = ?1", id);
}

Result<std::optional<ChatContact>, ChatError> ChatContacts::contact_by_key(const Hash256& curve25519) const {
  const Hash256 curve_tag = c_.tag("curve", curve25519.view());
  return query_contact("curve_tag = ?1", curve_tag.view());
}

// Adds the contact or brings the stored one up to date. The added time is set only on the first
// insert, and confirmation only goes one way: passing confirmed = false for a confirmed contact
// leaves it confirmed.
Result<ChatContact, ChatError> ChatContacts::upsert_contact(const Hash256& curve25519, const Hash256& ed25519,
                                                         std::string_view name, bool confirmed, std::uint64_t now) {
  auto found = SOLVENBY_TRY(contact_by_key(curve25519));
  if (!found) {
    ChatContact c{0, c_.tag("curve", curve25519.view()), curve25519, ed25519, now, confirmed};
    // The row gets an empty sealed name first, then the real one through set_contact_name, which
    // does nothing for an empty name. Either way the name column holds a value that opens.
    c.id = SOLVENBY_TRY(insert_contact(c, ""));
    SOLVENBY_TRY(set_contact_name(c, name));
    return c;
  }
  ChatContact c = *found;
  // A confirmed contact's ed25519 key is fixed, so a different key ends the call before anything
  // is written. An unconfirmed contact takes the new key instead.
  if (c.confirmed && c.ed25519 != ed25519) return fail(ChatError::of(ChatError::Kind::IdentityChanged));
  c.ed25519 = ed25519;
  if (confirmed && !c.confirmed) {
    c.confirmed = true;
    SOLVENBY_TRY(update_contact_record(c));
    // Runs only at the step from unconfirmed to confirmed. c already carries the key just
    // accepted, and replace_session compares against it, so the assignment above must come first.
    SOLVENBY_TRY(replace_session(c));
  } else {
    SOLVENBY_TRY(update_contact_record(c));
  }
  SOLVENBY_TRY(set_contact_name(c, name));
  return c;
}

Result<void, ChatError> ChatContacts::update_contact_record(const ChatContact& contact) {
  const ContactRecord rec{contact.curve25519, contact.ed25519, contact.added, contact.confirmed};
  const Bytes record = SOLVENBY_TRY(c_.seal_under(aad("contact", contact.curve_tag.view()), encode_contact_record(rec)));
  return c_.exec("UPDATE contacts SET record = ?1 WHERE id = ?2", {ByteView(record), contact.id});
}

Result<void, ChatError> ChatContacts::set_contact_name(const ChatContact& contact, std::string_view name) {
  // An empty name means no new name is known, so the stored one stays.
  if (name.empty()) return {};
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("name", contact.curve_tag.view()), as_bytes(name)));
  return c_.exec("UPDATE contacts SET name = ?1 WHERE id = ?2", {ByteView(sealed), contact.id});
}

// Finds where to write to the contact: the peer mailbox of the newest answered session that has
// one, and failing that the inbox kept in the reconnect record. An unknown id is NoSuchContact,
// not an empty result.
Result<std::optional<Hash256>, ChatError> ChatContacts::contact_mailbox(std::int64_t id) {
  const auto contact = SOLVENBY_TRY(contact_by_id(id));
  if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  std::vector<SessionRecord> sessions = SOLVENBY_TRY(sessions_of(id));
  // Sessions arrive in id order and the sort is stable, so walking backwards prefers the higher id
  // on a tie: of ids 4 and 7, both started at 100, 7 is tried first.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const SessionRecord& a, const SessionRecord& b) { return a.started < b.started; });
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
    if (it->has(session_flag::answered) && it->has(session_flag::has_peer_mailbox))
      return std::optional<Hash256>(it->peer_mailbox);
  const ReconnectRecord rec = SOLVENBY_TRY(reconnect_record(*contact));
  return rec.inbox;
}

// Sessions.

Result<void, ChatError> ChatContacts::visit_sessions(std::string_view condition, std::optional<Arg> arg,
                                                  const std::function<void(const SessionRecord&)>& visit) const {
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT s.id, s.contact, c.curve_tag, s.mailbox_tag, s.record\n"
      "             FROM sessions s JOIN contacts c ON c.id = s.contact\n"
      "             WHERE " +
      std::string(condition) + " ORDER BY s.id"));
  // Binds only when the text has the placeholder, since SQLite rejects a bind to a parameter the
  // statement lacks.
  if (arg && condition.find("?1") != std::string_view::npos) SOLVENBY_TRY(bind_all(*st, {*arg}));
  // One record, label and plaintext buffer for every row; a record longer
  // than the buffer is damaged anyway.
  SessionRecord r;
  Bytes label;
  // The spare byte lets a record that is one byte too long reach read_session_record at its real
  // length instead of looking like a full one.
  Secret plain(kSessionRecordBytes + 1);
  auto read = [&]() -> Result<void, ChatError> {
    r.id = SOLVENBY_TRY(int_at(*st, 0));
    r.contact = SOLVENBY_TRY(int_at(*st, 1));
    r.curve_tag = SOLVENBY_TRY(key32(detail::blob_view(*st, 2)));
    r.mailbox_tag = SOLVENBY_TRY(key32(detail::blob_view(*st, 3)));
    row_label_into(label, "session-record", r.curve_tag.view(), r.mailbox_tag.view());
    const ByteView sealed = detail::blob_view(*st, 4);
    if (sealed.size() > kSealOverhead + plain.size())
      return read_session_record(SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), label, sealed)).view(), r);
    const std::size_t n = SOLVENBY_TRY(seal::open_into(c_.keys_.seal.view(), label, sealed, plain.span()));
    return read_session_record(plain.view().first(n), r);
  };
  while (SOLVENBY_TRY(next_row(*st))) {
    SOLVENBY_TRY(read());
    visit(r);
  }
  return {};
}

Result<std::vector<SessionRecord>, ChatError> ChatContacts::query_sessions(std::string_view condition,
                                                                        std::optional<Arg> arg) const {
  std::vector<SessionRecord> out;
  SOLVENBY_TRY(visit_sessions(condition, arg, [&](const SessionRecord& r) { out.push_back(r); }));
  return out;
}

Result<std::vector<SessionRecord>, ChatError> ChatContacts::all_sessions() const {
  return query_sessions("1 = 1", std::nullopt);
}

Result<std::vector<SessionRecord>, ChatError> ChatContacts::sessions_of(std::int64_t contact) const {
  return query_sessions("s.contact = ?1", Arg(contact));
}

Result<std::vector<SessionRecord>, ChatError> ChatContacts::sessions_on_mailbox(const Hash256& mailbox_tag) const {
  return query_sessions("s.mailbox_tag = ?1", Arg(mailbox_tag.view()));
}

// Stores a new session and then prunes older ones of the same contact. Our mailbox must be free, a
// session that isn't answered yet must fit under the code cap, and the peer mailbox, if known,
// must not belong to another session. Returns the new row's id.
Result<std::int64_t, ChatError> ChatContacts::insert_session(const ChatContact& contact, const Hash256& mailbox_key,
                                                          const std::optional<Hash256>& peer_mailbox,
                                                          const Hash256& peer_ed25519, const olm::Session& session,
                                                          bool answered, bool reconnect, std::uint64_t now) {
  const Hash256 address = seal::seed_mailbox_address(mailbox_key.view());
  if (SOLVENBY_TRY(mailbox_in_use(address))) return fail(mailbox_taken());
  // Read before the insert, so the new session is neither counted against the cap nor a candidate
  // for pruning below.
  const std::vector<SessionRecord> existing = SOLVENBY_TRY(sessions_of(contact.id));
  if (!answered) {
    const auto codes = std::count_if(existing.begin(), existing.end(),
                                     [](const SessionRecord& s) { return s.unanswered_code(); });
    if (static_cast<std::size_t>(codes) >= kMaxUnansweredCodes)
      return fail(ChatError::of(ChatError::Kind::UnansweredCodes));
  }

  SessionRecord r;
  r.curve_tag = contact.curve_tag;
  r.mailbox_tag = c_.tag("inbox", address.view());
  r.mailbox_key = mailbox_key;
  // Without a peer mailbox the field is all zero, and the has_peer_mailbox flag is what tells that
  // apart from a real address. Readers must test the flag first, as contact_mailbox does.
  r.peer_mailbox = peer_mailbox.value_or(Hash256{});
  r.peer_ed25519 = peer_ed25519;
  r.contact = contact.id;
  r.started = now;
  r.set(session_flag::answered, answered);
  r.set(session_flag::we_started, !answered);
  r.set(session_flag::has_peer_mailbox, peer_mailbox.has_value());
  r.set(session_flag::reconnect, reconnect);
  r.set(session_flag::limit_inbox_exposure, true);
  {
    Bytes plain = encode_session_record(r);
    auto record = c_.seal_under(session_aad("session-record", r.curve_tag, r.mailbox_tag), plain);
    // The encoded record contains the mailbox key, so the plaintext is wiped before the result is
    // checked and is gone on the failure path too.
    wipe_bytes(plain);
    if (!record) return fail(std::move(record).error());
    const Secret json = SOLVENBY_TRY(pickle_to_json(session.pickle(), "session"));
    const Bytes sealed = SOLVENBY_TRY(c_.seal_under(session_aad("session", r.curve_tag, r.mailbox_tag), json.view()));
    SOLVENBY_TRY(c_.exec("INSERT INTO sessions (contact, mailbox_tag, record, session)\n"
                      "             VALUES (?1, ?2, ?3, ?4)",
                      {contact.id, r.mailbox_tag.view(), ByteView(*record), ByteView(sealed)}));
  }
  // Must be read before another insert on this connection replaces the value.
  const std::int64_t id = sqlite3_last_insert_rowid(c_.db());

  if (peer_mailbox) {
    // The new row has no out_tag yet, so this lookup can't find the session it is being made for.
    if (SOLVENBY_TRY(out_address_in_use(*peer_mailbox))) return fail(mailbox_taken());
    SOLVENBY_TRY(set_session_out_tag(id, *peer_mailbox));
  }

  // The oldest answered sessions go first: beyond eight at once, beyond
  // four once a day idle. Unanswered codes are never pruned here.
  std::vector<const SessionRecord*> answered_ones;
  for (const SessionRecord& s : existing)
    if (s.has(session_flag::answered)) answered_ones.push_back(&s);
  std::stable_sort(answered_ones.begin(), answered_ones.end(),
                   [](const SessionRecord* a, const SessionRecord* b) { return a->started < b->started; });
  // Counts the new session and the unanswered ones too, though only answered ones can go. With
  // eight answered sessions stored, n starts at 9: the oldest goes whatever its age, giving 8, and
  // further ones go only if they started at least a day ago, until n is 4.
  std::size_t n = existing.size() + 1;
  for (const SessionRecord* s : answered_ones) {
    // Age is measured from the session's start. The saturating add keeps a huge start time from
    // wrapping to a small number, which would make the session look old.
    const bool idle = now >= checked::sat_add(s->started, kDay);
    if (n > kKeepSessions || (n >= kKeepIdleSessions && idle)) {
      SOLVENBY_TRY(delete_session(s->id));
      --n;
    }
  }
  return id;
}

// Returns the session for a row, from memory if possible. The kept copy is used only if its sealed
// bytes equal those in the row, so a copy left from a write that was rolled back doesn't match and
// the row is decoded instead.
Result<olm::Session, ChatError> ChatContacts::load_session(const SessionRecord& record) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT session FROM sessions WHERE id = ?1"));
  SOLVENBY_TRY(bind_all(*st, {record.id}));
  if (!SOLVENBY_TRY(next_row(*st))) return fail(missing_row("session"));
  const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 0));
  if (c_.memo_.session && c_.memo_.id == record.id && c_.memo_.sealed == sealed) {
    // The kept session is moved out, not copied, so the caller is its only owner. A second load
    // decodes the row until the rvalue update_session keeps a session again.
    olm::Session kept = std::move(*c_.memo_.session);
    c_.memo_.session.reset();
    return kept;
  }
  const Secret json = SOLVENBY_TRY(
      seal::open(c_.keys_.seal.view(), session_aad("session", record.curve_tag, record.mailbox_tag), sealed));
  const Secret pickle = SOLVENBY_TRY(pickle_from_json(json.view(), "session"));
  auto session = olm::Session::from_pickle(pickle.view());
  if (!session) return fail(ChatError::damage("session"));
  return std::move(*session);
}

Result<void, ChatError> ChatContacts::update_session(const SessionRecord& record, const olm::Session& session) {
  Bytes plain = encode_session_record(record);
  auto sealed_record = c_.seal_under(session_aad("session-record", record.curve_tag, record.mailbox_tag), plain);
  wipe_bytes(plain);
  if (!sealed_record) return fail(std::move(sealed_record).error());
  const Secret json = SOLVENBY_TRY(pickle_to_json(session.pickle(), "session"));
  const Bytes sealed =
      SOLVENBY_TRY(c_.seal_under(session_aad("session", record.curve_tag, record.mailbox_tag), json.view()));
  // The row is about to get other sealed bytes and the caller keeps its own session, so the kept
  // copy for this row would be out of date.
  if (c_.memo_.id == record.id) c_.memo_.session.reset();
  return c_.exec("UPDATE sessions SET record = ?1, session = ?2 WHERE id = ?3",
              {ByteView(*sealed_record), ByteView(sealed), record.id});
}

// Like the overload above, but takes the session over and keeps it for the next load_session,
// which then skips opening and unpickling.
Result<void, ChatError> ChatContacts::update_session(const SessionRecord& record, olm::Session&& session) {
  Bytes plain = encode_session_record(record);
  auto sealed_record = c_.seal_under(session_aad("session-record", record.curve_tag, record.mailbox_tag), plain);
  wipe_bytes(plain);
  if (!sealed_record) return fail(std::move(sealed_record).error());
  const Secret json = SOLVENBY_TRY(pickle_to_json(session.pickle(), "session"));
  Bytes sealed = SOLVENBY_TRY(c_.seal_under(session_aad("session", record.curve_tag, record.mailbox_tag), json.view()));
  // Cleared before the write, so a failed UPDATE leaves nothing kept. The new copy is stored only
  // after the write succeeded.
  c_.memo_.session.reset();
  SOLVENBY_TRY(c_.exec("UPDATE sessions SET record = ?1, session = ?2 WHERE id = ?3",
                    {ByteView(*sealed_record), ByteView(sealed), record.id}));
  // The sealed value has a fresh nonce, so it matches the row only while
  // this write stands.
  c_.memo_.id = record.id;
  c_.memo_.sealed = std::move(sealed);
  c_.memo_.session = std::move(session);
  return {};
}

// Rewrites only the record column. The session column keeps its bytes, so a session held in memory
// still matches its row afterwards.
Result<void, ChatError> ChatContacts::update_session_record(const SessionRecord& record) {
  Bytes plain = encode_session_record(record);
  auto r = update_session_record(record.id, plain);
  wipe_bytes(plain);
  return r;
}

Result<void, ChatError> ChatContacts::delete_session(std::int64_t id) {
  // Has to run before the session row is deleted, because the subquery reads the mailbox tag from
  // that row; afterwards it would find nothing and the exposed_on rows would stay.
  SOLVENBY_TRY(c_.exec("DELETE FROM exposed_on WHERE tag IN\n"
                    "                 (SELECT mailbox_tag FROM sessions WHERE id = ?1)",
                    {id}));
  SOLVENBY_TRY(c_.exec("DELETE FROM sessions WHERE id = ?1", {id}));
  // Only messages still waiting (ready = 0) go with the session. Outbox rows with another ready
  // value remain.
  return c_.exec("DELETE FROM outbox WHERE session = ?1 AND ready = 0", {id});
}

// Drops the contact's sessions made with a different ed25519 key than the one now in contact.
// Sessions with the same key survive, so confirming an unchanged key loses nothing.
Result<void, ChatError> ChatContacts::replace_session(const ChatContact& contact) {
  const std::vector<SessionRecord> sessions = SOLVENBY_TRY(sessions_of(contact.id));
  for (const SessionRecord& s : sessions)
    if (s.peer_ed25519 != contact.ed25519) SOLVENBY_TRY(delete_session(s.id));
  return {};
}

// Marks the contact's unanswered codes as cancelled and returns how many were marked. The rows
// stay, and contacts() no longer counts them as usable.
Result<std::uint64_t, ChatError> ChatContacts::cancel_pending(std::int64_t id) {
  const auto contact = SOLVENBY_TRY(contact_by_id(id));
  if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  std::vector<SessionRecord> sessions = SOLVENBY_TRY(sessions_of(id));
  // One transaction, so an error halfway leaves none of the sessions marked.
  return c_.transaction([&]() -> Result<std::uint64_t, ChatError> {
    std::uint64_t cancelled = 0;
    for (SessionRecord& s : sessions) {
      if (!s.unanswered_code()) continue;
      s.set(session_flag::cancelled, true);
      SOLVENBY_TRY(update_session_record(s));
      ++cancelled;
    }
    return cancelled;
  });
}

// Checks the addresses given for a peer: none may belong to another peer or be one of ours, and
// none may already be the send target of a session.
Result<void, ChatError> ChatContacts::mailbox_unused(const Hash256& peer_mailbox, const AddressList& addresses) {
  for (const Hash256& a : addresses) {
    if (SOLVENBY_TRY(ChatRelays(c_).address_owned_by_other(peer_mailbox, a))) return fail(mailbox_taken());
    if (SOLVENBY_TRY(ChatRelays(c_).is_own_address(a))) return fail(mailbox_taken());
    // The peer mailbox itself is exempt, as a session with this peer normally has it as its
    // out_tag already.
    if (a != peer_mailbox && SOLVENBY_TRY(out_address_in_use(a))) return fail(mailbox_taken());
  }
  return {};
}

// Sessions, invites and groups all store inbox addresses under the same "inbox" tag, so one tag
// can be looked up in the three tables.
Result<bool, ChatError> ChatContacts::mailbox_in_use(const Hash256& address) const {
  const Hash256 inbox = c_.tag("inbox", address.view());
  const auto n = SOLVENBY_TRY(c_.query_int(
      "SELECT EXISTS (SELECT 1 FROM sessions WHERE mailbox_tag = ?1)"
      " OR EXISTS (SELECT 1 FROM invites WHERE mailbox_tag = ?1)"
      " OR EXISTS (SELECT 1 FROM groups WHERE inbox_tag = ?1)",
      {inbox.view()}));
  return n != 0;
}

Result<bool, ChatError> ChatContacts::out_address_in_use(const Hash256& address) const {
  // Send addresses are tagged under their own label. A lookup in out_tag must use this label, the
  // same as set_session_out_tag, because the "inbox" tag of the address is a different value.
  const Hash256 out = c_.tag("outbox-address", address.view());
  const auto n = SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM sessions WHERE out_tag = ?1)", {out.view()}));
  return n != 0;
}

Result<void, ChatError> ChatContacts::set_session_out_tag(std::int64_t session, const Hash256& peer_mailbox) {
  const Hash256 out = c_.tag("outbox-address", peer_mailbox.view());
  // SQLite may report an extended code whose low byte is the basic one. A unique violation, 2067,
  // masked with 0xff gives 19, which is SQLITE_CONSTRAINT, so both forms become the mailbox error.
  auto r = c_.exec("UPDATE sessions SET out_tag = ?1 WHERE id = ?2", {out.view(), session});
  // The unique out_tag keeps two sessions from sending to one mailbox.
  if (!r && r.error().is(ChatError::Kind::Storage) && (r.error().storage.code & 0xff) == SQLITE_CONSTRAINT)
    return fail(mailbox_taken());
  return r;
}

// Payload encryption.

Result<Bytes, ChatError> ChatContacts::encrypt_payload(olm::Session& session, const Payload& payload) const {
  Bytes plain = payload.to_vec();
  auto message = session.encrypt(plain, *c_.random_);
  wipe_bytes(plain);
  if (!message) return fail(ChatError::of(ChatError::Kind::Decrypt));
  // Only the two olm message types are accepted: 0 becomes a PreKey envelope and 1 a Normal one.
  if (message->type > 1) return fail(ChatError::of(ChatError::Kind::Decrypt));
  Envelope env{message->type == 0 ? Envelope::Kind::PreKey : Envelope::Kind::Normal, std::move(message->body)};
  return env.to_vec();
}

// Reconnection.

Result<ReconnectRecord, ChatError> ChatContacts::reconnect_record(const ChatContact& contact) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT sealed FROM reconnect WHERE curve_tag = ?1"));
  SOLVENBY_TRY(bind_all(*st, {contact.curve_tag.view()}));
  // No row is the ordinary state of a contact without reconnection data and gives a default
  // record, which note_reconnect can fill in and save.
  if (!SOLVENBY_TRY(next_row(*st))) return ReconnectRecord{};
  const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 0));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("reconnect", contact.curve_tag.view()), sealed));
  return read_reconnect_record(plain.view());
}

Result<void, ChatError> ChatContacts::save_reconnect(const ChatContact& contact, const ReconnectRecord& record) {
  Bytes plain = encode_reconnect_record(record);
  auto sealed = c_.seal_under(aad("reconnect", contact.curve_tag.view()), plain);
  wipe_bytes(plain);
  if (!sealed) return fail(std::move(sealed).error());
  return c_.exec("INSERT OR REPLACE INTO reconnect (curve_tag, sealed) VALUES (?1, ?2)",
              {contact.curve_tag.view(), ByteView(*sealed)});
}

Result<void, ChatError> ChatContacts::note_reconnect(const ChatContact& contact, std::uint64_t version) {
  ReconnectRecord rec = SOLVENBY_TRY(reconnect_record(contact));
  // The stored version only rises: with 5 stored, 4 and 5 change nothing and 6 is written.
  if (version <= rec.sent_fallback) return {};
  rec.sent_fallback = version;
  return save_reconnect(contact, rec);
}

// Lists contacts with no session row at all. A contact whose sessions are all cancelled isn't
// listed, although contacts() reports needs_reconnect for it.
Result<std::vector<std::int64_t>, ChatError> ChatContacts::contacts_without_sessions() const {
  std::vector<std::int64_t> ids;
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT c.id FROM contacts c\n"
      "                 WHERE NOT EXISTS (SELECT 1 FROM sessions s WHERE s.contact = c.id)\n"
      "                 ORDER BY c.id"));
  while (SOLVENBY_TRY(next_row(*st))) ids.push_back(SOLVENBY_TRY(int_at(*st, 0)));
  return ids;
}

// Takes the plaintext record and seals it under tags read from the database, not from the caller,
// so the label fits the row being written. A missing session comes back as damage, the same as a
// session whose contact is gone.
Result<void, ChatError> ChatContacts::update_session_record(std::int64_t session, ByteView record) {
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT c.curve_tag, s.mailbox_tag FROM sessions s JOIN contacts c ON c.id = s.contact WHERE s.id = ?1"));
  SOLVENBY_TRY(bind_all(*st, {session}));
  auto row = st->step();
  if (!row) return fail(storage(row.error()));
  if (!*row) return fail(ChatError::damage("session without contact"));
  auto curve = st->blob(0);
  auto mailbox = st->blob(1);
  if (!curve || !mailbox) return fail(storage(!curve ? curve.error() : mailbox.error()));
  const Hash256 curve_tag = SOLVENBY_TRY(key32(*curve));
  const Hash256 mailbox_tag = SOLVENBY_TRY(key32(*mailbox));
  const Bytes sealed =
      SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), session_aad("session-record", curve_tag, mailbox_tag), record));
  return c_.exec("UPDATE sessions SET record = ?1 WHERE id = ?2", {ByteView(sealed), session});
}

Result<std::optional<ChatContact>, ChatError> ChatContacts::contact_by_curve(
    const Hash256& curve25519) const {
  return contact_by_key(curve25519);
}

// Builds the contact list in three passes: session facts per contact, then waiting message counts,
// then the contact rows with both merged in. Gathering the first two up front avoids opening
// session records again for each contact.
Result<std::vector<ContactSummary>, ChatError> ChatContacts::contacts() const {
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT c.id, c.curve_tag, c.record, c.name,\n"
      "                    NOT EXISTS (SELECT 1 FROM sessions s WHERE s.contact = c.id),\n"
      "                    c.relays\n"
      "             FROM contacts c ORDER BY c.id"));

  struct SessionCounts {
    std::uint64_t pending = 0;
    bool usable = false;  // some session isn't cancelled
    std::optional<std::uint64_t> reconnecting_since;
  };
  std::map<std::int64_t, SessionCounts> by_contact;
  // A contact's sessions mostly follow one another: the last one found is
  // tried first.
  std::pair<std::int64_t, SessionCounts*> last{0, nullptr};
  SOLVENBY_TRY(visit_sessions("1 = 1", std::nullopt, [&](const SessionRecord& s) {
    // Pointers to std::map values stay valid as more contacts are inserted, so the remembered
    // entry can be reused while the contact stays the same.
    if (!last.second || last.first != s.contact) last = {s.contact, &by_contact[s.contact]};
    SessionCounts& c = *last.second;
    if (!s.has(session_flag::cancelled)) c.usable = true;
    if (!s.unanswered_code()) return;
    ++c.pending;
    // Keeps the earliest start among unanswered reconnect sessions: starts of 500 and then 300
    // give 300.
    if (s.has(session_flag::reconnect))
      c.reconnecting_since = std::min(c.reconnecting_since.value_or(s.started), s.started);
  }));
  std::map<std::int64_t, std::uint64_t> waiting;
  {
    auto w = SOLVENBY_TRY(c_.statement("SELECT contact, COUNT(*) FROM outbox WHERE ready = 0 GROUP BY contact"));
    while (SOLVENBY_TRY(next_row(*w)))
      waiting[SOLVENBY_TRY(int_at(*w, 0))] = static_cast<std::uint64_t>(SOLVENBY_TRY(int_at(*w, 1)));
  }

  std::vector<ContactSummary> out;
  // One label and one plaintext buffer for every sealed value; a longer
  // value opens on its own.
  Bytes label;
  Secret buffer(1024);
  // Opens one sealed column of the current row and passes the plaintext to use, which must copy
  // what it keeps: the shared buffer is wiped right after, and also when use fails.
  auto open_value = [&](std::string_view kind, const Hash256& curve_tag, int col,
                        auto&& use) -> Result<void, ChatError> {
    row_label_into(label, kind, curve_tag.view());
    const ByteView sealed = detail::blob_view(*st, col);
    if (sealed.size() > kSealOverhead + buffer.size()) {
      const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), label, sealed));
      return use(plain.view());
    }
    const std::size_t n = SOLVENBY_TRY(seal::open_into(c_.keys_.seal.view(), label, sealed, buffer.span()));
    auto r = use(buffer.view().first(n));
    wipe_span(buffer.span().first(n));
    return r;
  };
  while (SOLVENBY_TRY(next_row(*st))) {
    ContactSummary& c = out.emplace_back();
    c.id = SOLVENBY_TRY(int_at(*st, 0));
    const Hash256 curve_tag = SOLVENBY_TRY(key32(detail::blob_view(*st, 1)));
    SOLVENBY_TRY(open_value("relays", curve_tag, 5, [&](ByteView plain) -> Result<void, ChatError> {
      c.relays = SOLVENBY_TRY(decode_relays(plain)).second;
      return {};
    }));
    SOLVENBY_TRY(open_value("contact", curve_tag, 2, [&](ByteView plain) -> Result<void, ChatError> {
      const ContactRecord rec = SOLVENBY_TRY(read_contact_record(plain));
      c.curve25519 = rec.curve25519;
      c.ed25519 = rec.ed25519;
      c.added = rec.added;
      c.confirmed = rec.confirmed;
      return {};
    }));
    SOLVENBY_TRY(open_value("name", curve_tag, 3, [&](ByteView plain) -> Result<void, ChatError> {
      const std::string_view name(reinterpret_cast<const char*>(plain.data()), plain.size());
      if (!utf8::is_valid(name)) return fail(ChatError::damage("name"));
      c.name = std::string(name);
      return {};
    }));
    const std::int64_t marker = SOLVENBY_TRY(ChatMeta(c_).read_marker(c.id));
    c.unread = static_cast<std::uint64_t>(SOLVENBY_TRY(ChatMeta(c_).count_new_messages(c.id, marker)));
    const bool no_sessions = SOLVENBY_TRY(int_at(*st, 4)) != 0;
    const auto counts = by_contact.find(c.id);
    // Having sessions isn't enough: a contact with two sessions that are both cancelled still
    // needs a reconnect.
    c.needs_reconnect = no_sessions || counts == by_contact.end() || !counts->second.usable;
    if (counts != by_contact.end()) {
      c.pending = counts->second.pending;
      c.reconnecting_since = counts->second.reconnecting_since;
    }
    const auto w = waiting.find(c.id);
    c.waiting = w == waiting.end() ? 0 : w->second;
  }
  return out;
}

// Expects the tag, not the address, and looks at sessions only, so a mailbox held by an invite or
// a group gives false here but true in mailbox_in_use.
Result<bool, ChatError> ChatContacts::mailbox_has_session(const Hash256& mailbox_tag) const {
  return SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM sessions WHERE mailbox_tag = ?1)", {mailbox_tag.view()})) != 0;
}

}  // namespace solvenby::messaging
