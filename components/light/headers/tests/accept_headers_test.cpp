// Header acceptance: batches on the best header are stored, forks elsewhere
// weighed in memory first; bad headers are refused with the light client's
// errors on both paths.
#include <gtest/gtest.h>

#include <functional>

#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using light_testing::sql_int;

constexpr std::uint64_t kNow = 4'000'000'000;
constexpr std::uint64_t kLate = 600;  // a header this much later adds no work

class AcceptTest : public light_testing::StoreTest {
 protected:
  void SetUp() override { store_.emplace(open_store()); }
  LightResult<HeaderBatchOutcome> accept(const std::vector<HeaderWithProof>& b, std::uint64_t now = kNow) {
    return store_->accept_headers(b, now);
  }
  // Counts the genesis row too: after 12 accepted headers it gives 13.
  std::int64_t headers() { return *sql_int(store_->raw_db(), "SELECT count(*) FROM headers"); }

  std::optional<HeaderStore> store_;
  HeaderChain chain_;
};

// Re-grinds a header after a change, so its own proof still passes.
void regrind(HeaderWithProof& h) {
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
  // the header as it is.
  ASSERT_TRUE(pow::grind_nonce(h.header, light_testing::regtest(), 10'000'000).has_value());
}

// One way to spoil a valid header, with the refusal it must cause. Where weighed_too is false, the
// fork path is expected to hold the header instead of refusing it, since weighing does not look at
// that rule.
struct BadHeader {
  const char* name;
  std::function<void(HeaderWithProof&, const HeaderChain&)> change;
  std::string text;   // the refusal's display text
  bool weighed_too;   // the fork weighing sees it (header rules, not proofs)
};

// Most changes grind the nonce again, so that the spoiled field is what gets refused and not a
// failed proof. The proof case does the reverse and moves the nonce until the hash misses its
// target. Expected texts are built from the same BlockError values the checks return, so the cases
// test which error comes out and how it is wrapped, not its wording.
std::vector<BadHeader> bad_headers() {
  Hash256 other;
  other.bytes.fill(0x33);
  return {
      {"old version", [](HeaderWithProof& h, const HeaderChain&) { h.header.version = 4; regrind(h); },
       "a node sent invalid data: " + BlockError::bad_version(4).message(), true},
      {"wrong bits",
       [](HeaderWithProof& h, const HeaderChain&) { h.header.bits = 0x1f7fffff; regrind(h); },
       "a node sent invalid data: " + BlockError::wrong_bits(0x1f7fffff, 0x207fffff).message(), true},
      {"time not past the median",
       [](HeaderWithProof& h, const HeaderChain& c) { h.header.time = c.genesis().header.time; regrind(h); },
       "a node sent invalid data: " + BlockError::time_too_old().message(), true},
      {"time ahead of the clock",
       [](HeaderWithProof& h, const HeaderChain&) { h.header.time = kNow + 7'201; regrind(h); },
       "a new block is ahead of this computer's clock; check the time", true},
      {"unknown lane", [](HeaderWithProof& h, const HeaderChain&) { h.header.algo = 7; regrind(h); },
       "a node sent invalid data: " + BlockError::bad_algo(7).message(), true},
      {"extra field on lane 0",
       [](HeaderWithProof& h, const HeaderChain&) { h.header.extra[0] = 1; regrind(h); },
       "a node sent invalid data: " + BlockError::bad_extra_field().message(), true},
      {"proof below its target",
       [](HeaderWithProof& h, const HeaderChain&) {
         while (pow::check_hash_bits(h.header.hash(), h.header.bits, light_testing::regtest())) ++h.header.nonce;
       },
       "a node sent invalid data: " + BlockError::insufficient_work().message(), false},
      {"RandomX header naming another seed",
       [other](HeaderWithProof& h, const HeaderChain&) { h.header.algo = 2; h.header.extra = other.bytes; },
       "a node sent invalid data: " + BlockError::bad_seed().message(), false},
      {"stake root changed inside a period",
       [other](HeaderWithProof& h, const HeaderChain&) { h.header.stake_root = other; regrind(h); },
       "a node sent invalid data: a header's stake root differs from its period's", false},
  };
}

TEST_F(AcceptTest, BadHeadersAreRefusedOnTheBestChainAndOnForks) {
  const auto base = chain_.extend(10);  // heights 1..10, period 10 starts at 10
  ASSERT_TRUE(accept(base));
  // Copied before the best chain grows, so its drafts have height 11's parent, the header at 10,
  // while the store's best moves on to 12.
  HeaderChain at10 = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(2)));  // best at 12
  for (const auto& c : bad_headers()) {
    SCOPED_TRACE(c.name);
    // On the best chain (height 13, inside the period started at 10):
    // stored at once, so every check runs.
    {
      // Every round drafts a new header on the same tip; since none is accepted, the next round
      // meets the same store.
      HeaderWithProof h = chain_.draft(1);
      c.change(h, chain_);
      auto r = accept({h});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.text);
      // Genesis and heights 1 to 12: the refused header left no row behind.
      EXPECT_EQ(headers(), 13);
    }
    // As a fork at height 10 (below the best at 12): weighed first.
    {
      HeaderWithProof h = at10.draft(2);
      c.change(h, at10);
      auto r = accept({h});
      // Rules the weighing applies refuse the header at once and leave no fork held. The others
      // let it through as one pending header, which would meet the full checks only when stored.
      if (c.weighed_too) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.text);
        EXPECT_FALSE(store_->pending_fork().has_value());
      } else {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->pending, 1u);
        // Clears the held header so that the next round starts without a fork.
        store_->drop_pending_fork();
      }
      EXPECT_EQ(headers(), 13);
    }
  }
}

