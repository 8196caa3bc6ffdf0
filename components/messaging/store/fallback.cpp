// The rows of our fallback key (the current one, the previous one and the
// restarts taken through them) and what we keep of each contact's fallback
// key. Making the key and the restarts through it are the chat machine's.
#include <sqlite3.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::next_row;
using detail::storage;

namespace {

// In seconds, 7 * 86400, the unit in which key versions are compared with the clock.
constexpr std::uint64_t kWeek = 604800;
// Shared by the sealing in save_fallback_key and the opening in is_own_fallback_key, which have to
// use the same label.
constexpr std::string_view kPrevFallbackLabel = "SLVB/chat/prev-fallback";

}  // namespace

// Account, current key, previous key and restart marks change in one transaction, so a failure
// midway cannot leave an account that disagrees with the stored key. Marks are kept just for the
// keys still named: when K3 replaces K2, those of K2 and K3 stay and those of K1 go.
Result<void, ChatError> ChatInvites::save_fallback_key(const olm::Account& account,
                                                       const OwnFallback& fresh,
                                                       const std::optional<OwnFallback>& old) {
  SOLVENBY_TRY(c_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(ChatMeta(c_).save_account(account));
    SOLVENBY_TRY(save_own_fallback(fresh));
    const Hash256 new_tag = c_.tag("fallback", fresh.key.view());
    if (old) {
      const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(kPrevFallbackLabel), old->key.view()));
      SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('prev_fallback', ?1)", {ByteView(sealed)}));
      const Hash256 old_tag = c_.tag("fallback", old->key.view());
      SOLVENBY_TRY(
          c_.exec("DELETE FROM reconnect_seen WHERE key_tag NOT IN (?1, ?2)", {new_tag.view(), old_tag.view()}));
      return {};
    }
    return c_.exec("DELETE FROM reconnect_seen WHERE key_tag != ?1", {new_tag.view()});
  }));
  // Set only once the transaction has succeeded. Set inside it, a rollback would leave
  // has_own_fallback_key answering true with no row stored.
  c_.fallback_made_ = true;
  return {};
}

// A plain INSERT on a primary key, so remembering the same restart twice is an error. The key must
// be tagged with the same "fallback" label as in save_fallback_key, or the next key change would
// delete the mark.
Result<void, ChatError> ChatInvites::remember_restart(const Hash256& restart_tag,
                                                      const Hash256& key) {
  const Hash256 key_tag = c_.tag("fallback", key.view());
  return c_.exec("INSERT INTO reconnect_seen (tag, key_tag) VALUES (?1, ?2)",
                 {restart_tag.view(), key_tag.view()});
}

// Having no key of our own is reported as damage here, so one must have been saved before. Each
// call draws a new random payload id.
Result<Payload, ChatError> ChatInvites::fallback_payload(std::uint64_t now) const {
  const auto own = SOLVENBY_TRY(own_fallback_key());
  if (!own) return fail(ChatError::damage("no fallback key"));
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  return Payload(pid, now, FallbackBody{FallbackKey{own->version, own->key}});
}

// Compares with the current key first and unseals the previous one only if that does not match.
// The previous row holds the bare 32-byte key without a version; a plaintext of another size
// counts as no match.
Result<bool, ChatError> ChatInvites::is_own_fallback_key(const Hash256& key) const {
  if (const auto own = SOLVENBY_TRY(own_fallback_key()); own && own->key == key) return true;
  const auto prev = SOLVENBY_TRY(c_.meta("prev_fallback"));
  if (!prev) return false;
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kPrevFallbackLabel, *prev));
  return plain.size() == 32 && Hash256::from(plain.view()) == key;
}

// False means the key was not taken, which is no error. The record is loaded, changed and saved
// whole, so its other parts survive.
Result<bool, ChatError> ChatInvites::remember_reconnect(const ChatContact& contact, const FallbackKey& key,
                                                      std::uint64_t now) {
  // Only a higher version replaces a stored one, so a version far in the future would shut out the
  // contact's later keys. With now at 1,700,000,000 the highest accepted is 1,700,604,800; the sum
  // saturates instead of wrapping.
  if (key.version > checked::sat_add(now, kWeek)) return false;
  ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(contact));
  if (rec.fallback && rec.fallback->version >= key.version) return false;
  rec.fallback = key;
  SOLVENBY_TRY(ChatContacts(c_).save_reconnect(contact, rec));
  return true;
}

// No row is an empty result, while a row that does not open or decode is an error. Although const,
// it may set the store's fallback_made_ flag.
Result<std::optional<OwnFallback>, ChatError> ChatInvites::own_fallback_key() const {
  const auto value = SOLVENBY_TRY(c_.meta("own_fallback"));
  if (!value) return std::optional<OwnFallback>();
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), "SLVB/chat/own-fallback", *value));
  auto own = std::optional<OwnFallback>(SOLVENBY_TRY(read_own_fallback(plain.view())));
  // Outside a transaction the row read is a committed one.
  if (sqlite3_get_autocommit(c_.db()) != 0) c_.fallback_made_ = true;
  return own;
}

Result<bool, ChatError> ChatInvites::has_own_fallback_key() const {
  // The flag saves reading and unsealing the row. False only means not known yet, so the row
  // decides.
  if (c_.fallback_made_) return true;
  return SOLVENBY_TRY(own_fallback_key()).has_value();
}

// Leaves fallback_made_ alone, because the surrounding transaction can still roll back. The label
// must match the one own_fallback_key opens with.
Result<void, ChatError> ChatInvites::save_own_fallback(const OwnFallback& fallback) {
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(std::string_view("SLVB/chat/own-fallback")),
                                               encode_own_fallback(fallback)));
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('own_fallback', ?1)", {ByteView(sealed)});
}

}  // namespace solvenby::messaging
