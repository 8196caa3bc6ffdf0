/*
 * Drives a relay store through its public calls and checks the answer to each post along with the
 * row and byte totals left behind. Each test adjusts a roomy configuration, opens a store, then
 * posts, fetches or drops envelopes at explicit times counted from kT0, so expiry and rate windows
 * are tested without waiting. Posts go either to owners' mailboxes or to public rooms, whose ids
 * are recognised only once the configuration names a network. Several tests also compare the
 * running totals with a fresh count, since the two must agree after evictions, purges and
 * refusals.
 */
#include "relay_store/relay_store.h"

#include <gtest/gtest.h>

#include "relay_store/testing/relay_fixture.h"
#include "wire/swap_board.h"

namespace solvenby {
namespace {

using testing::envelope_of;
using testing::kT0;
using testing::Owner;
using testing::roomy_config;

class RelayStoreTest : public testing::RelayFixture {};

// Builds an encoded public post. The signing key's seed is the author byte repeated 32 times, so
// the same number always signs as the same author. The network is fixed to regtest, which is why
// tests that post to rooms configure that network first.
Bytes signed_post(Channel c, const std::string& text, std::uint64_t time, std::uint8_t author) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = text;
  p.network = Network::regtest;
  p.channel = c;
  p.time = time;
  return p.sign(*ed25519::SigningKey::from_seed(Bytes(32, author))).encode();
}

TEST_F(RelayStoreTest, EnvelopeSizesByKind) {
  RelayConfig c = roomy_config();
  c.network = static_cast<std::uint8_t>(Network::regtest);
  open(c);
  const Hash256 mailbox = Owner(1).mailbox(relay_key_);
  const Hash256 general = room::room_id(Network::regtest, Channel::general);
  const Hash256 board = swap_board::room_id(Network::regtest, 0);
  struct Case {
    const Hash256* id;
    std::size_t size;
    bool bad_size;
  };
  // The mailbox limits are inclusive: 32 and 21504 bytes pass, while one byte less or more fails.
  // The room and board rows give sizes a mailbox would take, 2113 and 513, and expect a refusal,
  // so the limit must follow the kind of id.
  const Case cases[] = {
      {&mailbox, 31, true},    {&mailbox, 32, false},  {&mailbox, 21504, false},
      {&mailbox, 21505, true}, {&general, 2113, true}, {&general, 31, true},
      {&board, 513, true},
  };
  std::uint32_t seed = 0;
  for (const Case& k : cases) {
    // A new seed for each case keeps the envelopes distinct, so an accepted size can't come back
    // as AlreadyHeld.
    const PostResult r = put(*k.id, envelope_of(k.size, ++seed), kT0);
    if (k.bad_size)
      EXPECT_EQ(r, PostResult::BadSize) << k.size;
    else
      EXPECT_EQ(r, PostResult::Stored) << k.size;
  }
}

TEST_F(RelayStoreTest, WithoutANetworkEveryIdIsAMailbox) {
  open(roomy_config());
  const Hash256 general = room::room_id(Network::regtest, Channel::general);
  // With a network set, 2113 bytes are already too many for this same id, so storing 20,000 shows
  // that it's held to the mailbox limits instead.
  EXPECT_EQ(put(general, envelope_of(20'000, 1), kT0), PostResult::Stored);
  EXPECT_EQ(store_->totals().bytes, 20'000u);
}

TEST_F(RelayStoreTest, HelloAndStampRequirements) {
  RelayConfig c = roomy_config();
  c.base_stamp_bits = 3;
  // With a floor of 1 the nearly empty store asks only the base 3 bits; the second half of the
  // test sets the floor to 0 to see the idle surcharge.
  c.load_floor = 1;
  open(c);
  RelayInfo info = store_->hello(binding_);
  EXPECT_EQ(info.relay_key, relay_key_);
  EXPECT_EQ(info.binding, binding_);
  EXPECT_EQ(info.difficulty, 3);
  EXPECT_EQ(info.max_envelope, kMaxEnvelopeBytes);
  EXPECT_EQ(info.retention_secs, c.retention_secs);

  // A first contact needs two bits more: a nonce of exactly 3 or 4 bits fails.
  const Hash256 id = Owner(1).mailbox(relay_key_);
  Bytes first = envelope_of(64, 9);
  // The stamp covers the envelope's bytes, so these two must be set before a nonce is searched
  // for.
  first[0] = 1;
  first[1] = 0;
  std::uint64_t weak = 0;
  // Stops at a nonce worth 3 or 4 bits: enough for the advertised difficulty of 3, yet short of
  // the 5 a first contact needs. A stronger nonce is skipped too, as it would pass.
  while (chat_relay::stamp_bits(id, first, weak) < 3 || chat_relay::stamp_bits(id, first, weak) > 4)
    ++weak;
  EXPECT_EQ(store_->put_envelope(IpAddress::v4(1, 1, 1, 1), id, first, weak, kT0),
            PostResult::BadStamp);
  EXPECT_EQ(put(id, first, kT0), PostResult::Stored);

  c.load_floor = 0;  // no floor: an idle ring asks four bits more
  open(c);
  EXPECT_EQ(store_->hello(binding_).difficulty, 7);
  c.base_stamp_bits = 23;
  // 23 base bits plus 4 for the idle ring would make 27, but the advertised difficulty stops at
  // 24.
  open(c);
  EXPECT_EQ(store_->hello(binding_).difficulty, 24);
}

TEST_F(RelayStoreTest, PublicPostsCountOnlyPastTheBaseStamp) {
  RelayConfig c = roomy_config();
  c.network = static_cast<std::uint8_t>(Network::regtest);
  // One counted post per source makes the accounting visible: whether the next post from the same
  // address is RateLimited tells whether the previous one was counted.
  c.public_source_limit = 1;
  open(c);
  const Hash256 general = room::room_id(Network::regtest, Channel::general);
  const Bytes good = signed_post(Channel::general, "hello there", kT0, 7);
  std::uint64_t weak = 0;
  while (chat_relay::stamp_bits(general, good, weak) >= 4) ++weak;
  const IpAddress src = IpAddress::v4(5, 5, 5, 5);
  EXPECT_EQ(store_->put_envelope(src, general, good, weak, kT0), PostResult::BadStamp);
  // Not counted: the source may still post once.
  EXPECT_EQ(put(general, good, kT0, src), PostResult::Stored);
  // Sent from a fresh address because the first one has used up its single post, and the rate
  // limit would hide the duplicate answer.
  EXPECT_EQ(put(general, good, kT0, IpAddress::v4(6, 6, 6, 6)), PostResult::AlreadyHeld);

  // A post failing its checks with a good stamp is counted, then refused.
  const IpAddress other = IpAddress::v4(7, 7, 7, 7);
  // The 200 bytes aren't a signed post, so they fail the content checks after the stamp has
  // passed. The valid post that follows is turned away only because this one used up the source's
  // allowance.
  EXPECT_EQ(put(general, envelope_of(200, 3), kT0, other), PostResult::Refused);
  EXPECT_EQ(put(general, signed_post(Channel::general, "second", kT0, 7), kT0, other),
            PostResult::RateLimited);
  // A post for another channel than the room's is refused too.
  EXPECT_EQ(put(general, signed_post(Channel::ideas, "wrong room", kT0, 7), kT0,
                IpAddress::v4(8, 8, 8, 8)),
            PostResult::Refused);
}

TEST_F(RelayStoreTest, RoomKeepsItsNewestPostsWithinItsCaps) {
  RelayConfig c = roomy_config();
  c.network = static_cast<std::uint8_t>(Network::regtest);
  c.room_max_items = 3;
  open(c);
  const Hash256 general = room::room_id(Network::regtest, Channel::general);
  // The texts differ so that the four posts are distinct, though author and time are the same.
  // With a cap of 3, the fourth pushes out sequence 1 and leaves 2 to 4; a full room makes space
  // instead of refusing.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(put(general, signed_post(Channel::general, "post " + std::to_string(i), kT0, 7), kT0),
              PostResult::Stored);
  auto page = fetch({room::public_room_ref(Network::regtest, Channel::general)}, 0, kT0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 3u);
  EXPECT_EQ(page->items.front().sequence, 2u);  // the oldest row went
  EXPECT_EQ(store_->totals(), *store_->counted_totals());

  // Evicting older posts can't help when a single post exceeds the whole byte cap, so this one is
  // refused.
  c.room_max_bytes = 100;  // smaller than any signed post
  open(c);
  EXPECT_EQ(put(general, signed_post(Channel::general, "too big", kT0, 7), kT0),
            PostResult::RelayFull);
}

TEST_F(RelayStoreTest, SharedRoomsTogetherTakeAQuarterOfTheStore) {
  RelayConfig c = roomy_config();
  c.network = static_cast<std::uint8_t>(Network::regtest);
  const Bytes first = signed_post(Channel::ideas, "an idea", kT0, 7);
  const Bytes second = signed_post(Channel::general, "general", kT0, 7);
  // A quarter of this total is one byte less than both posts together. The first therefore fits by
  // itself, and the second overruns the shared part while most of the store is still free.
  c.max_total_bytes = 4 * (first.size() + second.size() - 1);
  open(c);
  EXPECT_EQ(put(room::room_id(Network::regtest, Channel::ideas), first, kT0), PostResult::Stored);
  EXPECT_EQ(put(room::room_id(Network::regtest, Channel::general), second, kT0),
            PostResult::RelayFull);
  // Channel 0 is outside the shared quarter.
  EXPECT_NE(put(room::room_id(Network::regtest, Channel::dev), second, kT0), PostResult::RelayFull);
}

TEST_F(RelayStoreTest, MailboxDuplicatesTombstonesAndExpiry) {
  RelayConfig c = roomy_config();
  c.retention_secs = 100;
  open(c);
  const Owner owner(1);
  const Hash256 id = owner.mailbox(relay_key_);
  const Bytes env = envelope_of(64, 1);
  ASSERT_EQ(put(id, env, kT0), PostResult::Stored);
  EXPECT_EQ(put(id, env, kT0 + 1), PostResult::AlreadyHeld);
  const Hash256 h = wire::sha256(env);
  // Dropping needs the owner's reference, not just the mailbox id, and names envelopes by the
  // SHA-256 of their bytes. The span points at the local hash, which must outlive the call.
  auto dropped = store_->drop_envelope(owner.ref(relay_key_, binding_), binding_, {&h, 1});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, 1u);
  EXPECT_EQ(store_->totals().items, 1u);  // the tombstone stays
  EXPECT_EQ(store_->totals().bytes, 0u);
  // The tombstone still answers for the dropped envelope, so a sender repeating it can't bring it
  // back before expiry.
  EXPECT_EQ(put(id, env, kT0 + 50), PostResult::AlreadyHeld);
  // Past expiry the old row is gone and the new copy gets a new seq.
  EXPECT_EQ(put(id, env, kT0 + 100), PostResult::Stored);
  auto page = fetch({owner.ref(relay_key_, binding_)}, 0, kT0 + 101);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].sequence, 2u);
  EXPECT_EQ(page->items[0].envelope, env);
  EXPECT_EQ(page->items[0].received_at, kT0 + 100);
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

TEST_F(RelayStoreTest, ExpiredRowsArePurgedOnceAMinuteWithTheTotals) {
  RelayConfig c = roomy_config();
  c.retention_secs = 10;
  open(c);
  const Hash256 id = Owner(1).mailbox(relay_key_);
  for (std::uint32_t i = 0; i < 5; ++i)
    ASSERT_EQ(put(id, envelope_of(100, i), kT0), PostResult::Stored);
  // Within the minute of the last purge the expired rows stay counted.
  ASSERT_EQ(put(id, envelope_of(100, 50), kT0 + 30), PostResult::Stored);
  EXPECT_EQ(store_->totals().items, 6u);
  // A minute after the first posts the purge runs. The five rows expired at +10 and the one from
  // +30 at +40, so only the envelope just posted remains: one row of 100 bytes.
  ASSERT_EQ(put(id, envelope_of(100, 51), kT0 + 60), PostResult::Stored);
  EXPECT_EQ(store_->totals(), (RelayStore::Totals{1, 100, 0}));
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

TEST_F(RelayStoreTest, ExpiredDuplicateDeletionStandsWhenTheMailboxIsFull) {
  RelayConfig c = roomy_config();
  c.retention_secs = 10;
  // Room for exactly two envelopes of 100 bytes. The first expires at +10 and the second at +15,
  // so at +11 only the second counts and a third still fits.
  c.mailbox_max_bytes = 200;
  open(c);
  const Hash256 id = Owner(1).mailbox(relay_key_);
  const Bytes a = envelope_of(100, 1);
  ASSERT_EQ(put(id, a, kT0), PostResult::Stored);
  ASSERT_EQ(put(id, envelope_of(100, 2), kT0 + 5), PostResult::Stored);
  // At +11 (no purge yet) a has expired and no longer counts against the cap.
  ASSERT_EQ(put(id, envelope_of(100, 3), kT0 + 11), PostResult::Stored);
  EXPECT_EQ(store_->totals().items, 3u);
  // a again: its expired row goes, but the two live ones leave no room.
  EXPECT_EQ(put(id, a, kT0 + 12), PostResult::MailboxFull);
  // The refused put still removed the expired row: three rows became two, holding 200 bytes. The
  // totals must reflect that deletion even though nothing was stored.
  EXPECT_EQ(store_->totals(), (RelayStore::Totals{2, 200, 0}));
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

TEST_F(RelayStoreTest, IdleMailboxGrowsOnlyAfterARecentOwnerFetch) {
  RelayConfig c = roomy_config();
  c.mailbox_idle_bytes = 100;
  c.mailbox_max_items = 3;
  open(c);
  const Owner owner(1);
  const Hash256 id = owner.mailbox(relay_key_);
  ASSERT_EQ(put(id, envelope_of(64, 1), kT0), PostResult::Stored);
  // 64 + 64 = 128 bytes exceed the idle allowance of 100. The same envelope is accepted at +20,
  // after the owner has fetched, so the earlier refusal leaves no trace of it.
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0), PostResult::MailboxFull);
  ASSERT_TRUE(fetch({owner.ref(relay_key_, binding_)}, 0, kT0 + 10));
  EXPECT_EQ(store_->totals().fetched_rows, 1u);
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0 + 20), PostResult::Stored);
  EXPECT_EQ(put(id, envelope_of(64, 3), kT0 + 20), PostResult::Stored);
  EXPECT_EQ(put(id, envelope_of(64, 4), kT0 + 20), PostResult::MailboxFull);  // item cap
  // The fetch is stale after the window.
  EXPECT_EQ(put(Owner(2).mailbox(relay_key_), envelope_of(64, 5), kT0 + 20), PostResult::Stored);
}

