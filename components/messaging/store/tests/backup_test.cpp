/*
 * Takes a chat through backup and restore: the store's contents become sealed JSON, are cut into
 * chunks, found again and restored into a new database. The fixture holds two chats, Alice's and
 * Bob's, and connecting them gives a backup with a real contact in it. Tests of damaged or older
 * content open a good backup, edit the JSON as text and seal it again under the same key, so that
 * the restore gets past the container and judges what is inside. The restore helper writes to one
 * fixed path, which must be free, so a successful restore has to be closed and its files removed
 * before another can succeed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "common/hex.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::messaging {
namespace {

namespace fs = std::filesystem;
using testing::connect;
using testing::pass_all;

constexpr std::uint64_t kNow = 1'700'000'000;

// Derived once and then shared by the helpers and the tests, so what one of them seals another can
// open. The wrong-key case derives its own set from bytes of 0x41.
const BackupKeys& keys() {
  static const BackupKeys k = seal::backup_keys(Bytes(64, 0x40));
  return k;
}

// Dereferences the result without a check, so `sealed` must have been sealed under `k` with the
// container label. The text is copied out because `plain` ends with the function.
std::string open_content(ByteView sealed, const BackupKeys& k = keys()) {
  const Secret plain = *seal::open(k.container.view(), backup::kContainerLabel, sealed);
  return std::string(plain.text());
}
// Uses the same key and label that open_content reads with, so edited JSON decrypts cleanly and a
// refusal must come from reading it.
Bytes reseal(const std::string& json) {
  return *seal::seal(keys().container.view(), backup::kContainerLabel, as_bytes(json));
}

// The end of the JSON value starting at `at`.
std::size_t value_end(const std::string& json, std::size_t at) {
  // Depth counts the brackets opened since `at`. A string or a bracketed value ends just after its
  // closing character, while a bare number, true or null ends at the comma or bracket that follows
  // it.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote inside a string does not end it.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      // A string that is itself the value ends here. One nested in an object or array has depth
      // above 0, and the scan goes on.
      if (!in_string && depth == 0) return i + 1;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      // This bracket closes the enclosing object, not the value. For `"version":4}` the scan
      // starts at the 4 and returns the index of the brace, so the brace survives a replacement.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) return i;
  }
  return json.size();
}
// The value of the last member `key` (the top-level one, since the writer
// puts nested objects before the top-level keys that sort after them) or
// of the first one inside the contacts.
std::string& set_value(std::string& json, const std::string& key, const std::string& value, bool in_contact = false) {
  // The quotes and the colon keep the search from matching a longer key: "relays" does not hit
  // "relays_version", nor "fallback" hit "own_fallback".
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = in_contact ? json.find(needle, json.find("\"contacts\":[")) : json.rfind(needle);
  EXPECT_NE(at, std::string::npos) << key;
  const std::size_t start = at + needle.size();
  // Replaces the raw JSON text, so the caller supplies quotes for a string value. The edit is made
  // in place, and the returned reference is to the caller's own string.
  json.replace(start, value_end(json, start) - start, value);
  return json;
}
// Finds the member as set_value does and returns its raw JSON, quotes and brackets included. A
// missing key is not reported here, so ask only for keys the content has.
std::string get_value(const std::string& json, const std::string& key, bool in_contact = false) {
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = in_contact ? json.find(needle, json.find("\"contacts\":[")) : json.rfind(needle);
  const std::size_t start = at + needle.size();
  return json.substr(start, value_end(json, start) - start);
}

// Bare names in a set compare equal whatever order the directory is listed in, so two listings
// show whether a file appeared or vanished between them.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Two separate chats in one folder. `ids` holds nothing useful until connected_content has run, so
// tests that use it call that first.
class BackupTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto a = testing::make_chat(folder() / "alice.db", 1, "Alice");
    auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
    // Both results are checked before they are dereferenced below.
    ASSERT_TRUE(a && b);
    alice = std::move(*a);
    bob = std::move(*b);
  }
  void TearDown() override {
    alice.reset();
    bob.reset();
  }
  fs::path restored_path() const { return folder() / "restored.db"; }
  // The new database gets its own key, unrelated to the backup keys: `k` opens the backup, and the
  // 32 bytes of 3 are for the restored file.
  Result<ChatStore, ChatError> restore(ByteView sealed, const BackupKeys& k = keys()) {
    return ChatStore::restore_from_backup(restored_path(), Bytes(32, 3), k, sealed);
  }
  // Alice's content with Bob as her contact.
  std::string connected_content() {
    // Connecting comes before the backup, or the contacts array would be empty and the edits
    // inside a contact would find nothing.
    ids = *connect(*alice, *bob, kNow);
    return open_content(alice->backups().backup_content(keys(), 9)->sealed);
  }
  std::unique_ptr<ChatStore> alice, bob;
  testing::Connected ids;
};

TEST_F(BackupTest, ContentOfAnEmptyStoreHasItsKeysInOrder) {
  // Identity number 4 here and counter 7 below are distinct values, so the JSON shows which field
  // each one went to.
  auto store = *ChatStore::create_new(folder() / "empty.db", Bytes(32, 5), 4);
  const BackupContent content = *store.backups().backup_content(keys(), 7);
  EXPECT_EQ(content.groups_left_out, 0u);
  const std::string json = open_content(content.sealed);
  // The expected text stops where the ciphertext begins. Everything before it is fixed except the
  // account's key, which is read from the store.
  const std::string start = R"({"books":true,"contacts":[],"counter":7,"ed25519":")" + store.account().ed25519().hex() +
                            R"(","groups":null,"identity":{"ciphertext":")";
  EXPECT_EQ(json.substr(0, start.size()), start);
  // Starting at 0 works because the opening brace sits there, so the first key is found at 1. Each
  // later key must then lie further on than the one before.
  std::size_t last = 0;
  for (const char* key : {"\"books\":", "\"contacts\":", "\"counter\":", "\"ed25519\":", "\"groups\":", "\"identity\":",
                          "\"identity_number\":4", "\"name\":\"\"", "\"own_fallback\":null", "\"relays\":[]",
                          "\"relays_version\":0", "\"version\":4}"}) {
    const std::size_t at = json.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // The writer puts no spaces between tokens. The text searches in this file rely on that, as they
  // look for a key, a colon and the value with nothing between.
  EXPECT_EQ(json.find(' '), std::string::npos);
  EXPECT_EQ(json.back(), '}');
}

TEST_F(BackupTest, ContactObjectsCarryKeysRelaysFallbackAndInbox) {
  const std::string json = connected_content();
  // The first star unwraps the Result and the second the optional contact inside it.
  const ChatContact bob_there = **alice->contacts().contact_by_id(ids.alice_sees_bob);
  const std::string contact = get_value(json, "contacts");
  EXPECT_NE(contact.find("\"curve25519\":\"" + bob_there.curve25519.hex() + "\""), std::string::npos);
  EXPECT_NE(contact.find("\"ed25519\":\"" + bob_there.ed25519.hex() + "\""), std::string::npos);
  EXPECT_NE(contact.find("\"confirmed\":true"), std::string::npos);
  EXPECT_NE(contact.find("\"name\":\"Bob\""), std::string::npos);
  EXPECT_NE(contact.find("\"relays\":[\"a.example:1\",\"b.example:2\"]"), std::string::npos);
  const auto fallback = alice->contacts().reconnect_record(bob_there)->fallback;
  ASSERT_TRUE(fallback);
  // Compares the whole object, so the order of its members and the absence of extra ones are
  // checked too.
  EXPECT_EQ(get_value(json, "fallback", true),
            "{\"key\":\"" + fallback->key.hex() + "\",\"version\":" + std::to_string(fallback->version) + "}");
  const auto inbox = *alice->contacts().contact_mailbox(ids.alice_sees_bob);
  ASSERT_TRUE(inbox);
  EXPECT_EQ(get_value(json, "inbox", true), "\"" + inbox->hex() + "\"");
  // Its book entry lists the same relays as the contact, so they are left out.
  const std::string book = get_value(json, "inbox_book", true);
  EXPECT_EQ(book.find("relays"), std::string::npos) << book;
  // The 13 characters are the brace, the 11 of the quoted key and the colon, so addresses is the
  // first member of the book.
  EXPECT_EQ(book.substr(0, 13), "{\"addresses\":");
  // And our own fallback key, with its made time as stored.
  const OwnFallback own = **alice->invites().own_fallback_key();
  EXPECT_EQ(get_value(json, "own_fallback"), "{\"key\":\"" + own.key.hex() + "\",\"made\":" + std::to_string(own.made) +
                                                 ",\"version\":" + std::to_string(own.version) + "}");
}

TEST_F(BackupTest, TheExportedAccountHoldsNoOneTimeKeys) {
  // The fallback key and the invite are made before the account is copied, so the copy used below
  // carries both along with its new one-time keys.
  const Hash256 own_fallback = (*ChatMachine(*alice).ensure_fallback_key(kNow)).key;
  const Invite open_invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  olm::Account more = *alice->account().copy();
  ASSERT_TRUE(more.generate_one_time_keys(3));
  const std::vector<Hash256> unpublished = more.unpublished_one_time_keys();
  // The changed account is written to the store and also put in place in memory, so the backup
  // sees the three new keys whichever of the two it reads.
  ASSERT_TRUE(alice->meta().save_account(more));
  alice->replace_account(std::move(more));
  // Exactly three, so the invite's key is not among them and is tried separately below. It also
  // shows there was something for the backup to drop.
  ASSERT_EQ(alice->account().unpublished_one_time_keys().size(), 3u);

  auto restored = restore(alice->backups().backup_content(keys(), 1)->sealed);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_TRUE(restored->account().unpublished_one_time_keys().empty());
  EXPECT_EQ(restored->account().curve25519(), alice->account().curve25519());
  // A key answers when the restored account can take a session made to it.
  auto answers = [&](const Hash256& key) {
    // Works on a copy, since accepting a session can change the account, and one trial must not
    // affect the next.
    olm::Account copy = *restored->account().copy();
    olm::Account fresh = *olm::Account::create();
    auto out = olm::Session::outbound(fresh, copy.curve25519(), key);
    if (!out) return false;
    // An inbound session is built from the first message of the outbound one, so something has to
    // be encrypted before the restored side can be tried.
    auto m = out->encrypt(as_bytes(std::string_view("hi")));
    return m && olm::Session::inbound(copy, fresh.curve25519(), m->body).has_value();
  };
  EXPECT_FALSE(answers(open_invite.one_time_key));
  for (const Hash256& k : unpublished) EXPECT_FALSE(answers(k));
  // The fallback key must still work after a restore. This is also the check that the helper can
  // return true, which gives the refusals above their meaning.
  EXPECT_TRUE(answers(own_fallback));
}

TEST_F(BackupTest, MakeBackupRaisesTheCounterAndReadsBack) {
  // The counter becomes the larger of the stored value plus one and the number passed in. With 100
  // stored, 50 gives 101; with 101 stored, 5000 gives 5000.
  ASSERT_TRUE(alice->meta().set_backup_counter(100));
  const Backup low = *alice->backups().make_backup(keys(), 50);
  EXPECT_EQ(low.counter, 101u);
  EXPECT_EQ(*alice->meta().backup_counter(), 101u);
  const Backup high = *alice->backups().make_backup(keys(), 5000);
  EXPECT_EQ(high.counter, 5000u);
  EXPECT_EQ(*alice->meta().backup_counter(), 5000u);
  EXPECT_NE(low.id, high.id);
  EXPECT_EQ(high.ed25519, alice->account().ed25519());

  // The newer backup's chunks go first, so a reader that simply took the last one it met would
  // pick the wrong backup.
  std::vector<Bytes> fetched = high.chunks;
  fetched.insert(fetched.end(), low.chunks.begin(), low.chunks.end());
  const auto best = backup::best_backup_summary(keys(), fetched);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->id, high.id);
  EXPECT_EQ(best->counter, 5000u);
  EXPECT_EQ(best->identity_number, high.identity_number);
  EXPECT_EQ(best->ed25519, alice->account().ed25519());
  // The mixed chunks are sorted back into two backups, so the older one is passed over by its
  // counter and not lost.
  EXPECT_EQ(backup::read_backups(keys(), fetched).size(), 2u);
}

TEST_F(BackupTest, ARestoredChatTalksToItsContactAgain) {
  ASSERT_TRUE(connect(*alice, *bob, kNow));
  // With 41 stored and 0 passed in, the backup is made as 42, which is the counter expected in the
  // restored store.
  ASSERT_TRUE(alice->meta().set_backup_counter(41));
  const Backup made = *alice->backups().make_backup(keys(), 0);
  const auto best = backup::best_backup_summary(keys(), made.chunks);
  ASSERT_TRUE(best);
  // The own fallback key and the identity number are read now because `alice` is null after the
  // reset. From there on the restored store takes her place.
  const OwnFallback own = **alice->invites().own_fallback_key();
  const std::uint64_t alice_number = *alice->meta().identity_number();
  alice.reset();

  auto restored = restore(best->container);
  ASSERT_TRUE(restored) << restored.error().message();
  // A successful restore must leave no file with .restore. in its name beside the database.
  for (const std::string& f : files_in(folder())) EXPECT_EQ(f.find(".restore."), std::string::npos) << f;
  EXPECT_EQ(*restored->meta().own_name(), "Alice");
  EXPECT_EQ(*restored->relays().own_relays(), testing::test_relays());
  EXPECT_EQ(*restored->meta().backup_counter(), 42u);
  EXPECT_EQ(*restored->meta().identity_number(), alice_number);
  const auto kept = *restored->invites().own_fallback_key();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->key, own.key);
  // The key itself comes back, but its made time is 0 although the backup carries the stored time.
  EXPECT_EQ(kept->made, 0u);
  const auto contacts = *restored->contacts().contacts();
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].name, "Bob");
  EXPECT_TRUE(contacts[0].confirmed);
  // The contact returns with its name and confirmation but is marked as needing a reconnect, which
  // the exchange below carries out.
  EXPECT_TRUE(contacts[0].needs_reconnect);
  EXPECT_EQ(contacts[0].relays, testing::test_relays());

  // Both of the contact's relays are pinned here before reconnect_all is called.
  ASSERT_TRUE(restored->relays().pin_relay("a.example:1", Hash256::from(Bytes(32, 0xa1))));
  ASSERT_TRUE(restored->relays().pin_relay("b.example:2", Hash256::from(Bytes(32, 0xb2))));
  // One contact gives one delivery.
  const std::vector<Delivery> again = *ChatMachine(*restored).reconnect_all(kNow + 100);
  ASSERT_EQ(again.size(), 1u);
  // Reconnecting takes three passes in turn: restored to Bob, Bob back, and restored to Bob again.
  // They also clear the queues, so each later pass yields just the one message sent before it.
  auto at_bob = pass_all(*restored, *bob, kNow + 100);
  ASSERT_TRUE(at_bob) << at_bob.error().message();
  ASSERT_TRUE(pass_all(*bob, *restored, kNow + 101));
  ASSERT_TRUE(pass_all(*restored, *bob, kNow + 102));

  // Bob still finds Alice by her curve25519 key, because the restore kept her account and did not
  // make a new one.
  const std::int64_t bob_sees_alice = (*bob->contacts().contact_by_key(restored->account().curve25519()))->id;
  ASSERT_TRUE(ChatMachine(*bob).send(bob_sees_alice, TextBody{"hello again"}, kNow + 110));
  auto got = pass_all(*bob, *restored, kNow + 110);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  const auto* m = std::get_if<ChatEvent::NewMessage>(&got->front().event);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<TextBody>(m->message->payload.body).text, "hello again");
  // Checks the other direction, since receiving from Bob does not prove that the restored chat can
  // send to him.
  ASSERT_TRUE(ChatMachine(*restored).send(contacts[0].id, TextBody{"and back"}, kNow + 111));
  auto back = pass_all(*restored, *bob, kNow + 111);
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::NewMessage>(back->front().event));

  // A second restore onto the same path is refused and changes nothing.
  restored = fail(ChatError::of(ChatError::Kind::Decrypt));
  // Assigning an error above destroyed the open store, so the refusal comes from the file on disk
  // and not from a store still in use.
  EXPECT_EQ(restore(best->container).error().kind, ChatError::Kind::AlreadyExists);
}

TEST_F(BackupTest, DamagedContentIsRefusedAndLeavesNoFile) {
  const std::string good = connected_content();
  const std::string contact = get_value(good, "contacts");
  // Strips the outer brackets of the array, leaving the bare contact object so that one case can
  // list it twice.
  const std::string inner = contact.substr(1, contact.size() - 2);
  struct Case {
    const char* what;
    std::string json;
    const char* error;
  };
  // Each edit starts from a fresh copy of the good content, so a case holds its own change and
  // none from the others.
  auto edit = [&](const std::string& key, const std::string& value, bool in_contact = false) {
    std::string j = good;
    return set_value(j, key, value, in_contact);
  };
  // The label and the content are in order and just the key differs, so this case must fail as a
  // decryption error and not as a damaged backup.
  const Bytes garbage_groups = *seal::seal(Bytes(32, 9), std::string_view("SLVB/chat/backup/v1/groups"), Bytes{'[', ']'});
  // Seals group text under the right key and label, so it decrypts and the refusal comes from
  // reading the list. The result is hex in quotes, ready to stand as a JSON value.
  auto sealed_groups = [&](const std::string& text) {
    return "\"" + hex::encode(*seal::seal(keys().container.view(), std::string_view("SLVB/chat/backup/v1/groups"), as_bytes(text))) + "\"";
  };
  std::string too_many = "[";
  // Builds 101 groups. The id and the 32-byte value are filled with `i`, so no two groups match
  // and a repeated group cannot be the cause of the refusal.
  for (int i = 0; i < 101; ++i) {
    std::string group_id = hex::encode(Bytes(16, static_cast<std::uint8_t>(i)));
    too_many += std::string(i ? "," : "") + R"([")" + group_id + R"(",")" + std::string(64, 'c') + R"(","g",")" +
                hex::encode(Bytes(32, static_cast<std::uint8_t>(i))) + R"(",0,0,[],[]])";
  }
  too_many += "]";
  // The messages tell the causes apart. Hex that cannot be read is plain backup damage, while good
  // hex of the wrong size is a bad key length: 62 digits are 31 bytes, and 66 are 33, which is no
  // whole number of 32-byte addresses. In the book cases 64 digits give one address for two
  // relays, named in the book itself or taken from the contact.
  const Case cases[] = {
      {"too many groups", edit("groups", sealed_groups(too_many)), "chat data is damaged: backup"},
      {"groups that do not read", edit("groups", sealed_groups("[1]")), "chat data is damaged: backup"},
      {"groups not hex", edit("groups", "\"zz\""), "chat data is damaged: backup"},
      {"version 5", edit("version", "5"), "chat data is damaged: backup version"},
      {"version as text", edit("version", "\"4\""), "chat data is damaged: backup version"},
      {"version 0", edit("version", "0"), "chat data is damaged: backup version"},
      {"not JSON", good.substr(0, good.size() - 1), "chat data is damaged: backup"},
      {"repeated contact", edit("contacts", "[" + inner + "," + inner + "]"), "chat data is damaged: backup"},
      {"malformed hex key", edit("ed25519", "\"zz" + std::string(62, '0') + "\""), "chat data is damaged: backup"},
      {"short key", edit("curve25519", "\"" + std::string(62, '0') + "\"", true), "chat data is damaged: bad key length"},
      {"another account's key", edit("ed25519", "\"" + std::string(64, '0') + "\""), "chat data is damaged: backup"},
      {"no identity number", edit("identity_number", "null"), "chat data is damaged: backup"},
      {"name of 65", edit("name", "\"" + std::string(65, 'n') + "\""), "chat data is damaged: backup"},
      {"contact name of 65", edit("name", "\"" + std::string(65, 'n') + "\"", true), "chat data is damaged: backup"},
      {"bad own relays", edit("relays", "[\"a:1\",\"a:1\"]"), "chat data is damaged: backup"},
      {"contact relays missing", edit("relays", "7", true), "chat data is damaged: backup"},
      {"two book relays, one address",
       edit("inbox_book", "{\"addresses\":\"" + std::string(64, '1') + "\",\"relays\":[\"x:1\",\"y:2\"],\"version\":1}", true),
       "chat data is damaged: backup"},
      {"book of the contact's two relays, one address",
       edit("inbox_book", "{\"addresses\":\"" + std::string(64, '1') + "\",\"version\":1}", true),
       "chat data is damaged: backup"},
      {"book addresses cut short", edit("inbox_book", "{\"addresses\":\"" + std::string(66, '1') + "\"}", true),
       "chat data is damaged: bad key length"},
      {"fallback without version", edit("fallback", "{\"key\":\"" + std::string(64, '1') + "\"}", true),
       "chat data is damaged: backup"},
      {"own fallback without version", edit("own_fallback", "{\"key\":\"" + std::string(64, '1') + "\"}"),
       "chat data is damaged: backup"},
      {"contacts not an array", edit("contacts", "{}"), "chat data is damaged: backup"},
      {"groups of another kind", edit("groups", "[]"), "chat data is damaged: backup"},
      {"groups in version 3", [&] {
         // Two edits are needed here: the content claims version 3 and also carries a groups
         // string, and that pairing is refused.
         std::string j = edit("version", "3");
         return set_value(j, "groups", "\"00\"");
       }(),
       "chat data is damaged: backup"},
      {"groups under another key", edit("groups", "\"" + hex::encode(garbage_groups) + "\""),
       "chat data could not be decrypted (wrong key, or damaged)"},
      {"identity that does not open", edit("nonce", "\"" + std::string(24, '0') + "\""),
       "chat data could not be decrypted (wrong key, or damaged)"},
  };
  // Taken after the two chats are connected, so their own files are part of the baseline.
  const std::set<std::string> before = files_in(folder());
  for (const Case& c : cases) {
    auto r = restore(reseal(c.json));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
    // The same listing after each failure means no partial database is left, and the path is free
    // for the next case.
    EXPECT_EQ(files_in(folder()), before) << c.what;
  }
  // Good content sealed under the usual keys but opened with others fails as a decryption error.
  const auto wrong = restore(reseal(good), seal::backup_keys(Bytes(64, 0x41)));
  EXPECT_EQ(wrong.error().kind, ChatError::Kind::Decrypt);
  EXPECT_EQ(files_in(folder()), before);
  // The unedited content restores, so the refusals above come from the edits and not from opening
  // and sealing the content again.
  EXPECT_TRUE(restore(reseal(good)));
}

TEST_F(BackupTest, OlderAndLooserContentStillRestores) {
  const std::string good = connected_content();
  // Applies the changes in the order given, all of them inside the contact or all at the top
  // level.
  auto edit = [&](std::initializer_list<std::pair<std::string, std::string>> changes, bool in_contact = false) {
    std::string j = good;
    for (const auto& [k, v] : changes) set_value(j, k, v, in_contact);
    return j;
  };
  struct Case {
    const char* what;
    std::string json;
    // Runs on the restored store, because these cases must succeed and what matters is which value
    // was kept, dropped or replaced.
    std::function<void(ChatStore&)> check;
  };
  // Loose values fall back instead of failing: null relays become an empty list, a confirmed that
  // is not a boolean reads as false, and an own fallback key unknown to the account is dropped. A
  // contact name of 64 characters is kept whole, where 65 is refused in the test above.
  const Case cases[] = {
      {"version 1", edit({{"version", "1"}}),
       [](ChatStore& s) {
         // Version 1 content restores with identity number 1.
         EXPECT_EQ(*s.meta().identity_number(), 1u);
         EXPECT_FALSE(*s.invites().own_fallback_key());  // read only from version 3
       }},
      {"version 2 with an own fallback key", edit({{"version", "2"}}),
       [](ChatStore& s) { EXPECT_FALSE(*s.invites().own_fallback_key()); }},
      {"own relays null", edit({{"relays", "null"}}), [](ChatStore& s) { EXPECT_TRUE(s.relays().own_relays()->empty()); }},
      {"own fallback key the account does not answer to",
       edit({{"own_fallback", "{\"key\":\"" + Hash256::from(Bytes(32, 7)).hex() + "\",\"version\":3}"}}),
       [](ChatStore& s) { EXPECT_FALSE(*s.invites().own_fallback_key()); }},
      {"confirmed as text", edit({{"confirmed", "\"yes\""}}, true),
       [](ChatStore& s) { EXPECT_FALSE(s.contacts().contacts()->at(0).confirmed); }},
      {"contact name of 64", edit({{"name", "\"" + std::string(64, 'n') + "\""}}, true),
       [](ChatStore& s) { EXPECT_EQ(s.contacts().contacts()->at(0).name, std::string(64, 'n')); }},
      {"books false", edit({{"books", "false"}}),
       [](ChatStore& s) {
         const ChatContact c = **s.contacts().contact_by_id(s.contacts().contacts()->at(0).id);
         const ReconnectRecord rec = *s.contacts().reconnect_record(c);
         // With books false the contact keeps its fallback key but loses its inbox.
         EXPECT_TRUE(rec.fallback);
         EXPECT_FALSE(rec.inbox);
         // The relays are pinned first, so the empty result below cannot be put down to missing
         // pins.
         ASSERT_TRUE(s.relays().pin_relay("a.example:1", Hash256::from(Bytes(32, 0xa1))));
         ASSERT_TRUE(s.relays().pin_relay("b.example:2", Hash256::from(Bytes(32, 0xb2))));
         EXPECT_TRUE(ChatMachine(s).reconnect_all(kNow + 100)->empty());
       }},
  };
  for (const Case& c : cases) {
    auto r = restore(reseal(c.json));
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    c.check(*r);
    // Destroys the restored store before its files are removed. The kind of error is never read.
    r = fail(ChatError::of(ChatError::Kind::Decrypt));
    std::error_code ec;
    // The log files go along with the database so that the next case finds the path free. Passing
    // `ec` keeps a failed removal from throwing.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(restored_path().string() + s, ec);
  }
}

}  // namespace
}  // namespace solvenby::messaging
