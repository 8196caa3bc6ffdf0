// The discovery pass among nodes on loopback in one process. Passes are run
// directly at chosen Unix seconds (the thread only adds the 5-second wait);
// connections are real and awaited with bounded deadlines.
#include "node/discovery/discovery.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <deque>
#include <optional>

#include "node/discovery/anchors.h"
#include "common/testing/owned_port.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::TestNode;

constexpr std::uint64_t kStart = 1'700'000'000;

SocketAddress loopback(std::uint16_t port) {
  return SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port);
}

// A port nothing listens on: held bound without listening for the whole
// run, so no other program can take it and answer the dials.
std::uint16_t dead_port() {
  static std::deque<port_testing::RefusingPort> held;
  return static_cast<std::uint16_t>(held.emplace_back().port());
}

std::size_t outbound_count(Node& n) {
  std::size_t c = 0;
  for (const PeerRow& r : n.peer_list()) c += !r.inbound;
  return c;
}

class Discovery : public ::testing::Test {
 protected:
  ManualClock clock{kStart};
  chain_testing::TempDir files;
  std::filesystem::path peers = files.path() / "peers.dat";

  NodeOptions options() {
    NodeOptions o;
    o.wall = &clock;
    o.peers_file = peers;
    return o;
  }
  DiscoverySettings settings(Node& n) {
    DiscoverySettings s = DiscoverySettings::for_node(n);
    s.seeds = [] { return std::vector<SocketAddress>{}; };
    return s;
  }
  // Every address lands in the book. The node's book key is random, so two
  // loopback addresses from one source can take the same new-table slot,
  // and then the later one is not stored; another source's group gives it
  // another bucket.
  void add_to_book(Node& n, const std::vector<SocketAddress>& addrs) {
    n.discovery_state().with_book([&](AddrBook& b) {
      for (const auto& a : addrs) {
        bool stored = false;
        for (std::uint8_t g = 1; g <= 32 && !stored; ++g) {
          const SocketAddress source = SocketAddress::v4(IpAddress::v4(8, g, 8, 8), 1);
          stored = !b.add({{a, kStart}}, source, kStart).empty();
        }
        ASSERT_TRUE(stored) << a.to_string();
      }
    });
  }
};

TEST_F(Discovery, TopsUpOneDialPerPassAndKeepsAnchors) {
  TestNode a(options());
  TestNode b, c, d;
  a.node->start();
  add_to_book(*a.node, {b.address, c.address, d.address});
  DiscoverySettings s = settings(*a.node);
  s.feeler_interval = 1'000'000;  // feelers are the next test's
  DiscoveryLoop loop(*a.node, s, kStart);

  for (std::size_t want = 1; want <= 3; ++want) {
    clock.set_unix_seconds(kStart + 5 * want);
    loop.pass(clock.unix_seconds());
    ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == want; })) << want;
  }
  // Nothing left to dial: the pass starts nothing.
  clock.set_unix_seconds(kStart + 100);
  loop.pass(clock.unix_seconds());
  EXPECT_TRUE(a.node->pending_connects().empty());

  // The outbound peers' entries were refreshed and the anchors written once.
  a.node->discovery_state().with_book([&](AddrBook& book) {
    for (const auto* n : {&b, &c, &d}) {
      EXPECT_EQ(book.find(n->address)->last_success, kStart + 100);
      EXPECT_EQ(book.find(n->address)->attempts, 1);
    }
  });
  ASSERT_EQ(loop.saved_anchors().size(), 2u);
  const auto anchors_path = *a.node->anchors_file();
  const auto written = files::read_file(anchors_path, 4096).value();
  EXPECT_EQ(written, anchors::encode(loop.saved_anchors()));

  // When every outbound peer is gone the last anchors stay.
  b.node->stop();
  c.node->stop();
  d.node->stop();
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 0; }));
  loop.pass(kStart + 105);
  EXPECT_EQ(loop.saved_anchors().size(), 2u);
  EXPECT_EQ(files::read_file(anchors_path, 4096).value(), written);
}

