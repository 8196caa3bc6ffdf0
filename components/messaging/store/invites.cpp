// The rows of invites and of the first messages between two people: the
// invite with its sealed mailbox secret, the accepted mark that gives the
// same hello again, and the used mark. The steps are the chat machine's.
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

// SQLite integers are signed 64-bit, so a larger unsigned time is cut to kForever before the cast
// instead of turning negative and sorting as long past.
std::int64_t clamp_time(std::uint64_t t) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, kForever));
}

}  // namespace

// The comparison is strict: an invite whose expiry equals now no longer counts as open.
Result<std::int64_t, ChatError> ChatInvites::open_invite_count(std::uint64_t now) const {
  return c_.query_int("SELECT COUNT(*) FROM invites WHERE used = 0 AND expires > ?1",
                      {clamp_time(now)});
}

// The sealed record is 72 bytes: one-time key at 0, mailbox secret at 32, expiry at 64. The sealed
// expiry keeps its full value, while the column holds the clamped one for SQL to compare.
Result<void, ChatError> ChatInvites::save_invite(const Invite& invite,
                                                 const Hash256& mailbox_secret,
                                                 const olm::Account& account) {
  const Hash256 row_tag = c_.tag("invite", invite.one_time_key.view());
  const Hash256 mailbox_tag = c_.tag("inbox", invite.mailbox.view());
  Secret plain(72);
  std::copy(invite.one_time_key.bytes.begin(), invite.one_time_key.bytes.end(), plain.data());
  std::copy(mailbox_secret.bytes.begin(), mailbox_secret.bytes.end(), plain.data() + 32);
  codec::store_u64(plain.data() + 64, invite.expires);
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("invite", row_tag.view()), plain.view()));

  // The invite row and the account are written together. The account holds the private half of the
  // one-time key, so an invite stored without it could not be answered after a restart.
  return c_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(c_.exec("INSERT INTO invites (tag, mailbox_tag, sealed, expires) VALUES (?1, ?2, ?3, ?4)",
                      {row_tag.view(), mailbox_tag.view(), ByteView(sealed), clamp_time(invite.expires)}));
    return ChatMeta(c_).save_account(account);
  });
}

// Seals the invite's mailbox at 0, ours at 32, the outbox row id at 64 and the envelope from 72
// on. accepted_invite reads the same offsets, so the two must change together. An earlier row
// under the tag is replaced.
Result<void, ChatError> ChatInvites::remember_accepted(const Hash256& accepted_tag,
                                                       const Invite& invite,
                                                       const Hash256& our_mailbox,
                                                       std::int64_t queued, ByteView envelope) {
  Secret plain(72 + envelope.size());
  std::copy(invite.mailbox.bytes.begin(), invite.mailbox.bytes.end(), plain.data());
  std::copy(our_mailbox.bytes.begin(), our_mailbox.bytes.end(), plain.data() + 32);
  codec::store_u64(plain.data() + 64, static_cast<std::uint64_t>(queued));
  std::copy(envelope.begin(), envelope.end(), plain.data() + 72);
  const Bytes sealed =
      SOLVENBY_TRY(c_.seal_under(aad("accepted", accepted_tag.view()), plain.view()));
  SOLVENBY_TRY(c_.exec("DELETE FROM accepted WHERE tag = ?1", {accepted_tag.view()}));
  return c_.exec("INSERT INTO accepted (tag, sealed, expires) VALUES (?1, ?2, ?3)",
                 {accepted_tag.view(), ByteView(sealed), clamp_time(invite.expires)});
}

Result<void, ChatError> ChatInvites::mark_invite_used(ByteView tag) {
  return c_.exec("UPDATE invites SET used = 1 WHERE tag = ?1", {tag});
}

// Rebuilds the delivery of a hello already made for this invite, with the same envelope and row
// id. An empty result means there is none to repeat; errors are kept for records that cannot be
// read.
Result<std::optional<Delivery>, ChatError> ChatInvites::accepted_invite(const Invite& invite,
                                                                      const Hash256& accepted_tag) {
  Bytes sealed;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT sealed FROM accepted WHERE tag = ?1"));
    SOLVENBY_TRY(bind_all(*st, {accepted_tag.view()}));
    if (!SOLVENBY_TRY(next_row(*st))) return std::optional<Delivery>();
    sealed = SOLVENBY_TRY(blob_at(*st, 0));
  }
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("accepted", accepted_tag.view()), sealed));
  // This check has to stay ahead of the fixed offsets below and of the unchecked dereference of
  // the u64 at 64. Exactly 72 bytes passes and gives an empty envelope.
  if (plain.size() < 72) return fail(ChatError::damage("accepted invite"));
  const Hash256 our_mailbox = Hash256::from(plain.view().subspan(32, 32));
  const std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).sessions_on_mailbox(c_.tag("inbox", our_mailbox.view())));
  // The stored hello is of use only while a session on our mailbox still belongs to the identity
  // in the invite. Otherwise the answer is the same as for no row.
  if (sessions.empty() || sessions.back().peer_ed25519 != invite.ed25519) return std::optional<Delivery>();
  const std::uint64_t row = *read_u64_at(plain.view(), 64);
  // Checked while still unsigned, so the cast to a signed row id below cannot change the value.
  if (row > static_cast<std::uint64_t>(kForever)) return fail(ChatError::damage("accepted invite"));
  const Route to = relays_with_addresses(invite.relays, invite.addresses, invite.mailbox);
  return std::optional<Delivery>(SOLVENBY_TRY(ChatOutbox(c_).delivery_target(static_cast<std::int64_t>(row), sessions.back().contact,
                                                             invite.mailbox, to, plain.view().subspan(72))));
}

}  // namespace solvenby::messaging
