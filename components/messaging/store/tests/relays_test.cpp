// Own relays and their pins, our mailboxes on the relays, and the mailbox
// book, on a real store; announcements are read back by libolm peers.
#include <gtest/gtest.h>

#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/chat_peer.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;

// Contacts with working sessions for the tests below. A contact's two mailbox fills differ by
// 0x80, so an address mix-up between our side and the peer's shows up as a wrong value.
class RelaysTest : public testing::ChatPeerFixture {
 protected:
  // A contact with one answered session whose peer mailbox is known.
  std::int64_t answered_contact(testing::Peer& peer, std::uint8_t mailbox) {
    // Our mailbox secret is fill(mailbox) and the peer's mailbox is that number plus 0x80: 1 gives
    // fill(1) and fill(0x81). Tests rebuild our addresses from the same number, so keep the two in
    // step.
    const ChatContact c = contact_of(peer);
    EXPECT_TRUE(session_to(peer, c, mailbox, fill(static_cast<std::uint8_t>(mailbox + 0x80)), true));
    return c.id;
  }
  // The ready outbox rows, each read by the peer.
  std::vector<Payload> read_outbox(testing::Peer& peer, std::int64_t contact) {
    // Reading does not remove rows from the outbox, so tests can still count them afterwards. A
    // payload the peer cannot read fails here and is left out, which also makes the caller's size
    // check fail.
    std::vector<Payload> out;
    const auto ready = *store->outbox().ready_outbox();
    for (const Delivery& d : ready)
      if (d.contact == contact) {
        auto p = peer.read(store->account().curve25519(), d.envelope);
        EXPECT_TRUE(p);
        if (p) out.push_back(std::move(*p));
      }
    return out;
  }
};

TEST_F(RelaysTest, PinsAreReplacedMovedToTheEndAndOnlyForOwnRelays) {
  ASSERT_TRUE(store->relays().pin_relay("a.example:1", fill(1)));
  ASSERT_TRUE(store->relays().pin_relay("b.example:2", fill(2)));
  // The second pin for a.example:1 replaces the first and goes behind b.example:2, so the list
  // order is that of the latest pinning, not of the first.
  ASSERT_TRUE(store->relays().pin_relay("a.example:1", fill(3)));
  EXPECT_EQ(*store->relays().relay_pins(), (RelayPins{{"b.example:2", fill(2)}, {"a.example:1", fill(3)}}));
  // Names are compared exactly: "A.example:1" differs from our own relay only in case and is still
  // refused, just as c.example:3 is for not being ours.
  for (std::string_view bad : {"A.example:1", "c.example:3", ""}) {
    EXPECT_EQ(store->relays().pin_relay(bad, fill(4)).error().kind, K::BadRelays) << bad;
    EXPECT_EQ(store->relays().pin_relay_key(bad, fill(4)).error().kind, K::BadRelays) << bad;
  }
  EXPECT_TRUE(store->relays().relay_key_pins()->empty());
  // Relay pins and relay key pins are separate lists. Adding a key pin for b leaves both relay
  // pins in place, as the size of 2 below shows.
  ASSERT_TRUE(store->relays().pin_relay_key("b.example:2", fill(5)));
  EXPECT_EQ(*store->relays().relay_key_pins(), (RelayPins{{"b.example:2", fill(5)}}));
  EXPECT_EQ(store->relays().relay_pins()->size(), 2u);
}

TEST_F(RelaysTest, EveryChangeRaisesTheVersion) {
  // The store starts at version 10, and a change takes the larger of the clock and the version
  // plus one. So 5 gives 11, then 12; 1000 gives 1000; and 999 gives 1001. The cases build on each
  // other, so their order matters.
  struct Case {
    std::uint64_t now;
    std::uint64_t want;
  } cases[] = {
      {5, 11},        // the clock behind the version: one more
      {5, 12},        // the same list again still raises it
      {1000, 1000},   // the clock ahead: the clock
      {999, 1001},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(store->relays().set_relays({"a.example:1", "b.example:2"}, k.now));
    EXPECT_EQ(store->relays().read_own_relays()->first, k.want) << k.now;
  }
  // An empty list, a duplicate, four relays and a malformed name are refused. Three relays are
  // accepted in the next test, so three is the most a list can hold.
  for (const RelayList& bad : {RelayList{}, RelayList{"a:1", "a:1"}, RelayList{"a:1", "b:2", "c:3", "d:4"},
                               RelayList{"bad name"}}) {
    EXPECT_EQ(store->relays().set_relays(bad, 2000).error().kind, K::BadRelays);
    // A refused list must leave the version alone, even though the clock passed in, 2000, is ahead
    // of it.
    EXPECT_EQ(store->relays().read_own_relays()->first, 1001u);
  }
}

