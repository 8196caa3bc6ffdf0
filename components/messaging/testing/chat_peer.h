// A store on disk with own relays, and peers made of libolm accounts: a
// peer hands out a one-time or fallback key, the store starts a session to
// it, and the peer opens what the store queued to read back the payload.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "messaging/formats/envelope.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"

namespace solvenby::messaging::testing {

// A correspondent without a store: a bare account with at most one inbound session. The usual
// order is to hand out a key, let the store start a session to it, and then give the queued
// envelope to read, which creates the inbound session from the first message and keeps it for
// later ones.
struct Peer {
  olm::Account account;
  std::string name;
  std::optional<olm::Session> inbound;

  static Peer make(std::string name) { return Peer{*olm::Account::create(), std::move(name), std::nullopt}; }
  Hash256 curve() const { return account.curve25519(); }
  Hash256 ed() const { return account.ed25519(); }
  // Marking the key as published takes it off the unpublished list, so the next call returns its
  // own new key and no key is handed out twice.
  Hash256 one_time_key() {
    EXPECT_TRUE(account.generate_one_time_keys(1));
    const Hash256 k = account.unpublished_one_time_keys().back();
    account.mark_keys_as_published();
    return k;
  }
  // The key is not marked as published here, so it stays readable as the account's unpublished
  // fallback key.
  Hash256 fallback_key() {
    EXPECT_TRUE(account.generate_fallback_key());
    return *account.unpublished_fallback_key();
  }
  // Opens an envelope from `from` and reads the payload inside.
  std::optional<Payload> read(const Hash256& from, ByteView envelope_bytes) {
    // Every failure from here on gives nullopt without recording a test failure, so the caller has
    // to check the result.
    auto env = envelope::decode(envelope_bytes);
    if (!env) return std::nullopt;
    // The envelope's kind is passed on as the Olm message type, so the numbers of the two must
    // agree.
    const olm::Message m{static_cast<std::uint8_t>(env->kind), env->body};
    // An Olm sender goes on sending pre-key messages until it has received a reply. A second one
    // that matches the held session must reuse it: its one-time key has been removed from the
    // account, so a new session could not be made from it.
    if (env->kind == Envelope::Kind::PreKey && !(inbound && inbound->matches_inbound(from, env->body))) {
      auto s = olm::Session::inbound(account, from, env->body);
      if (!s) return std::nullopt;
      (void)account.remove_one_time_keys(*s);
      // A pre-key message of another session replaces the one held, after which messages of the
      // earlier session can no longer be read.
      inbound = std::move(*s);
    }
    if (!inbound) return std::nullopt;
    auto plain = inbound->decrypt(m);
    if (!plain) return std::nullopt;
    auto p = payload::decode_exact(plain->view());
    if (!p) return std::nullopt;
    return std::move(*p);
  }
};

// Holds one store with two own relays, closed in TearDown. The helpers put contacts and sessions
// into it directly, without a connection between two stores.
class ChatPeerFixture : public StoreFixture {
 public:
  static constexpr std::uint64_t kNow = 1'700'000'000;

 protected:
  void SetUp() override {
    NewStore start;
    start.relays = {"a.example:1", "b.example:2"};
    // A known starting version, against which a test can compare later changes of the relay list.
    start.relay_version = 10;
    auto account = olm::Account::create();
    ASSERT_TRUE(account);
    auto s = ChatStore::create(path(), key(1), *account, start);
    ASSERT_TRUE(s) << s.error().message();
    store = std::make_unique<ChatStore>(std::move(*s));
  }
  void TearDown() override { store.reset(); }

  // The names must be the ones SetUp gives the store. An ASSERT that fails in here ends only this
  // helper, not the test that called it.
  void pin_all() {
    ASSERT_TRUE(store->relays().pin_relay("a.example:1", relay_key(0xa1)));
    ASSERT_TRUE(store->relays().pin_relay("b.example:2", relay_key(0xb2)));
  }
  static Hash256 relay_key(std::uint8_t b) { return Hash256::from(Bytes(32, b)); }
  static Hash256 fill(std::uint8_t b) { return Hash256::from(Bytes(32, b)); }

  ChatContact contact_of(Peer& peer, bool confirmed = true) {
    auto c = store->contacts().upsert_contact(peer.curve(), peer.ed(), peer.name, confirmed, kNow);
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  // A session started by us towards the peer's one-time key.
  Result<std::int64_t, ChatError> session_to(Peer& peer, const ChatContact& c, std::uint8_t mailbox,
                                             std::optional<Hash256> peer_mailbox, bool answered,
                                             std::uint64_t now = kNow) {
    // Each call uses up a fresh one-time key of the peer, so several sessions to the same peer
    // stay distinct.
    auto s = olm::Session::outbound(store->account(), peer.curve(), peer.one_time_key());
    EXPECT_TRUE(s);
    return store->contacts().insert_session(c, fill(mailbox), peer_mailbox, peer.ed(), *s, answered, false, now);
  }
  SessionRecord session(std::int64_t id) {
    auto all = store->contacts().all_sessions();
    EXPECT_TRUE(all);
    for (const SessionRecord& s : *all)
      if (s.id == id) return s;
    // ASSERT cannot be used in a function that returns a value, so a missing session is recorded
    // as a failure and an empty record returned.
    ADD_FAILURE() << "no session " << id;
    return {};
  }
  std::int64_t sql_int(const std::string& text) {
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the query fails or has no row, which keeps an error apart from a count of 0.
    std::int64_t out = -1;
    if (sqlite3_prepare_v2(testing::StoreAccess::db(*store), text.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return out;
  }
  void sql(const std::string& text) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(testing::StoreAccess::db(*store), text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // SQLite allocates the message, so it must be freed here, after the check above has printed
    // it. Freeing null does nothing.
    sqlite3_free(err);
  }
  static TextBody text(std::string t) { return TextBody{std::move(t)}; }

  std::unique_ptr<ChatStore> store;
};

}  // namespace solvenby::messaging::testing
