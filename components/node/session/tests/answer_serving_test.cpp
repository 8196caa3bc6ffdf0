// The node's answers to chain-data and relay requests, read back from the
// asking peer's queue: what each request gets, the bounds of filter
// answers, the status cache, and what the serve window refuses.
#include <gtest/gtest.h>

#include "consensus/block/block_filter.h"
#include "consensus/pow/pow_check.h"
#include "consensus/stake/stake_root.h"
#include "chain/testing/temp_dir.h"
#include "node/testing/sync_nodes.h"
#include "relay_store/relay_store.h"

namespace solvenby {
namespace {

// Fixture in which PeerAnswers and ChainSync share one peer handle and one budget. No session
// drives the handle, so whatever a handler sends stays in its queue for answer() to read.
class AnswerTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kHeight = 30;

  // A function-local static, so the chain is made once and shared by the cases of this fixture
  // instead of being built for each.
  static chain_testing::AcceptChain& maker() {
    static chain_testing::AcceptChain m(node_testing::regtest());
    return m;
  }

  void SetUp() override {
    // Only the address of the shared vector is kept. It holds no genesis block, so the block at
    // height h is element h - 1.
    blocks_ = &node_testing::shared_chain(maker(), kHeight);
    node_testing::feed(*node_.node, *blocks_);
    PeerHandleInit init;
    init.address = SocketAddress::v4(IpAddress::v4(127, 0, 0, 9), 1);
    peer_ = std::make_shared<PeerHandle>(std::move(init));
    budget_ = node_.node->budget_for(*peer_);
    answers_ = std::make_unique<PeerAnswers>(*node_.node, peer_, budget_);
    sync_ = std::make_unique<ChainSync>(*node_.node, 1, peer_, budget_);
  }

  // The one answer queued, or none.
  std::optional<Message> answer() {
    // Looking at the queue size first turns an unanswered request into nullopt. Cases use that
    // both to expect silence and to show that nothing follows an answer.
    if (peer_->queue.queued_bytes() == 0) return std::nullopt;
    auto f = peer_->queue.pop();
    // Byte 4 of the frame is the message kind and the payload starts after the header; 31 is the
    // protocol version the payload is read as.
    auto m = Message::decode((*f)[4], ByteView(*f).subspan(frame::kHeaderSize), 31);
    EXPECT_TRUE(m.has_value());
    return m ? std::optional<Message>(*m) : std::nullopt;
  }
  void use_up_window() {
    // One past the limit, dated by the node's own wall clock. Since the budget is shared, this
    // closes the window for answers_ and sync_ alike.
    budget_->charge_serve(node_.node->wall().unix_seconds(), PeerBudget::kServeLimit + 1);
  }