TEST_F(RelaysTest, AChangeIsAnnouncedOnThePinnedRelaysWithEachSessionsAddresses) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol");
  const std::int64_t b = answered_contact(bob, 1);
  const std::int64_t c = answered_contact(carol, 2);
  ASSERT_TRUE(store->relays().pin_relay("a.example:1", relay_key(0xa1)));
  ASSERT_TRUE(store->relays().pin_relay("b.example:2", relay_key(0xb2)));
  // Only a.example:1 gets a key pin, so dropping that relay at the end has to empty the key pin
  // list while one relay pin remains.
  ASSERT_TRUE(store->relays().pin_relay_key("a.example:1", fill(7)));

  // Two pinned relays and a new one: the pinned two are told, and the
  // announcement stays due for the third.
  EXPECT_EQ(*store->relays().set_relays({"b.example:2", "c.example:3", "a.example:1"}, kNow), 2u);
  // The 2 returned above counts the contacts told, Bob and Carol, not the pinned relays.
  EXPECT_TRUE(*store->meta().announce_due());
  for (auto [peer, id, mailbox] : {std::tuple{&bob, b, 1}, std::tuple{&carol, c, 2}}) {
    const auto got = read_outbox(*peer, id);
    ASSERT_EQ(got.size(), 1u);
    // The body carries the pinned relays in the order of the new list: b, c, a without c becomes
    // b, a. Addresses stand in that same order, one for each relay.
    const auto& body = std::get<RelaysBody>(got[0].body);
    EXPECT_EQ(body.relay_version, kNow);
    EXPECT_EQ(body.relays, (RelayList{"b.example:2", "a.example:1"}));
    // Registering again gives back the address already made, so this call can serve as the
    // expected value. It differs between Bob and Carol because each session has its own mailbox
    // secret.
    EXPECT_EQ(body.addresses, *store->relays().register_address(fill(static_cast<std::uint8_t>(mailbox)), body.relays));
  }
  // Our own list keeps all three relays; c.example:3 is left out of the announcement alone.
  EXPECT_EQ(store->relays().read_own_relays()->second, (RelayList{"b.example:2", "c.example:3", "a.example:1"}));

  // Dropping a relay drops its pins from both lists, the others keep order.
  ASSERT_TRUE(store->relays().set_relays({"b.example:2", "c.example:3"}, kNow));
  EXPECT_EQ(*store->relays().relay_pins(), (RelayPins{{"b.example:2", relay_key(0xb2)}}));
  EXPECT_TRUE(store->relays().relay_key_pins()->empty());
}

TEST_F(RelaysTest, UnpinnedRelaysAndUnusableContactsAreNotTold) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol");
  const std::int64_t b = answered_contact(bob, 1);
  // Carol's only session is a cancelled code.
  const ChatContact c = contact_of(carol);
  // The session is unanswered, so cancel_pending can take it. Carol has a known peer mailbox,
  // which leaves the cancelled session as the reason she is not told.
  ASSERT_TRUE(session_to(carol, c, 2, fill(0x82), false));
  ASSERT_EQ(*store->contacts().cancel_pending(c.id), 1u);

  // With no pinned relay there is no address to announce, so nothing is queued even for Bob. The
  // change itself is stored and the announcement stays due.
  EXPECT_EQ(*store->relays().set_relays({"x.example:9"}, kNow), 0u);
  EXPECT_TRUE(*store->meta().announce_due());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 0);

  // The relay must be in our list before it can be pinned, hence list, pin, then the same list
  // again. Only that last call finds a pin and can announce.
  ASSERT_TRUE(store->relays().set_relays({"a.example:1"}, kNow));
  ASSERT_TRUE(store->relays().pin_relay("a.example:1", relay_key(0xa1)));
  EXPECT_EQ(*store->relays().set_relays({"a.example:1"}, kNow), 1u);
  EXPECT_EQ(read_outbox(bob, b).size(), 1u);
  // The count covers the whole outbox, so it also proves that no row was queued for Carol.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 1);
}

