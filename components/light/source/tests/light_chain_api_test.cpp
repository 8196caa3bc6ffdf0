// The chain interface over the light client, against scripted loopback
// nodes serving a regtest chain of whole blocks: the wallet's block sync,
// unconfirmed pass and prepared sends end as they do against the wallet
// tests' chain fake, and each operation's own checks and fixed answers.
#include "light/source/light_chain_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "common/testing/eventually.h"
#include "consensus/primitives/address.h"
#include "light/testing/client_fixture.h"
#include "light/testing/served_chain.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"
#include "wallet_core/testing/wallet_view.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using light_testing::ServedChain;
using test::ScriptedNode;

// Follows the best header without checking it: the tests here are about
// the chain interface, not about the checks before a branch is followed.
LightResult<void> follow_best(LightClient& c) {
  return c.with_store([](HeaderStore& s) -> LightResult<void> {
    const Hash256 best = SOLVENBY_TRY(s.best());
    SOLVENBY_TRY(s.switch_active(best));
    return {};
  });
}

class LightChainApiTest : public light_testing::ClientTest {
 protected:
  LightChainApiTest() : node(served.handler(), on_network()) {}

  std::shared_ptr<LightClient> client_of(const std::vector<const ScriptedNode*>& nodes) {
    return std::shared_ptr<LightClient>(client_for(nodes).release());
  }
  // Lets the next tip request sync again and the next pool read refresh.
  void later() { clock.advance(31s); }

  ServedChain served;
  ScriptedNode node;
};

// ---- The wallet over both sources ----

using test::NoLimits;

struct Side {
  Side(NodeApi& api, GenesisRow genesis) : api(&api) {
    auto w = Wallet::restore(dir.path(), Network::regtest, genesis, test::test_words(),
                             test::kPassword, test::kFastKdf, nullptr);
    EXPECT_TRUE(w) << (w ? "" : w.error().message());
    wallet.emplace(std::move(*w));
  }
  void sync() {
    auto r = wallet::sync_blocks_a(*wallet, *api, state);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->caught_up);
  }
  NodeApi* api;
  test::WalletDir dir;
  std::optional<Wallet> wallet;
  SyncState state;
  std::vector<UnrecordedPayment> unrecorded;
};

using test::Shown;
using test::shown;

class WalletOverLight : public LightChainApiTest {
 protected:
  WalletOverLight() : client(client_of({&node})), light(client, follow_best) {
    const Block& g = served.genesis();
    sides.emplace_back(fake, fake.genesis_row());
    sides.emplace_back(light, GenesisRow{g.id(), g.header.filter_root});
  }
  Hash256 recv(std::uint32_t i) {
    return *sides[0].wallet->addresses().derived_lock(KeyKind::Receive, i);
  }
  // A payment from outside to both sources' queues.
  void offer(const Transaction& tx) {
    ASSERT_TRUE(fake.submit_transaction(tx));
    served.offer(tx);
  }
  void mine() {
    std::vector<Transaction> txs = std::move(fake.queue);
    fake.queue.clear();
    fake.append(std::move(txs));
    served.mine();
    later();
  }
  void sync_all() {
    for (auto& s : sides) s.sync();
  }
  Shown same() {
    const Shown a = shown(*sides[0].wallet);
    const Shown b = shown(*sides[1].wallet);
    EXPECT_EQ(a.balances, b.balances);
    EXPECT_EQ(a.coins, b.coins);
    EXPECT_EQ(a.history, b.history);
    return a;
  }

  test::TestChain fake;
  std::shared_ptr<LightClient> client;
  LightChainApi light;
  std::vector<Side> sides;
  NoLimits limits;
};

