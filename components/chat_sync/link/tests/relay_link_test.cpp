// The relay link against a scripted node on loopback that plays the relay,
// honest or hostile: the greeting's connection check, replies for other
// items and ids, endless pages, and the stamped post's retries and refusals.
#include "chat_sync/link/relay_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <future>

#include "chat_sync/link/stamp_post.h"
#include "chat_sync/testing/fixed_resolver.h"
#include "common/mutex.h"
#include "common/testing/owned_port.h"
#include "light/peer/testing/scripted_node.h"

namespace solvenby::chat_sync {
namespace {

using test::kTestMagic;
using test::NodeSession;
using test::ScriptedNode;

Hash256 id(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A port on loopback that nobody listens on: held bound without listening
// for the whole run, so no other program can take it meanwhile.
std::uint16_t closed_port() {
  // The ports of earlier calls stay bound, so each call gives a different one. A deque adds at its
  // end without moving the elements it already holds.
  static std::deque<port_testing::RefusingPort> held;
  return static_cast<std::uint16_t>(held.emplace_back().port());
}

SocketAddress loopback(std::uint16_t port) {
  return SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port);
}

// A relay's greeting for this session, as an honest relay of `node` sends it.
RelayGreeting greeting_for(const ScriptedNode& node, const NodeSession& s, std::uint8_t difficulty) {
  // The link takes a greeting only if it names the node's own key and this connection's handshake
  // hash, so the greeting has to be built per session and can't be prepared once for the node.
  RelayGreeting g;
  g.relay_key = Hash256{node.key()};
  g.binding = Hash256{s.handshake_hash};
  g.difficulty = difficulty;
  g.retention_secs = 86'400;
  return g;
}

class RelayLinkTest : public ::testing::Test {
 protected:
  // Puts the node under one fixed name, replacing what an earlier call left there. A failed lookup
  // is reported here and gives nullptr, so callers check the link before using it.
  std::unique_ptr<RelayLink> open(const ScriptedNode& node, bool local = true, bool strict = false) {
    resolver.table["relay.test:1"] = {node.endpoint()};
    auto link = lookup_relay(LookupSettings{local, kTestMagic}, resolver, "relay.test:1", strict);
    EXPECT_TRUE(link) << (link ? "" : link.error().text());
    return link ? std::move(*link) : nullptr;
  }
  // A name missing from the table is not found, which differs from a name with an empty list. Once
  // failure is set, it is answered even for a name the table holds.
  testing::FixedResolver resolver;
};

TEST_F(RelayLinkTest, LookupFailuresHaveTheirTexts) {
  const LookupSettings testnet{false, kTestMagic};
  auto r = lookup_relay(testnet, resolver, "nowhere.test:1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kNotFoundText);

  // The name exists but has no address to try, so the text is the one for no usable address, even
  // though this lookup isn't strict.
  resolver.table["empty.test:1"] = {};
  r = lookup_relay(testnet, resolver, "empty.test:1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kNotPublicText);

  // Without strict, a loopback address gets past the address check with local off. It is dialled,
  // and the refused connection gives the no-answer text.
  resolver.table["closed.test:1"] = {loopback(closed_port())};
  r = lookup_relay(testnet, resolver, "closed.test:1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kNoAnswerText);

  // The resolver's own text comes through unchanged. This case is last because failure stays set.
  resolver.failure = "Resource temporarily unavailable";
  r = lookup_relay(testnet, resolver, "closed.test:1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Resource temporarily unavailable");
}

TEST_F(RelayLinkTest, StrictLookupsRefuseLoopbackOffRegtest) {
  // The handler answers nothing, yet the later lookups succeed: a lookup needs the connection
  // only, and no relay message.
  ScriptedNode node([](const Message&, NodeSession&) {});
  resolver.table["localhost:19333"] = {node.endpoint()};
  auto strict_testnet =
      lookup_relay(LookupSettings{false, kTestMagic}, resolver, "localhost:19333", true);
  ASSERT_FALSE(strict_testnet);
  EXPECT_EQ(strict_testnet.error().text(), kNotPublicText);
  // No connection was made, so the address was refused before dialling and not after.
  EXPECT_EQ(node.connections(), 0);
  // Either local on or strict off is enough to let loopback through; the two lookups change one
  // setting each.
  EXPECT_TRUE(lookup_relay(LookupSettings{true, kTestMagic}, resolver, "localhost:19333", true));
  EXPECT_TRUE(lookup_relay(LookupSettings{false, kTestMagic}, resolver, "localhost:19333", false));
}

TEST_F(RelayLinkTest, OnlyTheFirstFourAddressesAreTried) {
  ScriptedNode node([](const Message&, NodeSession&) {});
  std::vector<SocketAddress> eight;
  // Closed ports refuse at once, so the addresses before the node's cost no waiting.
  for (int i = 0; i < 8; ++i) eight.push_back(loopback(closed_port()));
  eight[4] = node.endpoint();  // fifth: never tried
  resolver.table["many.test:1"] = eight;
  auto r = lookup_relay(LookupSettings{true, kTestMagic}, resolver, "many.test:1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kNoAnswerText);
  // The node would have answered, so the count shows that the lookup gave up before the fifth
  // address.
  EXPECT_EQ(node.connections(), 0);

  // Three refusals come first, at indexes 0 to 2, and the fourth address still gives the link.
  eight[3] = node.endpoint();  // fourth: the link
  resolver.table["many.test:1"] = eight;
  EXPECT_TRUE(lookup_relay(LookupSettings{true, kTestMagic}, resolver, "many.test:1", false));
}

TEST_F(RelayLinkTest, SystemResolverNeedsAPortAndTakesLiteralsAsTheyAre) {
  SystemResolver system;
  auto r = system.resolve("localhost");
  ASSERT_TRUE(r);
  // There are two levels here: the resolve itself succeeded, but its optional is empty because the
  // name has no port. A missing port is therefore no resolver error.
  EXPECT_FALSE(r->has_value());
  r = system.resolve("127.0.0.1:19333");
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, std::vector<SocketAddress>{loopback(19333)});
  // An IPv6 host needs brackets, as otherwise its last colon could pass for the one before a port.
  EXPECT_FALSE(split_host_port("::1"));
  EXPECT_FALSE(split_host_port("host:"));
  EXPECT_FALSE(split_host_port("host:12x"));
  EXPECT_EQ(split_host_port("[::1]:5"), (std::pair<std::string, std::string>{"::1", "5"}));
}

// A greeting that names another connection or another server key shuts the
// link down; a node without a relay store answers without a record.
TEST_F(RelayLinkTest, AGreetingForAnotherConnectionClosesTheLink) {
  // Atomic because the node's handler reads it while the test sets it.
  std::atomic<int> mode{0};
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (!m.get<Message::RelayHello>()) return;
    // The relay_key stays at its default, which isn't the node's key. That is what the link
    // objects to in mode 1.
    RelayGreeting g;
    g.binding = Hash256{s.handshake_hash};
    if (mode == 0) g.binding = id(1);  // another connection's
    if (mode == 2) {
      s.send(Message::RelayHelloReply{std::nullopt});
      return;
    }
    s.send(Message::RelayHelloReply{g});  // mode 1: right binding, another key
  });
  for (int m : {0, 1}) {
    mode = m;
    auto link = open(node);
    ASSERT_TRUE(link);
    auto st = link->status();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              node.endpoint().to_string() + ": the relay's answer isn't for this connection");
    // The mismatch is final for this link: later requests fail too, so each mode opens a new one.
    EXPECT_FALSE(link->status());
    EXPECT_FALSE(link->post(id(2), Bytes{1}, 0));
  }
  mode = 2;
  auto link = open(node);
  ASSERT_TRUE(link);
  auto st = link->status();
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_FALSE(st->relays);
  // Having no relay store is an ordinary answer, not an error: the status holds a value with
  // relays false, and the post gives NotRelay.
  EXPECT_EQ(*stamp_post_in_room(*link, id(3), Bytes{1, 2}), RelayPostResult::NotRelay);
}

TEST_F(RelayLinkTest, RepliesForOtherItemsAndIdsAreSkipped) {
  std::unique_ptr<ScriptedNode> node;
  // The handler needs the node's key for its greeting, so it captures the pointer by reference.
  // The pointer is set before open() makes the first connection.
  node = std::make_unique<ScriptedNode>([&](const Message& m, NodeSession& s) {
    if (m.get<Message::RelayHello>()) {
      s.send(Message::RelayHelloReply{greeting_for(*node, s, 3)});
    } else if (auto* p = m.get<Message::RelayPut>()) {
      // Results for another id and for another item under this id first.
      s.send(Message::RelayPutResult{id(7), wire::sha256(p->envelope), PostResult::Stored});
      // A result counts only if both the id and the hash of the envelope match. The decoys say
      // Stored and the real one RelayFull, so taking a decoy would show in the result.
      s.send(Message::RelayPutResult{p->relay_id, id(8), PostResult::Stored});
      s.send(Message::RelayPutResult{p->relay_id, wire::sha256(p->envelope), PostResult::RelayFull});
    } else if (auto* f = m.get<Message::RelayFetch>()) {
      // The first item carries the id that was asked for; id(9) was in no reference.
      RelayEnvelope mine{f->refs.at(0).key, 5, 0, Bytes{1}};
      RelayEnvelope other{id(9), 6, 0, Bytes{2}};
      s.send(Message::RelayItems{{mine, other}, false});
    }
  });
  auto link = open(*node);
  ASSERT_TRUE(link);
  auto st = link->status();
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_TRUE(st->relays);
  EXPECT_EQ(st->difficulty, 3);
  EXPECT_EQ(st->relay_id, Hash256{node->key()});
  EXPECT_EQ(link->relay_key(), Hash256{node->key()});

  // The scripted node doesn't check stamps, so the post can go out with 0 although the greeting
  // asks for difficulty 3.
  auto put = link->post(id(4), Bytes{1, 2, 3}, 0);
  ASSERT_TRUE(put) << put.error().text();
  EXPECT_EQ(*put, RelayPostResult::RelayFull);

  // A public room reference opens its own id; the item under id(9) is left out.
  const MailboxRef room{id(4), {}};
  auto page = link->list_page(std::span(&room, 1), 0);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].relay_id, id(4));
}