  // Declared first and so destroyed last: sync_ keeps a reference to the node and must not outlive
  // it.
  node_testing::SyncNode node_;
  const std::vector<Block>* blocks_ = nullptr;
  std::shared_ptr<PeerHandle> peer_;
  std::shared_ptr<PeerBudget> budget_;
  std::unique_ptr<PeerAnswers> answers_;
  std::unique_ptr<ChainSync> sync_;
};

TEST_F(AnswerTest, FiltersFollowTheActiveChainWithinTheirBounds) {
  struct Case {
    std::uint64_t start;
    std::uint32_t count;
    std::size_t entries;
  };
  // With the tip at 30, a count of 0 and a start of 31 both give an empty list, yet still an
  // answer. Start 5 with count 3 gives heights 5, 6 and 7; start 30 with count 9 is cut to the tip
  // alone; 100,000 from 0 is cut to 31 entries, genesis included.
  for (const Case& c : {Case{0, 0, 0}, Case{kHeight + 1, 5, 0}, Case{5, 3, 3},
                        Case{kHeight, 9, 1}, Case{0, 100'000, kHeight + 1}}) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.count);
    ASSERT_TRUE(answers_->on_get_filters({c.start, c.count}).has_value());
    auto m = answer();
    ASSERT_TRUE(m.has_value());
    const auto* f = m->get<Message::Filters>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start_height, c.start);
    // An assertion that stops the case, because the loop below indexes the list up to this size.
    ASSERT_EQ(f->filters.size(), c.entries);
    for (std::size_t i = 0; i < c.entries; ++i) {
      const std::uint64_t h = c.start + i;
      // Genesis is not in blocks_, and h - 1 would wrap around at 0, so its entry is counted but
      // not compared.
      if (h == 0) continue;
      const Block& b = (*blocks_)[h - 1];
      EXPECT_EQ(f->filters[i].block_id, b.id());
      EXPECT_EQ(f->filters[i].filter, filter::block_filter(b));
    }
  }
}

// The status answer on a chain with its stake step (the stake-free chains
// of the other cases have no stake state to report), made once per tip.
TEST(StatusAnswerTest, StatusIsKeptPerTip) {
  node_testing::TestNode n;
  PeerHandleInit init;
  init.address = SocketAddress::v4(IpAddress::v4(127, 0, 0, 9), 1);
  auto peer = std::make_shared<PeerHandle>(std::move(init));
  PeerAnswers answers(*n.node, peer, n.node->budget_for(*peer));
  // A failed handler, an undecodable frame and an answer of another kind all come out as nullopt,
  // which the assertions on each result turn into a failure.
  auto status = [&]() -> std::optional<StatusReply> {
    if (!answers.on_get_status()) return std::nullopt;
    auto f = peer->queue.pop();
    auto m = Message::decode((*f)[4], ByteView(*f).subspan(frame::kHeaderSize), 31);
    if (!m || !m->get<Message::StatusReply>()) return std::nullopt;
    return m->get<Message::StatusReply>()->reply;
  };
  auto first = status();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->tip, node_testing::tip_of(*n.node));
  EXPECT_EQ(first->height, 0u);
  EXPECT_TRUE(first->extra.has_value());
  // The first answer has left an entry in the node's cache, keyed by the tip it reported.
  EXPECT_TRUE(n.node->status_cache().get(first->tip).has_value());

  // A new tip: the next answer is made for it.
  Hash256 payout;
  payout.bytes.fill(0x11);
  auto block = n.node->work().block_template(payout, 0);
  ASSERT_TRUE(block.has_value());
  // The nonce has to be found before the block is offered, and it changes the header, so the
  // block's id is read only afterwards.
  ASSERT_TRUE(pow::grind_nonce(block->header, node_testing::regtest(), 100'000'000));
  ASSERT_TRUE(n.node->accept_block(*block).has_value());
  auto second = status();
  ASSERT_TRUE(second.has_value());
  // Had the entry cached for genesis been reused, this would still be the old tip and the height
  // 0.
  EXPECT_EQ(second->tip, block->id());
  EXPECT_EQ(second->height, 1u);
}

TEST_F(AnswerTest, UnknownOrOffChainDataIsNotAnswered) {
  Hash256 unknown;
  unknown.bytes.fill(0x42);
  ASSERT_TRUE(answers_->on_get_block_summary({unknown}).has_value());
  ASSERT_TRUE(answers_->on_get_tx_page({unknown, 0}).has_value());
  ASSERT_TRUE(answers_->on_get_state_page({unknown, 0}).has_value());
  ASSERT_TRUE(answers_->on_get_finality_snapshot({unknown}).has_value());
  ASSERT_TRUE(answers_->on_get_finality_data({unknown}).has_value());
  // One look covers all five requests, since a frame queued by any of them would be found here.
  // Each handler also returned a value, so unknown data does not count as an error.
  EXPECT_FALSE(answer().has_value());

  // A block's finality data: its (here empty) attestations and evidence.
  const Hash256 id = (*blocks_)[4].id();
  // Element 4 is the block at height 5. That it is answered shows the silence above came from the
  // unknown id.
  ASSERT_TRUE(answers_->on_get_finality_data({id}).has_value());
  auto m = answer();
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->get<Message::FinalityData>(), nullptr);
  EXPECT_EQ(m->get<Message::FinalityData>()->block_id, id);
}

TEST_F(AnswerTest, TheEmptyStakeStateIsServedByItsRoot) {
  // The state page request takes a stake root where a block id could stand, and the answer repeats
  // that root in block_id.
  const Hash256 root = stake_root::root_v3(stake_root::empty());
  ASSERT_TRUE(answers_->on_get_state_page({root, 0}).has_value());
  auto m = answer();
  ASSERT_TRUE(m.has_value());
  const auto* p = m->get<Message::StatePage>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->block_id, root);
  EXPECT_TRUE(p->last);
  // Page 0 was marked last, so page 1 lies past the end and gets no answer.
  ASSERT_TRUE(answers_->on_get_state_page({root, 1}).has_value());
  EXPECT_FALSE(answer().has_value());
}