TEST_F(RelaysTest, AFullContactIsSkippedAndLeftForTheTick) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol");
  const std::int64_t b = answered_contact(bob, 1);
  const std::int64_t c = answered_contact(carol, 2);
  pin_all();
  // 500 rows fill Bob's outbox to its limit. They only need to be counted, so the one-byte sealed
  // value never has to open, and ready = 0 keeps them out of the ready rows.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
      "INSERT INTO outbox (tag, session, contact, ready, sealed, control) "
      "SELECT randomblob(16), 0, " + std::to_string(b) + ", 0, x'00', 0 FROM n");

  // One contact told out of two: Bob's full outbox neither fails the call nor keeps Carol from
  // being told.
  EXPECT_EQ(*store->relays().set_relays({"a.example:1", "b.example:2"}, kNow), 1u);
  EXPECT_EQ(read_outbox(carol, c).size(), 1u);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox WHERE contact = " + std::to_string(b)), 500);
  // Bob's session is due for the tick's announcement; Carol's is not.
  const auto sessions = *store->contacts().all_sessions();
  // limit_inbox_exposure serves as the mark that a session has had its announcement. It must stay
  // clear for a skipped contact, or the later attempt would pass him by.
  for (const SessionRecord& s : sessions)
    EXPECT_EQ(s.has(session_flag::limit_inbox_exposure), s.contact != b) << s.contact;
  // The new list and its version are stored although one contact was skipped.
  EXPECT_EQ(store->relays().read_own_relays()->first, kNow);
}

TEST_F(RelaysTest, PerRelayAddressesAreRegisteredOnceAndNeedEveryPin) {
  ASSERT_TRUE(store->relays().pin_relay("a.example:1", relay_key(0xa1)));
  const Hash256 secret = fill(0x11);
  const AddressList first = *store->relays().register_address(secret, {"a.example:1"});
  // The same secret and relay give the same address and no second row, so callers may register as
  // often as they like.
  EXPECT_EQ(*store->relays().register_address(secret, {"a.example:1"}), first);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM own_addresses"), 1);
  EXPECT_TRUE(*store->relays().is_own_address(first[0]));

  // One missing pin refuses the whole request; there is no shorter list holding just the address
  // for a.example:1.
  auto partial = store->relays().register_address(secret, {"a.example:1", "b.example:2"});
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind, K::RelaysNotAnswered);

  ASSERT_TRUE(store->relays().pin_relay("b.example:2", relay_key(0xb2)));
  const AddressList both = *store->relays().register_address(secret, {"a.example:1", "b.example:2"});
  const Hash256 base = seal::seed_mailbox_address(secret.view());
  // Each relay gets its own address, and neither is the base address that the secret alone gives.
  EXPECT_NE(both[0], both[1]);
  EXPECT_NE(both[0], base);
  // Swapping the derivation's inputs gives another address.
  const Secret swapped = seal::derive_key(relay_key(0xa1).view(), secret.view(), "SLVB/chat-mailbox/v1/on-relay");
  EXPECT_NE(seal::seed_mailbox_address(swapped.view()), both[0]);

  // A session's base address is ours without an own_addresses row.
  testing::Peer bob = testing::Peer::make("Bob");
  // This session uses fill(0x11), the same bytes as the secret above, so the base address becomes
  // ours through the session.
  ASSERT_TRUE(session_to(bob, contact_of(bob), 0x11, std::nullopt, true));
  EXPECT_TRUE(*store->relays().is_own_address(base));
  EXPECT_FALSE(*store->relays().is_own_address(fill(0x99)));

  // Without a pinned relay, our addresses are none and the flag goes up.
  ASSERT_TRUE(store->relays().set_relays({"c.example:3"}, kNow));
  // Changing to an unpinned relay has already raised the flag. It is cleared here so that the
  // check below shows own_addresses_for raising it by itself.
  ASSERT_TRUE(store->meta().delete_announce_due());
  const Route none = *store->relays().own_addresses_for(secret);
  EXPECT_TRUE(none.relays.empty() && none.addresses.empty());
  EXPECT_TRUE(*store->meta().announce_due());
}

