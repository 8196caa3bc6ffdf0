// The bookkeeping tables: derivation verdicts, invalid headers, tails, vote
// checks, period states, uncertain and downloaded blocks, node keys and the
// numeric meta values. Every statement here commits on its own.
#include <algorithm>
#include <fmt/format.h>

#include "light/headers/store_internal.h"

namespace solvenby {

using headers::col_blob;
using headers::col_count;
using headers::col_small;
using headers::col_text;

// A verdict counts only if it was saved under the current kVersion. One from another version reads
// the same as no verdict.
LightResult<std::optional<DerivationVerdict>> HeaderStore::derivation(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("SELECT status, detail FROM derivations WHERE hash = ?1 AND version = ?2"));
  SOLVENBY_TRY(st.bind_id(1, id));
  SOLVENBY_TRY(st.bind_text(2, kVersion));
  if (!SOLVENBY_TRY(st.step())) return std::optional<DerivationVerdict>{};
  DerivationVerdict v;
  v.status = SOLVENBY_TRY(col_small(st.s(), 0));
  v.detail = SOLVENBY_TRY(col_text(st.s(), 1));
  return std::optional<DerivationVerdict>{std::move(v)};
}

// Stamps the verdict with kVersion, which derivation() and the highest_marked_period lookups
// filter on. Changing kVersion therefore makes them pass over the verdicts stored before.
LightResult<void> HeaderStore::save_derivation(const Hash256& id, std::uint64_t height,
                                               std::uint8_t status, std::string_view detail) {
  auto st = SOLVENBY_TRY(stmt(
      "INSERT OR REPLACE INTO derivations (hash, height, status, detail, version)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5)"));
  SOLVENBY_TRY(st.bind_id(1, id));
  SOLVENBY_TRY(st.bind_u64(2, height));
  SOLVENBY_TRY(st.bind_u64(3, status));
  SOLVENBY_TRY(st.bind_text(4, detail));
  SOLVENBY_TRY(st.bind_text(5, kVersion));
  return st.run();
}

