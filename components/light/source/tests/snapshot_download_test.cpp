// Checkpoint snapshots from scripted nodes: an honest stake set, nodes
// without one, a set too big to hold, and nodes whose pages do not check.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "light/testing/client_fixture.h"
#include "light/testing/served_state.h"

namespace solvenby {
namespace {

using light_testing::honest_state;
using light_testing::ServedState;
using test::NodeSession;
using test::ScriptedNode;

// A node serving one stake state: its snapshot (or none) and its pages.
struct SnapshotServer {
  // An empty value is still sent as a reply, so a node without a snapshot says so instead of
  // staying silent.
  std::optional<FinalitySnapshot> snapshot;
  // Returning nullopt leaves the page request unanswered. The handler fills in the block id and
  // page number, so a callback supplies only the contents.
  std::function<std::optional<Message::StatePage>(std::uint32_t)> page;
  // Counted before the callback runs, so requests left unanswered count too and zero means no page
  // was asked for.
  std::atomic<int> pages_asked{0};

  // The handler holds a pointer to this server, so the server must outlive the node using it. The
  // tests declare servers before nodes for that reason.
  ScriptedNode::Handler handler() {
    return [this](const Message& m, NodeSession& s) {
      if (auto* g = m.get<Message::GetFinalitySnapshot>()) {
        s.send(Message::FinalitySnapshot{g->block_id, snapshot});
      } else if (auto* g = m.get<Message::GetStatePage>()) {
        ++pages_asked;
        if (auto p = page(g->page)) {
          p->block_id = g->block_id;
          p->page = g->page;
          s.send(*p);
        }
      } else if (auto* p = m.get<Message::Ping>()) {
        s.send(Message::Pong{p->nonce});
      }
    };
  }
};

// The state in two pages: the tree stakes, then everything else.
std::function<std::optional<Message::StatePage>(std::uint32_t)> pages_of(const ServedState& st) {
  // The state is captured by copy, so the returned function does not depend on the caller's object
  // staying alive.
  return [st](std::uint32_t n) -> std::optional<Message::StatePage> {
    Message::StatePage p;
    if (n == 0) {
      p.voting_stakes = st.voters;
    } else if (n == 1) {
      // Only page 1 is marked as the last one, which tells the client that the set is complete.
      p.last = true;
      p.other_stakes = st.rest;
      p.delegation = st.delegation_page();
      p.ffg = st.finality_page();
    } else {
      return std::nullopt;
    }
    return p;
  };
}

class SnapshotDownloadTest : public light_testing::ClientTest {};

TEST_F(SnapshotDownloadTest, AnHonestSetAfterANodeWhosePagesDoNotCheck) {
  const ServedState st = honest_state(6, 3);
  const FinalitySnapshot snap = st.snapshot();
  const Hash256 name = stake_root::root_v3(snap.stake_root);
  SnapshotServer liar{snap, [&](std::uint32_t n) {
                        auto p = pages_of(st)(n);
                        // One unit more on the second tree stake leaves the page well formed. The
                        // snapshot itself is the honest one, so the change shows only when the
                        // root is rebuilt from the pages.
                        if (p && n == 0) p->voting_stakes[1].amount += 1;
                        return p;
                      }};
  SnapshotServer honest{snap, pages_of(st)};
  ScriptedNode a(liar.handler(), on_network()), b(honest.handler(), on_network());
  auto client = client_for({&a, &b});
  auto got = client->fetch_snapshot(name);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->root, snap.stake_root);
  // The ban needs the first node to be asked before the second one has satisfied the request.
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{a.endpoint()});
  EXPECT_EQ(client->last_snapshot_fault(), "a node sent invalid data: " + a.endpoint().to_string() +
                                               " sent a stake set that doesn't rebuild its root");
  EXPECT_FALSE(client->snapshot_given_up());