TEST_F(RelaysTest, ExposureIsPolledUntilItEndsAndNeverLengthenedByShortening) {
  pin_all();
  testing::Peer bob = testing::Peer::make("Bob");
  ASSERT_TRUE(session_to(bob, contact_of(bob), 0x21, std::nullopt, true));
  const Hash256 base = seal::seed_mailbox_address(fill(0x21).view());
  const Hash256 relay_id = relay_key(0xa1), client = fill(0xcc);

  auto polls = [&](std::uint64_t now) { return *store->relays().mailboxes_for_relay("a.example:1", relay_id, client, now); };
  // Without exposure the base address is not polled, only the address made for this relay.
  ASSERT_EQ(polls(kNow).size(), 1u);  // the per-relay address only
  const MailboxPoll per_relay = polls(kNow)[0];
  EXPECT_EQ(per_relay.base_address, base);
  EXPECT_EQ(per_relay.polled_address, (*store->relays().register_address(fill(0x21), {"a.example:1"}))[0]);
  // The polled address must be the one that belongs to the public key in the same entry.
  EXPECT_EQ(per_relay.polled_address, chat_relay::mailbox_address(per_relay.public_key));

  ASSERT_TRUE(store->relays().expose_group_inbox(base, {"a.example:1"}, kNow + 1));
  // Were the end moved to kNow + 500, the check at kNow + 1 below would still find two polls.
  ASSERT_TRUE(store->relays().expose_group_inbox(base, {"a.example:1"}, kNow + 500));  // keeps the old end
  EXPECT_EQ(polls(kNow).size(), 2u);
  EXPECT_EQ(polls(kNow)[1].polled_address, base);
  EXPECT_EQ(polls(kNow + 1).size(), 1u);  // exposed until exactly now: not polled

  // Exposed without end on both relays; shortening keeps the kept relays
  // and caps the others two days ahead, never lengthening.
  ASSERT_TRUE(store->relays().announce_and_expose(base));
  auto until = [&](const char* relay) {
    // Relays are stored as keyed blind indexes, not as names, so the row can only be found with
    // the store's own keys. The query does not filter by mailbox, which works because this test
    // exposes a single one.
    const Hash256 t = seal::blind_index(testing::StoreAccess::keys(*store), "relay", as_bytes(std::string_view(relay)));
    return sql_int("SELECT until FROM exposed_on WHERE relay = x'" + t.hex() + "'");
  };
  EXPECT_EQ(until("a.example:1"), static_cast<std::int64_t>(kForever));
  EXPECT_EQ(until("b.example:2"), static_cast<std::int64_t>(kForever));
  ASSERT_TRUE(store->relays().shorten_exposure(base, {"a.example:1", "b.example:2"}, kNow));
  EXPECT_EQ(until("b.example:2"), static_cast<std::int64_t>(kForever));
  // Only b.example:2 is missing from the kept list, so it alone gets an end: kNow plus 172800
  // seconds, two days.
  ASSERT_TRUE(store->relays().shorten_exposure(base, {"a.example:1"}, kNow));
  EXPECT_EQ(until("a.example:1"), static_cast<std::int64_t>(kForever));
  EXPECT_EQ(until("b.example:2"), static_cast<std::int64_t>(kNow + 172800));
  // With nothing kept, both relays would get kNow + 173800. That shortens a.example:1 from
  // kForever, but for b.example:2 it would be later than its present end, so b keeps kNow +
  // 172800.
  ASSERT_TRUE(store->relays().shorten_exposure(base, {}, kNow + 1000));
  EXPECT_EQ(until("b.example:2"), static_cast<std::int64_t>(kNow + 172800));
  EXPECT_EQ(until("a.example:1"), static_cast<std::int64_t>(kNow + 1000 + 172800));
  ASSERT_TRUE(store->relays().shorten_exposure(base, {}, kForever));  // the sum saturates and is clamped
  EXPECT_EQ(until("a.example:1"), static_cast<std::int64_t>(kNow + 1000 + 172800));
}