TEST_F(AcceptTest, ABrokenLinkInsideAForkIsTheConsensusParentError) {
  ASSERT_TRUE(accept(chain_.extend(4)));
  HeaderChain fork = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(3)));
  auto batch = fork.extend(3, 11);
  // Heights 5, 6, 7 arrive as 5, 7, 6. The first still connects to the stored header at 4, so the
  // break is found while weighing, and the error is the consensus one, not the store's own
  // "headers do not follow one another".
  std::swap(batch[1], batch[2]);
  auto r = accept(batch);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a node sent invalid data: " + BlockError::wrong_parent().message());
  EXPECT_FALSE(store_->pending_fork().has_value());
}

TEST_F(AcceptTest, ALighterForkIsHeldUntilItOutweighsTheBest) {
  ASSERT_TRUE(accept(chain_.extend(3)));
  HeaderChain fork = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(4)));  // best at 7
  auto first = fork.extend(2, 13);        // 4, 5
  auto out = accept(first).value();
  // In order: no reorg, 0 stored, 2 pending, best unchanged.
  EXPECT_EQ(out, (HeaderBatchOutcome{std::nullopt, 0, 2, false}));
  ASSERT_TRUE(store_->pending_fork().has_value());
  EXPECT_EQ(store_->pending_fork()->view.tip_id, fork.tip_id());
  // Genesis and heights 1 to 7; the two held headers are in memory only.
  EXPECT_EQ(headers(), 8);
  // The locator names the held fork's tip first.
  EXPECT_EQ(store_->locator().value().front(), fork.tip_id());
  // An empty batch leaves it held.
  EXPECT_EQ(accept({}).value(), HeaderBatchOutcome{});
  EXPECT_TRUE(store_->pending_fork().has_value());

  auto second = fork.extend(5);  // 6..10: now heavier
  out = accept(second).value();
  // The branches part at height 3. The 7 stored are the 2 held before and the 5 of this batch,
  // since a fork that wins is written whole.
  EXPECT_EQ(out, (HeaderBatchOutcome{std::uint64_t{3}, 7, 0, true}));
  EXPECT_FALSE(store_->pending_fork().has_value());
  EXPECT_EQ(store_->best().value(), fork.tip_id());
  // The 8 rows from before and the 7 of the fork: the losing branch's headers are kept.
  EXPECT_EQ(headers(), 15);
}

