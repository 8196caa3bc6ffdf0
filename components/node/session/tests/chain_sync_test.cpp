// Chain sync between nodes of this system over loopback: an empty node
// catches up through presync and block download, follows a reorganisation
// another node mines, and answers header requests in the format of the
// protocol version each peer announced.
#include <gtest/gtest.h>

#include "node/testing/sync_nodes.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::feed;
using node_testing::height_of;
using node_testing::tip_of;

constexpr std::size_t kLongChain = 2'600;  // more than one presync of 2,000 headers

class ChainSyncTest : public ::testing::Test {
 protected:
  static chain_testing::AcceptChain& maker() {
    static chain_testing::AcceptChain m(node_testing::regtest());
    return m;
  }
  static const std::vector<Block>& chain(std::size_t n) {
    return node_testing::shared_chain(maker(), n);
  }
  static bool connect(node_testing::SyncNode& from, node_testing::SyncNode& to) {
    return from.node->connect(to.address).has_value();
  }
};

TEST_F(ChainSyncTest, EmptyNodeCatchesUpThenFollowsAReorganisation) {
  const auto& blocks = chain(kLongChain);
  node_testing::SyncNode a;
  node_testing::SyncNode b;
  feed(*a.node, blocks);
  ASSERT_EQ(height_of(*a.node), kLongChain);

  ASSERT_TRUE(connect(b, a));
  ASSERT_TRUE(eventually([&] { return tip_of(*b.node) == tip_of(*a.node); },
                         std::chrono::seconds(120)));
  EXPECT_GE(b.node->best_peer_height(), 2000u);

  // A mines a branch from 5 blocks below the tip that outweighs it; B,
  // told of the new tip, fetches the branch and reorganises onto it.
  const Hash256 fork = blocks[kLongChain - 6].id();
  auto branch = maker().branch(fork, 8, /*salt=*/7);
  node_testing::mine(*a.node, branch);
  ASSERT_EQ(tip_of(*a.node), branch.back().id());
  ASSERT_TRUE(eventually([&] { return tip_of(*b.node) == branch.back().id(); },
                         std::chrono::seconds(60)));
  EXPECT_FALSE(b.node->with_chain([&](ChainState& c) { return c.in_active_chain(blocks.back().id()); }));
}


// Reads from `peer` until a message of kind K arrives (the node's own
// opening requests come first).
template <class K>
std::optional<K> read_until(node_testing::ScriptedPeer& peer, std::uint32_t version) {
  for (int i = 0; i < 16; ++i) {
    auto m = peer.read(version);
    if (!m) return std::nullopt;
    if (const K* k = m->get<K>()) return *k;
  }
  return std::nullopt;
}

// The message of one frame as a peer of `version` reads it.
Message read_frame(const Bytes& f, std::uint32_t version) {
  EXPECT_GE(f.size(), frame::kHeaderSize);
  auto m = Message::decode(f[4], ByteView(f).subspan(frame::kHeaderSize), version);
  EXPECT_TRUE(m.has_value());
  return m ? *m : Message();
}

