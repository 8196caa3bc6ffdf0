// Own relays and their pins; our mailboxes on the relays (per-relay
// addresses, exposure of base addresses, the signed poll list); and the
// mailbox book of where peers listen, with the contacts' relay lists, our
// card and the announcement of our relays on one session.
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "common/checked_math.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::int_at;
using detail::kKeyPinsLabel;
using detail::kPinsLabel;
using detail::kRelaysLabel;
using detail::next_row;
using detail::storage;

namespace {

// How long a relay that is no longer kept goes on being polled at the base address after
// shorten_exposure.
constexpr std::uint64_t kExposureGrace = 172800;  // two days

// Exposure times are compared inside SQL as signed integers, so kForever and saturated sums must
// stay positive to count as later than now.
std::int64_t clamp_time(std::uint64_t t) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, kForever));
}

bool contains(const RelayList& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Drops the pins of relays that left the list. A name without a pin adds nothing, so the result
// can be shorter than `names`.
RelayPins keep_named(const RelayPins& pins, const RelayList& names) {
  RelayPins out;
  for (const RelayPin& p : pins)
    if (contains(names, p.name)) out.push_back(p);
  return out;
}

}  // namespace

// Own relays and pins.

Result<std::pair<std::uint64_t, RelayList>, ChatError> ChatRelays::read_own_relays() const {
  // Gives the version along with the list; own_relays reads the same stored value when the version
  // is not needed.
  const Secret plain = SOLVENBY_TRY(c_.open_meta("relays", kRelaysLabel));
  return decode_relays(plain.view());
}

// Works on its own copy of the pins, so nothing changes until the caller writes the result.
// Limiting pins to our own relays also keeps the list within the count that read_relay_pins
// accepts.
Result<RelayPins, ChatError> ChatRelays::pin_into(RelayPins pins, std::string_view name, const Hash256& key) const {
  const RelayList own = SOLVENBY_TRY(read_own_relays()).second;
  if (!contains(own, name)) return fail(ChatError::of(ChatError::Kind::BadRelays));
  // The old pin goes first, which leaves one pin per name: pinning a relay again replaces its key.
  std::erase_if(pins, [&](const RelayPin& p) { return p.name == name; });
  pins.push_back(RelayPin{std::string(name), key});
  return pins;
}

Result<void, ChatError> ChatRelays::pin_relay(std::string_view name, const Hash256& key) {
  RelayPins pins = SOLVENBY_TRY(pin_into(SOLVENBY_TRY(relay_pins()), name, key));
  return write_relay_pins(pins);
}

// These pins form a second list with its own meta value and label. Mailbox addresses are derived
// from the pins that pin_relay writes, not from these.
Result<void, ChatError> ChatRelays::pin_relay_key(std::string_view name, const Hash256& key) {
  RelayPins pins = SOLVENBY_TRY(pin_into(SOLVENBY_TRY(relay_key_pins()), name, key));
  return write_relay_key_pins(pins);
}

// The list is checked before the transaction opens. Everything apply_relays does, queued
// announcements included, is then kept or undone as a whole, and the result is the number of
// contacts told.
Result<std::uint64_t, ChatError> ChatRelays::set_relays(const RelayList& relays, std::uint64_t now) {
  if (relays.empty() || !payload::relays_valid(relays)) return fail(ChatError::of(ChatError::Kind::BadRelays));
  return c_.transaction([&] { return apply_relays(relays, now); });
}