TEST_F(WalletOverLight, SyncUnconfirmedPassAndPreparedSendEndAlike) {
  // Two empty blocks, then a payment in a block.
  mine();
  mine();
  offer(test::TestChain::pay(recv(0), 70'000, 1));
  mine();
  sync_all();
  Shown s = same();
  EXPECT_EQ(s.balances.total, 70'000u);
  ASSERT_EQ(s.history.size(), 1u);

  // A payment still waiting: the unconfirmed pass reads the node's pool.
  offer(test::TestChain::pay(recv(1), 4'000, 2));
  later();
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.incoming, 4'000u);
  EXPECT_EQ(s.balances.total, 70'000u);

  // A prepared send goes to the node and shows in the light client's view
  // at once.
  Hash256 to;
  to.bytes.fill(0xEE);
  std::uint64_t fee = 0;
  for (auto& side : sides) {
    Wallet& w = *side.wallet;
    const std::string address = *address::encode(w.params().address_prefix, to);
    auto p = wallet::prepare_send(w, address, 20'000, {}, limits);
    ASSERT_TRUE(p) << p.error().message();
    fee = p->fee;
    auto sent = wallet::record_sent_with_notes(w, std::move(*p), submit_through(*side.api),
                                               limits, side.unrecorded);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_FALSE(sent->warning);
  }
  EXPECT_EQ(light.pending_summaries()->size(), 2u);
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.total, 70'000u - 20'000u - fee);

  // Both confirm in the next block; the downloaded block empties the view.
  mine();
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.incoming, 0u);
  EXPECT_EQ(s.balances.total, 70'000u - 20'000u - fee + 4'000u);
  EXPECT_TRUE(client->mempool_transactions().empty());
  ASSERT_EQ(s.history.size(), 3u);
  for (const auto& row : s.history) EXPECT_FALSE(std::get<4>(row));
  // One filter request brought every block's filter.
  EXPECT_LE(served.asked()["filters"], 3);
}

// ---- The operations one by one ----

TEST_F(LightChainApiTest, TipSyncsAtMostEveryThreeSecondsWithoutNews) {
  served.append();
  auto client = client_of({&node});
  LightChainApi api(client, follow_best);
  auto t = api.tip();
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->height, 1u);
  EXPECT_EQ(t->id, served.tip_id());
  const int asked = served.asked()["headers"];

  served.append();
  clock.advance(1s);
  t = api.tip();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->height, 1u);  // answered from the store
  EXPECT_EQ(served.asked()["headers"], asked);
  clock.advance(2s);
  t = api.tip();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->height, 2u);
  EXPECT_GT(served.asked()["headers"], asked);

  // With the period sync the best header moves but the active chain does
  // not: the node serves no tails, so nothing above the tip is checked.
  served.append();
  LightChainApi headers_only(client);
  clock.advance(3s);
  t = headers_only.tip();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->height, 2u);
}

TEST_F(LightChainApiTest, TipFailsWithTheSyncsText) {
  auto client = client_of({});
  LightChainApi api(client, follow_best);
  auto t = api.tip();
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "no Solvenby node is reachable; check the node addresses in Settings");
}

TEST_F(LightChainApiTest, BlockIsCheckedAgainstItsHeaderAndRecorded) {
  Transaction waiting = test::TestChain::pay(Hash256{{4}}, 1000, 4);
  served.offer(waiting);
  const Block b = served.mine();
  served.offer(test::TestChain::pay(Hash256{{5}}, 1000, 5));
  // A second node serves the block with one transaction dropped: the
  // header still matches but the merkle root does not.
  ServedChain liar_chain;
  liar_chain.offer(waiting);
  liar_chain.mine();
  Block bent = b;
  bent.transactions.pop_back();
  liar_chain.serve_instead(b.id(), bent);
  ScriptedNode liar(liar_chain.handler(), on_network());
  random = light_testing::FixedRandom(0);  // the liar (first) is asked first
  auto client = client_of({&liar, &node});
  LightChainApi api(client, follow_best);
  ASSERT_TRUE(api.tip());
  client->note_sent_transaction(waiting);
  ASSERT_EQ(client->mempool_transactions().size(), 1u);

  // Unknown id: none, without asking.
  const int before = served.asked()["blocks"];
  auto none = api.block(Hash256{{9}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(served.asked()["blocks"], before);

  auto got = api.block(b.id());
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->id(), b.id());
  EXPECT_EQ((*got)->transactions.size(), 2u);
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{liar.endpoint()});
  EXPECT_TRUE(client->with_store([&](HeaderStore& s) { return *s.is_downloaded(b.id()); }));
  EXPECT_TRUE(client->mempool_transactions().empty());

  // With the only honest node gone, the ban's text comes back.
  auto lone = client_of({&liar});
  LightChainApi lone_api(lone, follow_best);
  ASSERT_TRUE(lone_api.tip());
  auto refused = lone_api.block(b.id());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "a node sent invalid data: " + liar.endpoint().to_string() +
                                 ", sent a block that does not match its header");
}

