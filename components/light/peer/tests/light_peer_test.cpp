// LightPeer against a scripted node over loopback: the greeting and its
// versions, the reader's handling of unasked messages, and the request
// frame with its deadline, its matching and its bounds.
#include "light/peer/light_peer.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "light/peer/testing/scripted_node.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using test::kTestMagic;
using test::NodeScript;
using test::NodeSession;
using test::ScriptedNode;

Hash256 id_of(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A transaction told apart by `n`, carrying `outputs` data outputs of 80 bytes.
Transaction make_tx(std::uint32_t n, std::size_t outputs = 1) {
  Transaction tx;
  tx.lock_time = n;
  for (std::size_t i = 0; i < outputs; ++i) {
    tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Data{Bytes(80, 0x5A)}});
  }
  return tx;
}

// A transaction of about 920 KB, told apart by `n`: 900 inputs, each with
// fifteen signatures, which decode to about their encoded size.
Transaction big_tx(std::uint32_t n) {
  Transaction tx;
  tx.lock_time = n;
  Witness w;
  w.signatures.resize(15);
  for (std::uint32_t i = 0; i < 900; ++i) tx.inputs.push_back(TxInput{OutPoint{Hash256{}, i}, w});
  tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Payment{}});
  return tx;
}

// Waits for `f` while moving `clock` on, for requests expected to run out
// of time; every move is past the whole request deadline.
template <class T>
T expire(ManualClock& clock, std::future<T>& f) {
  while (f.wait_for(10ms) != std::future_status::ready) clock.advance(16s);
  return f.get();
}

class LightPeerTest : public ::testing::Test {
 protected:
  std::shared_ptr<LightPeer> dial(const ScriptedNode& node, bool relay = false) {
    LightPeerOptions o;
    o.clock = &clock;
    auto p = LightPeer::connect(node.endpoint(), kTestMagic, 0xAABBCCDD11223344ull, relay, o);
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? *p : nullptr;
  }

  ManualClock clock;
};

TEST_F(LightPeerTest, ConnectAgreesOnTheNodesVersion) {
  struct Case {
    std::uint32_t field;
    std::uint64_t word;
    std::uint32_t expected;  // 0: refused
  };
  const Case cases[] = {
      {29, protocol::version_word(5, 30), 30},
      {29, protocol::version_word(5, 29), 29},
      {29, 0, 29},
      {31, 0x1234, 31},
      {31, protocol::version_word(5, 30), 31},
      {28, 0, 0},
      {32, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    NodeScript script;
    script.hello_version = c.field;
    script.hello_word = c.word;
    ScriptedNode node([](const Message&, NodeSession&) {}, script);
    LightPeerOptions o;
    o.clock = &clock;
    auto p = LightPeer::connect(node.endpoint(), kTestMagic, 1, false, o);
    if (c.expected == 0) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().kind, LightError::Kind::Network);
      EXPECT_EQ(p.error().message(), node.endpoint().to_string() + " speaks protocol " +
                                         std::to_string(c.field) + ", this wallet 31");
    } else {
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ((*p)->version(), c.expected);
      EXPECT_EQ((*p)->peer_key(), node.key());
      EXPECT_FALSE((*p)->closed());
    }
  }
}

TEST_F(LightPeerTest, GreetingCarriesRoleNonceAndRealVersion) {
  std::promise<Message::Hello> seen;
  bool once = false;
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (m.get<Message::GetStatus>() && !once) {
      once = true;
      seen.set_value(*s.client_hello);
    }
    s.send(Message::StatusReply{});
  });
  auto relay = dial(node, true);
  ASSERT_TRUE(relay);
  ASSERT_TRUE(relay->get_status());
  const Message::Hello h = seen.get_future().get();
  EXPECT_EQ(h.version, 29u);
  EXPECT_EQ(h.best_height, 0u);
  EXPECT_EQ(h.version_word, protocol::version_word(0x11223344u, 31));
  EXPECT_EQ(h.role, ClientRole::RelayClient);
}