TEST_F(AcceptTest, AForkOfEqualWorkAndHeightStaysHeld) {
  ASSERT_TRUE(accept(chain_.extend(3)));
  HeaderChain fork = chain_.fork();
  // Both branches now end at height 5 with the same work, and a full tie must not move the best.
  ASSERT_TRUE(accept(chain_.extend(2)));
  auto out = accept(fork.extend(2, 17)).value();
  EXPECT_EQ(out.pending, 2u);
  EXPECT_FALSE(out.best_changed);
  // One more late header: equal work, greater height, so it wins.
  out = accept({fork.next(kLate)}).value();
  EXPECT_TRUE(out.best_changed);
  // The two held headers and the late one are stored together.
  EXPECT_EQ(out.stored, 3u);
}

TEST_F(AcceptTest, ABatchOnTheBestOrOffTheStoreDropsTheHeldFork) {
  ASSERT_TRUE(accept(chain_.extend(3)));
  // Kept at height 3 as a fixed starting point; each point.fork() below grows its own branch from
  // there.
  const HeaderChain point = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(3)));
  ASSERT_EQ(accept(point.fork().extend(1, 19)).value().pending, 1u);
  // This header extends the best at 6, so it takes the direct path, and the held fork is dropped
  // although it was not part of the batch.
  ASSERT_TRUE(accept({chain_.next()}));
  EXPECT_FALSE(store_->pending_fork().has_value());

  ASSERT_EQ(accept(point.fork().extend(1, 3)).value().pending, 1u);  // held again
  HeaderChain stranger = chain_.fork();
  // The result is thrown away on purpose: the store never sees this header, so the next one has an
  // unknown parent.
  stranger.next();
  auto r = accept({stranger.next()});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a header does not connect to any known header");
  // A batch that fails to connect drops the held fork as well.
  EXPECT_FALSE(store_->pending_fork().has_value());
}

TEST_F(AcceptTest, ASecondForkReplacesTheHeldOne) {
  ASSERT_TRUE(accept(chain_.extend(2)));
  // a parts from the best chain at height 2 and b at height 3, so the second batch cannot be a
  // continuation of the first.
  HeaderChain a = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(1)));
  HeaderChain b = chain_.fork();
  ASSERT_TRUE(accept(chain_.extend(3)));
  ASSERT_EQ(accept(a.extend(1, 23)).value().pending, 1u);
  ASSERT_EQ(accept(b.extend(1, 29)).value().pending, 1u);
  // Only the later fork is held; its one pending header shows that nothing of the first was added
  // to it.
  EXPECT_EQ(store_->pending_fork()->view.tip_id, b.tip_id());
}

TEST_F(AcceptTest, AForkTooLongToWeighIsGivenUp) {
  // Late headers add no work, so the fork stays lighter however long.
  ASSERT_TRUE(accept(chain_.extend(2)));
  HeaderChain fork = chain_.fork();
  // These two give the best chain more work than the fork can reach. Were the work equal, the fork
  // would win by height as soon as it grew longer.
  ASSERT_TRUE(accept(chain_.extend(2)));
  std::vector<HeaderWithProof> batch;
  for (std::size_t i = 0; i < PendingFork::kMaxHeaders; ++i) batch.push_back(fork.next(kLate));
  auto out = accept(batch).value();
  // Exactly kMaxHeaders is still held; the limit refuses only the header after it.
  EXPECT_EQ(out.pending, PendingFork::kMaxHeaders);
  auto r = accept({fork.next(kLate)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a fork too long to weigh; trying other nodes");
  // Going over the limit drops the whole held fork, not just the header that was too many.
  EXPECT_FALSE(store_->pending_fork().has_value());
}

}  // namespace
}  // namespace solvenby