TEST_F(LightChainApiTest, FiltersComeInBatchesAndOnlyForTheActiveChain) {
  for (int i = 0; i < 4; ++i) served.append();
  auto client = client_of({&node});
  LightChainApi api(client, follow_best);
  ASSERT_TRUE(api.tip());
  for (std::uint64_t h = 0; h <= 4; ++h) {
    auto id = api.block_id_at(h);
    ASSERT_TRUE(id && id->has_value());
    auto f = api.block_filter(**id);
    ASSERT_TRUE(f) << f.error();
    ASSERT_TRUE(f->has_value());
  }
  EXPECT_EQ(served.asked()["filters"], 1);
  auto above = api.block_id_at(5);
  ASSERT_TRUE(above);
  EXPECT_FALSE(above->has_value());

  // A stored header off the active chain: none, without asking.
  ServedChain other;
  other.append();
  other.append();
  const Block side = other.append();
  ScriptedNode other_node(other.handler(), on_network());
  auto both = client_of({&node, &other_node});
  LightChainApi both_api(both);  // nothing checked: the active chain stays at genesis
  ASSERT_TRUE(both_api.tip());
  const int asked = other.asked()["filters"] + served.asked()["filters"];
  auto f = both_api.block_filter(side.id());
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->has_value());
  EXPECT_EQ(other.asked()["filters"] + served.asked()["filters"], asked);
  auto h = both_api.header(side.id());
  ASSERT_TRUE(h && h->has_value());
  EXPECT_EQ((*h)->header, side.header);
}

TEST_F(LightChainApiTest, VotesOnBlockReadTheChildsStoredCheck) {
  const Block a = served.append();
  const Block b = served.append();
  auto client = client_of({&node});
  LightChainApi api(client, follow_best);
  ASSERT_TRUE(api.tip());
  struct Case {
    const char* name;
    bool downloaded;
    std::optional<std::uint8_t> child_check;
    VoteVerdict verdict;
  };
  const Case cases[] = {
      {"rejected by the child's votes", true, 2, VoteVerdict::Rejected},
      {"the check could not tell", true, 3, VoteVerdict::NotRejected},
      {"approved", true, 0, VoteVerdict::NotRejected},
      {"no stored check", true, std::nullopt, VoteVerdict::NotRejected},
      // Whatever its child's check says, a block never downloaded isn't
      // judged.
      {"never downloaded", false, 2, VoteVerdict::Unknown},
      {"never downloaded, approved", false, 0, VoteVerdict::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = client_of({&node});
    LightChainApi fresh_api(fresh, follow_best);
    ASSERT_TRUE(fresh_api.tip());
    fresh->with_store([&](HeaderStore& s) {
      if (c.downloaded) {
        ASSERT_TRUE(s.save_downloaded(a.id(), {}));
      }
      if (c.child_check) {
        ASSERT_TRUE(s.save_vote_check(b.id(), 2, *c.child_check));
      }
    });
    auto r = fresh_api.votes_on_block(a.id());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.verdict);
  }
  // The tip has no child: not rejected once downloaded.
  EXPECT_EQ(*api.votes_on_block(b.id()), VoteVerdict::Unknown);
  client->with_store([&](HeaderStore& s) { ASSERT_TRUE(s.save_downloaded(b.id(), {})); });
  auto tip = api.votes_on_block(b.id());
  ASSERT_TRUE(tip);
  EXPECT_EQ(*tip, VoteVerdict::NotRejected);
}

TEST_F(LightChainApiTest, SubmitGoesToEveryNodeOrFailsWithNothingSent) {
  auto none = client_of({});
  LightChainApi lone(none);
  const Transaction tx = test::TestChain::pay(Hash256{{3}}, 1000, 3);
  auto r = lone.submit_transaction(tx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "no Solvenby node is reachable; check the node addresses in Settings, so nothing was "
            "sent");
  EXPECT_TRUE(none->mempool_transactions().empty());
  // The two fixed answers hold with no node at all.
  auto coin = lone.coin(OutPoint{Hash256{{1}}, 0});
  ASSERT_TRUE(coin);
  EXPECT_EQ(coin->kind, CoinStatus::Kind::Unknown);
  auto evidence = lone.block_transactions(Hash256{{1}});
  ASSERT_TRUE(evidence);
  EXPECT_TRUE(evidence->empty());

  ServedChain second;
  ScriptedNode other(second.handler(), on_network());
  auto client = client_of({&node, &other});
  LightChainApi api(client);
  auto sent = api.submit_transaction(tx);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, tx.txid());
  ASSERT_EQ(client->mempool_transactions().size(), 1u);
  // Both nodes got it; the pool read answers it before any refresh.
  auto pending = api.pending_summaries();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->size(), 1u);
  // Each node takes the transaction on its own thread.
  EXPECT_TRUE(common_testing::eventually([&] { return served.pool_size() == 1; }));
  EXPECT_TRUE(common_testing::eventually([&] { return second.pool_size() == 1; }));
}