Result<std::uint64_t, ChatError> ChatRelays::apply_relays(const RelayList& relays, std::uint64_t now) {
  const std::uint64_t old_version = SOLVENBY_TRY(read_own_relays()).first;
  // The version must grow even if the clock went back, because update_contact_relays ignores one
  // that is not newer. An old version of 1700000000 with now at 1690000000 gives 1700000001; a
  // later now is used as it is.
  const std::uint64_t version = std::max(checked::sat_add(old_version, 1), now);

  // The contacts are gathered before anything is sent, so the query is finished when the sending
  // starts to write.
  std::vector<std::int64_t> contacts;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT DISTINCT contact FROM sessions ORDER BY contact"));
    while (SOLVENBY_TRY(next_row(*st))) contacts.push_back(SOLVENBY_TRY(int_at(*st, 0)));
  }
  // A name new to the list has no pin yet, since pin_into takes only relays already stored as
  // ours. Contacts are told the pinned part of the list.
  const RelayPins pins = SOLVENBY_TRY(relay_pins());
  RelayList pinned;
  for (const std::string& r : relays)
    if (all_relays_pinned({r}, pins)) pinned.push_back(r);
  // With relays a and b and a pin for a alone, contacts hear of a now, and announce_due records
  // that the list they got is not the whole one.
  if (pinned.size() < relays.size()) {
    const std::uint8_t one = 1;
    SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('announce_due', ?1)", {ByteView(&one, 1)}));
  }

  std::uint64_t told = 0;
  if (!pinned.empty()) {
    for (std::int64_t contact : contacts) {
      // Each contact's announcement can be undone alone: a contact that
      // cannot be told now is skipped, the others still are.
      SOLVENBY_TRY(run_batch(c_.db(), "SAVEPOINT announce_relays"));
      auto sent = ChatOutbox(c_).send(contact, RelaysBody{version, pinned, {}}, now);
      if (sent) {
        SOLVENBY_TRY(run_batch(c_.db(), "RELEASE announce_relays"));
        ++told;
        continue;
      }
      // ROLLBACK TO undoes the work but leaves the savepoint open, so the RELEASE has to follow;
      // without it savepoints would pile up from contact to contact.
      SOLVENBY_TRY(run_batch(c_.db(), "ROLLBACK TO announce_relays; RELEASE announce_relays"));
      if (sent.error().is(ChatError::Kind::Unreadable)) continue;
      // Any other error ends the whole change, and the enclosing transaction also takes back the
      // announcements to contacts already told.
      if (!sent.error().is(ChatError::Kind::OutboxFull)) return fail(std::move(sent).error());
      // A full outbox: the tick announces on these sessions once it drains.
      std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).sessions_of(contact));
      for (SessionRecord& s : sessions) {
        // Sessions without a peer mailbox are left alone, and those whose flag is already clear
        // need no write.
        if (!s.has(session_flag::has_peer_mailbox) || !s.has(session_flag::limit_inbox_exposure)) continue;
        s.set(session_flag::limit_inbox_exposure, false);
        SOLVENBY_TRY(ChatContacts(c_).update_session_record(s));
      }
    }
  }

  // The full list is stored, unpinned names included; only the announcement was narrowed to pinned
  // relays.
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(kRelaysLabel), encode_relays(version, relays)));
  SOLVENBY_TRY(c_.exec("UPDATE meta SET value = ?1 WHERE key = 'relays'", {ByteView(sealed)}));
  // A relay that left the list loses both its pins, so it has to be pinned afresh if it comes
  // back.
  SOLVENBY_TRY(write_relay_pins(keep_named(SOLVENBY_TRY(relay_pins()), relays)));
  SOLVENBY_TRY(write_relay_key_pins(keep_named(SOLVENBY_TRY(relay_key_pins()), relays)));
  // Our group rosters and announcements carry our relays: they go again.
  SOLVENBY_TRY(ChatGroups(c_).mark_rosters_dirty(std::nullopt));
  SOLVENBY_TRY(ChatGroups(c_).update_groups_for_relays());
  return told;
}

// Mailboxes and exposure.

Result<AddressList, ChatError> ChatRelays::register_address(const Hash256& mailbox_key, const RelayList& relays) {
  // Derives one address per relay from the mailbox key and that relay's pinned key, so one mailbox
  // has a different address on each relay. The result keeps the order of `relays`: callers pair
  // the two lists by index. An unpinned name fails the call, because there is no key to derive
  // from.
  const RelayPins pins = SOLVENBY_TRY(relay_pins());
  AddressList out;
  for (const std::string& name : relays) {
    const auto pin = std::find_if(pins.begin(), pins.end(), [&](const RelayPin& p) { return p.name == name; });
    if (pin == pins.end()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));
    // The inner scope releases the seed as soon as the address is made from it.
    const Hash256 address = [&] {
      const Secret seed = seal::mailbox_seed_on_relay(mailbox_key.view(), pin->key);
      return seal::seed_mailbox_address(seed.view());
    }();
    // is_own_address looks addresses up by this tag, so both must use the same label.
    const Hash256 own = c_.tag("address", address.view());
    SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO own_addresses (tag) VALUES (?1)", {own.view()}));
    out.push_back(address);
  }
  return out;
}

