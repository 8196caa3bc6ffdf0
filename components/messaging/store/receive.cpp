// What receiving reads and marks: the invite on a mailbox, the seen marks,
// envelopes kept to be read later, and the pruning of what has expired.
#include <sqlite3.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/hashes.h"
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
using detail::next_row;
using detail::storage;

namespace {

constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kSeenLifetime = 5184000;  // 60 days
constexpr std::uint64_t kLaterWindow = 172800;    // two days
constexpr std::int64_t kLaterPerScope = 64;
constexpr std::int64_t kLaterPerSender = 4;

// SQLite integers are signed 64-bit, so a saturated u64 sum cast as it is would turn negative and
// compare as long past; the cap at kForever comes first.
std::int64_t clamp_time(std::uint64_t t) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, kForever));
}

ChatError unreadable(const char* what) {
  return ChatError::unreadable(what);
}

}  // namespace

// Neither `used` nor the expiry is filtered here: a used invite comes back with its flag set, and
// its content is still sealed. An empty optional means no row, an error means the lookup failed.
Result<std::optional<InviteRow>, ChatError> ChatInvites::invite_on_mailbox(const Hash256& mailbox_tag) const {
  auto st = SOLVENBY_TRY(c_.statement("SELECT tag, sealed, used FROM invites WHERE mailbox_tag = ?1"));
  SOLVENBY_TRY(bind_all(*st, {mailbox_tag.view()}));
  if (!SOLVENBY_TRY(next_row(*st))) return std::optional<InviteRow>();
  InviteRow row;
  row.tag = SOLVENBY_TRY(blob_at(*st, 0));
  row.sealed = SOLVENBY_TRY(blob_at(*st, 1));
  row.used = SOLVENBY_TRY(int_at(*st, 2)) != 0;
  return std::optional<InviteRow>(std::move(row));
}

Result<bool, ChatError> ChatInvites::seen_before(const Hash256& seen) const {
  return SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM seen WHERE tag = ?1)", {seen.view()})) != 0;
}

// A row that conflicts with an earlier mark is dropped, so marking twice keeps the first expiry.
// The waiting row is deleted too, which frees its place in the limits of hold_for_later.
Result<void, ChatError> ChatInvites::mark_seen(const Hash256& seen, std::uint64_t now) {
  SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO seen (tag, expires) VALUES (?1, ?2)",
                    {seen.view(), clamp_time(checked::sat_add(now, kSeenLifetime))}));
  return c_.exec("DELETE FROM later WHERE tag = ?1", {seen.view()});
}

// The result is always an error: ReadLater while the envelope may still wait, unreadable once its
// window is over or too many wait, or whatever error a step gave. Each path of the lambda ends in
// a failure, which is what makes the final error() call valid.
ChatError ChatInvites::hold_for_later(const Hash256& scope, const Hash256& sender, const Hash256& seen,
                                    std::uint64_t now) {
  auto run = [&]() -> Result<void, ChatError> {
    {
      auto st = SOLVENBY_TRY(c_.statement("SELECT first_seen FROM later WHERE tag = ?1"));
      SOLVENBY_TRY(bind_all(*st, {seen.view()}));
      if (SOLVENBY_TRY(next_row(*st))) {
        const std::int64_t first = SOLVENBY_TRY(int_at(*st, 0));
        const std::uint64_t since = static_cast<std::uint64_t>(std::max<std::int64_t>(first, 0));
        // With first_seen 1000000 the wait runs through 1172799; at 1172800 the envelope is given
        // up. Its row stays, so the same envelope cannot start a new wait.
        if (now < checked::sat_add(since, kLaterWindow)) return fail(ChatError::of(ChatError::Kind::ReadLater));
        return fail(unreadable("waited too long to be read"));
      }
    }
    // Mixing the scope into the sender's tag gives one sender unlike tags in two scopes.
    std::array<std::uint8_t, 64> both{};
    std::copy(scope.bytes.begin(), scope.bytes.end(), both.begin());
    std::copy(sender.bytes.begin(), sender.bytes.end(), both.begin() + 32);
    const Hash256 sender_tag = c_.tag("later-sender", both);
    const Hash256 scope_tag = c_.tag("later", scope.view());
    std::int64_t count = 0, from_sender = 0;
    {
      // SUM over no rows is NULL, hence the COALESCE, and IS yields 0 rather than NULL for a row
      // without a sender. The strict > matches the check above: a row exactly one window old has
      // stopped waiting and is not counted.
      auto st = SOLVENBY_TRY(c_.statement(
          "SELECT COUNT(*), COALESCE(SUM(sender IS ?3), 0) FROM later\n"
          "                 WHERE scope = ?1 AND first_seen > ?2"));
      SOLVENBY_TRY(bind_all(*st, {scope_tag.view(), clamp_time(checked::sat_sub(now, kLaterWindow)),
                                  sender_tag.view()}));
      if (SOLVENBY_TRY(next_row(*st))) {
        count = SOLVENBY_TRY(int_at(*st, 0));
        from_sender = SOLVENBY_TRY(int_at(*st, 1));
      }
    }
    // The new row is not in yet, so >= keeps the totals at 64 and 4. A refused envelope leaves no
    // row behind.
    if (count >= kLaterPerScope || from_sender >= kLaterPerSender) return fail(unreadable("too many waiting to be read"));
    SOLVENBY_TRY(c_.exec("INSERT INTO later (tag, scope, first_seen, sender) VALUES (?1, ?2, ?3, ?4)",
                      {seen.view(), scope_tag.view(), clamp_time(now), sender_tag.view()}));
    return fail(ChatError::of(ChatError::Kind::ReadLater));
  };
  return run().error();
}