  // Its period state: every stake joined in outpoint order, the tree stakes
  // as drawn, and the stakes of the next voting snapshot not drawn.
  const PeriodState ps =
      LightClient::snapshot_period_state(**got, 1440, 77, NetworkParams::of(Network::regtest));
  // Six tree stakes and three others: 6 + 3 = 9.
  EXPECT_EQ(ps.unspent.size(), 9u);
  // The stakes arrive as two separate lists, so joining them end to end would not by itself give
  // this order.
  EXPECT_TRUE(std::is_sorted(
      ps.unspent.begin(), ps.unspent.end(),
      [](const StakeEntry& x, const StakeEntry& y) { return x.outpoint < y.outpoint; }));
  EXPECT_EQ(ps.drawn, st.voters);
  EXPECT_EQ(ps.sits_out.size(), 3u);  // the rest stakes, old enough to vote
  EXPECT_EQ(ps.minted_step, 77u);
  EXPECT_EQ(ps.root, snap.stake_root);
  EXPECT_EQ(ps.delegation, st.registry);
}

TEST_F(SnapshotDownloadTest, NodesWithoutASnapshotAndSetsTooBig) {
  SnapshotServer none{std::nullopt, [](std::uint32_t) { return std::nullopt; }};
  ScriptedNode a(none.handler(), on_network()), b(none.handler(), on_network());
  {
    auto client = client_for({&a});
    EXPECT_FALSE(client->fetch_snapshot(Hash256{{1}}).value());
    // Both calls succeed with an empty result, since having no snapshot is an answer and not an
    // error.
    EXPECT_FALSE(client->fetch_snapshot(Hash256{{1}}).value());
    EXPECT_FALSE(client->snapshot_given_up());  // the same node counts once
  }
  {
    auto client = client_for({&a, &b});
    EXPECT_FALSE(client->fetch_snapshot(Hash256{{1}}).value());
    // A second, different node without a snapshot tips the client into giving up, where two
    // answers from one node did not. Neither is banned for it.
    EXPECT_TRUE(client->snapshot_given_up());
    EXPECT_TRUE(client->banned_addresses().empty());
  }
  // More finality records than this client holds.
  FinalitySnapshot big = honest_state(1, 0).snapshot();
  // One key over the limit. The hash list is resized along with the count, so that the two agree
  // and only the size is left to object to.
  big.ffg_chunk_roots.banned_keys.count = stakes::kMaxBannedKeys + 1;
  big.ffg_chunk_roots.banned_keys.chunk_hashes.resize(977);  // as the count asks
  // The root is recomputed after the records change and before the snapshot is named below.
  // Otherwise the snapshot would contradict its own root, and the case would no longer be about
  // size.
  big.stake_root.registry.finality_root =
      FfgState::state_hash(big.checkpoints, big.ffg_chunk_roots);
  SnapshotServer huge{big, [](std::uint32_t) { return std::nullopt; }};
  ScriptedNode c(huge.handler(), on_network());
  auto client = client_for({&c});
  EXPECT_FALSE(client->fetch_snapshot(stake_root::root_v3(big.stake_root)).value());
  EXPECT_TRUE(client->snapshot_given_up());
  EXPECT_TRUE(client->banned_addresses().empty());
  // The size is judged from the snapshot alone, before any page is requested.
  EXPECT_EQ(huge.pages_asked.load(), 0);
}

TEST_F(SnapshotDownloadTest, ANodeThatNeverSendsTheLastPageIsBanned) {
  const ServedState st = honest_state(0, 0);
  const FinalitySnapshot snap = st.snapshot();
  // Every request gets an empty page that is not marked last, so only the client's own limit can
  // end the download.
  SnapshotServer endless{snap, [](std::uint32_t) { return Message::StatePage{}; }};
  ScriptedNode a(endless.handler(), on_network());
  auto client = client_for({&a});
  EXPECT_FALSE(client->fetch_snapshot(stake_root::root_v3(snap.stake_root)).value());
  // The exact count pins where the client stops asking for this empty state.
  EXPECT_EQ(endless.pages_asked.load(), 5076);
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{a.endpoint()});
  EXPECT_EQ(client->last_snapshot_fault(), "a node sent invalid data: " + a.endpoint().to_string() +
                                               " sent a stake set with too many pages");
}

}  // namespace
}  // namespace solvenby