// Deletes by hash alone, so verdicts of other versions go too.
LightResult<void> HeaderStore::clear_derivation(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("DELETE FROM derivations WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  return st.run();
}

// The row itself is the answer: step() is true when one was found, and nothing is read from it.
LightResult<bool> HeaderStore::is_invalid(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("SELECT 1 FROM invalid WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  return st.step();
}

// OR IGNORE lets the same block be marked again without an error.
LightResult<void> HeaderStore::mark_invalid(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("INSERT OR IGNORE INTO invalid (hash) VALUES (?1)"));
  SOLVENBY_TRY(st.bind_id(1, id));
  return st.run();
}

// The height is stored beside the tail so that prune_below can delete by height without looking up
// the header.
LightResult<void> HeaderStore::save_tail(const Hash256& id, std::uint64_t height, const BlockTail& tail) {
  auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO tails (hash, height, tail) VALUES (?1, ?2, ?3)"));
  SOLVENBY_TRY(st.bind_id(1, id));
  SOLVENBY_TRY(st.bind_u64(2, height));
  // Held in a local so the bytes still exist when run() executes the statement.
  const Bytes enc = tail.to_bytes();
  SOLVENBY_TRY(st.bind_blob(3, enc));
  return st.run();
}

// Writes the rows in one transaction rather than one for each row. This works because save_tail
// opens no transaction of its own, as SQLite does not nest BEGIN. An empty span returns before a
// transaction is opened.
LightResult<void> HeaderStore::save_tails(std::span<const TailRow> rows) {
  if (rows.empty()) return {};
  return in_transaction([&]() -> LightResult<void> {
    for (const TailRow& r : rows) SOLVENBY_TRY(save_tail(r.id, r.height, r.tail));
    return {};
  });
}

// An empty optional means no check was saved for this child, which is different from a saved
// outcome of 0.
LightResult<std::optional<std::uint8_t>> HeaderStore::vote_check(const Hash256& child) {
  auto st = SOLVENBY_TRY(stmt("SELECT outcome FROM vote_checks WHERE child = ?1"));
  SOLVENBY_TRY(st.bind_id(1, child));
  if (!SOLVENBY_TRY(st.step())) return std::optional<std::uint8_t>{};
  const std::uint8_t v = SOLVENBY_TRY(col_small(st.s(), 0));
  // Outcomes run from 0 to 3; a larger stored number is reported as corruption instead of being
  // passed on.
  if (v > 3) return fail(LightError::corrupt("unknown vote check"));
  return std::optional<std::uint8_t>{v};
}

// Outcome 2 has effects elsewhere: prune_below keeps such rows at any height, and is_confirmed
// refuses the block under an active child that has one.
LightResult<void> HeaderStore::save_vote_check(const Hash256& child, std::uint64_t height,
                                               std::uint8_t outcome) {
  auto st = SOLVENBY_TRY(
      stmt("INSERT OR REPLACE INTO vote_checks (child, height, outcome) VALUES (?1, ?2, ?3)"));
  SOLVENBY_TRY(st.bind_id(1, child));
  SOLVENBY_TRY(st.bind_u64(2, height));
  SOLVENBY_TRY(st.bind_u64(3, outcome));
  return st.run();
}

// Follows the same pattern as save_tails: one transaction around the single-row method, and
// nothing at all for an empty span.
LightResult<void> HeaderStore::save_vote_checks(std::span<const VoteCheckRow> rows) {
  if (rows.empty()) return {};
  return in_transaction([&]() -> LightResult<void> {
    for (const VoteCheckRow& r : rows) SOLVENBY_TRY(save_vote_check(r.child, r.height, r.outcome));
    return {};
  });
}

// Stores the encoded state under the block's hash, where period_state() reads it back. The height
// serves prune_below and the searches for the highest marked period.
LightResult<void> HeaderStore::save_period(const Hash256& id, std::uint64_t height,
                                           const PeriodState& state) {
  auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO periods (hash, height, state) VALUES (?1, ?2, ?3)"));
  SOLVENBY_TRY(st.bind_id(1, id));
  SOLVENBY_TRY(st.bind_u64(2, height));
  codec::Writer w;
  state.encode(w);
  SOLVENBY_TRY(st.bind_blob(3, w.view()));
  return st.run();
}

// Drops old rows by height, with a different rule for each table. It opens no transaction, so a
// failure part way can leave the earlier deletes done; calling it again with the same height
// finishes the work.
LightResult<void> HeaderStore::prune_below(std::uint64_t h) {
  {
    auto st = SOLVENBY_TRY(stmt("DELETE FROM tails WHERE height < ?1"));
    SOLVENBY_TRY(st.bind_u64(1, h));
    SOLVENBY_TRY(st.run());
  }
  {
    // Rows with outcome 2 stay because is_confirmed still consults them for old blocks. Without
    // them, a transaction in such a block would start to count as confirmed.
    auto st = SOLVENBY_TRY(stmt("DELETE FROM vote_checks WHERE height < ?1 AND outcome != 2"));
    SOLVENBY_TRY(st.bind_u64(1, h));
    SOLVENBY_TRY(st.run());
  }
  const std::uint64_t p = params_->snapshot_interval;
  // Rounds h down to the start of its period; the test for 0 avoids a division by zero.
  const std::uint64_t start = p == 0 ? h : h - h % p;
  // Keeps one whole period before the one h falls in. With an interval of 1000 and h of 2500,
  // start is 2000 and cut is 1000, so the states at 1000 and 2000 survive. With h of 700, start is
  // 0 and cut stays 0, which deletes nothing and avoids unsigned wraparound.
  const std::uint64_t cut = (p == 0 || start < p) ? 0 : start - p;
  auto st = SOLVENBY_TRY(stmt("DELETE FROM periods WHERE height < ?1"));
  SOLVENBY_TRY(st.bind_u64(1, cut));
  return st.run();
}

// Ties the record to one child of the block. Readers join on both ids, so it has effect only while
// block and child are both on the active chain.
LightResult<void> HeaderStore::save_uncertain(const Hash256& id, const Hash256& child, bool cancelled) {
  auto st = SOLVENBY_TRY(
      stmt("INSERT OR REPLACE INTO uncertain (hash, child, cancelled) VALUES (?1, ?2, ?3)"));
  SOLVENBY_TRY(st.bind_id(1, id));
  SOLVENBY_TRY(st.bind_id(2, child));
  SOLVENBY_TRY(st.bind_u64(3, cancelled ? 1 : 0));
  return st.run();
}

// Lists uncertain blocks from the lowest height up, cancelled or not. The second join drops a
// block whose recorded child is off the active chain.
LightResult<std::vector<std::pair<std::uint64_t, Hash256>>> HeaderStore::uncertain_on_active() {
  auto st = SOLVENBY_TRY(stmt(
      "SELECT active.height, active.hash FROM uncertain\n"
      "JOIN active ON active.hash = uncertain.hash\n"
      "JOIN active AS kid ON kid.hash = uncertain.child\n"
      "ORDER BY active.height"));
  std::vector<std::pair<std::uint64_t, Hash256>> out;
  while (SOLVENBY_TRY(st.step())) {
    const std::uint64_t h = SOLVENBY_TRY(col_count(st.s(), 0));
    const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 1));
    out.emplace_back(h, SOLVENBY_TRY(headers::stored_hash(v)));
  }
  return out;
}

