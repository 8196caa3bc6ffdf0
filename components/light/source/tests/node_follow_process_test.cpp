// A light client following real regtest full nodes run as separate
// processes (solvenby_test_node) on loopback: it catches up with the chain
// one node mined and the other synced, derives every voter period from what
// the nodes serve before it follows the chain, follows new blocks, and moves
// to a heavier branch the other node mined while cut off; a node made to
// serve a header with bad proof of work is banned and the honest one followed;
// a long chain of ten thousand headers comes in one header sync (the
// header-sync benchmark syncs twenty thousand).
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/console_process.h"
#include "light/peer/light_peer.h"
#include "light/source/light_client.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using process_testing::NodeProcess;
using process_testing::reaches;

// The light client's best stored header as the console writes a block id.
// Header sync moves the best header; the active chain follows it through
// the period sync (`light_follows`).
std::string light_tip(LightClient& client) {
  auto tip = client.with_store([](HeaderStore& s) { return s.best(); });
  if (!tip) return "error: " + tip.error().message();
  return "\"" + tip->hex() + "\"";
}

std::optional<std::uint64_t> light_height(LightClient& client) {
  auto h = client.with_store([](HeaderStore& s) -> LightResult<std::optional<std::uint64_t>> {
    auto best = s.best();
    if (!best) return std::unexpected(best.error());
    return s.height_of(*best);
  });
  if (!h) return std::nullopt;
  return *h;
}

// The height the light client stored the header of `id` (a console id,
// quoted) at; none when it holds no such header.
std::optional<std::uint64_t> stored_height(LightClient& client, const std::string& id) {
  const Hash256 key = hashes::parse_hash_hex(id.substr(1, 64)).value_or(Hash256{});
  auto rec = client.with_store([&](HeaderStore& s) { return s.header(key); });
  EXPECT_TRUE(rec) << rec.error().message();
  if (!rec || !rec->has_value()) return std::nullopt;
  return (*rec)->height;
}

// Syncs until the light client's tip is `want` or `limit` passes; the last
// sync error, if any, goes to `last_error`.
bool light_reaches(LightClient& client, const std::string& want, std::string& last_error,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto synced = client.sync_headers();
    last_error = synced ? "" : synced.error().message();
    if (light_tip(client) == want) return true;
    ::poll(nullptr, 0, 100);
  }
  return false;
}

// Runs the period sync (after a header sync) until the active chain is at
// `want` or `rounds` calls have run; the last error goes to `last_error`.
bool light_follows(LightClient& client, const std::string& want, std::string& last_error,
                   int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    auto synced = client.sync_headers();
    if (synced) synced = client.sync_periods();
    last_error = synced ? "" : synced.error().message();
    auto tip = client.active_tip();
    if (tip && "\"" + tip->second.hex() + "\"" == want) return true;
  }
  return false;
}

