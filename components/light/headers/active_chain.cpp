// Best tips, the active chain, where two branches meet, and the locator.
#include <algorithm>

#include "common/checked_math.h"
#include "common/uint256.h"
#include "light/headers/store_internal.h"

namespace solvenby {

using headers::col_blob;
using headers::col_count;

namespace {
constexpr const char* kParentMissing = "a header's parent is missing";
}

// Reads the ids of the branch tips, most work first, with the greater height ahead on equal work.
// Fewer than n come back when the store has fewer tips.
LightResult<std::vector<Hash256>> HeaderStore::best_tips(std::uint64_t n) {
  auto st = SOLVENBY_TRY(stmt(
      "SELECT headers.hash FROM tips JOIN headers ON headers.hash = tips.hash\n"
      "ORDER BY headers.work DESC, headers.height DESC LIMIT ?1"));
  // SQLite integers are signed 64-bit, so a larger n is cut to INT64_MAX before it is bound.
  SOLVENBY_TRY(st.bind_u64(1, std::min<std::uint64_t>(n, INT64_MAX)));
  std::vector<Hash256> out;
  while (SOLVENBY_TRY(st.step())) {
    const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
    out.push_back(SOLVENBY_TRY(headers::stored_hash(v)));
  }
  return out;
}

// The highest row of the active table is the tip. An empty table is an error here, not an empty
// answer, so callers can use the height without a check.
LightResult<std::pair<std::uint64_t, Hash256>> HeaderStore::active_tip() {
  auto st = SOLVENBY_TRY(stmt("SELECT height, hash FROM active ORDER BY height DESC LIMIT 1"));
  if (!SOLVENBY_TRY(st.step()))
    return fail(LightError::database(SqliteError{SQLITE_NOTFOUND, "no row for the active tip"}));
  const std::uint64_t h = SOLVENBY_TRY(col_count(st.s(), 0));
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 1));
  return std::pair{h, SOLVENBY_TRY(headers::stored_hash(v))};
}

// An empty optional means the active chain has no block at this height, such as one above its tip.
LightResult<std::optional<Hash256>> HeaderStore::active_hash_at(std::uint64_t height) {
  auto st = SOLVENBY_TRY(stmt("SELECT hash FROM active WHERE height = ?1"));
  SOLVENBY_TRY(st.bind_u64(1, height));
  if (!SOLVENBY_TRY(st.step())) return std::optional<Hash256>{};
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  return std::optional<Hash256>{SOLVENBY_TRY(headers::stored_hash(v))};
}

// A header is active when the active row at its own height holds its id. An unknown id gives
// false, not an error.
LightResult<bool> HeaderStore::is_active(const Hash256& id) {
  auto rec = SOLVENBY_TRY(header(id));
  if (!rec) return false;
  auto at = SOLVENBY_TRY(active_hash_at(rec->height));
  return at && *at == id;
}

// Finds the height where two branches meet by stepping the higher side to its parent, or a on
// equal heights. With a at 7 and b at 5, a steps to 6 and 5; if the ids still differ, a goes to 4,
// then b to 4, and so on until the ids match.
LightResult<std::uint64_t> HeaderStore::ancestors(const Hash256& a, const Hash256& b) {
  HeaderRecord ra = SOLVENBY_TRY(required(a, kParentMissing));
  HeaderRecord rb = SOLVENBY_TRY(required(b, kParentMissing));
  while (ra.hash != rb.hash) {
    if (ra.height < rb.height) {
      rb = SOLVENBY_TRY(required(rb.header.prev_id, kParentMissing));
    } else {
      // Here b is no higher than a, so both are at height 0 with different ids and no common
      // ancestor exists.
      if (ra.height == 0) return fail(LightError::corrupt(kParentMissing));
      ra = SOLVENBY_TRY(required(ra.header.prev_id, kParentMissing));
    }
  }
  return ra.height;
}

