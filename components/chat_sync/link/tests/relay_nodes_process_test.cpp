// The relay link against real relays: regtest test nodes on loopback, each
// with a relay store in its own temporary folder and a low difficulty. A
// stamped item is posted to a mailbox, read back with the owner's proof and
// deleted; the chat's own relays are pinned; a relay that went away is backed
// off.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/relay_link.h"
#include "chat_sync/link/stamp_post.h"
#include "chat_sync/testing/relay_node.h"
#include "consensus/base/network_params.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/store_fixture.h"
#include "wire/ed25519.h"

namespace solvenby::chat_sync {
namespace {


constexpr std::uint64_t kNow = 1'800'000'000;
constexpr int kRelayBits = 2;
using testing::RelayNode;

// One test relay: the test node with a relay store, ended with the test.
class RelayNodesTest : public messaging::testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<RelayNode>(folder() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
      ASSERT_TRUE(SocketAddress::parse(names.back())) << names.back();
    }
  }
  void TearDown() override {
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }
  LookupSettings regtest() const {
    return LookupSettings{true, NetworkParams::of(Network::regtest).magic};
  }

  SystemResolver resolver;
  std::vector<std::unique_ptr<RelayNode>> nodes;
  std::vector<std::string> names;
};

TEST_F(RelayNodesTest, AStampedItemIsPostedReadBackAndDeleted) {
  // On regtest a loopback relay passes the strict lookup.
  auto link = lookup_relay(regtest(), resolver, names[0], true);
  ASSERT_TRUE(link) << link.error().text();
  auto status = (*link)->status();
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(status->relays);
  EXPECT_EQ(status->difficulty, kRelayBits);
  EXPECT_EQ(std::optional(status->relay_id), (*link)->relay_key());

  // The owner's mailbox on this relay.
  std::array<std::uint8_t, 32> pk{};
  std::array<std::uint8_t, 64> sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  const Hash256 relay = *(*link)->relay_key();
  const MailboxRef ref = chat_relay::sign_ref(sk, relay, status->client_key);
  const Hash256 mailbox = chat_relay::relay_id(relay, chat_relay::mailbox_address(Hash256{pk}));

  Bytes item(48, 'x');  // a relay keeps nothing under 32 bytes
  item[0] = 2;
  SyncState state(lookup_opener(regtest(), resolver));
  StampBudget budget{kNow, 0};
  const std::uint32_t bits = chat_relay::required_stamp_bits(status->difficulty, item);
  // Without a stamp (an item for which nonce 0 is too weak) the relay refuses it.
  while (chat_relay::stamp_bits(mailbox, item, 0) >= bits) ++item[1];
  auto weak = (*link)->post(mailbox, item, 0);
  ASSERT_TRUE(weak);
  EXPECT_EQ(*weak, RelayPostResult::BadStamp);
  const auto nonce = stamp_within_budget(state, mailbox, item, bits, budget);
  ASSERT_TRUE(nonce);
  auto posted = (*link)->post(mailbox, item, *nonce);
  ASSERT_TRUE(posted) << posted.error().text();
  EXPECT_EQ(*posted, RelayPostResult::Stored);
  EXPECT_EQ(*(*link)->post(mailbox, item, *nonce), RelayPostResult::AlreadyHeld);

  auto read = read_pages(**link, std::span(&ref, 1), 0);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0].envelope, item);
  EXPECT_EQ(read->items[0].relay_id, mailbox);
  EXPECT_FALSE(read->more);

  // Another connection's proof opens nothing here.
  auto other = lookup_relay(regtest(), resolver, names[0], false);
  ASSERT_TRUE(other);
  auto not_mine = read_pages(**other, std::span(&ref, 1), 0);
  ASSERT_TRUE(not_mine);
  EXPECT_TRUE(not_mine->items.empty());

  const Hash256 item_hash = wire::sha256(item);
  ASSERT_TRUE((*link)->send_batch(ref, std::span(&item_hash, 1)));
  read = read_pages(**link, std::span(&ref, 1), 0);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(read->items.empty());
}

// A signed channel post goes in with the stamp the relay asks for and is
// read back through the channel's public reference.
TEST_F(RelayNodesTest, AChannelPostIsStampedAndReadBack) {
  auto link = lookup_relay(regtest(), resolver, names[1], false);
  ASSERT_TRUE(link) << link.error().text();
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = "hello relay";
  p.network = Network::regtest;
  p.channel = Channel::ideas;
  p.time = static_cast<std::uint64_t>(std::time(nullptr));
  const Bytes post = p.sign(*ed25519::SigningKey::from_seed(Bytes(32, 4))).encode();
  auto r = rooms::stamp_post(**link, Network::regtest, Channel::ideas, post);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, RelayPostResult::Stored);
  EXPECT_EQ(*rooms::stamp_post(**link, Network::regtest, Channel::ideas, post),
            RelayPostResult::AlreadyHeld);

  const MailboxRef ref = room::public_room_ref(Network::regtest, Channel::ideas);
  auto read = read_pages(**link, std::span(&ref, 1), 0);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0].envelope, post);
  EXPECT_EQ(read->items[0].relay_id, room::room_id(Network::regtest, Channel::ideas));
}

TEST_F(RelayNodesTest, OwnRelaysArePinnedAtOnceAndAGoneRelayIsBackedOff) {
  auto s = messaging::ChatStore::create_new(path(), key(1), 1);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE(s->relays().set_relays(names, kNow));
  SyncState state(lookup_opener(regtest(), resolver));
  SyncRound round;
  auto read = connect_relays(state, *s, kNow, round);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, names);
  EXPECT_TRUE(round.problems.empty());
  const auto pins = *s->relays().relay_pins();
  const auto key_pins = *s->relays().relay_key_pins();
  ASSERT_EQ(pins.size(), 3u);
  ASSERT_EQ(key_pins.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pins[i].name, names[i]);
    EXPECT_EQ(pins[i].key, key_pins[i].key);  // the relay store's key is its node's
  }

  // The third relay goes away: its next use fails and backs it off.
  ASSERT_TRUE(nodes[2]->process.stop().has_value());
  round = {};
  read = connect_relays(state, *s, kNow + 10, round);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<std::string>{names[0], names[1]}));
  ASSERT_EQ(round.problems.size(), 1u);
  EXPECT_EQ(round.problems[0], names[2] + ": " + std::string(kNoAnswerText));
  EXPECT_EQ(state.backoff.at(names[2]).retry_at, kNow + 70);
  round = {};
  read = connect_relays(state, *s, kNow + 20, round);
  ASSERT_TRUE(read);
  EXPECT_EQ(round.problems, std::vector<std::string>{names[2] + ": failed recently; tried again later"});
}

}  // namespace
}  // namespace solvenby::chat_sync
