// Chat backups: the content written from the store and read back into a
// new store.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "common/checked_math.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "contract/json_document.h"
#include "contract/json_writer.h"
#include "contract/value_reader.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using namespace detail;
namespace fs = std::filesystem;
using contract::JsonKind;
using contract::JsonValue;

namespace {

// Both labels are authenticated with the data sealed under them, so changing either text makes
// existing backups unreadable. The groups are sealed under the container key, the same key as the
// whole content, and rely on their label to be told apart.
constexpr std::string_view kGroupsLabel = "SLVB/chat/backup/v1/groups";
constexpr std::string_view kIdentityLabel = "SLVB/chat/backup/v1/identity";
// Written into new backups and the highest version read back. Reading accepts 1 to 4: from 2 the
// identity number and ed25519 key are required, from 3 relays and fallback keys are read, and from
// 4 groups are allowed.
constexpr std::uint64_t kContentVersion = 4;

ChatError damaged() { return ChatError::damage("backup"); }

// The account's pickle sealed under the identity key, as the two texts of
// the content: the nonce and the rest, in hex.
Result<std::pair<std::string, std::string>, ChatError> export_account(const olm::Account& account,
                                                                      const BackupKeys& keys,
                                                                      const RandomSource& random) {
  const Secret pickle = account.pickle();
  // An empty pickle is treated as a failure here, so that a backup without a usable account is not
  // written.
  if (pickle.empty()) return fail(ChatError::of(ChatError::Kind::Decrypt));
  const Bytes sealed = SOLVENBY_TRY(seal::seal(keys.identity.view(), kIdentityLabel, pickle.view(), random));
  const ByteView all(sealed);
  // The first text is the ciphertext with its tag, the second the nonce. The caller writes them
  // out by position, so the order of the pair matters.
  return std::pair(hex::encode(all.subspan(kNonceBytes)), hex::encode(all.first(kNonceBytes)));
}

Result<olm::Account, ChatError> import_account(std::string_view ciphertext, std::string_view nonce,
                                               const BackupKeys& keys) {
  auto n = hex::decode(nonce);
  auto c = hex::decode(ciphertext);
  // The nonce must be exactly 12 bytes. Without this check, 11 bytes here and one more at the
  // front of the ciphertext would join to the same value and open.
  if (!n || !c || n->size() != kNonceBytes) return fail(ChatError::of(ChatError::Kind::Decrypt));
  Bytes sealed = std::move(*n);
  // Puts the nonce back in front, which is the layout seal::open expects and export_account took
  // apart.
  sealed.insert(sealed.end(), c->begin(), c->end());
  const Secret pickle = SOLVENBY_TRY(seal::open(keys.identity.view(), kIdentityLabel, sealed));
  auto account = olm::Account::from_pickle(pickle.view());
  if (!account) return fail(ChatError::of(ChatError::Kind::Decrypt));
  return std::move(*account);
}

void write_relays(json::Writer& w, const RelayList& relays) {
  w.begin_array();
  for (const std::string& r : relays) w.string(r);
  w.end_array();
}

// Readers of the content, each Damaged "backup" for a value of another kind.
std::optional<JsonValue> member(const JsonValue& object, std::string_view key) { return object.find(key); }

// A missing member and an explicit null mean the same thing: the writer puts null where a contact
// has no fallback, inbox or book.
bool present(const std::optional<JsonValue>& v) { return v && !v->is_null(); }

std::optional<std::uint64_t> as_unsigned(const JsonValue& v) {
  std::uint64_t out = 0;
  if (v.kind() != JsonKind::Integer || !contract::read_value(v, out)) return std::nullopt;
  return out;
}

// A missing value or one of another kind reads as 0.
std::uint64_t unsigned_or_zero(const JsonValue& object, std::string_view key) {
  const auto v = member(object, key);
  return v ? as_unsigned(*v).value_or(0) : 0;
}

// For numbers with no sensible default: unlike unsigned_or_zero, a missing value or one of another
// kind fails the restore.
Result<std::uint64_t, ChatError> required_unsigned(const JsonValue& object, std::string_view key) {
  const auto v = member(object, key);
  const auto n = v ? as_unsigned(*v) : std::nullopt;
  if (!n) return fail(damaged());
  return *n;
}

Result<std::string_view, ChatError> required_string(const JsonValue& object, std::string_view key) {
  const auto v = member(object, key);
  if (!v) return fail(damaged());
  return json_string(*v);
}

// One bad element or a list that breaks the relay rules refuses the whole list; nothing is dropped
// or repaired.
Result<RelayList, ChatError> relay_list(const JsonValue& v) {
  if (v.kind() != JsonKind::Array) return fail(damaged());
  RelayList out;
  for (std::size_t i = 0; i < v.size(); ++i) out.emplace_back(SOLVENBY_TRY(json_string(v.element(i))));
  if (!payload::relays_valid(out)) return fail(damaged());
  return out;
}

// One contact as read, before the new store gives it an id and a curve_tag. Fields that an older
// version does not carry keep their defaults.
struct RestoredContact {
  ChatContact contact;
  std::string name;
  std::uint64_t relays_version = 0;
  RelayList relays;
  ReconnectRecord reconnect;
  std::optional<BookEntry> book;
};

// `version` decides how much is read and `books` whether inbox data is kept. An error in any
// contact ends the restore.
Result<RestoredContact, ChatError> read_contact(const JsonValue& c, std::uint64_t version, bool books) {
  if (c.kind() != JsonKind::Object) return fail(damaged());
  RestoredContact out;
  out.contact.curve25519 = SOLVENBY_TRY(json_key_field(c, "curve25519"));
  out.contact.ed25519 = SOLVENBY_TRY(json_key_field(c, "ed25519"));
  out.name = SOLVENBY_TRY(short_name(SOLVENBY_TRY(required_string(c, "name"))));
  out.contact.added = unsigned_or_zero(c, "added");
  const auto confirmed = member(c, "confirmed");
  // Anything but a JSON true, including 1 or "true", reads as not confirmed, so a doubtful value
  // cannot raise a contact's standing.
  out.contact.confirmed = confirmed && confirmed->kind() == JsonKind::Boolean && confirmed->boolean();
  // Versions 1 and 2 end here, leaving the contact with no relays, relay version 0 and no
  // reconnect data.
  if (version < 3) return out;

  const auto relays = member(c, "relays");
  if (!relays) return fail(damaged());
  out.relays = SOLVENBY_TRY(relay_list(*relays));
  out.relays_version = unsigned_or_zero(c, "relays_version");
  if (const auto inbox = member(c, "inbox"); present(inbox)) out.reconnect.inbox = SOLVENBY_TRY(json_key(*inbox));
  if (const auto book = member(c, "inbox_book"); present(book)) {
    if (book->kind() != JsonKind::Object) return fail(damaged());
    BookEntry entry;
    const auto book_relays = member(*book, "relays");
    // The writer leaves the book's relays out when they equal the contact's own, so a missing list
    // stands for the one read above.
    entry.relays = present(book_relays) ? SOLVENBY_TRY(relay_list(*book_relays)) : out.relays;
    const auto addresses = hex::decode(SOLVENBY_TRY(required_string(*book, "addresses")));
    if (!addresses) return fail(damaged());
    if (addresses->size() % 32 != 0) return fail(ChatError::damage("bad key length"));
    // The addresses are one run of 32-byte values: 64 bytes give two, at 0 and 32. They match the
    // relays by position, which is why the counts must be equal below.
    for (std::size_t at = 0; at < addresses->size(); at += 32)
      entry.addresses.push_back(Hash256::from(ByteView(*addresses).subspan(at, 32)));
    if (entry.addresses.empty() || entry.addresses.size() != entry.relays.size()) return fail(damaged());
    entry.version = unsigned_or_zero(*book, "version");
    out.book = std::move(entry);
  }
  // Dropped after reading and not skipped, so a malformed inbox or book still fails the restore
  // even when the content does not vouch for its books.
  if (!books) {
    out.reconnect.inbox.reset();
    out.book.reset();
  }
  // A book is saved under its inbox, so it has no place to go without one.
  if (!out.reconnect.inbox) out.book.reset();
  if (const auto fallback = member(c, "fallback"); present(fallback)) {
    if (fallback->kind() != JsonKind::Object) return fail(damaged());
    FallbackKey key;
    key.version = SOLVENBY_TRY(required_unsigned(*fallback, "version"));
    key.key = SOLVENBY_TRY(json_key_field(*fallback, "key"));
    out.reconnect.fallback = key;
  }
  return out;
}

// Everything a restore writes, read and checked before any file is made.
struct RestoredChat {
  // Already opened from its pickle, so a wrong identity key is found out before anything reaches
  // the disk.
  olm::Account account;
  NewStore start;
  std::uint64_t counter = 0;
  std::optional<OwnFallback> own_fallback;
  std::vector<RestoredContact> contacts;
  std::vector<BackupGroup> groups;
};

Result<RestoredChat, ChatError> read_content(std::string_view text, const BackupKeys& keys,
                                             const RandomSource& random) {
  auto doc = contract::JsonDocument::parse(text);
  if (!doc) return fail(damaged());
  const JsonValue root = doc->root();
  if (root.kind() != JsonKind::Object) return fail(damaged());
  const auto version_value = member(root, "version");
  const auto version = version_value ? as_unsigned(*version_value) : std::nullopt;
  // Checked before other members are read, so content of version 0 or 5 is reported as a version
  // problem and not as a missing field.
  if (!version || *version < 1 || *version > kContentVersion) return fail(ChatError::damage("backup version"));

  NewStore start;
  // Version 1 content has no identity number and is taken as identity 1.
  start.identity_number = *version == 1 ? 1 : SOLVENBY_TRY(required_unsigned(root, "identity_number"));
  const auto identity = member(root, "identity");
  if (!identity || identity->kind() != JsonKind::Object) return fail(damaged());
  olm::Account account = SOLVENBY_TRY(import_account(SOLVENBY_TRY(required_string(*identity, "ciphertext")),
                                                     SOLVENBY_TRY(required_string(*identity, "nonce")), keys));
  // The key written in the clear part of the content must be that of the account just opened,
  // which ties the two together. Version 1 has no such member.
  if (*version >= 2) {
    const auto ed = member(root, "ed25519");
    if (!ed) return fail(damaged());
    if (SOLVENBY_TRY(json_key(*ed)) != account.ed25519()) return fail(damaged());
  }
  start.name = SOLVENBY_TRY(short_name(SOLVENBY_TRY(required_string(root, "name"))));
  if (const auto relays = member(root, "relays"); present(relays)) start.relays = SOLVENBY_TRY(relay_list(*relays));
  start.relay_version = unsigned_or_zero(root, "relays_version");

  RestoredChat out{std::move(account), std::move(start), unsigned_or_zero(root, "counter"), {}, {}, {}};
  if (*version >= 3) {
    // A malformed record is damage, but a well-formed key that the account cannot answer for is
    // merely left out, and the restore goes on without it.
    if (const auto own = member(root, "own_fallback"); present(own)) {
      if (own->kind() != JsonKind::Object) return fail(damaged());
      OwnFallback f;
      f.version = SOLVENBY_TRY(required_unsigned(*own, "version"));
      f.key = SOLVENBY_TRY(json_key_field(*own, "key"));
      // Made 0: the restored store renews it at its first upkeep.
      out.own_fallback = fallback_key_works(f, out.account, random);
    }
  }
  // Missing or of another kind counts as false, and read_contact then discards inboxes and their
  // books.
  const auto books_value = member(root, "books");
  const bool books = books_value && books_value->kind() == JsonKind::Boolean && books_value->boolean();
  const auto contacts = member(root, "contacts");
  if (!contacts || contacts->kind() != JsonKind::Array) return fail(damaged());
  for (std::size_t i = 0; i < contacts->size(); ++i) {
    RestoredContact c = SOLVENBY_TRY(read_contact(contacts->element(i), *version, books));
    // Two contacts with one curve25519 key would get the same curve_tag in the new store, so the
    // content is refused instead of choosing between them.
    for (const RestoredContact& earlier : out.contacts)
      if (earlier.contact.curve25519 == c.contact.curve25519) return fail(damaged());
    out.contacts.push_back(std::move(c));
  }
  if (const auto groups = member(root, "groups"); present(groups)) {
    // A null in an older version passes as absent, but a real value before version 4 is damage.
    if (*version < 4 || groups->kind() != JsonKind::String) return fail(damaged());
    const auto sealed = hex::decode(groups->text());
    if (!sealed) return fail(damaged());
    const Secret text = SOLVENBY_TRY(seal::open(keys.container.view(), kGroupsLabel, *sealed));
    // Group restoring is given the key pairs of confirmed contacts alone, so this has to follow
    // the loop that fills out.contacts.
    std::vector<std::pair<Hash256, Hash256>> confirmed;
    for (const RestoredContact& c : out.contacts)
      if (c.contact.confirmed) confirmed.emplace_back(c.contact.curve25519, c.contact.ed25519);
    out.groups = SOLVENBY_TRY(ChatBackups::restore_group(text.text(), out.account.curve25519(),
                                                         out.account.ed25519(), confirmed));
  }
  return out;
}

// Appends to the file name without a separator: "chat.db" and "-wal" give "chat.db-wal", the way
// SQLite names its side files.
fs::path beside(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

// Errors are ignored, because most of these files are normally absent and the caller already has
// its result.
void remove_store_files(const fs::path& path) {
  std::error_code ec;
  for (std::string_view s : {"", "-wal", "-shm", "-journal"}) fs::remove(beside(path, s), ec);
}

}  // namespace

// Tries the key out by playing both sides: a throwaway account opens a session to this one through
// the recorded key, and the account must accept the first message. A missing record or any failed
// step gives nullopt, so callers cannot tell the reasons apart.
std::optional<OwnFallback> fallback_key_works(const std::optional<OwnFallback>& record, const olm::Account& account,
                                              const RandomSource& random) {
  if (!record) return std::nullopt;
  // The receiving side runs on a copy, so the trial leaves the real account as it was.
  auto copy = account.copy();
  auto fresh = olm::Account::create(random);
  if (!copy || !fresh) return std::nullopt;
  auto out = olm::Session::outbound(*fresh, copy->curve25519(), record->key, random);
  if (!out) return std::nullopt;
  static constexpr std::uint8_t kCheck[] = {'c', 'h', 'e', 'c', 'k'};
  auto message = out->encrypt(ByteView(kCheck, sizeof kCheck), random);
  // Type 0 is Olm's pre-key message, the kind an inbound session can be built from.
  if (!message || message->type != 0) return std::nullopt;
  // Building this side needs the private half of the recorded key, so success shows that the
  // account still holds it.
  if (!olm::Session::inbound(*copy, fresh->curve25519(), message->body)) return std::nullopt;
  OwnFallback kept = *record;
  kept.made = 0;
  return kept;
}

// Gathers the store into one JSON text, fits as many groups as there is room for, and seals the
// result under the container key. The account goes in sealed separately under the identity key,
// and the groups under their own label. Nothing is written to the store here; the caller records
// the counter.
Result<BackupContent, ChatError> ChatBackups::backup_content(const BackupKeys& keys, std::uint64_t counter) {
  // The account without one-time keys: those of open or used invites, then
  // any the library still lists.
  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  {
    // The rows are copied out and the statement released before any invite record is opened.
    std::vector<std::pair<Bytes, Bytes>> invites;
    {
      auto st = SOLVENBY_TRY(c_.statement("SELECT tag, sealed FROM invites"));
      while (SOLVENBY_TRY(next_row(*st))) invites.emplace_back(SOLVENBY_TRY(blob_at(*st, 0)), SOLVENBY_TRY(blob_at(*st, 1)));
    }
    for (const auto& [tag, sealed] : invites) {
      // An invite that does not open ends the backup, because its key could not be found and taken
      // out of the copy. Removal touches the copy alone, so the running account can still answer
      // its invites.
      const InviteSecret secret = SOLVENBY_TRY(ChatRelays(c_).open_invite_record(tag, sealed));
      (void)copy.remove_one_time_key(secret.one_time_key, *c_.random_);
    }
    for (const Hash256& key : copy.unpublished_one_time_keys()) (void)copy.remove_one_time_key(key, *c_.random_);
  }
  const auto identity = SOLVENBY_TRY(export_account(copy, keys, *c_.random_));

  // Room for the largest content a container holds, so the text never moves.
  json::Writer w(json::Layout::Compact, backup::kMaxContainer);
  // Members go out in alphabetical order at every level, while the reader finds them by name.
  w.begin_object().field("books", true).key("contacts").begin_array();
  std::vector<ContactSummary> list = SOLVENBY_TRY(ChatContacts(c_).contacts());
  // Sorting by id keeps the order of contacts the same from one backup to the next, whatever order
  // the list came in.
  std::sort(list.begin(), list.end(), [](const ContactSummary& a, const ContactSummary& b) { return a.id < b.id; });
  for (const ContactSummary& summary : list) {
    const auto [relays_version, relays] = SOLVENBY_TRY(ChatRelays(c_).contact_relays(summary.id));
    const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_id(summary.id));
    if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
    const ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(*contact));
    // The inbox written below comes from this lookup; the reconnect record supplies just the
    // fallback key.
    const std::optional<Hash256> inbox = SOLVENBY_TRY(ChatContacts(c_).contact_mailbox(summary.id));
    std::optional<BookEntry> book;
    if (inbox) book = SOLVENBY_TRY(ChatRelays(c_).mailbox_book_entry(*inbox));

