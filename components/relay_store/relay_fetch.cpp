// The reading side of the relay store: owner-proven and public fetches, the
// note of each mailbox's last fetch, and the owner's drop of read envelopes.
#include <algorithm>

#include "common/checked_math.h"
#include "relay_store/relay_store.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"

namespace solvenby {
namespace {

using checked::sat_add;
using checked::sat_sub;
using relay::db_int;
using relay::from_db_int;

// Seconds a fetch note stands before it is written again, so frequent fetches don't each cost a
// write. With a note at 10,000, fetches from 10,000 to 13,599 leave it alone and one at 13,600
// replaces it. A `now` earlier than the note replaces it too.
constexpr std::uint64_t kFetchNoteRefresh = 3600;

// What the merge in fetch needs to know of a row. The envelope is left out, so choosing a page
// reads no message bodies.
struct Candidate {
  std::int64_t seq;
  std::uint64_t size;
};

}  // namespace

// Turns refs into relay ids, with kind 0 for a mailbox whose owner proof passed and kind 1 for a
// public room. A ref that proves or names nothing is skipped without an error, and refs past
// kFetchMaxRefs are ignored.
std::vector<relay::ResolvedRef> RelayStore::resolve_refs(std::span<const RelayRef> refs,
                                                         const Hash256& handshake_hash) const {
  std::vector<relay::ResolvedRef> out;
  const std::size_t n = std::min(refs.size(), kFetchMaxRefs);
  for (const RelayRef& ref : refs.first(n)) {
    // Without a network even a public-room ref takes the owner path, so the cast to Network below
    // never sees kNoNetwork.
    if (config_.network == kNoNetwork || !ref.is_public_room()) {
      if (auto id = relay::owner_relay_id(ref, relay_key_, handshake_hash)) out.push_back({*id, 0});
      continue;
    }
    const auto net = static_cast<Network>(config_.network);
    if (room::channel_of_room(net, ref.key) || swap_board::kind_of_room(net, ref.key))
      out.push_back({ref.key, 1});
  }
  return out;
}

// Records the fetch of each mailbox in one transaction; store_mailbox later reads these notes
// through fetched_since. A failure drops the notes of this call but does not fail the fetch. The
// caller holds mu_.
void RelayStore::note_fetches(const std::vector<relay::ResolvedRef>& entries, std::uint64_t now) {
  auto tx = sql::Transaction::begin(db_.raw());
  if (!tx) return;
  // A working count: fetched_rows_ takes its value only after the commit, so a rollback needs no
  // repair in memory.
  std::uint64_t c = fetched_rows_;
  auto note = [&](const Hash256& id) REQUIRES(mu_) -> Result<void, SqliteError> {
    {
      auto q = db_.query(
          "SELECT EXISTS (SELECT 1 FROM items\n"
          "WHERE relay_id = ?1 AND envelope IS NOT NULL AND expires > ?2)",
          {id.view(), db_int(now)});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto live = q->row().int64(0);
      if (!live) return fail(live.error());
      if (*live == 0) return {};  // an empty mailbox leaves no trace
    }
    std::optional<std::uint64_t> at;
    {
      auto q = db_.query("SELECT at FROM fetched WHERE relay_id = ?1", {id.view()});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      if (*row) {
        auto a = q->row().int64(0);
        if (!a) return fail(a.error());
        at = from_db_int(*a);
      }
    }
    if (at) {
      if (*at <= now && now < sat_add(*at, kFetchNoteRefresh)) return {};
    } else if (c >= config_.max_total_items) {
      // This mailbox has no note yet and the table is at its limit, so the oldest note makes room.
      // The mailbox that loses its note counts as not fetched until its next fetch.
      auto del = relay::execute(db_,
                                "DELETE FROM fetched WHERE rowid =\n"
                                "(SELECT rowid FROM fetched ORDER BY at LIMIT 1)",
                                {});
      if (!del) return fail(del.error());
      c = sat_sub(c, *del);
    }
    auto up = relay::execute(db_,
                             "INSERT INTO fetched (relay_id, at) VALUES (?1, ?2)\n"
                             "ON CONFLICT (relay_id) DO UPDATE SET at = excluded.at",
                             {id.view(), db_int(now)});
    if (!up) return fail(up.error());
    if (!at) c = sat_add(c, 1);
    return {};
  };
  for (const relay::ResolvedRef& e : entries) {
    // Public rooms have no owner whose visits matter, so they get no note.
    if (e.kind != 0) continue;
    if (!note(e.relay_id)) return;  // the guard rolls the bookkeeping back
  }
  if (tx->commit()) fetched_rows_ = c;
}

Result<RelayFetchResult, SqliteError> RelayStore::fetch(std::span<const RelayRef> refs,
                                                        const Hash256& handshake_hash,
                                                        std::uint64_t since, std::uint64_t now) {
  std::vector<relay::ResolvedRef> entries = resolve_refs(refs, handshake_hash);
  // Without this, two refs to the same room would put its rows on the page twice.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

  MutexLock lock(mu_);
  // Runs its own transaction to the end before the reads below start.
  note_fetches(entries, now);

  // Light pass: each entry's first rows after the cursor. No entry can give
  // more than a page, so one row past a page per entry is all the merge needs.
  std::vector<std::vector<Candidate>> rows(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto q = db_.query(
        "SELECT seq, size FROM items\n"
        "WHERE relay_id = ?1 AND seq > ?2 AND envelope IS NOT NULL\n"
        "AND expires > ?3\n"
        "ORDER BY seq",
        {entries[i].relay_id.view(), db_int(since), db_int(now)});
    if (!q) return fail(q.error());
    while (rows[i].size() <= kFetchMaxRows) {
      auto row = q->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto seq = q->row().int64(0);
      if (!seq) return fail(seq.error());
      auto size = q->row().int64(1);
      if (!size) return fail(size.error());
      rows[i].push_back({*seq, from_db_int(*size)});
    }
  }

  // Merges the per-entry lists into one page in rising seq order; next[i] is the first row of
  // entry i not yet taken. Because the lowest remaining seq goes first, the rows left over all lie
  // after the page, and the last sequence can serve as `since` for the same refs.
  RelayFetchResult result;
  std::vector<std::int64_t> taken;
  std::vector<std::size_t> next(entries.size(), 0);
  std::uint64_t bytes = 0;
  for (;;) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (next[i] >= rows[i].size()) continue;
      if (!best || rows[i][next[i]].seq < rows[*best][next[*best]].seq) best = i;
    }
    if (!best) break;
    // Tested after a candidate was found, so `more` is set just when a row is left over, not when
    // the page is exactly full.
    if (taken.size() >= kFetchMaxRows) {
      result.more = true;
      break;
    }
    const Candidate& c = rows[*best][next[*best]];
    bytes = sat_add(bytes, c.size);
    // The first row is taken whatever its size, or one large envelope would block the cursor for
    // good. With a limit of 100, sizes 60, 30 and 20 give a page of two: 60 and 90 fit, 110 does
    // not.
    if (!taken.empty() && bytes > kFetchMaxBytes) {
      result.more = true;
      break;
    }
    taken.push_back(c.seq);
    ++next[*best];
  }

  // Second pass: loads envelopes for the chosen rows alone, in the order they were taken.
  for (std::int64_t seq : taken) {
    auto q = db_.query(
        "SELECT relay_id, envelope, received FROM items\n"
        "WHERE seq = ?1 AND envelope IS NOT NULL",
        {seq});
    if (!q) return fail(q.error());
    auto row = q->step();
    if (!row) return fail(row.error());
    if (!*row) continue;
    auto id = q->row().blob(0);
    if (!id) return fail(id.error());
    if (id->size() != 32) continue;
    auto envelope = q->row().blob(1);
    if (!envelope) return fail(envelope.error());
    auto received = q->row().int64(2);
    if (!received) return fail(received.error());
    RelayEnvelope item;
    item.relay_id = Hash256::from(*id);
    item.sequence = from_db_int(seq);
    item.received_at = from_db_int(*received);
    item.envelope = std::move(*envelope);
    result.items.push_back(std::move(item));
  }
  return result;
}

