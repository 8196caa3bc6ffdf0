// The claim search over a test chain: hits for paying and spending
// transactions, rejected blocks passed over, chain checks.
#include "wallet_core/sync/claim_search.h"

#include <gtest/gtest.h>

#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::TestChain;

TEST(ClaimSearch, PayThenSpendGivesTwoHits) {
  TestChain chain;
  const Hash256 lock = test::filled(0xC1);
  chain.append();
  const Transaction pay = TestChain::pay(lock, 9'000, 1);
  chain.append({pay});
  chain.append();
  chain.append();
  Transaction spend;
  spend.inputs = {TxInput{OutPoint{pay.txid(), 0}, Witness{}}};
  spend.outputs = {test::payment(8'000, test::filled(0x44))};
  chain.append({spend});
  chain.append();

  ClaimSearch s = ClaimSearch::start(lock, 500, chain.height());
  EXPECT_EQ(s.height, 0u);
  ASSERT_TRUE(wallet::advance_claim_search(s, s.target, 0, chain));
  ASSERT_EQ(s.hits.size(), 2u);
  EXPECT_EQ(s.hits[0].height, 2u);
  ASSERT_EQ(s.hits[0].pays.size(), 1u);
  EXPECT_EQ(s.hits[0].txid, pay.txid());
  EXPECT_EQ(s.hits[1].height, 5u);
  ASSERT_EQ(s.hits[1].spends.size(), 1u);
  EXPECT_TRUE(s.tracked.empty());
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.height, 6u);
  EXPECT_EQ(s.checked_verdict, 2);

  // Already there: asks nothing.
  const int calls = chain.calls;
  ASSERT_TRUE(wallet::advance_claim_search(s, 6, 0, chain));
  EXPECT_EQ(chain.calls, calls);
}

TEST(ClaimSearch, RejectedBlockIsPassedOver) {
  TestChain chain;
  const Hash256 lock = test::filled(0xC2);
  chain.append({TestChain::pay(lock, 9'000, 1)});
  chain.rejected.insert(chain.at(1).id());
  chain.append();
  ClaimSearch s = ClaimSearch::start(lock, 0, 2);
  const int served = chain.blocks_served;
  ASSERT_TRUE(wallet::advance_claim_search(s, 2, 10, chain));
  EXPECT_TRUE(s.hits.empty());
  EXPECT_EQ(chain.blocks_served, served);
  EXPECT_EQ(s.checked_verdict, 1);
  EXPECT_EQ(s.checked_height, 1u);
  EXPECT_EQ(s.checked_block, chain.at(1).id());
  EXPECT_EQ(s.height, 2u);
}

// A source that judges only the blocks it has served (a light client): the
// block is fetched for its verdict and that copy used, never fetched twice;
// a verdict that doesn't come stops the search where it is.
TEST(ClaimSearch, ABlockIsJudgedOnceFetched) {
  struct Case {
    const char* name;
    bool rejected;
    bool unjudged;
  };
  const Case cases[] = {
      {"not rejected", false, false},
      {"rejected", true, false},
      {"no verdict", false, true},
  };
  for (const Case& c : cases) {
    TestChain chain;
    chain.judges_served_blocks_only = true;
    const Hash256 lock = test::filled(0xC4);
    chain.append({TestChain::pay(lock, 9'000, 1)});
    if (c.rejected) chain.rejected.insert(chain.at(1).id());
    if (c.unjudged) chain.unjudged.insert(chain.at(1).id());
    chain.append();
    ClaimSearch s = ClaimSearch::start(lock, 0, 2);
    const int served = chain.blocks_served;
    auto r = wallet::advance_claim_search(s, 2, 10, chain);
    EXPECT_EQ(chain.blocks_served, served + 1) << c.name;
    if (c.unjudged) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, WalletError::Kind::Network) << c.name;
      EXPECT_EQ(s.height, 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(s.hits.size(), c.rejected ? 0u : 1u) << c.name;
    EXPECT_EQ(s.checked_verdict, c.rejected ? 1 : 0) << c.name;
    EXPECT_EQ(s.height, 2u) << c.name;
  }
}

TEST(ClaimSearch, ChainChecks) {
  TestChain chain;
  chain.append();
  chain.append();
  ClaimSearch s = ClaimSearch::start(test::filled(0xC3), 0, 2);
  ASSERT_TRUE(wallet::advance_claim_search(s, 1, 0, chain));
  // The chain is replaced under the search: the next header no longer links.
  chain.rewind(2);
  chain.append({}, 7);
  chain.append({}, 7);
  auto r = wallet::advance_claim_search(s, 2, 0, chain);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::string(r.error().constant), "headers do not link up; sync and try again");
  EXPECT_EQ(s.height, 1u);

  // A forged filter.
  TestChain c2;
  c2.append();
  BlockFilter forged = filter::block_filter(c2.at(1));
  forged.n += 3;
  c2.bad_filters[c2.at(1).id()] = forged;
  ClaimSearch s2 = ClaimSearch::start(test::filled(0xC3), 0, 1);
  r = wallet::advance_claim_search(s2, 1, 0, c2);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::string(r.error().constant), "block filter does not match the header");

  // A missing block id is a Network error.
  TestChain c3;
  c3.append();
  ClaimSearch s3 = ClaimSearch::start(test::filled(0xC3), 0, 9);
  r = wallet::advance_claim_search(s3, 9, 0, c3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WalletError::Kind::Network);
  EXPECT_EQ(r.error().text, "the network did not return a block hash");
  EXPECT_EQ(s3.height, 1u);  // resumable after the last completed block
}

}  // namespace
}  // namespace solvenby