// Per-relay addresses are found in the table that register_address fills. An address missing there
// may still be a mailbox in use, so the contacts are asked second.
Result<bool, ChatError> ChatRelays::is_own_address(const Hash256& address) const {
  const Hash256 own = c_.tag("address", address.view());
  if (SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM own_addresses WHERE tag = ?1)", {own.view()})) != 0)
    return true;
  return ChatContacts(c_).mailbox_in_use(address);
}

// Marks the base address as known to peers on these relays, which makes mailboxes_on_relay report
// it for polling. The "inbox" and "relay" tags must match the ones made there and in
// shorten_exposure_of.
Result<void, ChatError> ChatRelays::expose_mailbox(const Hash256& address, const RelayList& relays) {
  const Hash256 inbox = c_.tag("inbox", address.view());
  for (const std::string& r : relays) {
    const Hash256 relay = c_.tag("relay", as_bytes(r));
    // MAX lifts a row that was cut to the grace period back to kForever when the mailbox is
    // exposed again.
    SOLVENBY_TRY(c_.exec("INSERT INTO exposed_on (tag, relay, until) VALUES (?1, ?2, ?3)\n"
                      "                 ON CONFLICT (tag, relay) DO UPDATE SET until = MAX(until, excluded.until)",
                      {inbox.view(), relay.view(), clamp_time(kForever)}));
  }
  return {};
}

// Unlike expose_mailbox, a second call changes nothing for a relay that already has a row: an
// earlier end is not extended and a later one is not cut.
Result<void, ChatError> ChatRelays::expose_group_inbox(const Hash256& address, const RelayList& relays,
                                                      std::uint64_t until) {
  const Hash256 inbox = c_.tag("inbox", address.view());
  for (const std::string& r : relays) {
    const Hash256 relay = c_.tag("relay", as_bytes(r));
    SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO exposed_on (tag, relay, until) VALUES (?1, ?2, ?3)",
                      {inbox.view(), relay.view(), clamp_time(until)}));
  }
  return {};
}

// Sends nothing itself. The address is exposed on pinned relays alone, and looking those up may
// set announce_due.
Result<void, ChatError> ChatRelays::announce_and_expose(const Hash256& address) {
  const RelayList pinned = SOLVENBY_TRY(pinned_own_relays());
  return expose_mailbox(address, pinned);
}

Result<void, ChatError> ChatRelays::shorten_exposure(const Hash256& address, const RelayList& kept,
                                                    std::uint64_t now) {
  return shorten_exposure_of(c_.tag("inbox", address.view()), kept, now);
}

// Takes the inbox tag rather than the address. Relays in `kept` are left untouched, and an empty
// `kept` shortens the exposure on every relay.
Result<void, ChatError> ChatRelays::shorten_exposure_of(const Hash256& inbox, const RelayList& kept,
                                                       std::uint64_t now) {
  std::set<Hash256> kept_tags;
  for (const std::string& r : kept) kept_tags.insert(c_.tag("relay", as_bytes(r)));
  // The relay tags are read out in full first, so the updates do not change the table while a
  // query is still walking it.
  std::vector<Bytes> relays;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT relay FROM exposed_on WHERE tag = ?1"));
    SOLVENBY_TRY(bind_all(*st, {inbox.view()}));
    while (SOLVENBY_TRY(next_row(*st))) relays.push_back(SOLVENBY_TRY(blob_at(*st, 0)));
  }
  const std::int64_t until = clamp_time(checked::sat_add(now, kExposureGrace));
  for (const Bytes& relay : relays) {
    // A tag of the wrong size cannot match a kept relay, so its row is shortened like the others.
    if (relay.size() == 32 && kept_tags.contains(Hash256::from(relay))) continue;
    // MIN never prolongs an exposure. With now at 1000000 a row that ran forever ends at 1172800,
    // while one ending at 1100000 stays as it is.
    SOLVENBY_TRY(c_.exec("UPDATE exposed_on SET until = MIN(until, ?3) WHERE tag = ?1 AND relay = ?2",
                      {inbox.view(), ByteView(relay), until}));
  }
  return {};
}