TEST_F(RelayStoreTest, TotalsRefuseAFullRelay) {
  RelayConfig c = roomy_config();
  c.max_total_items = 2;
  open(c);
  const Hash256 id = Owner(1).mailbox(relay_key_);
  EXPECT_EQ(put(id, envelope_of(64, 1), kT0), PostResult::Stored);
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0), PostResult::Stored);
  // The answer is RelayFull, not MailboxFull: the limit reached is the one over the whole store.
  EXPECT_EQ(put(id, envelope_of(64, 3), kT0), PostResult::RelayFull);
}

TEST_F(RelayStoreTest, RateLimitPerSource) {
  RelayConfig c = roomy_config();
  c.source_limit = 2;
  open(c);
  const Hash256 id = Owner(1).mailbox(relay_key_);
  const IpAddress src = IpAddress::v4(1, 2, 3, 4);
  EXPECT_EQ(put(id, envelope_of(64, 1), kT0, src), PostResult::Stored);
  EXPECT_EQ(put(id, envelope_of(64, 1), kT0, src), PostResult::AlreadyHeld);  // counted too
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0, src), PostResult::RateLimited);
  // A minute later the source may post again. The envelope is Stored, not AlreadyHeld, because the
  // rate-limited attempt kept nothing.
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0 + 60, src), PostResult::Stored);
}

TEST_F(RelayStoreTest, RefusesAnUnknownNetworkNumber) {
  RelayConfig c = roomy_config();
  c.network = 7;
  // Opened directly, not through the fixture, so that the error itself can be examined.
  auto s = RelayStore::open(db_path(), db_key_, relay_key_, c, os_random_source(), kT0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, RelayStoreError::Kind::BadConfig);
}

TEST_F(RelayStoreTest, ReopensWithTheTablesCountedAndRefusesAnotherKey) {
  open(roomy_config());
  const Hash256 id = Owner(1).mailbox(relay_key_);
  for (std::uint32_t i = 0; i < 3; ++i)
    ASSERT_EQ(put(id, envelope_of(50 + i, i), kT0), PostResult::Stored);
  open(roomy_config());
  // The three envelopes of 50, 51 and 52 bytes add up to 153, which the reopened store must find
  // from its tables.
  EXPECT_EQ(store_->totals(), (RelayStore::Totals{3, 153, 0}));
  // Closes the store first, so the attempt with the other key is the only one using the database.
  store_.reset();
  auto other = RelayStore::open(db_path(), Bytes(32, 0x34), relay_key_, roomy_config(),
                                os_random_source(), kT0);
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace solvenby
