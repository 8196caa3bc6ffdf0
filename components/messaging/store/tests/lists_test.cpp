// The app core's lists on a real store: contact summaries with their
// counts, a conversation's messages, read markers and the own name.
#include <gtest/gtest.h>

#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/chat_peer.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;

// The tests write through the store's own parts and read back through its lists, with raw SQL only
// where a row must hold what the store itself would not write. The helpers reread on demand, so a
// count seen after a change is fresh.
class ListsTest : public testing::ChatPeerFixture {
 protected:
  // Reads the whole list again on each call. An unknown id records a failure and returns a default
  // summary, so the caller's checks still run.
  ContactSummary line(std::int64_t id) {
    const auto list = store->contacts().contacts();
    EXPECT_TRUE(list) << list.error().message();
    for (const ContactSummary& c : *list)
      if (c.id == id) return c;
    ADD_FAILURE() << "no contact " << id;
    return {};
  }
  // Only the first id byte varies, so different values of `id` make different payloads. The
  // payload's time stays at kNow whatever storage time the caller passes to store_message.
  Payload text_payload(std::uint8_t id, std::string t) {
    Id16 pid{};
    pid[0] = id;
    return Payload(pid, kNow, TextBody{std::move(t)});
  }
  // Swaps a row's body for `plain`, properly sealed under the store's key with the row's own tag
  // in the associated data. The body therefore still opens, and a later error comes from its
  // content. `curve_tag` must be that of the row's contact.
  void put_body(std::int64_t row, const Hash256& curve_tag, ByteView plain) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(testing::StoreAccess::db(*store), "SELECT tag FROM messages WHERE id = ?1", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, row);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // SQLite owns the blob's memory only until the statement is finalized, so the 32 bytes are
    // copied out first.
    const Bytes tag(static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)),
                    static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)) + 32);
    sqlite3_finalize(st);
    const Bytes sealed = *seal::seal(testing::StoreAccess::keys(*store).seal.view(), message_aad(curve_tag, tag), plain);
    ASSERT_EQ(sqlite3_prepare_v2(testing::StoreAccess::db(*store), "UPDATE messages SET body = ?1 WHERE id = ?2", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(st, 1, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, row);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
};

TEST_F(ListsTest, EachContactShowsItsSessionsOutboxAndUnreadCounts) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol"),
                dave = testing::Peer::make("Dave");
  const ChatContact b = contact_of(bob), c = contact_of(carol, false), d = contact_of(dave);
  ASSERT_TRUE(store->relays().update_contact_relays(b, 2, {"r.example:1"}));

  ContactSummary bob_line = line(b.id);
  EXPECT_EQ(bob_line.name, "Bob");
  EXPECT_EQ(bob_line.relays, (RelayList{"r.example:1"}));
  EXPECT_EQ(bob_line.curve25519, bob.curve());
  EXPECT_EQ(bob_line.ed25519, bob.ed());
  EXPECT_EQ(bob_line.added, kNow);
  EXPECT_TRUE(bob_line.confirmed);
  EXPECT_TRUE(bob_line.needs_reconnect);  // no session at all
  EXPECT_EQ(bob_line.pending, 0u);
  EXPECT_FALSE(bob_line.reconnecting_since);
  EXPECT_FALSE(line(c.id).confirmed);

  // Carol: her only session is a cancelled code.
  ASSERT_TRUE(session_to(carol, c, 1, std::nullopt, false));
  // A cancelled session counts neither as pending nor as a usable session, so Carol needs a
  // reconnect again.
  ASSERT_TRUE(store->contacts().cancel_pending(c.id));
  EXPECT_TRUE(line(c.id).needs_reconnect);
  EXPECT_EQ(line(c.id).pending, 0u);

  // Dave: two reconnect codes started at 1000 and 900.
  for (auto [mailbox, started] : {std::pair<std::uint8_t, std::uint64_t>{2, 1000}, {3, 900}}) {
    auto s = olm::Session::outbound(store->account(), dave.curve(), dave.one_time_key());
    ASSERT_TRUE(store->contacts().insert_session(d, fill(mailbox), std::nullopt, dave.ed(), *s, false, true, started));
  }
  const ContactSummary dave_line = line(d.id);
  EXPECT_EQ(dave_line.pending, 2u);
  // The earliest start is shown: of 1000 and 900, inserted in that order, 900 wins, so it can't
  // simply be the first row's time.
  EXPECT_EQ(dave_line.reconnecting_since, 900u);
  EXPECT_FALSE(dave_line.needs_reconnect);

  // Outbox: three rows of which one is ready make two waiting.
  const Bytes env{1};
  for (auto dest : {std::optional<Hash256>(fill(9)), std::optional<Hash256>(), std::optional<Hash256>()})
    ASSERT_TRUE(store->outbox().enqueue_outbox(0, b.id, dest, std::nullopt, env, ChatStore::OutboxClass::Ordinary));
  EXPECT_EQ(line(b.id).waiting, 2u);
  EXPECT_EQ(line(d.id).waiting, 0u);

  // Unread: messages above the marker; mark_read clears them.
  for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(store->outbox().store_message(b, 0, text_payload(i, "hi"), kNow));
  // Direction 0 stores a received message; own ones would not count as unread.
  EXPECT_EQ(line(b.id).unread, 3u);
  ASSERT_TRUE(store->outbox().mark_read(b.id));
  EXPECT_EQ(line(b.id).unread, 0u);
  ASSERT_TRUE(store->outbox().store_message(b, 0, text_payload(4, "again"), kNow));
  // Four messages are stored now, but only the last lies above the marker that mark_read left at
  // the third.
  EXPECT_EQ(line(b.id).unread, 1u);

  // A damaged name fails the whole list.
  sql("UPDATE contacts SET name = x'00' WHERE id = " + std::to_string(c.id));
  // Carol's row alone is damaged, yet Bob and Dave aren't listed either. The call is made directly
  // because `line` needs a list to search.
  EXPECT_EQ(store->contacts().contacts().error().kind, K::Decrypt);
}