TEST_F(LightPeerTest, ConnectRefusesGreetingsOutOfOrder) {
  using G = NodeScript::Greeting;
  for (G g : {G::AckFirst, G::PingFirst}) {
    NodeScript script;
    script.greeting = g;
    ScriptedNode node([](const Message&, NodeSession&) {}, script);
    auto p = LightPeer::connect(node.endpoint(), kTestMagic, 1, false);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, LightError::Kind::Invalid);
    EXPECT_EQ(p.error().message(), "a node sent invalid data: " + node.endpoint().to_string() +
                                       " skipped the handshake");
  }
}

TEST_F(LightPeerTest, ConnectFailsOnAnOversizedGreetingAndOnSilence) {
  NodeScript big;
  big.greeting = NodeScript::Greeting::Oversized;
  ScriptedNode oversized([](const Message&, NodeSession&) {}, big);
  auto p = LightPeer::connect(oversized.endpoint(), kTestMagic, 1, false);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, LightError::Kind::Network);
  EXPECT_EQ(p.error().message().rfind(oversized.endpoint().to_string() + ": payload of", 0), 0u)
      << p.error().message();

  // A node that finishes the Noise handshake and never greets: the connect
  // ends at the handshake deadline (shortened here), not later.
  NodeScript mute;
  mute.greeting = NodeScript::Greeting::Never;
  ScriptedNode silent([](const Message&, NodeSession&) {}, mute);
  LightPeerOptions o;
  o.handshake_timeout = 200ms;
  auto q = std::async(std::launch::async, [&] {
    return LightPeer::connect(silent.endpoint(), kTestMagic, 1, false, o);
  });
  ASSERT_EQ(q.wait_for(10s), std::future_status::ready);
  auto r = q.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LightError::Kind::Network);
}

TEST_F(LightPeerTest, ConnectToAClosedPortNamesTheNode) {
  NodeEndpoint nowhere;
  {
    ScriptedNode gone([](const Message&, NodeSession&) {});
    nowhere = gone.endpoint();
  }
  auto p = LightPeer::connect(nowhere, kTestMagic, 1, false);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, LightError::Kind::Network);
  EXPECT_EQ(p.error().message().rfind(nowhere.to_string() + ": ", 0), 0u);
}

// What a node sends while no request waits is answered (pings) or dropped,
// never handed to a later request; a block announcement raises the flag.
TEST_F(LightPeerTest, UnaskedMessagesNeverReachALaterRequest) {
  std::promise<void> pong_seen;
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (auto* p = m.get<Message::Pong>()) {
      if (p->nonce == 77) pong_seen.set_value();
    }
    if (m.get<Message::GetMempool>()) {
      // Unasked, before the request: ping, block ids, a stale status, a block.
      Message::StatusReply stale;
      stale.reply.height = 1;
      s.send(Message::Ping{77});
      s.send(Message::BlockIds{{id_of(1)}});
      s.send(stale);
      s.send(Message::Block{});
      s.send(Message::MempoolIds{{id_of(9)}});
    }
    if (m.get<Message::GetStatus>()) {
      Message::StatusReply fresh;
      fresh.reply.height = 2;
      s.send(fresh);
    }
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  // The mempool request lets replies through; it takes its own and leaves
  // the status and block behind, which the next request must drop.
  auto ids = peer->get_mempool_txids();
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, std::vector<Hash256>{id_of(9)});
  pong_seen.get_future().get();
  auto status = peer->get_status();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->height, 2u);
  EXPECT_TRUE(peer->take_announced());
  EXPECT_FALSE(peer->announced());
  EXPECT_EQ(peer->queued_bytes(), 0u);
}