TEST_F(RelayLinkTest, EndlessPagesStopAtTwenty) {
  std::atomic<int> fetches{0};
  // The numbers go on rising from page to page, so each page brings new items and only the page
  // limit can end the read.
  std::atomic<std::uint64_t> seq{0};
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    auto* f = m.get<Message::RelayFetch>();
    if (!f) return;
    ++fetches;
    std::vector<RelayEnvelope> page;
    for (int i = 0; i < 500; ++i) page.push_back({f->refs.at(0).key, ++seq, 0, Bytes{1}});
    s.send(Message::RelayItems{std::move(page), true});
  });
  auto link = open(node);
  ASSERT_TRUE(link);
  const MailboxRef room{id(4), {}};
  auto read = read_pages(*link, std::span(&room, 1), 0);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(fetches.load(), 20);
  EXPECT_EQ(read->items.size(), 20u * 500u);
  // The last page read still promised more, and the caller is told so: the 10,000 items are a
  // cut-off read, not the whole room.
  EXPECT_TRUE(read->more);
}

TEST_F(RelayLinkTest, APageThatDoesNotMoveOnEndsTheRead) {
  std::atomic<int> fetches{0};
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    auto* f = m.get<Message::RelayFetch>();
    if (!f) return;
    ++fetches;
    // The first fetch brings item 1. The second brings only item 1 again, so the read ends there
    // although the relay still says more, and the repeat isn't added to the items.
    s.send(Message::RelayItems{{{f->refs.at(0).key, 1, 0, Bytes{1}}}, true});  // the same item again
  });
  auto link = open(node);
  ASSERT_TRUE(link);
  const MailboxRef room{id(4), {}};
  auto read = read_pages(*link, std::span(&room, 1), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(fetches.load(), 2);
  EXPECT_EQ(read->items.size(), 1u);
}