TEST_F(Discovery, FailingAddressIsForgottenAfterFourAttempts) {
  TestNode a(options());
  a.node->start();
  const SocketAddress dead = loopback(dead_port());
  add_to_book(*a.node, {dead});
  DiscoveryLoop loop(*a.node, settings(*a.node), kStart);
  std::uint64_t now = kStart;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    loop.pass(now);
    ASSERT_TRUE(eventually([&] { return a.node->pending_connects().empty(); }));
    const bool known = a.node->discovery_state().with_book(
        [&](AddrBook& book) { return book.find(dead) != nullptr; });
    EXPECT_EQ(known, attempt < 4) << attempt;
    // The retry delay grows with the attempts: a pass right away picks nothing.
    loop.pass(now + 1);
    EXPECT_TRUE(a.node->pending_connects().empty());
    now += 600 * static_cast<std::uint64_t>(attempt);
  }
  EXPECT_EQ(outbound_count(*a.node), 0u);
}

TEST_F(Discovery, RegtestFeelerEveryPassOnceAPeerIsOut) {
  TestNode a(options());
  TestNode b, c;
  a.node->start();
  add_to_book(*a.node, {b.address});
  DiscoveryLoop loop(*a.node, settings(*a.node), kStart);
  loop.pass(kStart + 5);  // no outbound peer yet: a top-up, no feeler
  EXPECT_TRUE(a.node->discovery_state().feelers().empty());
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 1; }));

  add_to_book(*a.node, {c.address});
  loop.pass(kStart + 10);
  EXPECT_EQ(a.node->discovery_state().feelers(), std::set{c.address});
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 2; }));
  // The feeler counts neither as an anchor nor as a top-up candidate.
  loop.pass(kStart + 15);
  EXPECT_EQ(loop.saved_anchors(), std::vector{b.address});
  EXPECT_TRUE(a.node->pending_connects().empty());
  // It ages out after 60 s; then c is an outbound peer like any other.
  loop.pass(kStart + 70);
  EXPECT_TRUE(a.node->discovery_state().feelers().empty());
  EXPECT_EQ(loop.saved_anchors().size(), 2u);
}

// A node left without outbound peers dials the nodes it knows again on a
// short back-off of its own: one known from the anchors it started with
// (the file is emptied as it is read) and one from the book's tried table
// whose failed attempt would keep it waiting 600 s by the book's rule. Both
// are back within the wait they were due at, and the book's counts stay.
TEST_F(Discovery, WithoutOutboundPeersKnownNodesAreDialledAgainSoon) {
  // Held refusing until the two nodes come up on them.
  std::optional<port_testing::RefusingPort> held_anchor(std::in_place), held_book(std::in_place);
  const auto from_anchors = static_cast<std::uint16_t>(held_anchor->port());
  const auto from_book = static_cast<std::uint16_t>(held_book->port());
  ASSERT_TRUE(anchors::save(files.path() / "anchors.dat", std::vector{loopback(from_anchors)}));
  TestNode a(options());
  a.node->start();  // dials the anchor: nobody answers
  a.node->discovery_state().with_book([&](AddrBook& book) {
    book.mark_good(loopback(from_book), kStart);
    book.record_attempt(loopback(from_book), kStart);
  });
  DiscoverySettings s = settings(*a.node);
  s.feeler_interval = 1'000'000;
  DiscoveryLoop loop(*a.node, s, kStart);
  ASSERT_TRUE(eventually([&] { return a.node->pending_connects().empty(); }));

  // The first empty pass dials both; the next round is due 5 s later.
  loop.pass(kStart + 5);
  ASSERT_TRUE(eventually([&] { return a.node->pending_connects().empty(); }));
  EXPECT_EQ(a.node->discovery_state().with_book(
                [&](AddrBook& book) { return book.find(loopback(from_book))->attempts; }),
            1);
  held_anchor.reset();
  held_book.reset();
  TestNode b({}, from_anchors);
  TestNode c({}, from_book);
  loop.pass(kStart + 9);
  EXPECT_TRUE(a.node->pending_connects().empty());
  EXPECT_EQ(outbound_count(*a.node), 0u);
  loop.pass(kStart + 10);
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 2; }));

  // With outbound peers again, nothing is dialled but by the book's rule.
  loop.pass(kStart + 15);
  EXPECT_TRUE(a.node->pending_connects().empty());
}

