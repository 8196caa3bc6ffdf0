// The highest stored period of a branch above its fork, read from the top
// down and stopped at the first row on the branch, against the reading it
// stands in for: every period row and verdict above the fork listed, then
// the highest one on the branch picked out of them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

// The block of branch `branch` at `height` (branch 0 is the chain below
// the fork and the active one above it, branch 1 the branch read, the
// others other forks).
Hash256 block(std::uint8_t branch, std::uint64_t height) {
  Hash256 id;
  id.bytes[0] = branch;
  std::memcpy(id.bytes.data() + 1, &height, sizeof height);
  return id;
}

// The listing reading: every row of both tables above `above`, at most
// `at_most` and at a multiple of `interval`, in the order the database
// gives them, and the highest one `keep` takes, starting from the period
// of the fork.
std::uint64_t listed_reading(sqlite3* db, std::uint64_t above, std::uint64_t at_most,
                             std::uint64_t interval,
                             const std::function<bool(std::uint64_t, const Hash256&)>& keep) {
  std::uint64_t to = above - above % interval;
  if (at_most <= above) return to;
  const std::string version(HeaderStore::kVersion);
  for (const char* text :
       {"SELECT height, hash FROM periods WHERE height > ?1 AND height <= ?2 AND height % ?3 = 0",
        "SELECT height, hash FROM derivations\n"
        "WHERE height > ?1 AND height <= ?2 AND height % ?3 = 0 AND version = ?4"}) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, text, -1, &st, nullptr), SQLITE_OK) << text;
    sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(above));
    sqlite3_bind_int64(st, 2, static_cast<std::int64_t>(at_most));
    sqlite3_bind_int64(st, 3, static_cast<std::int64_t>(interval));
    if (sqlite3_bind_parameter_count(st) == 4)
      sqlite3_bind_text(st, 4, version.data(), static_cast<int>(version.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto h = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
      Hash256 id;
      EXPECT_EQ(sqlite3_column_bytes(st, 1), 32);
      std::memcpy(id.bytes.data(), sqlite3_column_blob(st, 1), 32);
      if (h <= to || h > at_most) continue;
      if (keep(h, id)) to = h;
    }
    sqlite3_finalize(st);
  }
  return to;
}

// One stored row: a period state, a verdict of this version, or a verdict
// an older version left.
enum class Kind { state, verdict, old_verdict };
struct Row {
  Kind kind;
  std::uint8_t branch;
  std::uint64_t height;
};

struct Case {
  const char* name;
  std::uint64_t fork;
  std::uint64_t tip;  // of branch 1
  std::vector<Row> rows;
  std::optional<std::uint64_t> highest;
  std::uint64_t interval = 10;
};

class MarkedPeriodsTest : public light_testing::StoreTest {};

TEST_F(MarkedPeriodsTest, ReadingFromTheTopAnswersAsTheListingDid) {
  using enum Kind;
  const std::vector<Case> cases = {
      // The branch is the active chain's tip itself: nothing above the fork.
      {"no fork", 35, 35, {{state, 0, 10}, {state, 0, 20}, {state, 0, 30}}, std::nullopt},
      // A first sync: the branch forks at genesis and holds every period.
      {"fork at genesis",
       0,
       57,
       {{state, 1, 10}, {state, 1, 20}, {state, 1, 30}, {verdict, 1, 40}, {state, 1, 50},
        {state, 1, 60}},
       50},
      {"fork at the first period",
       10,
       57,
       {{state, 0, 10}, {state, 1, 20}, {verdict, 1, 30}, {state, 0, 40}, {state, 0, 50}},
       30},
      {"fork in the middle",
       47,
       93,
       {{state, 0, 40}, {state, 0, 50}, {state, 1, 50}, {state, 1, 60}, {state, 0, 60},
        {state, 0, 70}, {verdict, 0, 80}, {state, 0, 90}},
       60},
      {"fork on a period",
       50,
       93,
       {{state, 0, 50}, {state, 1, 60}, {state, 2, 90}},
       60},
      // Rows of other forks, verdicts of another version and blocks between
      // periods above the highest row on the branch, in both tables.
      {"branch rows interleaved",
       0,
       84,
       {{state, 2, 80}, {old_verdict, 1, 80}, {verdict, 3, 80}, {state, 1, 75},
        {state, 3, 70}, {verdict, 1, 70}, {state, 2, 60}, {state, 1, 60}, {verdict, 2, 50},
        {state, 1, 40}},
       70},
      {"a state and a verdict on one block", 0, 30, {{verdict, 1, 30}, {state, 1, 30}}, 30},
      {"every row off the branch",
       20,
       60,
       {{state, 2, 30}, {verdict, 3, 40}, {state, 0, 50}, {old_verdict, 1, 60}},
       std::nullopt},
      {"empty store", 0, 57, {}, std::nullopt},
      {"a single row on the branch", 0, 40, {{state, 1, 40}}, 40},
      {"a single row off the branch", 0, 40, {{state, 2, 20}}, std::nullopt},
      {"a single row below the fork", 23, 40, {{state, 1, 20}}, std::nullopt},
      {"no periods", 0, 40, {{state, 1, 20}}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = HeaderStore::open(folder_.path() / (std::string(c.name) + ".db"),
                                   light_testing::regtest());
    ASSERT_TRUE(store) << store.error().message();
    for (const Row& r : c.rows) {
      const Hash256 id = block(r.branch, r.height);
      if (r.kind == Kind::state) {
        ASSERT_TRUE(store->save_period(id, r.height, PeriodState::empty()));
      } else {
        ASSERT_TRUE(store->save_derivation(id, r.height, 2, "x"));
      }
      if (r.kind == Kind::old_verdict)
        light_testing::sql_run(store->raw_db(),
                               "UPDATE derivations SET version = '0.0.1' WHERE hash = " +
                                   light_testing::hex_blob(id));
    }
    // The branch's blocks above the fork, as the period position holds them.
    std::vector<Hash256> hashes;
    for (std::uint64_t h = c.fork + 1; h <= c.tip; ++h) hashes.push_back(block(1, h));
    const std::uint64_t f = c.fork;
    std::vector<std::uint64_t> asked;
    const auto keep = [&](std::uint64_t h, const Hash256& id) {
      asked.push_back(h);
      return h - f - 1 < hashes.size() && hashes[h - f - 1] == id;
    };
    const std::uint64_t l = c.interval;
    const std::uint64_t b = l == 0 ? c.tip : c.tip - c.tip % l;

    const auto top = store->highest_marked_period_where(f, b, l, keep);
    ASSERT_TRUE(top) << top.error().message();
    EXPECT_EQ(*top, c.highest);
    // Read from the top down, and nothing below the row taken.
    EXPECT_TRUE(std::is_sorted(asked.rbegin(), asked.rend()));
    if (*top) {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.back(), **top);
    }
    if (l != 0) {
      EXPECT_EQ(top->value_or(f - f % l), listed_reading(store->raw_db(), f, b, l, keep));
    }
  }
}

}  // namespace
}  // namespace solvenby