// Passing on the pinned relays alone keeps register_address from failing on a missing pin. With no
// relay pinned the route is empty, which callers have to check for.
Result<Route, ChatError> ChatRelays::own_addresses_for(const Hash256& mailbox_key) {
  Route out;
  out.relays = SOLVENBY_TRY(pinned_own_relays());
  out.addresses = SOLVENBY_TRY(register_address(mailbox_key, out.relays));
  return out;
}

// Collects the mailboxes of sessions, open invites and active groups. In each entry `base` is the
// secret behind the base address, and `polled` holds the secrets from which the per-relay
// addresses are derived. One record that cannot be read fails the whole call.
Result<std::vector<OwnMailbox>, ChatError> ChatRelays::own_mailboxes(std::uint64_t now) const {
  const std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).all_sessions());
  std::vector<OwnMailbox> out;
  out.reserve(sessions.size());
  for (const SessionRecord& s : sessions) {
    OwnMailbox& m = out.emplace_back();
    m.base = s.mailbox_key;
    m.polled.push_back(s.mailbox_key);
  }
  // The strict > is the counterpart of the <= in prune_expired: an invite leaves the poll list at
  // the moment it becomes due for deletion.
  auto st = SOLVENBY_TRY(c_.statement("SELECT tag, sealed FROM invites WHERE used = 0 AND expires > ?1"));
  SOLVENBY_TRY(bind_all(*st, {clamp_time(now)}));
  while (SOLVENBY_TRY(next_row(*st))) {
    // The views point into the current row, so the record has to be opened before the statement
    // steps on.
    const InviteSecret invite = SOLVENBY_TRY(open_invite_record(detail::blob_view(*st, 0), detail::blob_view(*st, 1)));
    OwnMailbox& m = out.emplace_back();
    m.base = invite.mailbox_secret;
    m.polled.push_back(invite.mailbox_secret);
  }
  // A group inbox is read under its current mailbox key and, for a while,
  // under the keys of earlier epochs.
  const std::vector<GroupRecord> groups = SOLVENBY_TRY(ChatGroups(c_).all_groups());
  for (const GroupRecord& g : groups) {
    if (!g.active()) continue;
    OwnMailbox& m = out.emplace_back();
    // For a group the two differ: the inbox key gives the base address, while the epoch keys made
    // from it are polled. With one earlier epoch still running, `polled` holds two keys.
    m.base = g.inbox_key;
    m.polled.push_back(Hash256::from(g.mailbox_key().view()));
    for (const OldMailbox& old : g.old_mailboxes)
      if (old.until > now) m.polled.push_back(Hash256::from(seal::group_epoch_key(g.inbox_key.view(), old.epoch).view()));
  }
  return out;
}

// The row's tag is bound in as associated data, so a sealed invite opens only together with the
// tag it was sealed for.
Result<InviteSecret, ChatError> ChatRelays::open_invite_record(ByteView tag_bytes, ByteView sealed) const {
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("invite", tag_bytes), sealed));
  // 32 + 32 + 8 bytes. This check is also what allows the expiry to be read at offset 64 without
  // testing the result.
  if (plain.size() != 72) return fail(ChatError::damage("invite"));
  InviteSecret out;
  out.one_time_key = Hash256::from(plain.view().first(32));
  out.mailbox_secret = Hash256::from(plain.view().subspan(32, 32));
  out.expires = *read_u64_at(plain.view(), 64);
  return out;
}