// A relay that never answers fails the request after 15 s on the link's
// clock; one that hangs up fails it at once; both with the peer's address.
TEST_F(RelayLinkTest, SilentAndVanishingRelaysFailTheRequest) {
  // The hello gets no answer, which makes status() wait; a fetch makes the node hang up. One node
  // thus plays both relays.
  ScriptedNode node([](const Message& m, NodeSession& s) {
    if (m.get<Message::RelayFetch>()) s.close();
  });
  // The timeout runs on this clock, so no real 15 s pass. It is declared before the link, which
  // holds a pointer to it, and so outlives it.
  ManualClock clock;
  LinkOptions options;
  options.peer.clock = &clock;
  resolver.table["silent.test:1"] = {node.endpoint()};
  auto link = lookup_relay(LookupSettings{true, kTestMagic}, resolver, "silent.test:1", false, options);
  ASSERT_TRUE(link) << link.error().text();
  // status() blocks until the clock moves, so it runs on another thread while this one advances
  // the time.
  auto pending = std::async(std::launch::async, [&] { return (*link)->status(); });
  // An advance made before the request starts waiting doesn't count towards its limit, so the loop
  // repeats it. Each step of 16 s passes the 15 s limit by itself, so one step after the start is
  // enough.
  while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    clock.advance(std::chrono::seconds(16));
  auto st = pending.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), node.endpoint().to_string() + " did not answer in time");

  // The references can be empty: the handler closes on the fetch without looking at them.
  auto page = (*link)->list_page({}, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), node.endpoint().to_string() + " disconnected");
}