TEST_F(AnswerTest, RelayRequestsWithoutARelayStore) {
  Message::RelayPut put;
  put.relay_id.bytes.fill(3);
  put.envelope = Bytes(100, 7);
  ASSERT_TRUE(answers_->on_relay_put(put).has_value());
  auto m = answer();
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->get<Message::RelayPutResult>(), nullptr);
  EXPECT_EQ(m->get<Message::RelayPutResult>()->result, PostResult::NotRelay);
  // The envelope's hash comes back even with a refusal, so the asker can tell which put the result
  // belongs to.
  EXPECT_EQ(m->get<Message::RelayPutResult>()->envelope_hash, wire::sha256(put.envelope));

  ASSERT_TRUE(answers_->on_relay_hello().has_value());
  m = answer();
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->get<Message::RelayHelloReply>(), nullptr);
  EXPECT_FALSE(m->get<Message::RelayHelloReply>()->greeting.has_value());

  ASSERT_TRUE(answers_->on_relay_fetch({{}, 0}).has_value());
  m = answer();
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->get<Message::RelayItems>(), nullptr);
  EXPECT_FALSE(m->get<Message::RelayItems>()->more);

  // A drop gets no reply, here as in the case with a store.
  ASSERT_TRUE(answers_->on_relay_drop({}).has_value());
  EXPECT_FALSE(answer().has_value());
}

// With a relay store the relay requests go to it, bound to this
// connection's handshake hash; the store is set once.
TEST_F(AnswerTest, RelayRequestsWithARelayStore) {
  chain_testing::TempDir dir;
  // The limits lie far above the single 40-byte envelope put below, so none of them decides the
  // outcome. With base_stamp_bits at 0, a put that sets just relay_id and envelope is stored.
  RelayConfig config;
  config.retention_secs = 86'400;
  config.max_total_bytes = 1 << 20;
  config.max_total_items = 1000;
  config.mailbox_max_items = 100;
  config.mailbox_max_bytes = 1 << 20;
  config.mailbox_idle_bytes = 1 << 20;
  config.fetch_window_secs = 3600;
  config.load_floor = 1'000'000;
  config.room_max_items = 100;
  config.room_max_bytes = 1 << 20;
  config.base_stamp_bits = 0;
  config.source_limit = 1000;
  config.public_source_limit = 1000;
  Hash256 relay_key;
  relay_key.bytes.fill(5);
  auto open = [&] {
    return RelayStore::open(dir / "relay.db", Bytes(32, 1), relay_key, config, os_random_source(),
                            node_.node->wall().unix_seconds());
  };
  auto store = open();
  ASSERT_TRUE(store) << store.error().message();
  ASSERT_TRUE(node_.node->set_relay_store(std::move(*store)));
  // The first store was moved into the node, so a second is opened on the same path. The open
  // itself succeeds, which leaves the store already set as the reason for the refusal.
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_FALSE(node_.node->set_relay_store(std::move(*again)));

  Hash256 binding;
  binding.bytes.fill(9);
  // The fixture's answers_ was built without a binding, so this case makes its own. It uses the
  // same peer_, so answer() still reads its replies.
  PeerAnswers answers(*node_.node, peer_, budget_, binding);
  ASSERT_TRUE(answers.on_relay_hello().has_value());
  auto m = answer();
  ASSERT_TRUE(m && m->get<Message::RelayHelloReply>());
  // A reference into m, so it has to be read before m is assigned the put's answer.
  const auto& greeting = m->get<Message::RelayHelloReply>()->greeting;
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(greeting->relay_key, relay_key);
  EXPECT_EQ(greeting->binding, binding);

  Message::RelayPut put;
  put.relay_id.bytes.fill(3);
  put.envelope = Bytes(40, 2);
  ASSERT_TRUE(answers.on_relay_put(put).has_value());
  m = answer();
  ASSERT_TRUE(m && m->get<Message::RelayPutResult>());
  EXPECT_EQ(m->get<Message::RelayPutResult>()->result, PostResult::Stored);
  EXPECT_EQ(node_.node->relay_store()->totals().items, 1u);

  // Unproven references read nothing and drop nothing.
  Message::RelayFetch fetch;
  fetch.refs.push_back(RelayRef{put.relay_id, {}});
  // The reference names the relay_id the item was stored under, but its signature is just filler
  // bytes. The fetch is still answered, with an empty list.
  fetch.refs.back().signature.fill(1);
  ASSERT_TRUE(answers.on_relay_fetch(fetch).has_value());
  m = answer();
  ASSERT_TRUE(m && m->get<Message::RelayItems>());
  EXPECT_TRUE(m->get<Message::RelayItems>()->items.empty());
  // The drop gives the stored envelope's true hash, so the unproven reference is all that keeps
  // the item; the total stays at 1.
  ASSERT_TRUE(answers.on_relay_drop({fetch.refs[0], {wire::sha256(put.envelope)}}).has_value());
  EXPECT_FALSE(answer().has_value());
  EXPECT_EQ(node_.node->relay_store()->totals().items, 1u);
}