// Pairs every mailbox with whether its base address is still exposed on this one relay; exposure
// on another relay does not count.
Result<RelayMailboxes, ChatError> ChatRelays::mailboxes_on_relay(std::string_view relay,
                                                              std::uint64_t now) const {
  std::set<Hash256> exposed;
  {
    const Hash256 relay_tag = c_.tag("relay", as_bytes(relay));
    auto st = SOLVENBY_TRY(c_.statement("SELECT tag FROM exposed_on WHERE relay = ?1 AND until > ?2"));
    SOLVENBY_TRY(bind_all(*st, {relay_tag.view(), clamp_time(now)}));
    while (SOLVENBY_TRY(next_row(*st))) {
      const Bytes t = SOLVENBY_TRY(blob_at(*st, 0));
      if (t.size() == 32) exposed.insert(Hash256::from(t));
    }
  }
  RelayMailboxes out;
  out.mailboxes = SOLVENBY_TRY(own_mailboxes(now));
  // base_exposed runs parallel to `mailboxes`, and relay_polls matches the two by index, so each
  // loop pass must add exactly one entry.
  out.base_exposed.reserve(out.mailboxes.size());
  for (const OwnMailbox& m : out.mailboxes) {
    const Hash256 base = seal::seed_mailbox_address(m.base.view());
    out.base_exposed.push_back(exposed.contains(c_.tag("inbox", base.view())));
  }
  return out;
}

// Signs one poll per polled secret at its address on this relay, and one more at the base address
// while that is exposed. A group with a current and one earlier key, still exposed, gives three
// polls. All carry the same base, which ties them to one mailbox.
std::vector<MailboxPoll> relay_polls(const RelayMailboxes& mailboxes, const Hash256& relay_key,
                                     const Hash256& client_key) {
  std::vector<MailboxPoll> out;
  for (std::size_t i = 0; i < mailboxes.mailboxes.size(); ++i) {
    const OwnMailbox& m = mailboxes.mailboxes[i];
    const Hash256 base = seal::seed_mailbox_address(m.base.view());
    for (const Hash256& secret : m.polled) {
      // The same derivation as in register_address: if relay_key differs from the pinned key, the
      // polls go to addresses that no peer was given.
      const Secret seed = seal::mailbox_seed_on_relay(secret.view(), relay_key);
      const RelayOpen open = seal::sign_relay_open(seed.view(), relay_key, client_key);
      out.push_back(MailboxPoll{base, chat_relay::mailbox_address(open.public_key), open.signature, open.public_key});
    }
    // An index past the end of base_exposed counts as not exposed.
    if (i < mailboxes.base_exposed.size() && mailboxes.base_exposed[i]) {
      // The base address comes straight from the base secret, so that secret signs here and not a
      // seed derived for the relay.
      const RelayOpen open = seal::sign_relay_open(m.base.view(), relay_key, client_key);
      out.push_back(MailboxPoll{base, base, open.signature, open.public_key});
    }
  }
  return out;
}

// The name selects the exposure rows and the key selects the addresses, so both must belong to the
// same relay.
Result<std::vector<MailboxPoll>, ChatError> ChatRelays::mailboxes_for_relay(std::string_view relay,
                                                                           const Hash256& relay_key,
                                                                           const Hash256& client_key,
                                                                           std::uint64_t now) const {
  return relay_polls(SOLVENBY_TRY(mailboxes_on_relay(relay, now)), relay_key, client_key);
}

// The mailbox book and the contacts' relays.

Result<void, ChatError> ChatRelays::save_mailbox_book(const Hash256& owner, const BookEntry& entry) {
  // Address i belongs to relay i, so an entry with uneven or empty lists is unusable. It is passed
  // over without an error, and the stored entry stays.
  if (entry.addresses.empty() || entry.addresses.size() != entry.relays.size()) return {};
  const auto current = SOLVENBY_TRY(mailbox_book_entry(owner));
  // An older version is ignored, but an equal one is written again, unlike in
  // update_contact_relays.
  if (current && current->version > entry.version) return {};
  const Hash256 owner_tag = c_.tag("book", owner.view());
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("book", owner_tag.view()), encode_book_entry(entry)));
  SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO mailbox_book (owner, sealed) VALUES (?1, ?2)",
                    {owner_tag.view(), ByteView(sealed)}));
  // The address table is an index of the sealed entries, so it has to follow each change of the
  // entry.
  return replace_book_addresses(owner, entry.addresses);
}