LightResult<bool> HeaderStore::is_downloaded(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("SELECT 1 FROM downloaded WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  return st.step();
}

// Records the block and one pair of txid and block for each transaction. Pairs are kept whatever
// branch the block is on, since is_confirmed checks for the active chain when asked. OR IGNORE
// makes a repeated save harmless.
LightResult<void> HeaderStore::save_downloaded(const Hash256& id, const std::vector<Hash256>& txids) {
  {
    auto st = SOLVENBY_TRY(stmt("INSERT OR IGNORE INTO downloaded (hash) VALUES (?1)"));
    SOLVENBY_TRY(st.bind_id(1, id));
    SOLVENBY_TRY(st.run());
  }
  for (const auto& t : txids) {
    auto st = SOLVENBY_TRY(stmt("INSERT OR IGNORE INTO contained (txid, block) VALUES (?1, ?2)"));
    SOLVENBY_TRY(st.bind_id(1, t));
    SOLVENBY_TRY(st.bind_id(2, id));
    SOLVENBY_TRY(st.run());
  }
  return {};
}

// True when an active block contains the transaction and nothing discounts that block. It is
// discounted by a cancelled uncertain record whose child is active, or by outcome 2 on the active
// block just above it. For a block at 50, an active child at 51 with outcome 2 makes the answer
// false. If the chain switches to another child, the answer can change with no write to these
// tables.
LightResult<bool> HeaderStore::is_confirmed(const Hash256& txid) {
  auto st = SOLVENBY_TRY(stmt(
      "SELECT 1 FROM contained\n"
      "JOIN active ON active.hash = contained.block\n"
      "WHERE contained.txid = ?1\n"
      "AND contained.block NOT IN\n"
      "(SELECT uncertain.hash FROM uncertain\n"
      "JOIN active AS kid ON kid.hash = uncertain.child\n"
      "WHERE uncertain.cancelled = 1)\n"
      "AND NOT EXISTS\n"
      "(SELECT 1 FROM vote_checks\n"
      "JOIN active AS kid ON kid.hash = vote_checks.child\n"
      "WHERE kid.height = active.height + 1\n"
      "AND vote_checks.outcome = 2)\n"
      "LIMIT 1"));
  SOLVENBY_TRY(st.bind_id(1, txid));
  return st.step();
}

// A new key for a known address takes the place of the old one.
LightResult<void> HeaderStore::save_node_key(std::string_view address, const Hash256& key) {
  auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO node_keys (address, key) VALUES (?1, ?2)"));
  SOLVENBY_TRY(st.bind_text(1, address));
  SOLVENBY_TRY(st.bind_id(2, key));
  return st.run();
}

// Forgets the keys of addresses that are not in the list. An empty list therefore removes every
// stored key.
LightResult<void> HeaderStore::retain_node_keys(const std::vector<std::string>& addresses) {
  std::vector<std::string> stored;
  {
    // The addresses are collected first, so no row is deleted while a SELECT is still stepping
    // over the table.
    auto st = SOLVENBY_TRY(stmt("SELECT address FROM node_keys"));
    while (SOLVENBY_TRY(st.step())) stored.push_back(SOLVENBY_TRY(col_text(st.s(), 0)));
  }
  for (const auto& a : stored) {
    if (std::find(addresses.begin(), addresses.end(), a) != addresses.end()) continue;
    auto st = SOLVENBY_TRY(stmt("DELETE FROM node_keys WHERE address = ?1"));
    SOLVENBY_TRY(st.bind_text(1, a));
    SOLVENBY_TRY(st.run());
  }
  return {};
}

// Reads a numeric value; a missing key gives an empty optional. The meta table also holds values
// that are not numbers, such as the best header's id, and the size test rejects those.
LightResult<std::optional<std::uint64_t>> HeaderStore::meta(std::string_view key) {
  auto v = SOLVENBY_TRY(meta_blob(key));
  if (!v) return std::optional<std::uint64_t>{};
  if (v->size() != 8) return fail(LightError::corrupt(fmt::format("bad {}", key)));
  codec::Reader r(*v);
  return std::optional<std::uint64_t>{codec::read_u64(r).value_or(0)};
}

// Writes the fixed eight bytes that meta() insists on, so both must change together.
LightResult<void> HeaderStore::set_meta(std::string_view key, std::uint64_t value) {
  auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)"));
  SOLVENBY_TRY(st.bind_text(1, key));
  std::array<std::uint8_t, 8> b{};
  codec::store_u64(b.data(), value);
  SOLVENBY_TRY(st.bind_blob(2, b));
  return st.run();
}

// The stored height can only fall. With 500 stored, 600 changes nothing and 400 replaces it; with
// nothing stored, the given height is taken.
LightResult<void> HeaderStore::lower_work_only_from(std::uint64_t height) {
  auto cur = SOLVENBY_TRY(meta("work_only_from"));
  if (cur && height >= *cur) return {};
  return set_meta("work_only_from", height);
}

// An unknown header gives an empty optional, while a stored header without a seed is treated as
// corruption.
LightResult<std::optional<Hash256>> HeaderStore::draw_seed(const Hash256& id) {
  auto rec = SOLVENBY_TRY(header(id));
  if (!rec) return std::optional<Hash256>{};
  if (!rec->seed) return fail(LightError::corrupt("a stored header has no draw seed"));
  return std::optional<Hash256>{*rec->seed};
}

}  // namespace solvenby