// Reads come first, then all deletions in one transaction, then the swap of the account in memory,
// so a failed step leaves the rows and the account in memory as they were.
Result<void, ChatError> ChatInvites::prune_expired(std::uint64_t now_in) {
  const std::int64_t now = clamp_time(now_in);
  struct Row {
    Bytes tag, sealed;
  };
  std::vector<Row> expired;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT tag, sealed FROM invites WHERE used = 0 AND expires <= ?1"));
    SOLVENBY_TRY(bind_all(*st, {now}));
    while (SOLVENBY_TRY(next_row(*st))) expired.push_back(Row{SOLVENBY_TRY(blob_at(*st, 0)), SOLVENBY_TRY(blob_at(*st, 1))});
  }
  std::vector<std::int64_t> stale;
  {
    const std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).all_sessions());
    for (const SessionRecord& s : sessions) {
      if (!s.has(session_flag::cancelled)) continue;
      // A session started at 1000000 may go from 1086400 on, provided its contact has an answered
      // session.
      if (checked::sat_add(s.started, kDay) > static_cast<std::uint64_t>(now)) continue;
      const bool answered_sibling = std::any_of(sessions.begin(), sessions.end(), [&](const SessionRecord& o) {
        return o.contact == s.contact && o.has(session_flag::answered);
      });
      if (answered_sibling) stale.push_back(s.id);
    }
  }
  std::optional<olm::Account> copy;
  if (!expired.empty()) {
    copy = SOLVENBY_TRY(c_.account_.copy());
    for (const Row& row : expired) {
      // An invite that does not open is skipped so that it cannot block the pruning; its row is
      // still deleted below.
      auto secret = ChatRelays(c_).open_invite_record(row.tag, row.sealed);
      if (!secret) continue;
      (void)copy->remove_one_time_key(secret->one_time_key, *c_.random_);
    }
  }

  SOLVENBY_TRY(c_.transaction([&]() -> Result<void, ChatError> {
    // This must run before the invites go, since it finds their mailbox tags through them.
    SOLVENBY_TRY(c_.exec("DELETE FROM exposed_on WHERE tag IN\n"
                      "                 (SELECT mailbox_tag FROM invites WHERE expires <= ?1)",
                      {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM invites WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM accepted WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM seen WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM exposed_on WHERE until <= ?1", {now}));
    // Waiting rows outlive their two-day window up to the seen lifetime, because hold_for_later
    // needs the old first_seen to refuse an envelope that comes again.
    SOLVENBY_TRY(c_.exec("DELETE FROM later WHERE first_seen <= ?1",
                      {clamp_time(checked::sat_sub(static_cast<std::uint64_t>(now), kSeenLifetime))}));
    for (std::int64_t id : stale) SOLVENBY_TRY(ChatContacts(c_).delete_session(id));
    // The account without the expired keys is written together with the deletion of their invites:
    // both are stored or neither.
    if (copy) SOLVENBY_TRY(ChatMeta(c_).save_account(*copy));
    return {};
  }));
  if (copy) c_.account_ = std::move(*copy);
  return {};
}

}  // namespace solvenby::messaging