TEST_F(RelaysTest, OnlyOpenInvitesAddTheirMailboxesToThePoll) {
  pin_all();
  // Writes an invite row directly, so that a test can choose the use count, the expiry and even a
  // wrong plaintext size. The sealing data and the mailbox tag must match what the store computes,
  // or it could not open the row or find it by address.
  auto add_invite = [&](std::uint8_t n, std::uint64_t expires, int used, std::size_t plain_size = 72) {
    const Bytes tag(16, n);
    Bytes plain(plain_size, 0);
    // The secret fills bytes 32 to 63 of the 72; the rest stays zero because these checks do not
    // look at it.
    std::fill(plain.begin() + 32, plain.begin() + 64, n);  // the mailbox secret
    const Bytes sealed = *seal::seal(testing::StoreAccess::keys(*store).seal.view(), aad("invite", tag), plain);
    const Hash256 mailbox_tag =
        seal::blind_index(testing::StoreAccess::keys(*store), "inbox", seal::seed_mailbox_address(fill(n).view()).view());
    sqlite3_stmt* st = nullptr;
    // A failed ASSERT returns from this lambda only, not from the test, and needs the lambda to
    // return void.
    ASSERT_EQ(sqlite3_prepare_v2(testing::StoreAccess::db(*store),
                                 "INSERT INTO invites (tag, mailbox_tag, sealed, expires, used) VALUES (?1, ?2, ?3, ?4, ?5)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(st, 1, tag.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, mailbox_tag.data(), 32, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, static_cast<std::int64_t>(expires));
    sqlite3_bind_int(st, 5, used);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  };
  add_invite(0x31, kNow + 1, 0);  // open
  add_invite(0x32, kNow + 1, 1);  // used
  add_invite(0x33, kNow, 0);      // expired at now
  const auto mailboxes = *store->relays().own_mailboxes(kNow);
  ASSERT_EQ(mailboxes.size(), 1u);
  // Here base holds the mailbox secret itself; the poll's base_address further down is the address
  // derived from it.
  EXPECT_EQ(mailboxes[0].base, fill(0x31));
  const auto polls = *store->relays().mailboxes_for_relay("a.example:1", relay_key(0xa1), fill(0xcc), kNow);
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].base_address, seal::seed_mailbox_address(fill(0x31).view()));
  // An invite's mailbox is ours, and taken for a session.
  EXPECT_TRUE(*store->relays().is_own_address(seal::seed_mailbox_address(fill(0x33).view())));

  for (std::size_t size : {71u, 73u}) {
    // The table is emptied first so that the second round can reuse tag 0x34 and the odd-sized row
    // is the only one read.
    sql("DELETE FROM invites");
    add_invite(0x34, kNow + 1, 0, size);
    EXPECT_EQ(store->relays().own_mailboxes(kNow).error().message(), "chat data is damaged: invite") << size;
  }
}

TEST_F(RelaysTest, TheBookKeepsTheNewestAnnouncementWithItsAddresses) {
  const Hash256 owner = fill(0x41), other = fill(0x42);
  // The cases run in order against one owner, each on what the earlier ones left. A missing
  // stored_version means that no entry may exist yet.
  struct Case {
    const char* what;
    BookEntry entry;
    std::optional<std::uint64_t> stored_version;
  } cases[] = {
      {"no addresses: nothing", {7, {"a:1"}, {}}, std::nullopt},
      {"two relays, one address: nothing", {7, {"a:1", "b:2"}, {fill(1)}}, std::nullopt},
      {"the first", {7, {"a:1"}, {fill(1)}}, 7},
      {"an older one is ignored", {5, {"c:3"}, {fill(3)}}, 7},
      {"an equal one replaces it", {7, {"d:4"}, {fill(4)}}, 7},
      {"a newer one replaces it", {9, {"e:5", "f:6"}, {fill(5), fill(6)}}, 9},
  };
  BookEntry last;
  for (const Case& k : cases) {
    // Saving succeeds even when the entry is ignored, so the caller learns nothing from the
    // result; only reading back shows what was kept.
    ASSERT_TRUE(store->relays().save_mailbox_book(owner, k.entry)) << k.what;
    const auto got = *store->relays().mailbox_book_entry(owner);
    ASSERT_EQ(got.has_value(), k.stored_version.has_value()) << k.what;
    if (!got) continue;
    EXPECT_EQ(got->version, *k.stored_version) << k.what;
    // last follows the entry that should be stored. Version 5 is not the stored 7, so last stays
    // at the first entry; the equal version 7 then moves it to d:4.
    if (got->version == k.entry.version) last = k.entry;
    EXPECT_EQ(*got, last) << k.what;
  }
  // Only the two addresses of version 9 remain, so replacing an entry also removes its old address
  // rows.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM book_addresses"), 2);
  EXPECT_FALSE(*store->relays().address_owned_by_other(owner, fill(5)));
  EXPECT_TRUE(*store->relays().address_owned_by_other(other, fill(5)));
  EXPECT_FALSE(*store->relays().address_owned_by_other(other, fill(4)));  // replaced away
  // Two owners may hold the same address. Each then sees it as owned by another, while an owner's
  // own row does not count against it.
  ASSERT_TRUE(store->relays().replace_book_addresses(other, {fill(5)}));
  EXPECT_TRUE(*store->relays().address_owned_by_other(owner, fill(5)));
  EXPECT_TRUE(*store->relays().address_owned_by_other(other, fill(5)));

  // A damaged entry.
  sql("UPDATE mailbox_book SET sealed = x'00'");
  // One byte cannot be opened as a sealed value, so the error is Decrypt and not the
  // damaged-record message.
  EXPECT_EQ(store->relays().mailbox_book_entry(owner).error().kind, K::Decrypt);
}