// Empties the named envelopes of a mailbox but keeps their rows and hashes. While such a row
// lasts, store_mailbox finds it and answers AlreadyHeld, so a dropped message can't be put back.
// Public refs and failed proofs drop nothing and give 0.
Result<std::uint64_t, SqliteError> RelayStore::drop_envelope(const RelayRef& ref,
                                                             const Hash256& handshake_hash,
                                                             std::span<const Hash256> hashes) {
  if (ref.is_public_room()) return 0;
  const std::optional<Hash256> id = relay::owner_relay_id(ref, relay_key_, handshake_hash);
  if (!id) return 0;

  MutexLock lock(mu_);
  auto tx = sql::Transaction::begin(db_.raw());
  if (!tx) return fail(tx.error());
  std::uint64_t dropped = 0;
  std::uint64_t freed = 0;
  for (const Hash256& h : hashes.first(std::min(hashes.size(), kDropMaxHashes))) {
    std::int64_t seq = 0;
    std::int64_t size = 0;
    {
      auto q = db_.query(
          "SELECT seq, size FROM items\n"
          "WHERE relay_id = ?1 AND hash = ?2 AND envelope IS NOT NULL",
          {id->view(), h.view()});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      // An unknown or already emptied hash is passed over. A hash listed twice counts once, since
      // the first round has set its envelope to NULL.
      if (!*row) continue;
      auto s = q->row().int64(0);
      if (!s) return fail(s.error());
      auto z = q->row().int64(1);
      if (!z) return fail(z.error());
      seq = *s;
      size = *z;
    }
    // The size goes to 0 with the envelope, so the sums taken over `size` agree with total_bytes_
    // once it is lowered.
    auto up =
        relay::execute(db_, "UPDATE items SET envelope = NULL, size = 0 WHERE seq = ?1", {seq});
    if (!up) return fail(up.error());
    freed = sat_add(freed, from_db_int(size));
    ++dropped;
  }
  if (auto c = tx->commit(); !c) return fail(c.error());
  // Bytes fall only after the commit. total_items_ stays, because the emptied rows still exist.
  total_bytes_ = sat_sub(total_bytes_, freed);
  return dropped;
}

}  // namespace solvenby