// The waits between the empty rounds: 5 s, doubling to 50 s, and the
// rounds themselves fall on those seconds.
TEST_F(Discovery, RedialWaitGrowsToFiftySeconds) {
  std::uint64_t w = 0;
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 7; ++i) waits.push_back(w = discovery::next_redial_wait(w));
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{5, 10, 20, 40, 50, 50, 50}));

  // A bare listener: a dial reaches it and then waits for a greeting that
  // never comes, so it stays pending until the test closes it, and each
  // round is seen whole.
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener.fd(), 8), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const SocketAddress silent = loopback(ntohs(sa.sin_port));

  TestNode a(options());
  a.node->start();
  a.node->discovery_state().set_anchors({silent});
  DiscoveryLoop loop(*a.node, settings(*a.node), kStart);
  // The first empty pass dials at once; then rounds at +10, +20, +40,
  // +80, +130, +180: a pass a second earlier dials nothing.
  for (const std::uint64_t due : {5, 10, 20, 40, 80, 130, 180}) {
    if (due > 5) {
      loop.pass(kStart + due - 1);
      EXPECT_TRUE(a.node->pending_connects().empty()) << due;
    }
    loop.pass(kStart + due);
    ASSERT_EQ(a.node->pending_connects(), std::set{silent}) << due;
    Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid()) << due;
    accepted.close();
    ASSERT_TRUE(eventually([&] { return a.node->pending_connects().empty(); })) << due;
  }
  EXPECT_EQ(outbound_count(*a.node), 0u);
}

// "Try again" dials every node the book knows at once, past the book's
// waits, the tried ones first; set peers are left to their keeper.
TEST_F(Discovery, RedialKnownNowTakesTheWholeBook) {
  TestNode a(options());
  TestNode b, c;
  a.node->start();
  add_to_book(*a.node, {b.address});
  a.node->discovery_state().with_book([&](AddrBook& book) {
    book.mark_good(c.address, kStart);
    book.record_attempt(b.address, kStart);
    book.record_attempt(c.address, kStart);
  });
  const SocketAddress kept = loopback(dead_port());
  (void)a.node->keep_connected(kept);
  EXPECT_EQ(a.node->known_node_count(), 3u);
  EXPECT_EQ(discovery::redial_known(*a.node, true), (std::vector{c.address, b.address}));
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 2; }));
  // Both are connected now: nothing is left to dial.
  EXPECT_TRUE(discovery::redial_known(*a.node, true).empty());
}

TEST_F(Discovery, SeedsAfterAMinuteWithoutOutboundPeers) {
  TestNode a(options());
  TestNode seed;
  a.node->start();
  DiscoverySettings s = settings(*a.node);
  int resolved = 0;
  s.seeds = [&] {
    ++resolved;
    return std::vector<SocketAddress>{seed.address};
  };
  DiscoveryLoop loop(*a.node, s, kStart);
  loop.pass(kStart + 5);
  EXPECT_EQ(resolved, 1);
  EXPECT_TRUE(a.node->discovery_state().is_seed(seed.address));
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 1; }));
  EXPECT_TRUE(a.node->discovery_state().with_book(
      [&](AddrBook& b) { return b.find(seed.address) != nullptr; }));

  // With an outbound peer the seeds stay unused.
  loop.pass(kStart + 400);
  EXPECT_EQ(resolved, 1);
  seed.node->stop();
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 0; }));
  loop.pass(kStart + 459);
  EXPECT_EQ(resolved, 1);
  loop.pass(kStart + 460);
  EXPECT_EQ(resolved, 2);
}

TEST_F(Discovery, StartReadsTheFilesAndTheThreadSavesOnStop) {
  TestNode anchor, known;
  {
    AddrBook book = AddrBook::fresh(0, os_random_source());
    book.add({{known.address, kStart}}, loopback(1), kStart);
    ASSERT_TRUE(book.save(peers));
    ASSERT_TRUE(anchors::save(files.path() / "anchors.dat", std::vector{anchor.address}));
    const auto leftover = files.path() / "peers.dat.new-0123456789abcdef";
    ASSERT_TRUE(files::replace_file(leftover, Bytes{1}));
    std::filesystem::last_write_time(
        leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  NodeOptions o = options();
  o.discovery = discovery::default_hook();
  TestNode a(std::move(o));
  a.node->start();
  EXPECT_FALSE(std::filesystem::exists(files.path() / "peers.dat.new-0123456789abcdef"));
  EXPECT_EQ(files::read_file(files.path() / "anchors.dat", 64).value(), (Bytes{0, 0, 0, 0}));
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 1; }));  // the anchor
  EXPECT_TRUE(a.node->discovery_state().with_book(
      [&](AddrBook& b) { return b.find(known.address) != nullptr; }));

  std::filesystem::remove(peers);
  a.node->stop();  // the thread's last act is a save
  const AddrBook back = AddrBook::load(peers, 0, kStart, os_random_source());
  EXPECT_TRUE(back.entries().contains(known.address));
}