// Makes tip the end of the active chain. The work floor is tested before the transaction opens, so
// a chain below it changes nothing. An unknown tip passes this test but fails in
// switch_in_transaction, whose walk needs its record.
LightResult<std::pair<bool, std::uint64_t>> HeaderStore::switch_active(const Hash256& tip) {
  auto rec = SOLVENBY_TRY(header(tip));
  if (rec) {
    const U512 min = U512::from_be_bytes(params_->min_chain_work);
    if (rec->work < min)
      return fail(LightError::network(
          "the chain the nodes sent has less work than this release expects; still syncing"));
  }
  SOLVENBY_TRY(begin());
  auto r = switch_in_transaction(tip);
  // The inner method returns early from many places, so the rollback for all of them is done here.
  if (!r) rollback();
  return r;
}

// Returns whether blocks left the active chain, and the fork height. With the old tip at 105 and a
// branch that leaves at 103 and reaches 106, rows 104 and 105 go, 104 to 106 are inserted, and the
// result is true and 103. Must run between begin() and the caller's rollback.
LightResult<std::pair<bool, std::uint64_t>> HeaderStore::switch_in_transaction(const Hash256& tip) {
  std::vector<std::pair<std::uint64_t, Hash256>> path;
  Hash256 cur = tip;
  std::uint64_t fork_height = 0;
  for (;;) {
    HeaderRecord r = SOLVENBY_TRY(required(cur, kParentMissing));
    auto at = SOLVENBY_TRY(active_hash_at(r.height));
    if (at && *at == cur) {
      fork_height = r.height;
      break;
    }
    if (r.height == 0) return fail(LightError::corrupt(kParentMissing));
    path.emplace_back(r.height, cur);
    cur = r.header.prev_id;
  }
  // Read before the DELETE below, which would otherwise hide how far the old chain reached.
  const auto old_tip = SOLVENBY_TRY(active_tip());
  {
    auto st = SOLVENBY_TRY(stmt("DELETE FROM active WHERE height > ?1"));
    SOLVENBY_TRY(st.bind_u64(1, fork_height));
    SOLVENBY_TRY(st.run());
  }
  // The path was collected from the tip down, so it is walked backwards to insert the lowest
  // height first.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto st = SOLVENBY_TRY(stmt("INSERT INTO active (height, hash) VALUES (?1, ?2)"));
    SOLVENBY_TRY(st.bind_u64(1, it->first));
    SOLVENBY_TRY(st.bind_id(2, it->second));
    SOLVENBY_TRY(st.run());
  }
  SOLVENBY_TRY(exec("COMMIT"));
  // Signalled only after the commit, and not when tip was already the active tip. A tip lower down
  // the active chain has an empty path but still counts, since rows were removed.
  if (!path.empty() || fork_height < old_tip.first) active_changes_->bump();
  return std::pair{fork_height < old_tip.first, fork_height};
}

// Lists ids from newest to oldest: the pending fork's tip, the best branch down to the active
// chain, then active blocks at widening gaps, ending at genesis.
LightResult<std::vector<Hash256>> HeaderStore::locator() {
  const std::uint64_t top = SOLVENBY_TRY(active_tip()).first;
  std::vector<Hash256> out;
  if (pending_) out.push_back(pending_->view.tip_id);
  Hash256 cur = SOLVENBY_TRY(best());
  while (out.size() < 10) {
    if (SOLVENBY_TRY(is_active(cur))) break;
    out.push_back(cur);
    auto rec = SOLVENBY_TRY(header(cur));
    if (!rec) break;
    cur = rec->header.prev_id;
  }
  std::uint64_t h = top;
  std::uint64_t step = 1;
  for (;;) {
    if (auto id = SOLVENBY_TRY(active_hash_at(h))) out.push_back(*id);
    if (h == 0 || out.size() >= 63) break;
    // Gaps double once ten ids are listed. With only active blocks and a top of 100, it takes 100
    // down to 91, then 89, 85, 77, 61, 29 and 0.
    if (out.size() >= 10) step = checked::sat_mul(step, 2);
    h = h > step ? h - step : 0;
  }
  auto genesis = SOLVENBY_TRY(active_hash_at(0));
  // Genesis is added when the loop stopped at 63 ids above height 0, and skipped when it is
  // already last.
  if (genesis && (out.empty() || out.back() != *genesis)) out.push_back(*genesis);
  return out;
}

}  // namespace solvenby