TEST(NodeFollowProcessTest, FollowsTwoNodesAndMovesToTheHeavierBranch) {
  light_testing::TempFolder dir;
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  const auto a_at = a.endpoint();
  ASSERT_TRUE(a_at);
  ASSERT_EQ(a.result("generate 3000").front(), '[');
  ASSERT_EQ(a.result("getblockcount"), "3000");

  auto b = std::make_unique<NodeProcess>((dir.path() / "b").string(), a_at->to_string());
  ASSERT_TRUE(b->ok());
  const std::string tip = a.result("getbestblockhash");
  ASSERT_TRUE(reaches(*b, "getbestblockhash", tip));
  auto b_at = b->endpoint();
  ASSERT_TRUE(b_at);

  const auto& params = NetworkParams::of(Network::regtest);
  auto store = HeaderStore::open(dir.path() / "headers.db", params);
  ASSERT_TRUE(store) << store.error().message();
  LightClient client(std::move(*store), {*a_at, *b_at});

  std::string err;
  EXPECT_TRUE(light_reaches(client, tip, err)) << light_tip(client) << " " << err;
  EXPECT_EQ(light_height(client), std::optional<std::uint64_t>(3000));
  EXPECT_EQ(client.connected_addresses().size(), 2u);
  // The active chain follows once every period is derived from what the
  // nodes serve, with the roots their headers commit to.
  EXPECT_TRUE(light_follows(client, tip, err)) << err;
  EXPECT_EQ(client.sync_status(), SyncStatus{});

  // New blocks on the first node reach the light client.
  ASSERT_EQ(a.result("generate 3").front(), '[');
  const std::string next = a.result("getbestblockhash");
  ASSERT_TRUE(reaches(*b, "getbestblockhash", next));
  EXPECT_TRUE(light_reaches(client, next, err)) << light_tip(client) << " " << err;

  // The second node restarts cut off and mines a longer branch from the
  // same parent the first one extends by fewer blocks.
  b->stop();
  ASSERT_EQ(a.result("generate 2").front(), '[');
  const std::string a_tip = a.result("getbestblockhash");
  EXPECT_TRUE(light_reaches(client, a_tip, err)) << light_tip(client) << " " << err;

  b = std::make_unique<NodeProcess>((dir.path() / "b").string(), "");
  ASSERT_TRUE(b->ok());
  ASSERT_EQ(b->result("getbestblockhash"), next);
  ASSERT_EQ(b->result("generate 5").front(), '[');
  const std::string heavier = b->result("getbestblockhash");
  b_at = b->endpoint();
  ASSERT_TRUE(b_at);
  client.replace_nodes({{a_at->to_string(), *a_at}, {b_at->to_string(), *b_at}});
  EXPECT_TRUE(light_reaches(client, heavier, err)) << light_tip(client) << " " << err;
  EXPECT_EQ(light_height(client), std::optional<std::uint64_t>(3008));
  EXPECT_TRUE(light_follows(client, heavier, err)) << err;

  EXPECT_TRUE(b->stop());
  EXPECT_TRUE(a.stop());
}

