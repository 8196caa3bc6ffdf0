// The light client against scripted nodes over loopback: dialling and key
// pins, node eviction, header sync of a regtest chain (with a reorganisation
// and a branch of bad work), and the agreed network status.
#include "light/source/light_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "common/testing/eventually.h"
#include "light/peer/testing/scripted_node.h"
#include "light/testing/header_chain.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using light_testing::HeaderChain;
using test::NodeScript;
using test::NodeSession;
using test::ScriptedNode;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// A node's copy of a header chain: answers a locator with up to 2,000
// headers after the first id it knows.
class ChainServer {
 public:
  explicit ChainServer(const HeaderChain& chain) { serve(chain); }

  void serve(const HeaderChain& chain) {
    std::lock_guard lock(mutex_);
    headers_ = chain.headers();
    heights_.clear();
    heights_[chain.genesis().id()] = 0;
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      heights_[Block::id_from_parts(headers_[i])] = i + 1;
    }
  }

  std::vector<HeaderWithProof> after(const std::vector<Hash256>& locator) {
    std::lock_guard lock(mutex_);
    std::size_t from = 0;
    for (const Hash256& id : locator) {
      if (auto it = heights_.find(id); it != heights_.end()) {
        from = it->second;
        break;
      }
    }
    const std::size_t to = std::min(headers_.size(), from + 2000);
    return {headers_.begin() + static_cast<std::ptrdiff_t>(from),
            headers_.begin() + static_cast<std::ptrdiff_t>(to)};
  }

  ScriptedNode::Handler handler() {
    return [this](const Message& m, NodeSession& s) {
      if (auto* g = m.get<Message::GetHeadersWithProofs>()) {
        ++asked;
        s.send(Message::HeadersWithProofs{after(g->locator)});
      }
    };
  }

  std::atomic<int> asked{0};

 private:
  std::mutex mutex_;
  std::vector<HeaderWithProof> headers_;
  std::map<Hash256, std::size_t> heights_;
};

class LightClientTest : public light_testing::StoreTest {
 protected:
  LightClientTest() : clock(1'800'000'000) {
    env.clock = &clock;
    env.wall = &clock;
    env.peer_options.clock = &clock;
  }

  std::unique_ptr<LightClient> client_for(const std::vector<const ScriptedNode*>& nodes,
                                          const NetworkParams& params = regtest()) {
    std::vector<NodeEndpoint> addresses;
    for (const ScriptedNode* n : nodes) addresses.push_back(n->endpoint());
    // A fresh store for every client, so a table of cases shares nothing.
    const auto path = folder_.path() / ("headers-" + std::to_string(++stores_) + ".db");
    auto store = HeaderStore::open(path, params);
    EXPECT_TRUE(store) << (store ? "" : store.error().message());
    return std::make_unique<LightClient>(std::move(*store), addresses, env);
  }

  static NodeScript on_regtest() {
    NodeScript s;
    s.magic = regtest().magic;
    return s;
  }

  Hash256 best(LightClient& c) {
    return c.with_store([](HeaderStore& s) { return s.best().value(); });
  }

  ManualClock clock;
  LightClientEnv env;
  int stores_ = 0;
};

TEST_F(LightClientTest, WithoutNodesEveryStepSaysSo) {
  auto client = client_for({});
  auto r = client->sync_headers();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "no Solvenby node is reachable; check the node addresses in Settings");
  EXPECT_FALSE(client->network_status());
}

// The user's list counts from the start, before its names are looked up:
// until then the client has no address, yet it isn't without nodes.
TEST_F(LightClientTest, TheListedNodesAreTheListsNamesOrTheAddressesHandedOver) {
  const NodeEndpoint at = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 39'333);
  auto client = client_for({});
  EXPECT_EQ(client->listed_nodes(), 0u);
  ASSERT_TRUE(client->set_node_addresses({"a.example:39333", "b.example:39333"}));
  EXPECT_EQ(client->listed_nodes(), 2u);
  client->replace_nodes({{"a.example:39333", at}});
  EXPECT_EQ(client->listed_nodes(), 2u);
  ASSERT_TRUE(client->set_node_addresses({}));
  client->replace_nodes({});
  EXPECT_EQ(client->listed_nodes(), 0u);
  // Addresses handed over without names (a client made on them).
  ScriptedNode node([](const Message&, NodeSession&) {}, on_regtest());
  EXPECT_EQ(client_for({&node})->listed_nodes(), 1u);
}

