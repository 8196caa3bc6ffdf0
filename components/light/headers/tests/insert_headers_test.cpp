// Storing runs of regtest headers: bookkeeping rows, tips, the best header
// and the refusals, each batch one transaction.
#include <gtest/gtest.h>

#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using light_testing::hex_blob;
using light_testing::sql_int;
using light_testing::sql_run;

// Each insert gets this one fixed time, so no outcome here depends on the clock of the machine
// running the test.
constexpr std::uint64_t kNow = 4'000'000'000;
constexpr std::uint64_t kLate = 600;  // a header this much later adds no work

// Each test starts with a newly opened store and its own chain. The two are separate: extending
// chain_ only builds headers in memory, and the store learns of them when insert() is called.
class InsertTest : public light_testing::StoreTest {
 protected:
  void SetUp() override { store_.emplace(open_store()); }
  LightResult<HeaderBatchOutcome> insert(const std::vector<HeaderWithProof>& b) {
    return store_->insert_header(b, kNow);
  }
  // The argument is pasted straight after FROM, so a caller may add a condition, as in "headers
  // WHERE seed IS NULL".
  std::int64_t count(const std::string& table) { return *sql_int(store_->raw_db(), "SELECT count(*) FROM " + table); }
  bool is_tip(const Hash256& id) {
    return *sql_int(store_->raw_db(), "SELECT count(*) FROM tips WHERE hash = " + hex_blob(id)) == 1;
  }
  // The id must already be stored: the record is dereferenced without a check for a missing one.
  U512 work_of(const Hash256& id) { return store_->header(id).value()->work; }

  std::optional<HeaderStore> store_;
  HeaderChain chain_;
};

TEST_F(InsertTest, ExtendingTheBestMovesTheTipAndTheBest) {
  const auto batch = chain_.extend(1);
  auto out = insert(batch).value();
  // No reorg height, because the new best extends the old one; one header stored; the best
  // changed.
  EXPECT_EQ(out, (HeaderBatchOutcome{std::nullopt, 1, 0, true}));
  EXPECT_EQ(store_->best().value(), chain_.tip_id());
  EXPECT_TRUE(is_tip(chain_.tip_id()));
  EXPECT_FALSE(is_tip(chain_.genesis().id()));
  auto rec = *store_->header(chain_.tip_id()).value();
  EXPECT_EQ(rec.height, 1u);
  // The record takes in the header itself, so this entry names the new block and not an earlier
  // one.
  EXPECT_EQ(rec.last_of_algo[0], chain_.tip_id());
  EXPECT_EQ(rec.last_merged, std::nullopt);
  EXPECT_TRUE(rec.seed.has_value());
  EXPECT_GT(rec.work, work_of(chain_.genesis().id()));
  // The active chain is not moved by storing.
  EXPECT_EQ(store_->active_tip().value().first, 0u);
}

TEST_F(InsertTest, ALongRunIsStoredWithEverySeedFilledIn) {
  auto out = insert(chain_.extend(120)).value();
  EXPECT_EQ(out.stored, 120u);
  EXPECT_EQ(count("headers WHERE seed IS NULL"), 0);
  // Each new header takes its parent off the tips, genesis included, so a straight run of 120
  // leaves one.
  EXPECT_EQ(count("tips"), 1);
  EXPECT_EQ(store_->header(chain_.tip_id()).value()->height, 120u);
}

TEST_F(InsertTest, AnAlreadyStoredBatchWritesNothingButMayStillMoveTheBest) {
  const auto batch = chain_.extend(5);
  ASSERT_TRUE(insert(batch));
  // Sets the best back to genesis while the five headers stay stored, so the second insert has no
  // row to add but still finds a heavier best.
  sql_run(store_->raw_db(), "UPDATE meta SET value = " + hex_blob(chain_.genesis().id()) + " WHERE key = 'best'");
  auto out = insert(batch).value();
  EXPECT_EQ(out, (HeaderBatchOutcome{std::nullopt, 0, 0, true}));
  EXPECT_EQ(store_->best().value(), chain_.tip_id());
  // Stored headers followed by new ones: only the new ones count.
  auto more = batch;
  more.push_back(chain_.next());
  EXPECT_EQ(insert(more).value().stored, 1u);
}