// The stamped post: the difficulty asked each time, BadStamp retried with
// the bits the relay names then, at most three posts; too much work refused.
class StampPostTest : public RelayLinkTest {
 protected:
  void SetUp() override {
    // The node follows two scripts, and the last entry of each repeats: difficulties {0, 6} answer
    // 0, 6, 6 and so on. An empty list makes at() throw, so a test fills both before its first
    // post. That is early enough, as opening the link sends no hello.
    node = std::make_unique<ScriptedNode>([this](const Message& m, NodeSession& s) {
      MutexLock lock(mu);
      if (m.get<Message::RelayHello>()) {
        const std::uint8_t d = difficulties.at(std::min(statuses, difficulties.size() - 1));
        ++statuses;
        s.send(Message::RelayHelloReply{greeting_for(*node, s, d)});
      } else if (auto* p = m.get<Message::RelayPut>()) {
        // The bits are worked out from the post as it arrived, so the tests measure the stamp
        // really sent.
        stamp_bits.push_back(chat_relay::stamp_bits(p->relay_id, p->envelope, p->stamp_nonce));
        rooms_posted.push_back(p->relay_id);
        // This post is already in rooms_posted, so size() - 1 is its index from zero: the first
        // post gets answers[0].
        const PostResult r = answers.at(std::min(rooms_posted.size() - 1, answers.size() - 1));
        s.send(Message::RelayPutResult{p->relay_id, wire::sha256(p->envelope), r});
      }
    });
    link = open(*node);
  }
  Mutex mu;
  std::vector<std::uint8_t> difficulties GUARDED_BY(mu);
  std::vector<PostResult> answers GUARDED_BY(mu);
  std::size_t statuses GUARDED_BY(mu) = 0;
  std::vector<unsigned> stamp_bits GUARDED_BY(mu);
  std::vector<Hash256> rooms_posted GUARDED_BY(mu);
  // Members are destroyed in reverse order: the link first, then the node, and last the lists and
  // the mutex its handler uses. Keep the node below them.
  std::unique_ptr<ScriptedNode> node;
  std::unique_ptr<RelayLink> link;
};