// Beyond the serve window: a relay put is still answered (rate limited), a
// relay fetch gets no items with the flag set, every other request nothing.
TEST_F(AnswerTest, AUsedUpWindowDropsRequests) {
  use_up_window();
  const Hash256 genesis = node_.node->with_chain([](ChainState& c) { return c.active_id_at(0); });
  ASSERT_TRUE(sync_->on_get_headers({1, {genesis}}).has_value());
  ASSERT_TRUE(sync_->on_get_headers_with_proofs_v2({2, {genesis}}).has_value());
  ASSERT_TRUE(sync_->on_get_block_ids({{genesis}}).has_value());
  ASSERT_TRUE(sync_->on_get_blocks({{(*blocks_)[0].id()}}).has_value());
  ASSERT_TRUE(answers_->on_get_status().has_value());
  ASSERT_TRUE(answers_->on_get_filters({0, 5}).has_value());
  EXPECT_FALSE(answer().has_value());

  // This node has no relay store, which otherwise gives NotRelay. RateLimited therefore shows that
  // the window is checked first.
  ASSERT_TRUE(answers_->on_relay_put({}).has_value());
  auto m = answer();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->get<Message::RelayPutResult>()->result, PostResult::RateLimited);
  ASSERT_TRUE(answers_->on_relay_fetch({{}, 0}).has_value());
  m = answer();
  ASSERT_TRUE(m.has_value());
  // With the window open and no store the same fetch gave false, so the flag here comes from the
  // used-up window.
  EXPECT_TRUE(m->get<Message::RelayItems>()->more);
}

// An inbound peer's ListenPort puts its address with that port into the
// address book, once per session; a ReachabilityResult with no probe
// pending records nothing.
TEST(ExchangeTest, ListenPortOncePerSessionAndUnaskedResultsIgnored) {
  node_testing::SyncNode n;
  node_testing::ScriptedPeer peer(n.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  const auto before = n.node->reach_record(IpAddress::Family::v4);
  ASSERT_TRUE(peer.send(Message(Message::ReachabilityResult{true})));
  ASSERT_TRUE(peer.send(Message(Message::ListenPort{4242})));
  ASSERT_TRUE(peer.send(Message(Message::ListenPort{4343})));
  // Sent last as a marker: without waiting for its Pong, the checks below would race the node's
  // session thread. The loop skips the node's own requests, and a failed read ends the test.
  ASSERT_TRUE(peer.send(Message(Message::Ping{1})));
  for (;;) {  // the Pong: everything before it was handled
    auto m = peer.read();
    ASSERT_TRUE(m.has_value());
    if (m->get<Message::Pong>()) break;
  }
  // The lookup joins the connection's loopback address with the announced port. Only a bool leaves
  // the callback, not the pointer into the book.
  auto known = [&](std::uint16_t port) {
    return n.node->discovery_state().with_book([&](AddrBook& book) {
      return book.find(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port)) != nullptr;
    });
  };
  EXPECT_TRUE(known(4242));
  EXPECT_FALSE(known(4343));
  const auto after = n.node->reach_record(IpAddress::Family::v4);
  EXPECT_EQ(after.state, before.state);
  // The time is compared as well, because a recorded result could leave the state as it was.
  EXPECT_EQ(after.last_result_at, before.last_result_at);
}

}  // namespace
}  // namespace solvenby