TEST_F(LightChainApiTest, PendingFailsOnlyBeforeAnyRefresh) {
  served.offer(test::TestChain::pay(Hash256{{6}}, 1000, 6));
  auto none = client_of({});
  LightChainApi lone(none);
  EXPECT_FALSE(lone.pending_summaries());

  auto client = client_of({&node});
  LightChainApi api(client);
  auto first = api.pending_summaries();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 1u);
  served.offer(test::TestChain::pay(Hash256{{7}}, 1000, 7));
  EXPECT_EQ(api.pending_summaries()->size(), 1u);  // not 30 s old yet
  later();
  EXPECT_EQ(api.pending_summaries()->size(), 2u);
  // A failed refresh keeps the last view.
  client->replace_nodes({});
  later();
  auto kept = api.pending_summaries();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 2u);
}

TEST_F(LightChainApiTest, FinalityKeysComeFromTheNearestStoredPeriod) {
  for (int i = 0; i < 25; ++i) served.append();
  auto client = client_of({&node});
  LightChainApi api(client, follow_best);
  ASSERT_TRUE(api.tip());
  const auto id_at = [&](std::uint64_t h) { return **api.block_id_at(h); };
  FinalityKey burned{};
  burned[0] = 0xB0;
  const Hash256 start = id_at(10);
  client->with_store([&](HeaderStore& s) {
    PeriodState st = PeriodState::empty();
    ASSERT_TRUE(st.finality);
    st.finality->banned_keys.insert_or_assign(burned, ffg::Unit{});
    ASSERT_TRUE(s.save_period(start, 10, st));
  });
  struct Case {
    std::uint64_t height;
    bool found;
  };
  // Regtest looks 4 periods back: the state at 10 serves 10..49.
  EXPECT_EQ(light_chain_api::key_lookup_periods(NetworkParams::of(Network::regtest)), 4u);
  EXPECT_EQ(light_chain_api::key_lookup_periods(NetworkParams::of(Network::mainnet)), 10u);
  for (const Case c : {Case{9, false}, Case{10, true}, Case{19, true}, Case{25, true}}) {
    SCOPED_TRACE(c.height);
    auto keys = api.finality_keys_at(id_at(c.height));
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, c.found ? std::vector<FinalityKey>{burned} : std::vector<FinalityKey>{});
  }
  auto unknown = api.finality_keys_at(Hash256{{1}});
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

TEST_F(LightChainApiTest, BranchViewsAnswerFromTheBranchAboveTheFork) {
  for (int i = 0; i < 3; ++i) served.append();
  auto client = client_of({&node});
  LightChainApi api(client, follow_best);
  ASSERT_TRUE(api.tip());
  HeaderBranch branch;
  branch.fork_height = 1;
  branch.hashes = {**api.block_id_at(2), Hash256{{0xAB}}};
  BranchViews views{client.get(), &branch, std::nullopt};
  EXPECT_EQ(views.hash_at(1), **api.block_id_at(1));
  EXPECT_EQ(views.hash_at(3), Hash256{{0xAB}});
  EXPECT_EQ(views.hash_at(4), std::nullopt);
  const auto rec = **client->header(**api.block_id_at(2));
  EXPECT_EQ(views.seed_at(2), rec.seed);
  EXPECT_TRUE(views.seed_at(2).has_value());
  EXPECT_EQ(views.seed_at(3), std::nullopt);  // not stored
  EXPECT_EQ(views.seed_at(4), std::nullopt);  // past the list's end
  EXPECT_FALSE(views.error);
}

}  // namespace
}  // namespace solvenby