TEST_F(RelaysTest, DeliveryGoesByTheBookElseTheContactsRelays) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  EXPECT_EQ(*store->relays().contact_relays(c.id), (std::pair<std::uint64_t, RelayList>{0, {}}));
  // A contact starts at version 0 with no relays, and only a strictly newer version is taken: 3 is
  // stored, a second 3 and a 2 are not. The mailbox book differs here, since it lets an equal
  // version replace.
  EXPECT_TRUE(*store->relays().update_contact_relays(c, 3, {"r.example:1", "s.example:2"}));
  EXPECT_FALSE(*store->relays().update_contact_relays(c, 3, {"t.example:3"}));
  EXPECT_FALSE(*store->relays().update_contact_relays(c, 2, {"t.example:3"}));
  EXPECT_EQ(store->relays().contact_relays(c.id)->second, (RelayList{"r.example:1", "s.example:2"}));

  const Hash256 mailbox = fill(0x50);
  struct Case {
    const char* what;
    std::int64_t contact;
    Route want;
  } cases[] = {
      {"the contact's relays at the base address", c.id,
       Route{{"r.example:1", "s.example:2"}, {mailbox, mailbox}}},
      {"no contact: nothing", 0, Route{}},
  };
  for (const Case& k : cases) EXPECT_EQ(*store->relays().delivery_relays(mailbox, k.contact), k.want) << k.what;
  // The book is keyed by mailbox, so its entry serves delivery without a contact and also wins
  // over the relays known for the contact.
  ASSERT_TRUE(store->relays().save_mailbox_book(mailbox, BookEntry{1, {"q.example:1"}, {fill(0x51)}}));
  EXPECT_EQ(*store->relays().delivery_relays(mailbox, 0), (Route{{"q.example:1"}, {fill(0x51)}}));
  EXPECT_EQ(*store->relays().delivery_relays(mailbox, c.id), (Route{{"q.example:1"}, {fill(0x51)}}));
}

TEST_F(RelaysTest, OurCardAndTheAnnouncementNeedAPinnedRelay) {
  EXPECT_EQ(store->relays().own_card(fill(0x60)).error().kind, K::RelaysNotAnswered);
  ASSERT_TRUE(store->meta().set_name("Alice"));
  ASSERT_TRUE(store->relays().pin_relay("b.example:2", relay_key(0xb2)));
  const WelcomeBody card = *store->relays().own_card(fill(0x60));
  // The card lists only pinned relays. a.example:1 is ours but has no pin, so it is left out and
  // the announcement becomes due.
  EXPECT_EQ(card.name, "Alice");
  EXPECT_EQ(card.relays, (RelayList{"b.example:2"}));
  EXPECT_EQ(card.addresses, *store->relays().register_address(fill(0x60), {"b.example:2"}));
  EXPECT_EQ(card.reply_mailbox, seal::seed_mailbox_address(fill(0x60).view()));
  // Pinning does not raise the version; only changing the list does, so the starting 10 is still
  // there.
  EXPECT_EQ(card.relay_version, 10u);
  EXPECT_TRUE(*store->meta().announce_due());

  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  const std::int64_t with_mailbox = *session_to(bob, c, 0x61, fill(0x71), true);
  const std::int64_t without = *session_to(bob, c, 0x62, std::nullopt, true);
  // Already sent, or no peer mailbox: nothing happens.
  for (std::int64_t id : {with_mailbox, without}) {
    SessionRecord s = session(id);
    // With the mark cleared, the missing peer mailbox is the only reason left for queuing nothing.
    // The other session keeps its mark and is skipped for that.
    if (id == without) s.set(session_flag::limit_inbox_exposure, false);
    olm::Session olm_session = *store->contacts().load_session(s);
    ASSERT_TRUE(store->outbox().queue_announcement(s, olm_session, kNow));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 0);
  }
  SessionRecord s = session(with_mailbox);
  s.set(session_flag::limit_inbox_exposure, false);
  olm::Session olm_session = *store->contacts().load_session(s);
  // The mark is now clear and a mailbox is known, so the announcement is queued, and the call sets
  // the mark on the record passed in.
  ASSERT_TRUE(store->outbox().queue_announcement(s, olm_session, kNow));
  EXPECT_TRUE(s.has(session_flag::limit_inbox_exposure));
  const auto ready = *store->outbox().ready_outbox();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].address, fill(0x71));
  auto got = bob.read(store->account().curve25519(), ready[0].envelope);
  ASSERT_TRUE(got);
  // Delivery goes to the peer's mailbox, fill(0x71), while the body carries our addresses, made
  // from this session's own secret, fill(0x61).
  const AddressList addresses = *store->relays().register_address(fill(0x61), {"b.example:2"});
  EXPECT_EQ(std::get<RelaysBody>(got->body), (RelaysBody{10, {"b.example:2"}, addresses}));
}