// A set peer is its keeper's: while it is down the passes neither top up
// with it from the book nor dial it as a seed, so it is never dialled twice.
TEST_F(Discovery, ASetPeerIsLeftToItsKeeper) {
  TestNode a(options());
  a.node->start();
  const SocketAddress dead = loopback(dead_port());
  add_to_book(*a.node, {dead});
  (void)a.node->keep_connected(dead);
  DiscoverySettings s = settings(*a.node);
  s.seeds = [&] { return std::vector<SocketAddress>{dead}; };
  DiscoveryLoop loop(*a.node, s, kStart);
  loop.pass(kStart + 5);
  EXPECT_TRUE(a.node->pending_connects().empty());
  EXPECT_TRUE(a.node->discovery_state().with_book(
      [&](AddrBook& book) { return book.find(dead)->attempts == 0; }));
}

// A banned peer is dialled neither as an anchor at start nor when a pass
// picks it from the book: a dial that got through would hold an outbound
// connection slot for as long as its connection lasts.
TEST_F(Discovery, ABannedPeerIsNeverDialled) {
  TestNode b;
  TestNode a(options());
  ASSERT_TRUE(a.node->connect(b.address));
  ASSERT_TRUE(eventually([&] { return outbound_count(*a.node) == 1; }));
  const std::shared_ptr<PeerHandle> peer = a.node->peer(a.node->peer_list()[0].number);
  a.node->ban_peer(*peer, "a test");
  peer->disconnect();
  ASSERT_TRUE(eventually([&] { return a.node->admission().outbound_count() == 0; }));

  ASSERT_TRUE(anchors::save(files.path() / "anchors.dat", std::vector{b.address}));
  a.node->start();
  EXPECT_TRUE(a.node->pending_connects().empty());
  add_to_book(*a.node, {b.address});
  DiscoveryLoop loop(*a.node, settings(*a.node), kStart);
  loop.pass(kStart + 5);
  EXPECT_EQ(a.node->discovery_state().with_book([&](AddrBook& book) { return book.find(b.address)->attempts; }),
            1);
  ASSERT_TRUE(eventually([&] { return a.node->pending_connects().empty(); }));
  EXPECT_EQ(a.node->admission().outbound_count(), 0u);
  EXPECT_EQ(outbound_count(*a.node), 0u);
}

// The program's settings look for a seed for the statistics report while
// the node's own report of the day is owed.
TEST_F(Discovery, TheProgramsSettingsAskTheDailyReport) {
  TestNode a(options());
  const DiscoverySettings s = DiscoverySettings::for_node(*a.node);
  EXPECT_EQ(s.peers_file, peers);
  EXPECT_EQ(s.anchors_file, files.path() / "anchors.dat");
  EXPECT_EQ(s.feeler_interval, 5u);
  ASSERT_TRUE(s.report_due);
  EXPECT_FALSE(s.report_due(kStart));
  netstats::set_enabled(a.node->daily_stats(), true);
  EXPECT_TRUE(s.report_due(kStart));
  netstats::note_reported(a.node->daily_stats(), PeerStaticKey{}, kStart);
  EXPECT_FALSE(s.report_due(kStart));
}

TEST(DiscoveryPickNewV6, FirstRealIpv6InNeitherSet) {
  std::array<std::uint8_t, 16> b1{0x2a, 1}, b2{0x2a, 2}, m{};
  m[10] = m[11] = 0xff;
  m[15] = 1;
  const SocketAddress v6a{IpAddress::v6(b1), 1, 0, 0}, v6b{IpAddress::v6(b2), 1, 0, 0};
  const SocketAddress mapped{IpAddress::v6(m), 1, 0, 0}, v4 = loopback(1);
  EXPECT_EQ(discovery::pick_new_v6({v4, mapped, v6a, v6b}, {}, {}), v6a);
  EXPECT_EQ(discovery::pick_new_v6({v4, mapped, v6a, v6b}, {v6a}, {}), v6b);
  EXPECT_EQ(discovery::pick_new_v6({v6a, v6b}, {v6a}, {v6b}), std::nullopt);
}

}  // namespace
}  // namespace solvenby