Result<void, ChatError> ChatRelays::replace_book_addresses(const Hash256& owner, const AddressList& addresses) {
  const Hash256 owner_tag = c_.tag("book", owner.view());
  // Old rows go first, so an address the owner no longer lists stops counting as theirs.
  SOLVENBY_TRY(c_.exec("DELETE FROM book_addresses WHERE owner = ?1", {owner_tag.view()}));
  for (const Hash256& a : addresses) {
    const Hash256 t = c_.tag("address", a.view());
    // On a conflict the row already there stays and no error is given. A caller who needs to know
    // of a clash has to ask address_owned_by_other.
    SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO book_addresses (tag, owner) VALUES (?1, ?2)", {t.view(), owner_tag.view()}));
  }
  return {};
}

// An empty optional means that nothing is stored for this owner. An entry that cannot be opened or
// read is an error, so damage is not mistaken for absence.
Result<std::optional<BookEntry>, ChatError> ChatRelays::mailbox_book_entry(const Hash256& owner) const {
  const Hash256 owner_tag = c_.tag("book", owner.view());
  auto st = SOLVENBY_TRY(c_.statement("SELECT sealed FROM mailbox_book WHERE owner = ?1"));
  SOLVENBY_TRY(bind_all(*st, {owner_tag.view()}));
  if (!SOLVENBY_TRY(next_row(*st))) return std::optional<BookEntry>();
  const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 0));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("book", owner_tag.view()), sealed));
  return std::optional<BookEntry>(SOLVENBY_TRY(read_book_entry(plain.view())));
}

Result<bool, ChatError> ChatRelays::address_owned_by_other(const Hash256& owner, const Hash256& address) const {
  const Hash256 t = c_.tag("address", address.view());
  const Hash256 owner_tag = c_.tag("book", owner.view());
  const auto n = SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM book_addresses WHERE tag = ?1 AND owner != ?2)",
                                        {t.view(), owner_tag.view()}));
  return n != 0;
}

Result<std::pair<std::uint64_t, RelayList>, ChatError> ChatRelays::contact_relays(std::int64_t contact) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT curve_tag, relays FROM contacts WHERE id = ?1"));
  SOLVENBY_TRY(bind_all(*st, {contact}));
  if (!SOLVENBY_TRY(next_row(*st))) return fail(storage(SqliteError{SQLITE_NOTFOUND, "no contact row"}));
  const Hash256 curve_tag = SOLVENBY_TRY(key32(SOLVENBY_TRY(blob_at(*st, 0))));
  const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 1));
  // The list is sealed under the contact's curve tag, so one moved to another contact's row does
  // not open. write_contact_relays must use the same tag.
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("relays", curve_tag.view()), sealed));
  return decode_relays(plain.view());
}

// Overwrites without looking at the stored version; update_contact_relays does that check before
// calling.
Result<void, ChatError> ChatRelays::write_contact_relays(const ChatContact& contact, std::uint64_t version,
                                                        const RelayList& relays) {
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("relays", contact.curve_tag.view()), encode_relays(version, relays)));
  return c_.exec("UPDATE contacts SET relays = ?1 WHERE id = ?2", {ByteView(sealed), contact.id});
}

Result<bool, ChatError> ChatRelays::update_contact_relays(const ChatContact& contact, std::uint64_t version,
                                                         const RelayList& relays) {
  const std::uint64_t stored = SOLVENBY_TRY(contact_relays(contact.id)).first;
  // With version 5 stored, an offer of 5 returns false and changes nothing, and an offer of 6 is
  // written.
  if (stored >= version) return false;
  SOLVENBY_TRY(write_contact_relays(contact, version, relays));
  return true;
}

