// The peer session against scripted peers: the opening messages, the
// routing of every kind, the relay fan-outs and the penalties of bad blocks
// and transactions.
#include <gtest/gtest.h>

#include <utility>

#include "node/peer/sockets.h"
#include "node/session/handlers.h"
#include "node/testing/session_net.h"

namespace solvenby {
namespace {

using node_testing::closed_by_peer;
using node_testing::eventually;
using node_testing::ScriptedPeer;
using node_testing::SessionNet;

// A greeted scripted peer of `m`, registered there; its peer number.
struct Greeted {
  std::unique_ptr<ScriptedPeer> peer;
  // Zero stands for "not registered yet": greeted() polls until the node's peer list gives another
  // value. The relay tests pass the number as the source of a message.
  std::uint64_t number = 0;
};

// Returns only once the node lists the peer, so a relay made right afterwards can't miss it. The
// checks are EXPECTs because a function that returns a value can't use ASSERT; on a failure the
// caller still gets the struct, with number perhaps 0.
Greeted greeted(SessionNet::Member& m, ClientRole role = ClientRole::None) {
  Greeted g;
  g.peer = std::make_unique<ScriptedPeer>(m.address.port);
  EXPECT_TRUE(g.peer->ok());
  EXPECT_TRUE(g.peer->greet(protocol::version_word(0x1234, 31), role));
  // The near end of the scripted socket is the address the node lists for this peer. Scripted
  // peers all share the loopback IP, so the port is what tells their rows apart.
  auto local = net::local_address(g.peer->raw());
  EXPECT_TRUE(local.has_value());
  EXPECT_TRUE(eventually([&] {
    for (const PeerRow& row : m.node->peer_list()) {
      if (local && row.address == *local) g.number = row.number;
    }
    return g.number != 0;
  }));
  return g;
}

// What the node sent `p` before its Pong to a Ping sent now; empty and a
// failure when the session ended first.
std::vector<Message> until_pong(ScriptedPeer& p, bool* alive = nullptr) {
  // The counter outlives the call, so a nonce is never used twice and a Pong to an earlier Ping
  // can't end a later wait. The first one sent is 1001.
  static std::uint64_t next_nonce = 1000;
  const std::uint64_t nonce = ++next_nonce;
  std::vector<Message> got;
  // Cleared first, so that every early return leaves it false; only the matching Pong sets it.
  if (alive) *alive = false;
  if (!p.send(Message(Message::Ping{nonce}))) return got;
  // The bound keeps a node that never stops sending from holding the test here for good.
  for (int i = 0; i < 1000; ++i) {
    auto m = p.read();
    if (!m) return got;
    // A Pong with another nonce is collected like any other message. The matching one returns
    // before the push_back, so it never appears in the result.
    if (const auto* pong = m->get<Message::Pong>(); pong && pong->nonce == nonce) {
      if (alive) *alive = true;
      return got;
    }
    got.push_back(std::move(*m));
  }
  return got;
}

template <class K>
std::size_t count_of(const std::vector<Message>& ms) {
  std::size_t n = 0;
  // get() yields null for a message of another kind, so the comparison adds 1 for a match and 0
  // otherwise.
  for (const Message& m : ms) n += m.get<K>() != nullptr;
  return n;
}

// ---- opening ---------------------------------------------------------------

TEST(PeerSessionOpening, ClientsGetOnlyTheJustifiedTipAndFullPeersNoAddressTalk) {
  SessionNet net;
  auto& node = net.add_node();
  const Hash256 tip = SessionNet::tip(node);
  for (ClientRole role : {ClientRole::LightClient, ClientRole::None}) {
    SCOPED_TRACE(static_cast<int>(role));
    Greeted g = greeted(node, role);
    bool alive = false;
    const std::vector<Message> opening = until_pong(*g.peer, &alive);
    ASSERT_TRUE(alive);
    // Guards the front() below, which is undefined on an empty vector.
    ASSERT_FALSE(opening.empty());
    const auto* first = opening.front().get<Message::Tip>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tip, tip);
    // For a light client the Tip must be the whole opening. A full peer may be sent more, so for
    // it only the kinds checked below are ruled out.
    if (role != ClientRole::None) {
      EXPECT_EQ(opening.size(), 1u);
    }
    // An inbound peer is never asked for addresses nor told the port.
    EXPECT_EQ(count_of<Message::GetAddr>(opening), 0u);
    EXPECT_EQ(count_of<Message::ListenPort>(opening), 0u);
  }
}

TEST(PeerSessionOpening, FeelerAndReportConnectionsEndAfterMarkingThePeerGood) {
  SessionNet net;
  auto& dialer = net.add_node();
  auto& target = net.add_node();
  DiscoveryState& d = dialer.node->discovery_state();
  const std::uint64_t now = net.clock().unix_seconds();

  // connect() is given nothing but the address, so this mark, set beforehand, is all that makes
  // the connection a feeler.
  d.set_feeler(target.address, now);
  ASSERT_TRUE(dialer.node->connect(target.address));
  EXPECT_TRUE(eventually([&] { return dialer.node->feelers_completed() == 1; }));
  EXPECT_TRUE(d.feelers().empty());
  // Waiting for both ends to drop the session also clears the lists for the next step: the final
  // count of one peer can then only be the ordinary link.
  EXPECT_TRUE(eventually([&] {
    return dialer.node->peer_list().empty() && target.node->peer_list().empty();
  }));

  d.set_report(target.address, now);
  ASSERT_TRUE(dialer.node->connect(target.address));
  EXPECT_TRUE(eventually([&] { return !d.has_report(target.address); }));
  EXPECT_TRUE(eventually([&] {
    return dialer.node->peer_list().empty() && target.node->peer_list().empty();
  }));
  // Still 1 after two short connections: one made for a report isn't counted as a feeler.
  EXPECT_EQ(dialer.node->feelers_completed(), 1u);

  // An ordinary outbound connection stays.
  ASSERT_TRUE(SessionNet::link(dialer, target));
  EXPECT_EQ(dialer.node->peer_list().size(), 1u);
}

TEST(PeerSessionOpening, AReportConnectionDeliversTheDayReportToASeed) {
  SessionNet net;
  auto& dialer = net.add_node();
  auto& seed = net.add_node();
  DiscoveryState& d = dialer.node->discovery_state();
  DailyStatsState& stats = dialer.node->daily_stats();
  const std::uint64_t now = net.clock().unix_seconds();
  // Seeds are noted by address, but the statistics track deliveries by the node's public key, so
  // the test needs both.
  const PeerStaticKey seed_key = seed.node->public_key();

  // Not a seed: the report connection ends without a report.
  d.set_report(seed.address, now);
  netstats::set_enabled(stats, true);
  ASSERT_TRUE(dialer.node->connect(seed.address));
  EXPECT_TRUE(eventually([&] { return !d.has_report(seed.address); }));
  EXPECT_TRUE(eventually([&] {
    return dialer.node->peer_list().empty() && seed.node->peer_list().empty();
  }));
  // Checked after both ends have dropped the session, so a report still on its way can't be
  // missed.
  EXPECT_TRUE(netstats::should_report_to(stats, seed_key, now));

  // A seed: the report goes out and the seed's Pong marks it delivered.
  d.note_seeds({seed.address});
  d.set_report(seed.address, now);
  ASSERT_TRUE(dialer.node->connect(seed.address));
  // The same `now` is passed as before, so the answer can't change through the passing of time; it
  // turns false only because the delivery was recorded.
  EXPECT_TRUE(eventually([&] { return !netstats::should_report_to(stats, seed_key, now); }));
  EXPECT_TRUE(eventually([&] { return dialer.node->peer_list().empty(); }));
}

// ---- routing ---------------------------------------------------------------

template <std::size_t... I>
std::vector<Message> one_of_each(std::index_sequence<I...>) {
  // Expands over the variant's alternatives in order, one default-built message for each. A kind
  // added to the variant joins the list by itself, and the count checked by the caller then fails
  // until it is updated.
  return {Message(std::variant_alternative_t<I, Message::Kind>{})...};
}

TEST(PeerSessionDispatch, EveryCommandNamesOneHandler) {
  std::set<std::string> names;
  for (int c = 1; c <= 49; ++c) {
    const std::string name = handler_name(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(name.empty()) << c;
    names.insert(name);
  }
  // The set drops duplicates, so 49 names for 49 commands means no two commands share one.
  // Commands 0 and 50 below pin the ends of the range.
  EXPECT_EQ(names.size(), 49u);
  EXPECT_STREQ(handler_name(0), "");
  EXPECT_STREQ(handler_name(50), "");
}

// Each kind in turn from one peer: only a second Hello ends the session;
// the kinds answered here get their answer, and every reply kind meant for
// light clients is dropped without a word.
TEST(PeerSessionDispatch, EveryKindIsRoutedAndOnlyHelloEndsTheSession) {
  // Command sent, then the command of the single reply it must get. A kind found neither here nor
  // in `silent` only has to leave the session alive.
  const std::map<std::uint8_t, std::uint8_t> answers = {
      {Message::GetAddr::kCommand, Message::Addr::kCommand},
  };
  const std::set<std::uint8_t> silent = {
      Message::HelloAck::kCommand,        Message::Pong::kCommand,
      Message::HeadersWithProofs::kCommand, Message::Filters::kCommand,
      Message::BlockSummary::kCommand,    Message::MempoolIds::kCommand,
      Message::StatusReply::kCommand,     Message::RelayHelloReply::kCommand,
      Message::RelayPutResult::kCommand,  Message::RelayItems::kCommand,
      Message::TxPage::kCommand,          Message::StatePage::kCommand,
      Message::FinalityData::kCommand,    Message::FinalitySnapshot::kCommand,
      Message::Addr::kCommand,            Message::ListenPort::kCommand,
  };
  SessionNet net;
  auto& node = net.add_node();
  // The opening messages are read off before the loop starts, or they would be taken for answers
  // to the first kind.
  Greeted g = greeted(node);
  (void)until_pong(*g.peer);
  std::vector<Message> kinds = one_of_each(std::make_index_sequence<std::variant_size_v<Message::Kind>>{});
  ASSERT_EQ(kinds.size(), 49u);
  std::size_t sent = 0;
  for (Message& m : kinds) {
    const std::uint8_t c = m.command();
    SCOPED_TRACE(handler_name(c));
    // A default block or transaction is a broken one; their roads are
    // tested on their own.
    if (c == Message::Hello::kCommand || c == Message::Block::kCommand ||
        c == Message::Transaction::kCommand) {
      continue;
    }
    ASSERT_TRUE(g.peer->send(m));
    ++sent;
    bool alive = false;
    // The Pong marks the end of the answers: whatever the node sent for `m` is expected ahead of
    // it, so an empty result means silence rather than a slow reply.
    const std::vector<Message> got = until_pong(*g.peer, &alive);
    ASSERT_TRUE(alive);
    if (auto a = answers.find(c); a != answers.end()) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got.front().command(), a->second);
    }
    if (silent.contains(c)) {
      EXPECT_TRUE(got.empty());
    }
  }
  // 49 kinds less the three skipped, so a kind can't drop out of the loop unnoticed.
  EXPECT_EQ(sent, 46u);
  // The second GetAddr of a session goes unanswered.
  ASSERT_TRUE(g.peer->send(Message(Message::GetAddr{})));
  EXPECT_TRUE(until_pong(*g.peer).empty());