TEST_F(InsertTest, AHeavierBranchReportsWhereTheBestLeftItsChain) {
  ASSERT_TRUE(insert(chain_.extend(3)));
  // Forked before chain_ grows further, so both branches share heights 1 to 3 and part at 4.
  HeaderChain branch = chain_.fork();
  ASSERT_TRUE(insert(chain_.extend(3)));  // best at 6
  const Hash256 old_best = chain_.tip_id();
  auto out = insert(branch.extend(4, 7)).value();  // 4..7 from the fork at 3
  // The branch reaches 7 against the old best's 6 and wins on work. The reported height is 3, the
  // last block both chains share.
  EXPECT_EQ(out, (HeaderBatchOutcome{std::uint64_t{3}, 4, 0, true}));
  EXPECT_TRUE(is_tip(old_best));
  EXPECT_TRUE(is_tip(branch.tip_id()));
  EXPECT_EQ(count("tips"), 2);
}

// Three branches leave height 3: the stored best ends at 5, one rival ties it at 5, and another
// ties its work at 6.
TEST_F(InsertTest, EqualWorkGoesToTheGreaterHeightOnly) {
  ASSERT_TRUE(insert(chain_.extend(3)));
  HeaderChain same = chain_.fork();
  HeaderChain longer = chain_.fork();
  ASSERT_TRUE(insert(chain_.extend(2)));  // best at 5
  const Hash256 best = chain_.tip_id();

  // Equal work and equal height: the stored best stays.
  auto out = insert(same.extend(2, 3)).value();
  // Checks the tie itself first; with less work the branch would lose anyway and the next lines
  // would prove nothing.
  ASSERT_EQ(work_of(same.tip_id()), work_of(best));
  EXPECT_FALSE(out.best_changed);
  EXPECT_EQ(store_->best().value(), best);

  // Equal work one higher (a late header adds none): the new tip wins.
  auto batch = longer.extend(2, 5);
  // Heights 4 and 5 match the best's work, and the late header at 6 adds height alone.
  batch.push_back(longer.next(kLate));
  out = insert(batch).value();
  ASSERT_EQ(work_of(longer.tip_id()), work_of(best));
  EXPECT_TRUE(out.best_changed);
  EXPECT_EQ(out.reorg_from, std::uint64_t{3});
  EXPECT_EQ(store_->best().value(), longer.tip_id());
}

TEST_F(InsertTest, RefusedBatchesLeaveNothingStored) {
  const auto before_headers = count("headers");
  // The second header names another parent.
  auto batch = chain_.extend(3);
  // The order becomes 1, 3, 2. The first header is still valid by itself, so the unchanged count
  // below shows that a good start of a refused batch is not kept either.
  std::swap(batch[1], batch[2]);
  auto r = insert(batch);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a node sent invalid data: headers do not follow one another");
  EXPECT_EQ(count("headers"), before_headers);
  EXPECT_EQ(store_->best().value(), chain_.genesis().id());

  // A batch whose first parent is unknown.
  HeaderChain other = chain_.fork();
  // chain_ stands at 3 in memory with none of it stored, so the fork's header at 5 names a parent
  // at 4 that the store has never seen.
  other.extend(1);
  auto orphan = insert({other.next()});
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().kind, LightError::Kind::Orphan);
  EXPECT_EQ(count("headers"), before_headers);
  // An empty batch is not an error: it succeeds with the default outcome.
  EXPECT_EQ(insert({}).value(), HeaderBatchOutcome{});
}

TEST_F(InsertTest, TheStakeRootChangesOnlyAtAPeriodStart) {
  // Regtest periods are 10 blocks long.
  ASSERT_TRUE(insert(chain_.extend(8)));
  Hash256 other_root;
  other_root.bytes.fill(0x5a);
  // The refused header is built on a fork, so chain_ stays at 8 and can still supply the valid
  // header for 9.
  HeaderChain mid = chain_.fork();
  auto r = insert({mid.next(0, 0, other_root)});  // height 9
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a node sent invalid data: a header's stake root differs from its period's");
  ASSERT_TRUE(insert({chain_.next()}));                 // 9
  // Heights 0 to 9 share one root; 10 is a multiple of 10, so it may bring another, which 11 must
  // then repeat.
  EXPECT_TRUE(insert({chain_.next(0, 0, other_root)}));  // 10: a new period
  auto after = insert({chain_.next(0, 0, other_root)});  // 11 keeps the new root
  EXPECT_TRUE(after.has_value()) << after.error().message();
}

TEST_F(InsertTest, AMissingBestIsDamageAndRollsTheBatchBack) {
  // Points the best at a hash that no stored header has, so the insert fails when it needs that
  // header.
  sql_run(store_->raw_db(), "UPDATE meta SET value = zeroblob(32) WHERE key = 'best'");
  auto r = insert(chain_.extend(2));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "header store is damaged: the best header is missing");
  // Just genesis and its tip row remain, so neither the two new headers nor their tip changes
  // outlast the failure.
  EXPECT_EQ(count("headers"), 1);
  EXPECT_EQ(count("tips"), 1);
}

}  // namespace
}  // namespace solvenby