// Prefers the book entry, which has an address for each relay. Without one, the contact's relay
// list is used with the peer's mailbox address on every relay.
Result<Route, ChatError> ChatRelays::delivery_relays(const Hash256& peer_mailbox, std::int64_t contact) const {
  if (auto entry = SOLVENBY_TRY(mailbox_book_entry(peer_mailbox)))
    return Route{std::move(entry->relays), std::move(entry->addresses)};
  // Without a contact row to ask, the empty route tells the caller that no place is known.
  if (contact < 1) return Route{};
  RelayList relays = SOLVENBY_TRY(contact_relays(contact)).second;
  // Two relays give the same address twice, keeping one address per relay as in a book entry.
  AddressList addresses(relays.size(), peer_mailbox);
  return Route{std::move(relays), std::move(addresses)};
}

Result<WelcomeBody, ChatError> ChatRelays::own_card(const Hash256& mailbox_key) {
  const std::uint64_t version = SOLVENBY_TRY(read_own_relays()).first;
  Route own = SOLVENBY_TRY(own_addresses_for(mailbox_key));
  // A card without relays would leave the peer no place to write to, so at least one own relay
  // must be pinned by now.
  if (own.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));
  WelcomeBody card;
  card.name = SOLVENBY_TRY(ChatMeta(c_).own_name());
  card.relays = std::move(own.relays);
  card.addresses = std::move(own.addresses);
  // The reply mailbox is the base address, while `addresses` holds the ones derived for each
  // relay.
  card.reply_mailbox = seal::seed_mailbox_address(mailbox_key.view());
  card.relay_version = version;
  return card;
}

// Our fallback key and its announcement.

Result<RelayList, ChatError> ChatRelays::own_relays() const {
  const auto value = SOLVENBY_TRY(c_.meta("relays"));
  if (!value) return fail(ChatError::damage("relays"));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kRelaysLabel, *value));
  auto decoded = SOLVENBY_TRY(decode_relays(plain.view()));
  return std::move(decoded.second);
}

Result<RelayPins, ChatError> ChatRelays::relay_pins() const {
  const auto value = SOLVENBY_TRY(c_.meta("relay_pins"));
  // A missing value is damage here, while relay_key_pins takes it as an empty list.
  if (!value) return fail(ChatError::damage("relay pins"));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kPinsLabel, *value));
  return read_relay_pins(plain.view());
}

Result<RelayPins, ChatError> ChatRelays::relay_key_pins() const {
  const auto value = SOLVENBY_TRY(c_.meta("relay_key_pins"));
  if (!value) return RelayPins{};
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kKeyPinsLabel, *value));
  return read_relay_pins(plain.view());
}

// Replaces the whole list, so callers read, change and write back. The label must be the one
// relay_pins opens with.
Result<void, ChatError> ChatRelays::write_relay_pins(const RelayPins& pins) {
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kPinsLabel, encode_relay_pins(pins)));
  return ChatMeta(c_).put_meta("relay_pins", sealed);
}

Result<void, ChatError> ChatRelays::write_relay_key_pins(const RelayPins& pins) {
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kKeyPinsLabel, encode_relay_pins(pins)));
  return ChatMeta(c_).put_meta("relay_key_pins", sealed);
}

// Keeps the order of our own list. It is not const because finding an unpinned relay writes to
// meta.
Result<RelayList, ChatError> ChatRelays::pinned_own_relays() {
  const RelayPins pins = SOLVENBY_TRY(relay_pins());
  const RelayList own = SOLVENBY_TRY(own_relays());
  RelayList pinned;
  for (const std::string& name : own)
    if (all_relays_pinned({name}, pins)) pinned.push_back(name);
  // Comparing sizes is enough, since `pinned` is filtered from `own`. The flag is only set here,
  // not cleared once all are pinned.
  if (pinned.size() != own.size()) {
    const std::uint8_t one = 1;
    SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('announce_due', ?1)",
                            {ByteView(&one, 1)}));
  }
  return pinned;
}

}  // namespace solvenby::messaging