TEST_F(RelaysTest, OurFallbackKeyIsToldOncePerVersionToEachContact) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol");
  const std::int64_t b = answered_contact(bob, 1);
  const std::int64_t c = answered_contact(carol, 2);
  EXPECT_EQ(*store->outbox().announce_to_contacts(kNow), 0u);  // no key yet: nothing
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 0);

  const OwnFallback key{4, fill(0x44), kNow};
  ASSERT_TRUE(store->invites().save_own_fallback(key));
  EXPECT_EQ(*store->invites().own_fallback_key(), key);
  // Carol's outbox is full: she is counted and tried again next time.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
      "INSERT INTO outbox (tag, session, contact, ready, sealed, control) "
      "SELECT randomblob(16), 0, " + std::to_string(c) + ", 0, x'00', 0 FROM n");
  // The result counts contacts still waiting, here Carol, and not those told, the reverse of what
  // set_relays returns.
  EXPECT_EQ(*store->outbox().announce_to_contacts(kNow), 1u);
  const auto got = read_outbox(bob, b);
  ASSERT_EQ(got.size(), 1u);
  // The peer gets the version and the key; the time in OwnFallback stays with us.
  EXPECT_EQ(std::get<FallbackBody>(got[0].body).key, (FallbackKey{4, fill(0x44)}));
  // The version sent is recorded per contact. Carol stays at 0, which keeps her due for the next
  // call.
  EXPECT_EQ(store->contacts().reconnect_record(*(*store->contacts().contact_by_id(b)))->sent_fallback, 4u);
  EXPECT_EQ(store->contacts().reconnect_record(*(*store->contacts().contact_by_id(c)))->sent_fallback, 0u);

  // Removes only the filler rows and makes room for Carol; Bob's ready message stays, so the count
  // for him can show that he was not told twice.
  sql("DELETE FROM outbox WHERE ready = 0");
  EXPECT_EQ(*store->outbox().announce_to_contacts(kNow), 0u);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox WHERE contact = " + std::to_string(b)), 1);  // Bob not again
  EXPECT_EQ(read_outbox(carol, c).size(), 1u);

  // A new version makes everyone due again; a damaged record is refused.
  ASSERT_TRUE(store->invites().save_own_fallback(OwnFallback{5, fill(0x45), kNow}));
  EXPECT_EQ(*store->outbox().announce_to_contacts(kNow), 0u);
  // Nothing has been sent from the outbox, so it holds two messages for version 4 and two for
  // version 5.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 4);
  // Sealed with the store's key and the right label, the record opens properly and is refused for
  // its length of 47 bytes alone.
  const Bytes short_key = *seal::seal(testing::StoreAccess::keys(*store).seal.view(), "SLVB/chat/own-fallback", Bytes(47, 0));
  ASSERT_TRUE(store->meta().put_meta("own_fallback", short_key));
  EXPECT_EQ(store->invites().own_fallback_key().error().message(), "chat data is damaged: fallback key");
}

}  // namespace
}  // namespace solvenby::messaging