TEST_F(LightClientTest, SyncFollowsTheChainAndItsReorganisation) {
  HeaderChain chain;
  chain.extend(10);
  HeaderChain lighter = chain.fork();
  lighter.extend(5, 3);  // 15 on a lighter branch from height 10
  chain.extend(10);
  HeaderChain fork = chain.fork();
  chain.extend(10);    // 30 on the first branch
  fork.extend(15, 7);  // 35 on a heavier one from height 20
  ChainServer served(chain);
  ScriptedNode node(served.handler(), on_regtest());
  auto client = client_for({&node});

  ASSERT_TRUE(client->sync_headers()) << client->sync_headers().error().message();
  EXPECT_EQ(best(*client), chain.tip_id());
  EXPECT_EQ(client->peer_tips().at(node.endpoint()), chain.tip_id());
  EXPECT_TRUE(client->last_header_sync());
  EXPECT_EQ(client->connected_addresses(), std::vector<NodeEndpoint>{node.endpoint()});

  // Up to date: an empty reply, and the node's tip is our best.
  ASSERT_TRUE(client->sync_headers());
  EXPECT_EQ(client->peer_tips().at(node.endpoint()), chain.tip_id());

  // A lighter branch in a reply that is not full is weighed, then forgotten.
  served.serve(lighter);
  ASSERT_TRUE(client->sync_headers());
  EXPECT_EQ(best(*client), chain.tip_id());
  EXPECT_EQ(client->peer_tips().at(node.endpoint()), lighter.tip_id());
  EXPECT_FALSE(client->with_store([](HeaderStore& s) { return s.pending_fork().has_value(); }));

  served.serve(fork);
  auto r = client->sync_headers();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(best(*client), fork.tip_id());
  EXPECT_EQ(client->peer_tips().at(node.endpoint()), fork.tip_id());
}

TEST_F(LightClientTest, AFullReplyIsFollowedByAnotherRequest) {
  HeaderChain chain;
  chain.extend(2100);
  ChainServer served(chain);
  ScriptedNode node(served.handler(), on_regtest());
  auto client = client_for({&node});
  auto r = client->sync_headers();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(best(*client), chain.tip_id());
  EXPECT_EQ(served.asked.load(), 2);  // 2,000, then the last 100

  // A node that answers every locator with the same full, known reply is
  // dropped for a minute and the pass ends without a usable node.
  ScriptedNode stuck(
      [&](const Message& m, NodeSession& s) {
        if (m.get<Message::GetHeadersWithProofs>()) {
          s.send(Message::HeadersWithProofs{served.after({chain.genesis().id()})});
        }
      },
      on_regtest());
  client->replace_nodes({{stuck.endpoint().to_string(), stuck.endpoint()}});
  auto again = client->sync_headers();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "no Solvenby node gave usable headers");
  EXPECT_TRUE(client->banned_addresses().empty());
}