TEST_F(ListsTest, ReadMarkersReadBackWithinTheirRange) {
  struct Case {
    const char* what;
    Bytes stored;
    std::int64_t want;
  } cases[] = {
      {"none", {}, 0},
      {"seven bytes", Bytes(7, 1), 0},
      {"eight bytes", Bytes{5, 0, 0, 0, 0, 0, 0, 0}, 5},
      {"twelve bytes: the first eight", Bytes{6, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}, 6},
      {"above the largest signed value", Bytes(8, 0xff), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& k : cases) {
    sql("DELETE FROM meta WHERE key = 'read/4'");
    // An empty `stored` stands for no row at all, not for a row with an empty value.
    if (!k.stored.empty()) {
      ASSERT_TRUE(store->meta().put_meta("read/4", k.stored));
    }
    // The first eight bytes are read as a little-endian number: 5 followed by seven zeros gives 5.
    // Fewer than eight give 0, and eight 0xff bytes, 2^64 - 1, are held to 2^63 - 1.
    EXPECT_EQ(*store->meta().read_marker(4), k.want) << k.what;
  }
  ASSERT_TRUE(store->meta().set_read_marker(4, -5));
  EXPECT_EQ(*store->meta().read_marker(4), 0);
  // No messages: mark_read leaves no marker.
  ASSERT_TRUE(store->outbox().mark_read(77));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM meta WHERE key = 'read/77'"), 0);
}

TEST_F(ListsTest, MessagesAreTheNewestOldestFirst) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact b = contact_of(bob);
  // Odd numbers go out and even ones come in, so of the newest two "4" is received and "5" is our
  // own.
  for (std::uint8_t i = 1; i <= 5; ++i)
    ASSERT_TRUE(store->outbox().store_message(b, i % 2, text_payload(i, std::to_string(i)), kNow + i));
  const auto two = *store->outbox().messages(b.id, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(std::get<TextBody>(two[0].payload.body).text, "4");
  EXPECT_EQ(std::get<TextBody>(two[1].payload.body).text, "5");
  EXPECT_EQ(two[1].stored_at, kNow + 5);
  EXPECT_TRUE(two[1].outgoing);
  EXPECT_FALSE(two[0].outgoing);
  EXPECT_TRUE(store->outbox().messages(b.id, 0)->empty());
  EXPECT_EQ(store->outbox().messages(b.id, 100)->size(), 5u);
  EXPECT_EQ(store->outbox().messages(b.id + 5, 1).error().kind, K::NoSuchContact);

  const std::int64_t last = sql_int("SELECT MAX(id) FROM messages");
  // Nine zero bytes get past the length check that eight fail, and then fail as a payload. An
  // empty body is reported differently from a short one.
  struct Case {
    const char* what;
    Bytes plain;
    const char* error;
  } cases[] = {
      {"empty", {}, "chat data is damaged: message"},
      {"eight bytes", Bytes(8, 0), "chat data is damaged: short record"},
      {"no payload", Bytes(9, 0), "chat data is damaged: message"},
  };
  for (const Case& k : cases) {
    put_body(last, b.curve_tag, k.plain);
    // A limit of 1 reads just the newest row, the one put_body changed.
    auto r = store->outbox().messages(b.id, 1);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().message(), k.error) << k.what;
  }
}

TEST_F(ListsTest, TheOwnNameHoldsSixtyFourCharacters) {
  std::string four_byte;
  // These four bytes are one UTF-8 character, so 64 of them take 256 bytes. The limit thus counts
  // characters, and one more "a" makes 65.
  for (int i = 0; i < 64; ++i) four_byte += "\xF0\x9F\x98\x80";
  ASSERT_TRUE(store->meta().set_name(four_byte));
  EXPECT_EQ(*store->meta().own_name(), four_byte);
  EXPECT_EQ(store->meta().set_name(four_byte + "a").error().kind, K::TooLong);
  // The refused name must not have replaced the earlier one.
  EXPECT_EQ(*store->meta().own_name(), four_byte);
  ASSERT_TRUE(store->meta().set_name(""));
  EXPECT_EQ(*store->meta().own_name(), "");
}

}  // namespace
}  // namespace solvenby::messaging