TEST_F(LightPeerTest, CollectingRequestEndsAtItsOwnPong) {
  const Transaction wanted = make_tx(1);
  const Transaction other = make_tx(2);
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    auto* p = m.get<Message::Ping>();
    if (p == nullptr) return;
    if (p->nonce == 5) {  // only the pong: nothing to report
      s.send(Message::Pong{5});
      return;
    }
    s.send(Message::Pong{p->nonce + 1});  // another request's pong
    s.send(Message::Transaction{other});  // not asked for
    s.send(Message::Transaction{wanted});
    s.send(Message::Transaction{wanted});  // a repeat is kept once
    s.send(Message::Pong{p->nonce});
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  const Message req = Message::GetTxs{{wanted.txid()}};
  auto none = peer->get_transactions(req, 5, {wanted.txid()});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  auto got = peer->get_transactions(req, 6, {wanted.txid()});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0], wanted);
}

// Each collecting request keeps only the replies for its id (and page),
// and only the first of them.
TEST_F(LightPeerTest, CollectingRequestsMatchIdAndPage) {
  const Hash256 x = id_of(0x11), y = id_of(0x22);
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    auto* p = m.get<Message::Ping>();
    if (p == nullptr) return;
    for (auto [id, page] : {std::pair{x, 1u}, {y, 2u}, {x, 2u}, {x, 2u}, {x, 0u}}) {
      Message::StatePage sp;
      sp.block_id = id;
      sp.page = page;
      sp.last = page == 2;
      s.send(sp);
      Message::TxPage tp;
      tp.block_id = id;
      tp.page = page;
      tp.root = id_of(static_cast<std::uint8_t>(page));
      s.send(tp);
    }
    for (const Hash256& id : {y, x, x}) {
      Message::BlockSummary bs;
      bs.block_id = id;
      s.send(bs);
      Message::FinalityData fd;
      fd.block_id = id;
      s.send(fd);
      s.send(Message::FinalitySnapshot{id, std::nullopt});
    }
    s.send(Message::Pong{p->nonce});
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  const std::vector<Message> none;

  auto pages = peer->get_state_page(none, 1, x, 2);
  ASSERT_TRUE(pages) << pages.error().message();
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ((*pages)[0].block_id, x);
  EXPECT_EQ((*pages)[0].page, 2u);

  auto tx_pages = peer->get_tx_page(none, 2, x, 1);
  ASSERT_TRUE(tx_pages);
  ASSERT_EQ(tx_pages->size(), 1u);
  EXPECT_EQ((*tx_pages)[0].page, 1u);

  auto roots = peer->get_tx_page_roots(none, 3, x);
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, std::vector<Hash256>{id_of(0)});  // page 0's root only

  auto tails = peer->get_tails(none, 4, x);
  ASSERT_TRUE(tails);
  EXPECT_EQ(tails->size(), 1u);

  auto batch = peer->get_tails_batch(none, 5, std::map<Hash256, int>{{x, 0}, {y, 0}});
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].first, y);  // arrival order
  EXPECT_EQ((*batch)[1].first, x);

  auto data = peer->get_finality_data(none, 6, y);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 1u);
  auto snaps = peer->get_finality_snapshot(none, 7, x);
  ASSERT_TRUE(snaps);
  EXPECT_EQ(snaps->size(), 1u);
}

// A node that floods a collecting request with wanted replies costs at most
// the kept-bytes bound, and the request then fails naming the node.
TEST_F(LightPeerTest, CollectingRequestStopsPastTheKeptBytesBound) {
  // 80 of them pass 64 MiB. Made one at a time on both sides, so that only
  // the client's kept replies take room.
  constexpr std::uint32_t kCount = 80;
  std::set<Hash256> wanted;
  for (std::uint32_t i = 0; i < kCount; ++i) wanted.insert(big_tx(i).txid());
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    auto* p = m.get<Message::Ping>();
    if (p == nullptr) return;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      if (!s.send(Message::Transaction{big_tx(i)})) return;
    }
    s.send(Message::Pong{p->nonce});
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  auto got = peer->get_transactions(Message::GetTxs{}, 9, wanted);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, LightError::Kind::Network);
  EXPECT_EQ(got.error().message(), node.endpoint().to_string() + " sent more than was asked");
}