    w.begin_object().field("added", contact->added).field("confirmed", contact->confirmed);
    w.field("curve25519", contact->curve25519.hex()).field("ed25519", contact->ed25519.hex()).key("fallback");
    if (rec.fallback) {
      w.begin_object().field("key", rec.fallback->key.hex()).field("version", rec.fallback->version).end_object();
    } else {
      w.null();
    }
    w.key("inbox");
    inbox ? w.string(inbox->hex()) : w.null();
    w.key("inbox_book");
    if (book) {
      // 64 hex digits per address with nothing between them, in the order of the book's relays.
      // The reader cuts the run up again by length.
      std::string addresses;
      for (const Hash256& a : book->addresses) addresses += a.hex();
      w.begin_object().field("addresses", addresses);
      // Written only when it differs from the contact's relays, the case read_contact fills in by
      // itself.
      if (book->relays != relays) write_relays(w.key("relays"), book->relays);
      w.field("version", book->version).end_object();
    } else {
      w.null();
    }
    w.field("name", summary.name);
    write_relays(w.key("relays"), relays);
    w.field("relays_version", relays_version).end_object();
  }
  // The null after "groups" is a placeholder that is replaced further down, once the size of
  // everything else is known. Its exact spelling has to match the text searched for there.
  w.end_array().field("counter", counter).field("ed25519", c_.account_.ed25519().hex()).key("groups").null();
  w.key("identity").begin_object().field("ciphertext", identity.first).field("nonce", identity.second).end_object();
  const auto own = SOLVENBY_TRY(ChatInvites(c_).own_fallback_key());
  const auto [own_version, own_relays] = SOLVENBY_TRY(ChatRelays(c_).read_own_relays());
  w.field("identity_number", SOLVENBY_TRY(ChatMeta(c_).identity_number())).field("name", SOLVENBY_TRY(ChatMeta(c_).own_name()));
  w.key("own_fallback");
  // `made` is written for completeness of the record, but a restore does not read it and starts
  // again from 0.
  if (own) {
    w.begin_object().field("key", own->key.hex()).field("made", own->made).field("version", own->version).end_object();
  } else {
    w.null();
  }
  write_relays(w.key("relays"), own_relays);
  w.field("relays_version", own_version).field("version", kContentVersion).end_object();
  auto written = std::move(w).finish();
  if (!written) return fail(damaged());
  std::string json = std::move(*written);
  // What is left for the groups once sealed and in hex, the whole content
  // sealed again within the container's limit.
  const std::size_t room = json.size() + 92 > backup::kMaxContainer ? 0 : (backup::kMaxContainer - 92 - json.size()) / 2;
  // Nonce and tag come off as well: a room of 100 bytes leaves 72 for the text, and a room under
  // 28 leaves none.
  const std::size_t budget = room < kSealOverhead ? 0 : room - kSealOverhead;
  BackupGroupsText groups = SOLVENBY_TRY(backup_groups(budget));
  // A text of two characters or fewer counts as no groups, and the null placeholder then stays.
  if (groups.text.size() > 2) {
    auto sealed_groups = seal::seal(keys.container.view(), kGroupsLabel, as_bytes(groups.text), *c_.random_);
    // Wiped before the result is looked at, so the plain text is gone on the failing path too.
    wipe_text(groups.text);
    if (!sealed_groups) {
      wipe_text(json);
      return fail(std::move(sealed_groups).error());
    }
    // The one top-level "groups" member: every text of the content is a
    // JSON string, whose quotation marks inside are escaped.
    constexpr std::string_view kNull = "\"groups\":null";
    const std::size_t at = json.find(kNull);
    if (at == std::string::npos) {
      wipe_text(json);
      return fail(damaged());
    }
    const std::string hex_text = hex::encode(*sealed_groups);
    std::string with_groups;
    // Enough for the finished text, so the appends do not reallocate and leave an unwiped copy of
    // the content behind. With 1000 characters of JSON and 200 of hex, 1202 are reserved and 1198
    // used.
    with_groups.reserve(json.size() + hex_text.size() + 2);
    // Copies up to and including the colon: the 4 takes the word null off the end of the match.
    // The next append resumes right after it.
    with_groups.append(json, 0, at + kNull.size() - 4).append("\"").append(hex_text).append("\"");
    with_groups.append(json, at + kNull.size());
    wipe_text(json);
    json = std::move(with_groups);
  }
  auto sealed = seal::seal(keys.container.view(), backup::kContainerLabel, as_bytes(json), *c_.random_);
  wipe_text(json);
  if (!sealed) return fail(std::move(sealed).error());
  return BackupContent{std::move(*sealed), groups.left_out};
}

