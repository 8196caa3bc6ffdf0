// The Node tab's information in both modes: over a regtest full node with
// two peers it dialled, one that dialled in and a connected light client
// (all four listed by id with their keys, the node's own key and pool),
// and over a light client connected to one scripted node (ids by position,
// no connect height, no own key or pool).
#include <gtest/gtest.h>

#include "app_core/testing/full_node_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/mined_node.h"
#include "app_core/testing/pin_env.h"
#include "common/testing/eventually.h"
#include "light/peer/testing/scripted_node.h"
#include "node/testing/light_wire_peer.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

using app_core_testing::FullNodeCore;
using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using common_testing::eventually;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(FullNodeInfo, EveryConnectionSortedByIdWithItsKey) {
  PinEnv env;
  FullNodeCore f;
  // Locked: the sentence, though the chain could be read.
  EXPECT_EQ(f.core->status().node_info().error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
  Hash256 payout;
  payout.bytes.fill(0x5A);
  const std::vector<Hash256> ids = app_core_testing::mine_blocks(*f.node.node, payout, 2);

  node_testing::SyncNode out1, out2, in;
  ASSERT_TRUE(f.node->connect(out1.address));
  ASSERT_TRUE(in.node->connect(f.node.address));
  ASSERT_TRUE(f.node->connect(out2.address));
  node_testing::LightWirePeer light(f.node.port());
  ASSERT_TRUE(light.ok());
  ASSERT_TRUE(eventually([&] { return f.node->peer_list().size() == 4; }));

  auto info = f.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->mode, "full");
  EXPECT_EQ(info->network, "regtest");
  EXPECT_EQ(info->chain_height, 2u);
  EXPECT_EQ(info->best_block_hash, ids.back().hex());
  EXPECT_EQ(info->wallet_height, 0u);  // not synced yet
  EXPECT_EQ(info->waiting_transactions, 0u);
  EXPECT_EQ(info->own_key, transport::key_fingerprint(f.node->public_key()));
  EXPECT_FALSE(info->stake_check);
  EXPECT_FALSE(info->last_sync);
  EXPECT_FALSE(info->last_sync_error);
  EXPECT_TRUE(info->banned_nodes.empty());
  EXPECT_TRUE(info->key_changed_nodes.empty());
  EXPECT_TRUE(info->relay_keys.empty());  // no chat open

  // All four are listed (the light client too), by id; the count leaves the
  // light client out.
  ASSERT_EQ(info->peers.size(), 4u);
  EXPECT_EQ(f.core->status().peer_count(), 3u);
  std::vector<PeerRow> rows = f.node->peer_list();
  std::sort(rows.begin(), rows.end(),
            [](const PeerRow& a, const PeerRow& b) { return a.number < b.number; });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const app::PeerView& p = info->peers[i];
    EXPECT_EQ(p.id, rows[i].number);
    EXPECT_EQ(p.address, rows[i].address.to_string());
    EXPECT_EQ(p.inbound, rows[i].inbound);
    EXPECT_EQ(p.client, rows[i].client);
    EXPECT_EQ(p.height_at_connect, rows[i].height);
    EXPECT_EQ(p.key, transport::key_fingerprint(rows[i].static_key));
  }
  EXPECT_EQ(std::count_if(info->peers.begin(), info->peers.end(),
                          [](const app::PeerView& p) { return p.client; }),
            1);
  EXPECT_EQ(std::count_if(info->peers.begin(), info->peers.end(),
                          [](const app::PeerView& p) { return p.inbound; }),
            2);
}

// A sync that failed is shown with its phrase beside its English, until a
// lock forgets it.
TEST(LightNodeInfo, TheLastSyncProblemKeepsItsPhrase) {
  PinEnv env;
  LightCore l;  // knows no node to ask
  ASSERT_TRUE(l.core->session().restore_wallet(kPassword, kWords));
  const auto synced = l.core->chain_sync().sync();
  ASSERT_FALSE(synced);
  ASSERT_TRUE(synced.error().phrase()) << synced.error();
  auto info = l.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->last_sync_error, synced.error().english());
  EXPECT_EQ(info->last_sync_error_phrase, synced.error().phrase());

  l.core->session().lock_wallet();
  ASSERT_TRUE(l.core->session().unlock(kPassword));
  info = l.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->last_sync_error);
  EXPECT_FALSE(info->last_sync_error_phrase);
}

// The last catch-up and the wallet's height as the sync step leaves them;
// a lock forgets the record until the next catch-up.
TEST(FullNodeInfo, TheLastSyncUntilTheWalletIsLocked) {
  PinEnv env;
  app_core_testing::MinedCore m;
  ASSERT_TRUE(m.core->session().restore_wallet(kPassword, kWords));
  m.mine_to_finder(2);
  ASSERT_TRUE(m.core->chain_sync().sync());
  auto info = m.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->wallet_height, info->chain_height);
  ASSERT_TRUE(info->last_sync);
  EXPECT_EQ(info->last_sync, m.core->chain_sync().last_sync());
  EXPECT_EQ(info->last_sync->height, info->chain_height);
  EXPECT_FALSE(info->last_sync_error);

  m.core->session().lock_wallet();
  EXPECT_EQ(m.core->status().node_info().error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(m.core->session().unlock(kPassword));
  info = m.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->last_sync);
  EXPECT_EQ(info->wallet_height, info->chain_height);
}

TEST(LightNodeInfo, ConnectionsByPositionWithoutConnectHeightOrOwnKey) {
  PinEnv env;
  test::NodeScript script;
  script.magic = NetworkParams::of(Network::regtest).magic;
  test::ScriptedNode node(
      [](const Message& m, test::NodeSession& s) {
        if (m.get<Message::GetHeadersWithProofs>() != nullptr) s.send(Message::HeadersWithProofs{});
      },
      script);
  LightCore f({node.endpoint()});
  ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
  ASSERT_TRUE(f.client->sync_headers());

  auto info = f.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->mode, "light");
  EXPECT_EQ(info->chain_height, 0u);
  EXPECT_EQ(info->peers, (std::vector<app::PeerView>{{1, node.endpoint().to_string(), false, false,
                                                      std::nullopt,
                                                      transport::key_fingerprint(node.key())}}));
  EXPECT_FALSE(info->own_key);
  EXPECT_FALSE(info->waiting_transactions);
  EXPECT_EQ(info->uncertain_blocks, 0u);
  ASSERT_TRUE(info->stake_check);
  EXPECT_EQ(info->stake_check->label, "verified");
  EXPECT_EQ(info->stake_check->branch, "up_to_date");

  // With a connection the light overview is no longer offline.
  auto v = f.core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->peers, 1u);
  EXPECT_EQ(v->connection, app::NodeStatus::ok);
  EXPECT_EQ(v->balance_check, app::BalanceCheck::light_checked);
}

}  // namespace
}  // namespace solvenby