// Peers of protocol 29, 30 and 31 against this node of 31: each gets header
// lists in its own format (plain headers below 30, which cannot carry
// format-5 headers, so such a peer gets the part of the list it can read
// rather than a dropped connection), and headers with proofs, block ids and
// blocks alike. The peer's handle is not connected: its queued frames are
// read back and decoded as that peer would.
TEST_F(ChainSyncTest, EachPeerIsAnsweredInTheFormatOfItsVersion) {
  const auto& blocks = chain(40);
  node_testing::SyncNode a;
  feed(*a.node, std::span(blocks).first(40));
  const Hash256 genesis = a.node->with_chain([](ChainState& c) { return c.active_id_at(0); });
  const auto entries = a.node->with_chain([&](ChainState& c) {
    std::vector<IndexEntry> out;
    for (std::size_t h = 1; h <= 40; ++h) out.push_back(*c.index_entry(c.active_id_at(h)));
    return out;
  });

  struct Case {
    std::uint32_t version;
    std::size_t headers;        // in the Headers answer
    std::size_t header_bytes;   // each, on the wire
  };
  for (const Case& c : {Case{29, 0, BlockHeader::kSize}, Case{30, 40, HeaderWithProofHash::kSize},
                        Case{31, 40, HeaderWithProofHash::kSize}}) {
    SCOPED_TRACE(c.version);
    PeerHandleInit init;
    init.version = c.version;
    init.direction = Direction::Outbound;
    init.address = SocketAddress::v4(IpAddress::v4(127, 0, 0, c.version), 1);
    auto peer = std::make_shared<PeerHandle>(std::move(init));
    ChainSync sync(*a.node, 1, peer, a.node->budget_for(*peer));

    ASSERT_TRUE(sync.on_get_headers({77, {genesis}}).has_value());
    auto f = peer->queue.pop();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), frame::kHeaderSize + 8 + c.headers * c.header_bytes);
    Message m = read_frame(*f, c.version);
    const auto* headers = m.get<Message::Headers>();
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->request, 77u);
    ASSERT_EQ(headers->headers.size(), c.headers);
    for (std::size_t i = 0; i < c.headers; ++i) {
      EXPECT_EQ(headers->headers[i].header, entries[i].header);
      EXPECT_EQ(headers->headers[i].proof_hash, entries[i].proof_hash);
    }

    ASSERT_TRUE(sync.on_get_headers_with_proofs_v2({78, {genesis}}).has_value());
    f = peer->queue.pop();
    ASSERT_TRUE(f.has_value());
    m = read_frame(*f, c.version);
    const auto* proofs = m.get<Message::HeadersWithProofsV2>();
    ASSERT_NE(proofs, nullptr);
    EXPECT_EQ(proofs->request, 78u);
    ASSERT_EQ(proofs->headers.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
      EXPECT_EQ(proofs->headers[i].header, entries[i].header);
      EXPECT_EQ(proofs->headers[i].proof.hash(), entries[i].proof_hash);
    }

    ASSERT_TRUE(sync.on_get_block_ids({{blocks[29].id()}}).has_value());
    f = peer->queue.pop();
    ASSERT_TRUE(f.has_value());
    m = read_frame(*f, c.version);
    ASSERT_NE(m.get<Message::BlockIds>(), nullptr);
    ASSERT_EQ(m.get<Message::BlockIds>()->ids.size(), 10u);
    EXPECT_EQ(m.get<Message::BlockIds>()->ids.front(), blocks[30].id());

    // An unknown id among the blocks asked for is skipped.
    ASSERT_TRUE(sync.on_get_blocks({{blocks[3].id(), Hash256{}, blocks[4].id()}}).has_value());
    for (std::size_t k : {3u, 4u}) {
      f = peer->queue.pop();
      ASSERT_TRUE(f.has_value());
      m = read_frame(*f, c.version);
      ASSERT_NE(m.get<Message::Block>(), nullptr);
      EXPECT_EQ(m.get<Message::Block>()->block.id(), blocks[k].id());
    }
    EXPECT_EQ(peer->queue.queued_bytes(), 0u);
  }
}