Result<Backup, ChatError> ChatBackups::make_backup(const BackupKeys& keys, std::uint64_t counter_floor) {
  // One above the stored counter, or the caller's floor if that is higher: stored 7 gives 8 with
  // floor 0 and 20 with floor 20. The addition saturates, so the highest value stays put and does
  // not wrap to 0.
  const std::uint64_t counter = std::max(checked::sat_add(SOLVENBY_TRY(ChatMeta(c_).backup_counter()), std::uint64_t{1}), counter_floor);
  BackupContent content = SOLVENBY_TRY(backup_content(keys, counter));
  Backup out;
  if (!c_.random_->fill(out.id)) return fail(ChatError::of(ChatError::Kind::Random));
  out.chunks = SOLVENBY_TRY(backup::split_chunks(content.sealed, out.id, keys.chunk.view()));
  // Stored only after the chunks exist. A failure before this point leaves the old counter, and
  // the next attempt may use the same number again.
  SOLVENBY_TRY(ChatMeta(c_).set_backup_counter(counter));
  out.identity_number = SOLVENBY_TRY(ChatMeta(c_).identity_number());
  out.ed25519 = c_.account_.ed25519();
  out.counter = counter;
  out.groups_left_out = content.groups_left_out;
  return out;
}

Result<ChatStore, ChatError> ChatStore::restore_from_backup(const fs::path& path, ByteView chat_key,
                                                            const BackupKeys& keys, ByteView sealed,
                                                            const RandomSource& random) {
  // symlink_status looks at the name itself, so even a dangling link counts as taken. This is an
  // early answer; the link() at the end decides again.
  for (std::string_view s : {"", "-wal", "-journal"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(beside(path, s), ec))) return fail(ChatError::of(ChatError::Kind::AlreadyExists));
  }
  // The decrypted text lives inside this lambda and is released before the store is built.
  auto read = [&]() -> Result<RestoredChat, ChatError> {
    const Secret text = SOLVENBY_TRY(seal::open(keys.container.view(), backup::kContainerLabel, sealed));
    return read_content(text.text(), keys, random);
  };
  RestoredChat chat = SOLVENBY_TRY(read());

  // Built under a name of its own beside the path and linked into place
  // once every row is in and the log folded into the file.
  std::array<std::uint8_t, 16> name_bytes{};
  if (!random.fill(name_bytes)) return fail(ChatError::of(ChatError::Kind::Random));
  // Sixteen random bytes give 32 hex digits, so parallel restores do not meet. The file stays in
  // the same directory because a hard link cannot cross file systems.
  const fs::path temp = beside(path, ".restore." + hex::encode(name_bytes));
  // The store is local to this lambda and therefore closed before the file is linked or removed.
  auto build = [&]() -> Result<void, ChatError> {
    ChatStore store = SOLVENBY_TRY(create(temp, chat_key, chat.account, chat.start, random));
    store.use_random(random);
    // One transaction for all rows, so an error in any of them ends the build with none of these
    // changes kept.
    SOLVENBY_TRY(store.transaction([&]() -> Result<void, ChatError> {
      for (RestoredContact& c : chat.contacts) {
        // The tag is not part of the backup and is computed by the new store. It and the id from
        // the next line must be set before the other writes, which take this contact.
        c.contact.curve_tag = store.core_.tag("curve", c.contact.curve25519.view());
        c.contact.id = SOLVENBY_TRY(store.contacts().insert_contact(c.contact, c.name));
        SOLVENBY_TRY(store.relays().write_contact_relays(c.contact, c.relays_version, c.relays));
        if (c.reconnect.fallback || c.reconnect.inbox) SOLVENBY_TRY(store.contacts().save_reconnect(c.contact, c.reconnect));
        if (c.reconnect.inbox && c.book) SOLVENBY_TRY(store.relays().save_mailbox_book(*c.reconnect.inbox, *c.book));
      }
      if (chat.own_fallback) SOLVENBY_TRY(store.invites().save_own_fallback(*chat.own_fallback));
      SOLVENBY_TRY(store.backups().restore_groups(chat.groups));
      // Carrying the counter over lets the next backup count on from this one: restored at 12, it
      // gets at least 13.
      return store.meta().set_backup_counter(chat.counter);
    }));
    std::string mode;
    char* err = nullptr;
    // Leaving WAL mode moves the log into the main file, so linking that one file is enough.
    // SQLite answers with the mode now in force, and reports success even when it could not
    // switch, which is why the answer is checked as well as rc.
    const int rc = sqlite3_exec(
        store.db(), "PRAGMA journal_mode=DELETE",
        [](void* out, int, char** values, char**) {
          if (values[0]) *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &mode, &err);
    sqlite3_free(err);
    // Lowers ASCII letters by hand, so the comparison does not depend on the locale.
    std::transform(mode.begin(), mode.end(), mode.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
    if (rc != SQLITE_OK || mode != "delete") return fail(ChatError::damage("could not finish the store"));
    return {};
  };
  auto built = build();
  // link() fails with EEXIST when the name is taken, where a rename would replace the file. errno
  // is read at once, before the clean-up below can change it.
  if (built && ::link(temp.c_str(), path.c_str()) != 0)
    built = fail(errno == EEXIST ? ChatError::of(ChatError::Kind::AlreadyExists)
                                 : ChatError::from(std::error_code(errno, std::generic_category())));
  // Runs after success too: the data stays reachable through its new name, and just the temporary
  // one goes away.
  remove_store_files(temp);
  if (!built) return fail(std::move(built).error());
  // Opened afresh from the final path, so the caller's store is not tied to the temporary name.
  return open(path, chat_key);
}

}  // namespace solvenby::messaging