TEST_F(StampPostTest, BadStampIsRetriedWithTheNewDifficulty) {
  {
    // The lock must be released before the post. The handler takes the same mutex to reply, so
    // holding it here would leave the post waiting for an answer that can't be sent.
    MutexLock lock(mu);
    difficulties = {0, 6};
    answers = {PostResult::BadStamp, PostResult::Stored};
  }
  ASSERT_TRUE(link);
  const Bytes post{9, 8, 7};
  auto r = rooms::stamp_post(*link, Network::regtest, Channel::ideas, post);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, RelayPostResult::Stored);
  MutexLock lock(mu);
  EXPECT_EQ(statuses, 2u);
  ASSERT_EQ(stamp_bits.size(), 2u);
  // The stamps carry four bits more than the relay named: 0 + 4 for the first post, 6 + 4 for the
  // second. The check is "at least" because a nonce found by search may happen to give more bits.
  EXPECT_GE(stamp_bits[0], 4u);
  EXPECT_GE(stamp_bits[1], 10u);
  EXPECT_EQ(rooms_posted[0], room::room_id(Network::regtest, Channel::ideas));
}

TEST_F(StampPostTest, ThreeBadStampsEndWithBadStamp) {
  {
    MutexLock lock(mu);
    difficulties = {0};
    // The single entry repeats, so a fourth post would be refused as well; only the limit on posts
    // ends the loop.
    answers = {PostResult::BadStamp};
  }
  ASSERT_TRUE(link);
  auto r = swap_board::stamp_post(*link, Network::regtest, 1, Bytes{1});
  ASSERT_TRUE(r) << r.error().text();
  // Running out of tries is a value and not an error: the relay did answer, and its last answer is
  // handed on.
  EXPECT_EQ(*r, RelayPostResult::BadStamp);
  MutexLock lock(mu);
  // The difficulty was asked again before each of the three posts.
  EXPECT_EQ(statuses, 3u);
  EXPECT_EQ(rooms_posted.size(), 3u);
  EXPECT_EQ(rooms_posted[0], ::solvenby::swap_board::room_id(Network::regtest, 1));
}

TEST_F(StampPostTest, RefusalsAndHeldAreAnsweredAtOnce) {
  for (PostResult first : {PostResult::MailboxFull, PostResult::RateLimited, PostResult::Refused,
                           PostResult::AlreadyHeld}) {
    {
      MutexLock lock(mu);
      difficulties = {0};
      // Stored waits as the second answer: a wrong retry would get it and change both the result
      // and the number of posts.
      answers = {first, PostResult::Stored};
      // The node and link serve all four rounds. Clearing the list puts the answer index back to
      // zero; without it the second round would start at Stored.
      rooms_posted.clear();
      statuses = 0;
    }
    auto r = rooms::stamp_post(*link, Network::regtest, Channel::dev, Bytes{1});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, first);
    MutexLock lock(mu);
    EXPECT_EQ(rooms_posted.size(), 1u);
  }
}

TEST_F(StampPostTest, DifficultyAbove24IsRefusedWithoutPosting) {
  {
    MutexLock lock(mu);
    // 25 is the first difficulty above the limit. Unlike BadStamp, this refusal is an error, since
    // the relay was never given the post.
    difficulties = {25};
    answers = {PostResult::Stored};
  }
  ASSERT_TRUE(link);
  auto r = rooms::stamp_post(*link, Network::regtest, Channel::general, Bytes{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kTooMuchWorkText);
  MutexLock lock(mu);
  EXPECT_TRUE(rooms_posted.empty());
}

TEST(RandomU64, ReadsLittleEndianAndReportsAFailure) {
  struct Fixed final : RandomSource {
    bool ok = true;
    bool fill(std::span<std::uint8_t> out) const override {
      // Writes 01, 02 up to 08. Read little-endian, the first byte is the lowest, which gives
      // 0x0807060504030201; big-endian would give 0x0102030405060708.
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i + 1);
      // The bytes are written even when ok is false, so the failure below can come only from the
      // return value and not from an untouched buffer.
      return ok;
    }
  } fixed;
  EXPECT_EQ(*random_u64(fixed), 0x0807060504030201ull);
  fixed.ok = false;
  auto r = random_u64(fixed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SyncError::Kind::NoRandom);
  EXPECT_EQ(r.error().text(), "the system's random number generator failed");
}

}  // namespace
}  // namespace solvenby::chat_sync