// Header answers that do not match the pending request change nothing; an
// answer of exactly 2,000 known headers asks again from its last header, and
// one of fewer known headers asks nothing more.
TEST_F(ChainSyncTest, HeaderAnswersAreMatchedToTheirRequest) {
  const auto& blocks = chain(kLongChain);
  node_testing::SyncNode a;
  feed(*a.node, std::span(blocks).first(2001));
  node_testing::ScriptedPeer peer(a.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  auto ask = read_until<Message::GetHeaders>(peer, 31);
  ASSERT_TRUE(ask.has_value());

  auto known = a.node->with_chain([&](ChainState& c) {
    return headers_reply(c, c.ids_after_locator(std::vector<Hash256>{c.active_id_at(0)}, 2000));
  });
  ASSERT_EQ(known.size(), 2000u);
  // Another number: dropped; the node asks nothing.
  ASSERT_TRUE(peer.send(Message(Message::Headers{ask->request + 1, known})));
  // With proofs to a request without: dropped too.
  ASSERT_TRUE(peer.send(Message(Message::HeadersWithProofsV2{ask->request, {}})));
  // The answer: 2,000 known headers lead to a request from the last one.
  ASSERT_TRUE(peer.send(Message(Message::Headers{ask->request, known})));
  auto next = read_until<Message::GetHeaders>(peer, 31);
  ASSERT_TRUE(next.has_value());
  EXPECT_GT(next->request, ask->request);
  ASSERT_FALSE(next->locator.empty());
  EXPECT_EQ(next->locator.front(), BlockHeader::id_with_proof_hash(known.back()));
  EXPECT_LE(next->locator.size(), 64u);

  // 1,999 known headers: nothing more is asked; a Ping shows the session
  // is still there and has nothing queued before its Pong.
  known.pop_back();
  ASSERT_TRUE(peer.send(Message(Message::Headers{next->request, known})));
  ASSERT_TRUE(peer.send(Message(Message::Ping{5})));
  auto pong = peer.read();
  ASSERT_TRUE(pong.has_value());
  ASSERT_NE(pong->get<Message::Pong>(), nullptr);
}

// The header request's 60-second timeout: any other message after it
// brings a fresh request, but the late answer itself is taken, not timed
// out by its own arrival (the node's wall clock is moved by the test).
TEST_F(ChainSyncTest, ALateHeaderAnswerIsTakenNotTimedOut) {
  const auto& blocks = chain(kLongChain);
  ManualClock wall;
  NodeOptions options;
  options.wall = &wall;
  node_testing::SyncNode a(options);
  feed(*a.node, std::span(blocks).first(2001));
  node_testing::ScriptedPeer peer(a.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  auto first = read_until<Message::GetHeaders>(peer, 31);
  ASSERT_TRUE(first.has_value());

  // 61 seconds, then a Ping: the request is timed out and asked afresh
  // from the node's own tip before the Pong.
  wall.advance(std::chrono::seconds(61));
  ASSERT_TRUE(peer.send(Message(Message::Ping{9})));
  auto again = peer.read();
  ASSERT_TRUE(again.has_value());
  ASSERT_NE(again->get<Message::GetHeaders>(), nullptr);
  EXPECT_EQ(again->get<Message::GetHeaders>()->request, first->request + 1);
  EXPECT_EQ(again->get<Message::GetHeaders>()->locator.front(), blocks[2000].id());
  auto pong = peer.read();
  ASSERT_TRUE(pong.has_value());
  ASSERT_NE(pong->get<Message::Pong>(), nullptr);

  // 61 seconds more, then the answer to that request: it is taken, so its
  // 2,000 known headers lead to a request from its last header.
  auto known = a.node->with_chain([&](ChainState& c) {
    return headers_reply(c, c.ids_after_locator(std::vector<Hash256>{c.active_id_at(0)}, 2000));
  });
  wall.advance(std::chrono::seconds(61));
  const std::uint32_t number = again->get<Message::GetHeaders>()->request;
  ASSERT_TRUE(peer.send(Message(Message::Headers{number, known})));
  auto next = read_until<Message::GetHeaders>(peer, 31);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->request, number + 1);
  EXPECT_EQ(next->locator.front(), BlockHeader::id_with_proof_hash(known.back()));
}

// An answer that connects neither to the request's locator nor to the
// first block ends the session.
TEST_F(ChainSyncTest, AnAnswerThatDoesNotConnectEndsTheSession) {
  const auto& blocks = chain(kLongChain);
  node_testing::SyncNode a;
  node_testing::ScriptedPeer peer(a.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  auto ask = read_until<Message::GetHeaders>(peer, 31);
  ASSERT_TRUE(ask.has_value());
  node_testing::SyncNode far;  // a chain to take headers from
  feed(*far.node, std::span(blocks).first(20));
  auto hs = far.node->with_chain([&](ChainState& c) {
    return headers_reply(c, std::vector<Hash256>{c.active_id_at(10), c.active_id_at(11)});
  });
  ASSERT_TRUE(peer.send(Message(Message::Headers{ask->request, hs})));
  EXPECT_TRUE(node_testing::closed_by_peer(peer.raw()));
}

// Block ids beyond 1,000 outstanding end the session; up to 1,000 are
// asked for in one GetBlocks.
TEST_F(ChainSyncTest, BlockIdsAreBoundedByTheOutstandingDownloads) {
  node_testing::SyncNode a;
  node_testing::ScriptedPeer peer(a.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  auto made = [](std::uint8_t tag, std::size_t n) {
    std::vector<Hash256> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
      ids[i].bytes[0] = tag;
      ids[i].bytes[1] = static_cast<std::uint8_t>(i);
      ids[i].bytes[2] = static_cast<std::uint8_t>(i >> 8);
    }
    return ids;
  };
  ASSERT_TRUE(peer.send(Message(Message::BlockIds{made(1, 500)})));
  auto first = read_until<Message::GetBlocks>(peer, 31);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->ids.size(), 500u);
  ASSERT_TRUE(peer.send(Message(Message::BlockIds{made(2, 500)})));  // exactly 1,000
  auto second = read_until<Message::GetBlocks>(peer, 31);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(peer.send(Message(Message::BlockIds{made(3, 1)})));  // 1,001
  EXPECT_TRUE(node_testing::closed_by_peer(peer.raw()));
}

}  // namespace
}  // namespace solvenby