// A branch whose header fails its proof of work bans the node; one that
// does not connect, or a reply past the frame limit, drops it for a wait
// that doubles from 1 s to 4 s while it keeps failing.
TEST_F(LightClientTest, HostileAndUselessNodesAreDropped) {
  HeaderChain chain;
  chain.extend(5);
  HeaderChain bad = chain.fork();
  std::vector<HeaderWithProof> bad_branch = bad.extend(3, 11);
  // A nonce whose hash misses the target, on the branch's last header.
  HeaderWithProof& h = bad_branch.back();
  while (pow::grind_nonce(h.header, regtest(), 1)) ++h.header.nonce;
  bad_branch.insert(bad_branch.begin(), chain.headers().begin(), chain.headers().end());
  std::vector<HeaderWithProof> orphans = chain.fork().extend(3, 5);
  orphans.erase(orphans.begin());

  struct Case {
    const char* name;
    ScriptedNode::Handler handler;
    bool banned;
  };
  const auto answer = [](std::vector<HeaderWithProof> hs) -> ScriptedNode::Handler {
    return [hs](const Message& m, NodeSession& s) {
      if (m.get<Message::GetHeadersWithProofs>()) s.send(Message::HeadersWithProofs{hs});
    };
  };
  const Case cases[] = {
      {"bad work", answer(bad_branch), true},
      {"not connecting", answer(orphans), false},
      {"oversized reply",
       [](const Message& m, NodeSession& s) {
         if (!m.get<Message::GetHeadersWithProofs>()) return;
         // A frame header announcing more than any reply may hold; the
         // client must refuse it before reading the payload.
         codec::Writer w;
         codec::write_u32(w, regtest().magic);
         codec::write_u8(w, Message::HeadersWithProofs::kCommand);
         codec::write_u32(w, 4'000'001);
         codec::write_u32(w, 0);
         s.send_raw(w.view());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNode node(c.handler, on_regtest());
    auto client = client_for({&node});
    auto r = client->sync_headers();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no Solvenby node gave usable headers");
    EXPECT_EQ(client->banned_addresses().empty(), !c.banned);
    EXPECT_NE(best(*client), bad.tip_id());
    // Kept out: not dialled again within its wait, dialled once it is over
    // (and failing again); a banned node stays out for the hour.
    int dials = node.connections();
    for (const auto wait : {1s, 2s, 4s, 4s}) {
      SCOPED_TRACE(wait.count());
      clock.advance(wait - 1s);
      EXPECT_FALSE(client->sync_headers());
      EXPECT_EQ(node.connections(), dials);
      clock.advance(1s);
      EXPECT_FALSE(client->sync_headers());
      if (!c.banned) ++dials;
      EXPECT_EQ(node.connections(), dials);
    }
    clock.advance(3600s);
    (void)client->sync_headers();
    EXPECT_EQ(node.connections(), dials + 1);
  }
}

// A node that restarts: the client finds its connection gone and dials
// again at once, keeps trying every few seconds while the node is down, and
// is back within 4 s of its return however long it was away.
TEST_F(LightClientTest, ANodeThatRestartsIsBackWithinSecondsOfItsReturn) {
  HeaderChain chain;
  chain.extend(3);
  ChainServer served(chain);
  ScriptedNode node(served.handler(), on_regtest());
  auto client = client_for({&node});
  ASSERT_TRUE(client->sync_headers());
  ASSERT_EQ(node.connections(), 1);

  // Gone and back between two passes: the closed connection costs no wait.
  node.drop_all();
  ASSERT_TRUE(common_testing::eventually([&] { return client->open_peers().empty(); }));
  EXPECT_TRUE(client->sync_headers());
  EXPECT_EQ(node.connections(), 2);

  // Down for a minute and a half, asked every 2 s all along.
  node.go_down();
  for (int i = 0; i < 45; ++i) {
    EXPECT_FALSE(client->sync_headers());
    clock.advance(2s);
  }
  ASSERT_TRUE(node.come_back());
  chain.extend(1);
  served.serve(chain);
  const auto back = clock.now();
  while (!client->sync_headers() && clock.now() - back < 10s) clock.advance(1s);
  EXPECT_LE(clock.now() - back, 4s);
  EXPECT_EQ(client->connected_addresses(), std::vector<NodeEndpoint>{node.endpoint()});
  EXPECT_EQ(best(*client), chain.tip_id());
}

TEST_F(LightClientTest, KeysArePinnedFirstAndAMismatchWaitsForTheUser) {
  HeaderChain chain;
  ChainServer served(chain);
  auto first = std::make_unique<ScriptedNode>(served.handler(), on_regtest());
  const NodeAddress named{"node.example:9333", first->endpoint()};
  auto client = client_for({});
  client->replace_nodes({named});
  ASSERT_TRUE(client->sync_headers());
  const auto pinned = client->with_store([&](HeaderStore& s) { return s.node_key(named.text); });
  ASSERT_TRUE(pinned && *pinned);
  EXPECT_EQ((*pinned)->bytes, first->key());

  // The same address now answers with another key.
  first.reset();
  // Another node under the same name: it shows another key.
  ScriptedNode second(served.handler(), on_regtest());
  client->replace_nodes({{named.text, second.endpoint()}});
  auto r = client->sync_headers();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "a node you use shows a different key than before, so it isn't used (someone may be "
            "in between); see the Node tab");
  ASSERT_EQ(client->key_mismatches().size(), 1u);
  EXPECT_EQ(client->key_mismatches()[0].first, named.text);
  EXPECT_EQ(client->key_mismatches()[0].second, second.key());
  const int dials = second.connections();
  EXPECT_FALSE(client->sync_headers());
  EXPECT_EQ(second.connections(), dials);  // never dialled while it mismatches

  std::array<std::uint8_t, 32> other = second.key();
  other[0] ^= 1;
  EXPECT_EQ(client->accept_node_key(named.text, other), LightResult<bool>(false));
  EXPECT_EQ(client->accept_node_key(named.text, second.key()), LightResult<bool>(true));
  EXPECT_TRUE(client->key_mismatches().empty());
  ASSERT_TRUE(client->sync_headers());
  EXPECT_EQ(client->connected_addresses(), std::vector<NodeEndpoint>{second.endpoint()});

  // Forgetting the node's text forgets its pin.
  ASSERT_TRUE(client->set_node_addresses({}));
  EXPECT_EQ(client->with_store([&](HeaderStore& s) { return s.node_key(named.text); }),
            LightResult<std::optional<Hash256>>(std::nullopt));
}

TEST_F(LightClientTest, OldProtocolNodesAndRemovedNodesAreLetGo) {
  HeaderChain chain;
  ChainServer served(chain);
  NodeScript old = on_regtest();
  old.hello_word = 0;  // protocol 29, below what regtest asks from height 1
  ScriptedNode ancient(served.handler(), old);
  ScriptedNode a(served.handler(), on_regtest());
  ScriptedNode b(served.handler(), on_regtest());
  auto client = client_for({&ancient, &a, &b});
  client->maintain_peers();
  EXPECT_EQ(client->connected_addresses(), (std::vector<NodeEndpoint>{a.endpoint(), b.endpoint()}));
  EXPECT_EQ(ancient.connections(), 1);

  // On the test network version-5 headers, and with them protocol 30, are
  // due only from height 8,784: an old node is kept until then.
  NodeScript old_testnet = old;
  old_testnet.magic = NetworkParams::of(Network::testnet).magic;
  ScriptedNode ancient_testnet(served.handler(), old_testnet);
  auto on_testnet = client_for({&ancient_testnet}, NetworkParams::of(Network::testnet));
  on_testnet->maintain_peers();
  EXPECT_EQ(on_testnet->connected_addresses(),
            std::vector<NodeEndpoint>{ancient_testnet.endpoint()});

  const auto peers = client->open_peers();
  client->replace_nodes({{b.endpoint().to_string(), b.endpoint()}});
  EXPECT_EQ(client->connected_addresses(), std::vector<NodeEndpoint>{b.endpoint()});
  EXPECT_FALSE(peers[1]->closed());
}

// Status replies: which nodes are believed, what they agree on, and how
// long the answer is kept.
class NetworkStatusTest : public LightClientTest {
 protected:
  // A node answering `reply`, its tip set to the store's genesis unless `tip` says otherwise.
  std::unique_ptr<ScriptedNode> status_node(StatusReply reply, bool at_tip = true) {
    if (at_tip) reply.tip = HeaderChain().genesis().id();
    return std::make_unique<ScriptedNode>(
        [this, reply](const Message& m, NodeSession& s) {
          if (m.get<Message::GetStatus>()) {
            ++asked;
            s.send(Message::StatusReply{reply});
          }
        },
        on_regtest());
  }
  std::atomic<int> asked{0};
};

TEST_F(NetworkStatusTest, AgreementOnMainFieldsAndPair) {
  StatusReply base;
  base.amount_a = 100;
  base.yield_bps = 250;
  base.rewards_live = true;
  auto with = [&](std::optional<StatusAmounts> pair, std::uint64_t amount_a = 100) {
    StatusReply r = base;
    r.amount_a = amount_a;
    r.extra = pair;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<StatusReply> replies;
    bool agreed;
    std::optional<StatusAmounts> pair;
  };
  const Case cases[] = {
      {"pair of two",
       {with(StatusAmounts{5, 1}), with(StatusAmounts{5, 1}), with(StatusAmounts{6, 1})},
       true,
       StatusAmounts{5, 1}},
      {"pairs tie", {with(StatusAmounts{5, 1}), with(StatusAmounts{6, 1})}, true, std::nullopt},
      {"mains differ", {with(std::nullopt, 1), with(std::nullopt, 2)}, false, std::nullopt},
      {"one node", {with(std::nullopt)}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScriptedNode>> nodes;
    std::vector<const ScriptedNode*> raw;
    for (const StatusReply& r : c.replies) {
      nodes.push_back(status_node(r));
      raw.push_back(nodes.back().get());
    }
    auto client = client_for(raw);
    auto got = client->network_status();
    ASSERT_EQ(got.has_value(), c.agreed);
    if (got) {
      EXPECT_EQ(got->amount_a, 100u);
      EXPECT_EQ(got->extra, c.pair);
    }
  }
}

TEST_F(NetworkStatusTest, AnswerIsKeptThirtySeconds) {
  StatusReply r;
  auto a = status_node(r);
  r.amount_a = 7;
  auto b = status_node(r);
  auto client = client_for({a.get(), b.get()});
  EXPECT_FALSE(client->network_status());  // they differ
  EXPECT_EQ(asked.load(), 2);
  clock.advance(29s);
  EXPECT_FALSE(client->network_status());
  EXPECT_EQ(asked.load(), 2);
  clock.advance(1s);
  EXPECT_FALSE(client->network_status());
  EXPECT_EQ(asked.load(), 4);
}

TEST_F(NetworkStatusTest, UnbelievableRepliesBanAndOtherTipsAreIgnored) {
  StatusReply sound;
  sound.yield_bps = 100;
  sound.rewards_live = true;
  StatusReply too_high = sound;
  too_high.yield_bps = 3501;
  StatusReply not_live = sound;
  not_live.yield_bps = 2;
  not_live.rewards_live = false;
  StatusReply bad_pair = sound;
  bad_pair.extra = StatusAmounts{1, 2};
  StatusReply wrong_height = sound;
  wrong_height.height = 3;
  StatusReply elsewhere = sound;
  elsewhere.tip.bytes.fill(9);
  auto s1 = status_node(sound);
  auto s2 = status_node(sound);
  auto b1 = status_node(too_high);
  auto b2 = status_node(not_live);
  auto b3 = status_node(bad_pair);
  auto b4 = status_node(wrong_height);
  auto other = status_node(elsewhere, false);
  auto client =
      client_for({s1.get(), b1.get(), b2.get(), b3.get(), b4.get(), other.get(), s2.get()});
  auto got = client->network_status();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->yield_bps, 100u);
  std::vector<NodeEndpoint> banned = {b1->endpoint(), b2->endpoint(), b3->endpoint(),
                                      b4->endpoint()};
  std::sort(banned.begin(), banned.end());  // listed in address order
  EXPECT_EQ(client->banned_addresses(), banned);
  EXPECT_EQ(client->connected_addresses(),
            (std::vector<NodeEndpoint>{s1->endpoint(), other->endpoint(), s2->endpoint()}));
}

TEST_F(LightClientTest, WorkOnlyFrom) {
  auto client = client_for({});
  using Answer = std::pair<bool, std::optional<std::uint64_t>>;
  EXPECT_EQ(client->work_only_from(), LightResult<Answer>(Answer{false, std::nullopt}));
  ASSERT_TRUE(client->with_store([](HeaderStore& s) { return s.set_meta("work_only_from", 5); }));
  EXPECT_EQ(client->work_only_from(), LightResult<Answer>(Answer{true, 5}));
  client->with_store([](HeaderStore& s) {
    light_testing::sql_run(s.raw_db(),
                           "UPDATE meta SET value = x'050000' WHERE key = 'work_only_from'");
  });
  auto damaged = client->work_only_from();
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "header store is damaged: bad work_only_from");
}

}  // namespace
}  // namespace solvenby