  // Left out of the loop because it ends the session, and so sent last. It is the second Hello, as
  // greeted() has already done the handshake.
  ASSERT_TRUE(g.peer->send(Message(Message::Hello{})));
  EXPECT_TRUE(closed_by_peer(g.peer->raw()));
  EXPECT_TRUE(eventually([&] { return node.node->peer_list().empty(); }));
}

// ---- relay -----------------------------------------------------------------

TEST(Relay, FullPeersGetEverythingButTheirOwnAndClientsOnlyBlockIds) {
  SessionNet net;
  auto& node = net.add_node();
  std::vector<Greeted> full;
  // With the source left out, four peers can still take an address, more than the two that should
  // get it, so the limit on the fan-out shows.
  for (int i = 0; i < 5; ++i) full.push_back(greeted(node));
  Greeted client = greeted(node, ClientRole::LightClient);
  for (auto& g : full) (void)until_pong(*g.peer);
  (void)until_pong(*client.peer);

  const std::uint64_t source = full[0].number;
  node.node->relay(Message(Message::Transaction{net.spend_coinbase(2, 1'000)}), source);
  node.node->relay(Message(Message::BlockIds{{Hash256{}}}), std::nullopt);
  // A settled lot at once: the same choice for each message of it.
  const std::vector<Message> lot{Message(Message::Transaction{net.spend_coinbase(3, 1'000)}),
                                 Message(Message::BlockIds{{Hash256{}}})};
  node.node->relay_all(lot, full[1].number);
  // An empty list must send nothing; an Addr from it would break the limit of one per peer or the
  // total of two below.
  node.node->relay_addresses({}, source);
  PeerAddress a;
  a.ip = PeerAddress::Ipv4{10, 1, 2, 3};
  a.port = 8333;
  a.time = net.clock().unix_seconds();
  node.node->relay_addresses({a}, source);

  std::size_t addr_receivers = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<Message> got = until_pong(*full[i].peer);
    // Peer 0 is the source of the first transaction and peer 1 of the lot, so each misses one of
    // the two; peers 2 to 4 get both.
    EXPECT_EQ(count_of<Message::Transaction>(got), i <= 1 ? 1u : 2u);
    // The single BlockIds has no source and reaches everyone; the one in the lot skips its source,
    // peer 1, which therefore sees only one.
    EXPECT_EQ(count_of<Message::BlockIds>(got), i == 1 ? 1u : 2u);
    EXPECT_LE(count_of<Message::Addr>(got), 1u);
    addr_receivers += count_of<Message::Addr>(got);
    if (i == 0) {
      EXPECT_EQ(count_of<Message::Addr>(got), 0u);
    }
  }
  EXPECT_EQ(addr_receivers, 2u);
  const std::vector<Message> to_client = until_pong(*client.peer);
  // One BlockIds from the single relay and one from the lot; the transactions and the address
  // never reach a light client.
  ASSERT_EQ(to_client.size(), 2u);
  EXPECT_NE(to_client.front().get<Message::BlockIds>(), nullptr);
  EXPECT_NE(to_client.back().get<Message::BlockIds>(), nullptr);
}

// Addresses normally go to two peers. With one eligible, that one gets them alone and the source
// isn't used to fill the second place.
TEST(Relay, AddressesGoToTheOnlyEligiblePeerAndNeverToTheSource) {
  SessionNet net;
  auto& node = net.add_node();
  Greeted only = greeted(node);
  Greeted source = greeted(node);
  (void)until_pong(*only.peer);
  (void)until_pong(*source.peer);
  PeerAddress a;
  a.ip = PeerAddress::Ipv4{10, 1, 2, 3};
  a.port = 8333;
  node.node->relay_addresses({a}, source.number);
  EXPECT_EQ(count_of<Message::Addr>(until_pong(*only.peer)), 1u);
  EXPECT_EQ(count_of<Message::Addr>(until_pong(*source.peer)), 0u);
}

TEST(Relay, FreshAnnouncedAddressesArePassedOnAndTooLongListsDropped) {
  const auto entry = [](std::uint8_t last, std::uint64_t time) {
    PeerAddress a;
    a.ip = PeerAddress::Ipv4{93, 184, 216, last};
    a.port = 8333;
    a.time = time;
    return a;
  };
  // `age` is in seconds before the node's clock, `count` the entries sent in one list, `stored`
  // the entries then in the book, and `relayed` the Addr messages the other peer receives.
  struct Case {
    const char* name;
    std::uint64_t age;
    std::size_t count;
    std::size_t stored;
    std::size_t relayed;
  };
  const std::vector<Case> cases = {
      {"fresh", 0, 1, 1, 1},
      {"an hour old", 3'600, 1, 1, 0},
      {"more than ten unasked", 0, 11, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A node of its own each time: an empty book has room for every entry.
    SessionNet net;
    auto& node = net.add_node();
    Greeted source = greeted(node);
    Greeted other = greeted(node);
    (void)until_pong(*source.peer);
    (void)until_pong(*other.peer);
    const std::uint64_t now = net.clock().unix_seconds();
    std::vector<PeerAddress> sent;
    for (std::size_t i = 0; i < c.count; ++i) {
      // The last byte runs from 1 to `count`, so the entries are distinct and the eleven of the
      // long list can't shrink to fewer as duplicates.
      sent.push_back(entry(static_cast<std::uint8_t>(i + 1), now - c.age));
    }
    ASSERT_TRUE(source.peer->send(Message(Message::Addr{sent})));
    (void)until_pong(*source.peer);
    // Read only after the source's Pong, by which time the node has dealt with the list.
    EXPECT_EQ(node.node->discovery_state().with_book([](AddrBook& b) { return b.entries().size(); }),
              c.stored);
    const std::vector<Message> got = until_pong(*other.peer);
    ASSERT_EQ(count_of<Message::Addr>(got), c.relayed);
    if (c.relayed) {
      const auto& passed = got.front().get<Message::Addr>()->addresses;
      ASSERT_EQ(passed.size(), 1u);
      EXPECT_EQ(passed.front().time, now);
    }
  }
}

// ---- misbehaviour ----------------------------------------------------------

TEST(PeerPenalties, BadBlocksBanTheSenderAnOrphanDoesNot) {
  struct Case {
    const char* name;
    std::function<void(Block&)> spoil;
    bool banned;
  };
  // The first case alters only the body, so the header keeps its valid work and the mismatch alone
  // earns the ban.
  const std::vector<Case> cases = {
      {"a body that doesn't match its header",
       [](Block& b) { b.transactions.front().outputs.front().amount -= 1; }, true},
      {"work below the target",
       [](Block& b) {
         // The first nonce from here whose hash misses the target.
         while (pow::grind_nonce(b.header, node_testing::regtest(), 1)) ++b.header.nonce;
       },
       true},
      {"an unknown parent", [](Block& b) { b.header.prev_id.bytes[0] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new network for each case, since the peers share one IP: a ban left by one case would shut
    // out the peer of the next.
    SessionNet net;
    auto& node = net.add_node();
    Greeted g = greeted(node);
    (void)until_pong(*g.peer);
    Block b = net.sealed_template(node);
    c.spoil(b);
    ASSERT_TRUE(g.peer->send(Message(Message::Block{b})));
    const auto key = PeerKey::inbound(IpAddress::v4(127, 0, 0, 1));
    if (c.banned) {
      // Waiting for the close first gives the node time to act before the ban is looked up.
      EXPECT_TRUE(closed_by_peer(g.peer->raw()));
      EXPECT_TRUE(node.node->is_banned(key));
    } else {
      // An orphan brings no close to wait for, so the Pong serves as the sign that the block was
      // handled and the session lives on.
      bool alive = false;
      (void)until_pong(*g.peer, &alive);
      EXPECT_TRUE(alive);
      EXPECT_FALSE(node.node->is_banned(key));
    }
    EXPECT_NE(SessionNet::tip(node), b.id());
  }
}

TEST(PeerPenalties, TheEleventhBrokenSignatureBansThePeer) {
  SessionNet net;
  auto& node = net.add_node();
  Greeted g = greeted(node);
  (void)until_pong(*g.peer);
  const Transaction good = net.spend_coinbase(3, 10'000);
  const auto broken = [&](std::uint8_t i) {
    Transaction tx = good;
    Hash256 wrong{};
    // Signing a different wrong hash for each `i` makes the witnesses differ, so the refusal
    // filter doesn't take one broken copy for a repeat of another.
    wrong.bytes[0] = i;
    tx.inputs[0].witness = net.key().witness(wrong);
    return tx;
  };
  for (std::uint8_t i = 1; i <= 10; ++i) {
    ASSERT_TRUE(g.peer->send(Message(Message::Transaction{broken(i)})));
  }
  // The same broken transaction again is dropped by the refusal filter and
  // counts nothing.
  ASSERT_TRUE(g.peer->send(Message(Message::Transaction{broken(10)})));
  bool alive = false;
  (void)until_pong(*g.peer, &alive);
  ASSERT_TRUE(alive);
  const auto key = PeerKey::inbound(IpAddress::v4(127, 0, 0, 1));
  // Eleven messages sent but ten distinct failures counted. Had the repeat counted too, the ban
  // would already be here.
  EXPECT_FALSE(node.node->is_banned(key));
  // The eleventh distinct failure, the first past the ten that are tolerated.
  ASSERT_TRUE(g.peer->send(Message(Message::Transaction{broken(11)})));
  EXPECT_TRUE(closed_by_peer(g.peer->raw()));
  EXPECT_TRUE(node.node->is_banned(key));
  EXPECT_FALSE(node.node->mempool().with_pool(
      [&](Mempool& p) { return p.get_transaction(good.txid()).has_value(); }));
}

}  // namespace
}  // namespace solvenby