TEST_F(LightPeerTest, SingleReplyRequestsTakeTheFirstMatch) {
  Block block;
  block.header.time = 12345;
  const Hash256 block_id = block.id();
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (m.get<Message::GetHeadersWithProofs>()) {
      s.send(Message::Pong{1});
      s.send(Message::HeadersWithProofs{{HeaderWithProof{}}});
    } else if (auto* g = m.get<Message::GetBlocks>()) {
      Block other = block;
      other.header.time = 1;
      s.send(Message::Block{other});
      if (g->ids.at(0) == block_id) s.send(Message::Block{block});
    } else if (m.get<Message::GetFilters>()) {
      s.send(Message::Filters{7, {}});
    } else if (auto* t = m.get<Message::GetBlockSummary>()) {
      Message::BlockSummary bs;
      bs.block_id = id_of(3);
      s.send(bs);
      bs.block_id = t->block_id;
      s.send(bs);
    }
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  auto headers = peer->get_headers_with_proofs({id_of(1)});
  ASSERT_TRUE(headers) << headers.error().message();
  EXPECT_EQ(headers->size(), 1u);
  auto b = peer->get_block(block_id);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->id(), block_id);
  auto f = peer->get_filters(7, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->start_height, 7u);
  auto tail = peer->get_tail(id_of(4));
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->block_id, id_of(4));

  // Only a block of another id comes: the request waits out its deadline.
  auto later = std::async(std::launch::async, [&] { return peer->get_block(id_of(8)); });
  auto missed = expire(clock, later);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message(), node.endpoint().to_string() + " did not answer in time");
}

TEST_F(LightPeerTest, LateReplyOfATimedOutRequestIsNotTheNextOnesAnswer) {
  std::promise<void> first_asked;
  std::promise<void> timed_out;
  std::promise<void> late_read;
  int asked = 0;
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    // The client's reader answers pings in order, so this pong says that the
    // late reply before it has been read.
    if (auto* p = m.get<Message::Pong>(); p && p->nonce == 55) late_read.set_value();
    if (!m.get<Message::GetStatus>()) return;
    Message::StatusReply r;
    if (++asked == 1) {
      s.send(Message::Pong{3});  // pongs and others don't answer it
      first_asked.set_value();
      timed_out.get_future().wait();
      r.reply.height = 100;  // late
      s.send(r);
      s.send(Message::Ping{55});
      return;
    }
    r.reply.height = 200;
    s.send(r);
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  auto first = std::async(std::launch::async, [&] { return peer->get_status(); });
  first_asked.get_future().wait();
  auto missed = expire(clock, first);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message(), node.endpoint().to_string() + " did not answer in time");
  timed_out.set_value();
  late_read.get_future().wait();
  auto second = peer->get_status();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->height, 200u);
}

TEST_F(LightPeerTest, DisconnectAndFailedSendEndRequests) {
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (m.get<Message::GetStatus>()) s.close();
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  auto gone = peer->get_status();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), node.endpoint().to_string() + " disconnected");

  auto other = dial(node);
  ASSERT_TRUE(other);
  other->shutdown();
  EXPECT_TRUE(other->closed());
  auto failed = other->get_mempool_txids();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, LightError::Kind::Network);
  EXPECT_EQ(failed.error().message().rfind(node.endpoint().to_string() + ": ", 0), 0u)
      << failed.error().message();
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// A reply that reached the inbox after its request stopped reading is
// taken out by the next request before it sends anything.
TEST_F(LightPeerTest, NextRequestDrainsWhatAnEarlierOneLeft) {
  int asked = 0;
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (!m.get<Message::GetStatus>()) return;
    Message::StatusReply r;
    r.reply.height = ++asked;
    s.send(r);
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  {
    LightPeer::Exchange ex(*peer, {true, false, false});
    ASSERT_TRUE(peer->send(Message::GetStatus{}));
    while (peer->queued_bytes() == 0) std::this_thread::yield();
  }  // left unread
  auto status = peer->get_status();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->height, 2u);
  EXPECT_EQ(peer->queued_bytes(), 0u);
}

}  // namespace
}  // namespace solvenby