TEST(NodeFollowProcessTest, OneHeaderSyncCatchesUpWithTenThousandBlocks) {
  constexpr std::uint64_t kBlocks = 10'000;
  light_testing::TempFolder dir;
  NodeProcess node((dir.path() / "node").string(), "");
  ASSERT_TRUE(node.ok());
  const auto at = node.endpoint();
  ASSERT_TRUE(at);
  // A few on the RandomX lane, among the first replies and the last.
  ASSERT_EQ(node.result("generate 3 randomx").front(), '[');
  ASSERT_EQ(node.result("generate " + std::to_string(kBlocks - 6)).front(), '[');
  ASSERT_EQ(node.result("generate 3 randomx").front(), '[');
  ASSERT_EQ(node.result("getblockcount"), std::to_string(kBlocks));
  const std::string tip = node.result("getbestblockhash");

  auto store = HeaderStore::open(dir.path() / "headers.db", NetworkParams::of(Network::regtest));
  ASSERT_TRUE(store) << store.error().message();
  LightClient client(std::move(*store), {*at});
  auto synced = client.sync_headers();
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(light_tip(client), tip);
  EXPECT_EQ(light_height(client), std::optional<std::uint64_t>(kBlocks));
  // The stored branch is the node's at every reply's edge.
  for (std::uint64_t h : {std::uint64_t{1}, std::uint64_t{2000}, std::uint64_t{2001},
                          std::uint64_t{6'001}, kBlocks - 1}) {
    const std::string id = node.result("getblockhash " + std::to_string(h));
    auto rec = client.with_store([&](HeaderStore& s) {
      return s.header(hashes::parse_hash_hex(id.substr(1, 64)).value_or(Hash256{}));
    });
    ASSERT_TRUE(rec) << rec.error().message();
    ASSERT_TRUE(rec->has_value()) << h;
    EXPECT_EQ((*rec)->height, h);
  }
  EXPECT_TRUE(node.stop());
}

TEST(NodeFollowProcessTest, ANodeServingBadWorkIsBannedForAnHourAndTheHonestOneFollowed) {
  light_testing::TempFolder dir;
  NodeProcess honest((dir.path() / "honest").string(), "");
  ASSERT_TRUE(honest.ok());
  const auto honest_at = honest.endpoint();
  ASSERT_TRUE(honest_at);
  ASSERT_EQ(honest.result("generate 300").front(), '[');
  const std::string tip = honest.result("getbestblockhash");

  NodeProcess bad((dir.path() / "bad").string(), honest_at->to_string());
  ASSERT_TRUE(bad.ok());
  ASSERT_TRUE(reaches(bad, "getbestblockhash", tip));
  const auto bad_at = bad.endpoint();
  ASSERT_TRUE(bad_at);
  // The bad node's own chain stays whole; it only serves height 150 with a
  // nonce whose hash misses the target.
  const std::string broken = bad.result("breaknonce 150");
  ASSERT_EQ(broken.size(), 66u) << broken;
  ASSERT_NE(broken, honest.result("getblockhash 150"));
  {
    // The reply is the id of what the bad node now serves at height 150.
    auto peer = LightPeer::connect(*bad_at, NetworkParams::of(Network::regtest).magic, 1, false);
    ASSERT_TRUE(peer) << peer.error().message();
    const std::string parent = honest.result("getblockhash 149");
    auto served = (*peer)->get_headers_with_proofs(
        {hashes::parse_hash_hex(parent.substr(1, 64)).value_or(Hash256{})});
    ASSERT_TRUE(served) << served.error().message();
    ASSERT_FALSE(served->empty());
    EXPECT_EQ(served->front().header.prev_id.hex(), parent.substr(1, 64));
    EXPECT_EQ("\"" + Block::id_from_parts(served->front()).hex() + "\"", broken);
    (*peer)->close();
  }

  // The ban is timed on a clock the test moves; the requests' deadlines
  // and the headers' times stay on the real clocks.
  ManualClock clock;
  LightClientEnv env;
  env.clock = &clock;
  auto store = HeaderStore::open(dir.path() / "light" / "headers.db",
                                 NetworkParams::of(Network::regtest));
  ASSERT_TRUE(store) << store.error().message();
  // The bad node is asked first.
  LightClient client(std::move(*store), {*bad_at, *honest_at}, env);

  auto synced = client.sync_headers();
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(client.banned_addresses(), std::vector<NodeEndpoint>{*bad_at});
  EXPECT_EQ(light_tip(client), tip);
  // Height 150 holds the honest block; the broken header's id never made it in.
  EXPECT_EQ(stored_height(client, honest.result("getblockhash 150")),
            std::optional<std::uint64_t>(150));
  EXPECT_EQ(stored_height(client, broken), std::nullopt);
  EXPECT_EQ(client.connected_addresses(), std::vector<NodeEndpoint>{*honest_at});

  // Kept out for 3,600 s while the honest node's new blocks still come in.
  clock.advance(std::chrono::seconds(3599));
  ASSERT_EQ(honest.result("generate 2").front(), '[');
  const std::string next = honest.result("getbestblockhash");
  std::string err;
  EXPECT_TRUE(light_reaches(client, next, err)) << light_tip(client) << " " << err;
  EXPECT_EQ(client.connected_addresses(), std::vector<NodeEndpoint>{*honest_at});

  // Once the hour is over it is dialled again; with nothing past the
  // client's best to send, it has nothing bad to serve and stays.
  ASSERT_TRUE(reaches(bad, "getbestblockhash", next));
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(client.sync_headers());
  EXPECT_TRUE(client.banned_addresses().empty());
  EXPECT_EQ(client.connected_addresses().size(), 2u);
  EXPECT_EQ(light_tip(client), next);

  EXPECT_TRUE(bad.stop());
  EXPECT_TRUE(honest.stop());
}

}  // namespace
}  // namespace solvenby
