// The cached network status follows the active tip; the chain anchor's age
// is measured from the genesis time or the built-in checkpoint.
#include <gtest/gtest.h>

#include <atomic>

#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

class AnchorStatusTest : public light_testing::ClientTest {};

TEST_F(AnchorStatusTest, CachedStatusHoldsOnlyWhileTheTipStands) {
  HeaderChain chain;
  chain.extend(2);
  StatusReply reply;
  reply.tip = HeaderChain().genesis().id();
  reply.amount_a = 7;
  StatusReply later = reply;
  later.tip = chain.tip_id();
  later.height = 2;
  later.amount_a = 9;
  std::atomic<bool> moved{false};
  const auto answer = [&, reply, later](const Message& m, NodeSession& s) {
    if (m.get<Message::GetStatus>()) s.send(Message::StatusReply{moved ? later : reply});
  };
  ScriptedNode a(answer, on_network()), b(answer, on_network());
  auto client = client_for({&a, &b});
  EXPECT_FALSE(client->cached_network_status());
  ASSERT_TRUE(client->network_status());
  auto cached = client->cached_network_status();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->amount_a, 7u);

  // The chain moves on: the cached answer no longer describes it, and the
  // next ask goes to the nodes at once rather than after the cache's age.
  client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.accept_headers(chain.headers(), clock.unix_seconds()));
    ASSERT_TRUE(s.switch_active(chain.tip_id()));
  });
  EXPECT_FALSE(client->cached_network_status());
  moved = true;
  const auto fresh = client->network_status();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->amount_a, 9u);
  cached = client->cached_network_status();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tip, chain.tip_id());
}

TEST_F(AnchorStatusTest, AnchorAgeAgainstNinetyDays) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  ASSERT_EQ(main.genesis_time, 1'791'849'600u);
  NetworkParams with_checkpoint = main;
  with_checkpoint.assumed_checkpoint = AssumedCheckpoint{1000, Hash256{{0x42}}, {}, 0};
  struct Case {
    const char* name;
    const NetworkParams* params;
    std::uint64_t now;
    bool stale;
  };
  const Case cases[] = {
      {"mainnet at 90 days", &main, 1'799'625'600, false},
      {"mainnet a second later", &main, 1'799'625'601, true},
      {"before the genesis", &main, 1'000, false},
      {"testnet", &NetworkParams::of(Network::testnet), 1'799'625'601, true},
      {"regtest never", &regtest_params(), 4'000'000'000, false},
      // A checkpoint whose header is not stored counts from the genesis.
      {"unstored checkpoint", &with_checkpoint, 1'799'625'601, true},
      {"unstored checkpoint in time", &with_checkpoint, 1'799'625'600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = client_for({}, *c.params);
    auto stale = client->anchor_is_stale(c.now);
    ASSERT_TRUE(stale) << stale.error().message();
    EXPECT_EQ(*stale, c.stale);
  }
}

}  // namespace
}  // namespace solvenby
