// The period sync against a staked regtest chain built by the node's own
// chain code and served over the wire from its chain state: headers, block
// tails, stake diffs and finality data, as a node answers them. The light
// client derives every voter period, its stake roots are the headers', and
// the wallet's tip requests follow the chain to its tip.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "consensus/stake/stake_root.h"
#include "light/source/light_chain_api.h"
#include "light/testing/client_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using chain_testing::StakeChain;
using test::NodeSession;
using test::ScriptedNode;

class PeriodsOnStakedChain : public light_testing::ClientTest {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest_params());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    cs->set_move_hooks(chain_tip_hooks());
    chain.emplace(*cs);
    chain->proven_headers = true;
  }

  void grow(std::uint64_t height, const std::set<std::uint64_t>& stake_at) {
    std::lock_guard lock(mutex);
    while (cs->tip_height() < height) {
      StakeChain::Options o;
      o.stake = stake_at.contains(cs->tip_height() + 1);
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
  }

  // Answers as a node does, from the chain state; `forge` bends each stake
  // diff entry before it goes out.
  ScriptedNode::Handler serving(std::function<void(TxEntry&)> forge = {}) {
    return [this, forge](const Message& m, NodeSession& s) {
      std::lock_guard lock(mutex);
      if (auto* g = m.get<Message::GetHeadersWithProofs>()) {
        auto hs = cs->headers_with_proofs_after(g->locator, 2000, 4'000'000);
        if (hs) s.send(Message::HeadersWithProofs{std::move(*hs)});
      } else if (auto* t = m.get<Message::GetBlockSummary>()) {
        auto v = cs->read_block_summary(t->block_id);
        if (v && *v) {
          s.send(
              Message::BlockSummary{t->block_id, (*v)->votes, (*v)->summary, (*v)->cancels_parent});
        }
      } else if (auto* p = m.get<Message::GetTxPage>()) {
        auto page = cs->tx_page(p->block_id, p->page);
        if (page && *page) {
          if (forge) {
            for (TxEntry& e : (*page)->entries) forge(e);
          }
          s.send(Message::TxPage{p->block_id, p->page, (*page)->last, (*page)->state_hash,
                                 (*page)->entries});
        }
      } else if (auto* f = m.get<Message::GetFinalityData>()) {
        auto b = cs->read_block(f->block_id);
        if (b && *b) s.send(Message::FinalityData{f->block_id, (*b)->attestations, (*b)->evidence});
      } else if (auto* ping = m.get<Message::Ping>()) {
        s.send(Message::Pong{ping->nonce});
      }
    };
  }

  chain_testing::TempDir dir;
  std::mutex mutex;  // the chain state, for the node's session threads
  std::optional<ChainState> cs;
  std::optional<StakeChain> chain;
};

TEST_F(PeriodsOnStakedChain, EveryPeriodIsDerivedWithTheNodesRootAndTheTipFollowed) {
  const std::uint64_t L = regtest_params().snapshot_interval;
  grow(175, {110, 114, 118, 122});  // voting from the period at 140
  ScriptedNode node(serving(), on_network());
  std::shared_ptr<LightClient> client(client_for({&node}).release());
  LightChainApi api(client);

  // The wallet's tip requests run the header sync, then the period sync.
  Result<ChainTip, std::string> tip = ChainTip{};
  for (int round = 0; round < 5; ++round) {
    tip = api.tip();
    ASSERT_TRUE(tip) << tip.error();
    if (tip->height == 175) break;
    clock.advance(11s);
  }
  EXPECT_EQ(tip->height, 175u);
  EXPECT_EQ(tip->id, cs->tip());
  EXPECT_EQ(client->sync_status(), SyncStatus{});
  EXPECT_EQ(client->upgrade_height(), std::nullopt);

  // Pruning keeps the periods from 130 on (the tip less 30, its period
  // and the one before); each was derived from the one before it.
  client->with_store([&](HeaderStore& s) {
    EXPECT_EQ(s.period_state(cs->active_id_at(120)).value(), std::nullopt);
  });
  bool saw_stakes = false;
  bool saw_votes = false;
  for (std::uint64_t w = 130; w <= 170; w += L) {
    SCOPED_TRACE(w);
    const Hash256 id = cs->active_id_at(w);
    client->with_store([&](HeaderStore& s) {
      EXPECT_EQ(s.derivation(id).value(), std::nullopt);
      const std::optional<PeriodState> st = s.period_state(id).value();
      ASSERT_TRUE(st);
      EXPECT_EQ(stake_root::root_v3(st->root), cs->block_index().at(id).header.stake_root);
      saw_stakes = saw_stakes || !st->unspent.empty();
      saw_votes = saw_votes || st->root.active != 0;
    });
  }
  EXPECT_TRUE(saw_stakes);
  EXPECT_TRUE(saw_votes);
  // Blocks carry votes, each checked as the node checks them.
  for (std::uint64_t k = 150; k <= 175; ++k) {
    EXPECT_EQ(client->vote_check(cs->active_id_at(k)).value(), std::optional<std::uint8_t>{1}) << k;
  }
}

TEST_F(PeriodsOnStakedChain, AForgedStakeDiffIsRefusedAndAnHonestOneIsUsed) {
  grow(125, {110, 114, 118, 122});
  // The first node asked serves each deposit with one unit more.
  ScriptedNode forger(serving([](TxEntry& e) {
                        for (TxOutput& o : e.tx.outputs) {
                          if (o.kind.is<OutputKind::Stake>()) ++o.amount;
                        }
                      }),
                      on_network());
  ScriptedNode honest(serving(), on_network());
  auto client = client_for({&forger, &honest});
  ASSERT_TRUE(client->sync_headers());
  auto synced = client->sync_periods();
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{forger.endpoint()});
  EXPECT_EQ(client->active_tip().value(), (std::pair{std::uint64_t{125}, cs->tip()}));
  const Hash256 id = cs->active_id_at(120);
  client->with_store([&](HeaderStore& s) {
    const std::optional<PeriodState> st = s.period_state(id).value();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->unspent.size(), 3u);  // the deposits at 110, 114 and 118
    EXPECT_EQ(stake_root::root_v3(st->root), cs->block_index().at(id).header.stake_root);
  });
}

}  // namespace
}  // namespace solvenby
