/*
 * Follows a store through its life on disk: creating the file, opening it under a key, locking out
 * a second opener, adding what older tables lack and closing it, and then checks the small records
 * and transactions on top. Several tests close the store by ending an inner scope, then read or
 * change the database directly and open it again, because an open store refuses another opener.
 * Where the store has to stay open, StoreAccess gives its connection and sealing keys, so rows can
 * be planted or inspected without the methods under test. The expected error kinds matter as much
 * as the failures, since they separate damaged data from a wrong key, a lock or a file already
 * there.
 */
#include "messaging/store/chat_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "messaging/testing/db_probe.h"
#include "messaging/testing/fixed_random.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_meta.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;
namespace fs = std::filesystem;

class ChatStoreTest : public testing::StoreFixture {
 protected:
  // Creates the file under key(1), so reopening takes the same key. The store is handed to the
  // caller, and its lifetime decides when the file is released.
  ChatStore make(std::uint64_t identity = 7) {
    auto s = ChatStore::create_new(path(), key(1), identity);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return std::move(*s);
  }
  // Collects files with .new. in their name, the mark of a creation that did not tidy up after
  // itself.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder()))
      if (e.path().filename().string().find(".new.") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
  void expect_error(const Result<ChatStore, ChatError>& r, K kind, const char* text = nullptr) {
    // A failed assertion here leaves this helper but not the calling test. It must come first,
    // since error() is read below.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, kind) << r.error().message();
    if (text) {
      EXPECT_EQ(r.error().message(), text);
    }
  }
};

TEST_F(ChatStoreTest, ANewStoreIsOwnerOnlyCompleteAndReopens) {
  // Declared outside the scope so that the key outlives the first store and can be compared after
  // reopening.
  Hash256 curve;
  {
    ChatStore s = make(7);
    curve = s.account().curve25519();
    EXPECT_EQ(*s.meta().generation(), 0u);
    EXPECT_EQ(*s.meta().identity_number(), 7u);
    EXPECT_EQ(*s.meta().backup_counter(), 0u);
    EXPECT_EQ(*s.meta().own_name(), "");
    EXPECT_TRUE(s.relays().own_relays()->empty());
    EXPECT_TRUE(s.relays().relay_pins()->empty());
    EXPECT_TRUE(s.relays().relay_key_pins()->empty());
  }
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Read and write for the owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);  // the temporary name is gone
  EXPECT_TRUE(leftovers().empty());

  auto again = ChatStore::open(path(), key(1));
  ASSERT_TRUE(again) << again.error().message();
  // The same key shows that opening loaded the stored account and did not make a new one.
  EXPECT_EQ(again->account().curve25519(), curve);
}

TEST_F(ChatStoreTest, CreationRefusesWhatIsAlreadyThere) {
  // A leftover log or journal blocks creation just as the database file does. SQLite ties such
  // files to a database by name, so a new one must not be started beside an old log.
  for (std::string_view suffix : {"", "-wal", "-journal"}) {
    const fs::path there = path().string() + std::string(suffix);
    { std::ofstream(there) << "keep me"; }
    expect_error(ChatStore::create_new(path(), key(1), 1), K::AlreadyExists);
    std::ifstream in(there);
    std::string text;
    std::getline(in, text);
    // The refusal must also leave the existing file's content as it was.
    EXPECT_EQ(text, "keep me") << suffix;
    fs::remove(there);
    EXPECT_TRUE(leftovers().empty());
  }
  // A directory at the path is refused in the same way, both by create_new and by open_connection
  // called directly.
  fs::create_directory(path());
  expect_error(ChatStore::create_new(path(), key(1), 1), K::AlreadyExists);
  auto conn = open_connection(path(), true);
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(K::AlreadyExists));
}

TEST_F(ChatStoreTest, CreationChecksNameAndRelaysAndLeavesNothingOnFailure) {
  const olm::Account account = *olm::Account::create();
  const struct {
    const char* name;
    NewStore start;
    // No value means that creation must succeed.
    std::optional<K> error;
  } cases[] = {
      {"64 characters", {1, std::string(64 * 2, 'a').substr(0, 64), 0, {}}, std::nullopt},
      {"64 two-byte characters", {1, [] { std::string s; for (int i = 0; i < 64; ++i) s += "\xC3\xA9"; return s; }(), 0, {}},
       std::nullopt},
      {"65 characters", {1, std::string(65, 'a'), 0, {}}, K::TooLong},
      {"two equal relays", {1, "", 1, {"a.example:1", "a.example:1"}}, K::BadRelays},
      {"four relays", {1, "", 1, {"a:1", "b:1", "c:1", "d:1"}}, K::BadRelays},
  };
  // The name limit counts characters, not bytes: 64 two-byte characters take 128 bytes and pass,
  // while 65 single-byte ones fail.
  for (const auto& c : cases) {
    {
      // The inner scope closes the store before its file is removed. The next round needs a clean
      // path, as creation also refuses a leftover log.
      auto s = ChatStore::create(path(), key(1), account, c.start);
      if (c.error) {
        expect_error(s, *c.error);
      } else {
        ASSERT_TRUE(s) << c.name << ": " << s.error().message();
        EXPECT_EQ(*s->meta().own_name(), c.start.name);
      }
    }
    EXPECT_TRUE(leftovers().empty()) << c.name;
    // The file exists exactly when creation was meant to succeed.
    EXPECT_EQ(fs::exists(path()), !c.error.has_value()) << c.name;
    fs::remove(path());
  }
  // With a random source that fails, creation reports Random and leaves no database behind.
  auto random_fails = ChatStore::create(path(), key(1), account, {}, testing::FailingRandom());
  expect_error(random_fails, K::Random);
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(ChatStoreTest, ASecondOpenerIsLockedAtOnceHereAndInAnotherProcess) {
  ChatStore first = make();
  // The lock holds within one process too, so a second open here fails although the same program
  // owns the first store.
  expect_error(ChatStore::open(path(), key(1)), K::Locked, "chat is open in another window or program");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit status, because a failed check in its copy of the test
    // would not reach the parent.
    auto r = ChatStore::open(path(), key(1));
    ::_exit(!r && r.error().is(K::Locked) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The first keeps working.
  ASSERT_TRUE(first.meta().set_backup_counter(5));
  EXPECT_EQ(*first.meta().backup_counter(), 5u);
}

TEST_F(ChatStoreTest, DroppingEmptiesTheLogIntoTheFile) {
  {
    ChatStore s = make();
    ASSERT_TRUE(s.meta().set_backup_counter(42));
    ASSERT_TRUE(s.meta().set_read_marker(12, 30));
    // The log SQLite made beside the file is owner-only like the file.
    struct stat st {};
    // The log is looked at while the store is open, since closing empties it. A size above 0 shows
    // that the writes did go through it.
    ASSERT_EQ(::stat((path().string() + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
  }
  const fs::path wal = path().string() + "-wal";
  // Either outcome is fine: the log may be deleted or left behind with no bytes.
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  // Reads the database directly to show that both writes reached the main file. A read marker is
  // stored as 8 bytes.
  EXPECT_EQ(raw_int("SELECT length(value) FROM meta WHERE key = 'read/12'"), 8);
  EXPECT_EQ(raw_int("SELECT COUNT(*) FROM meta WHERE key = 'backup_counter'"), 1);
}

TEST_F(ChatStoreTest, AWrongKeyIsDecryptBeforeAnyMigration) {
  { make(); }
  // Puts back a `later` table without its sender column, which a successful open would add, as the
  // next test shows.
  raw_exec("DROP TABLE later; CREATE TABLE later (tag BLOB PRIMARY KEY, scope BLOB NOT NULL, first_seen INTEGER NOT NULL);");
  expect_error(ChatStore::open(path(), key(2)), K::Decrypt,
               "chat data could not be decrypted (wrong key, or damaged)");
  // The column is still missing, so the key is checked before the tables are touched and a wrong
  // key changes nothing.
  EXPECT_EQ(raw_int("SELECT COUNT(*) FROM pragma_table_info('later') WHERE name = 'sender'"), 0);
}

TEST_F(ChatStoreTest, OpeningAddsMissingColumnsOnce) {
  { make(); }
  // Rebuilds the tables in an older shape, each with one row, so the test can see what existing
  // rows get when a column is added. Three other tables are dropped to check that opening makes
  // them again.
  raw_exec(
      "DROP TABLE outbox; CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, tag BLOB NOT NULL UNIQUE,"
      " session INTEGER NOT NULL, contact INTEGER NOT NULL, ready INTEGER NOT NULL, sealed BLOB NOT NULL);"
      "INSERT INTO outbox (tag, session, contact, ready, sealed) VALUES (x'01', 1, 1, 1, x'00');"
      "DROP TABLE later; CREATE TABLE later (tag BLOB PRIMARY KEY, scope BLOB NOT NULL, first_seen INTEGER NOT NULL);"
      "INSERT INTO later (tag, scope, first_seen) VALUES (x'02', x'03', 5);"
      "DROP TABLE reconnect; DROP TABLE group_messages; DROP TABLE message_posts;");
  // The second round opens a file that is already up to date. SQLite refuses to add a column
  // twice, so opening has to notice that it is there.
  for (int round = 0; round < 2; ++round) {
    {
      auto s = ChatStore::open(path(), key(1));
      ASSERT_TRUE(s) << s.error().message();
    }
    // The old row gets control 0, and its counterpart in `later` gets a null sender.
    EXPECT_EQ(raw_int("SELECT control FROM outbox"), 0);
    EXPECT_EQ(raw_int("SELECT sender IS NULL FROM later"), 1);
    EXPECT_EQ(raw_int("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('reconnect', 'group_messages', "
                      "'message_posts')"),
              3);
    EXPECT_EQ(raw_int("SELECT COUNT(*) FROM pragma_table_info('outbox') WHERE name = 'control'"), 1);
  }
}

TEST_F(ChatStoreTest, OpenRefusals) {
  const struct {
    const char* name;
    const char* change;
    K kind;
    // Null means that just the kind is compared.
    const char* text;
  } cases[] = {
      {"no schema row", "DELETE FROM meta WHERE key = 'schema'", K::Damaged, "chat data is damaged: no chat schema"},
      {"schema of two bytes", "UPDATE meta SET value = x'0200' WHERE key = 'schema'", K::Damaged,
       "chat data is damaged: unknown chat schema"},
      {"schema 1", "UPDATE meta SET value = x'01' WHERE key = 'schema'", K::Damaged,
       "chat data is damaged: unknown chat schema"},
      {"no account row", "DELETE FROM meta WHERE key = 'account'", K::Damaged,
       "chat data is damaged: no chat identity"},
      {"the name's sealed value in the account row",
       "UPDATE meta SET value = (SELECT value FROM meta WHERE key = 'name') WHERE key = 'account'", K::Decrypt,
       nullptr},
  };
  // Each case breaks a newly made store, so the changes do not add up. Moving the name's sealed
  // value into the account row fails as Decrypt, which shows that a sealed value opens only in its
  // own row.
  for (const auto& c : cases) {
    { make(); }
    raw_exec(c.change);
    auto r = ChatStore::open(path(), key(1));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    if (c.text) {
      EXPECT_EQ(r.error().message(), c.text) << c.name;
    }
    fs::remove(path());
  }
  // The loop removed the last file, so this opens a path with nothing there. Opening reports
  // Storage and does not create a store.
  expect_error(ChatStore::open(path(), key(1)), K::Storage);  // no file at all
}

TEST_F(ChatStoreTest, AnAccountThatIsNoPickleIsDamagedIdentity) {
  {
    ChatStore s = make();
    // Sealed with the store's real key and the account's label, so it decrypts. What fails is
    // reading the text as an account, hence Damaged and not Decrypt.
    const Bytes sealed = *seal::seal(testing::StoreAccess::keys(s).seal.view(), "SLVB/chat/account", as_bytes("\"not a pickle\""));
    ASSERT_TRUE(s.meta().put_meta("account", sealed));
  }
  expect_error(ChatStore::open(path(), key(1)), K::Damaged, "chat data is damaged: identity");
}

TEST_F(ChatStoreTest, SavedAccountsReadBackUnchanged) {
  // Kept outside the scope to compare with what the reopened store loads.
  Secret pickle;
  {
    ChatStore s = make();
    // The account is changed as a copy, saved, and then put in place of the one in memory. After
    // reopening, just the saved row counts.
    olm::Account changed = *s.account().copy();
    ASSERT_TRUE(changed.generate_one_time_keys(2));
    ASSERT_TRUE(s.meta().save_account(changed));
    pickle = changed.pickle();
    s.replace_account(std::move(changed));
  }
  auto s = ChatStore::open(path(), key(1));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->account().pickle().equals(pickle.view()));

  // put_meta creates a row that was not there. save_account, checked next, does not: with the
  // account row gone it reports a missing identity and leaves the row absent.
  ASSERT_TRUE(s->meta().put_meta("x", Bytes{1}));
  sqlite3_exec(testing::StoreAccess::db(*s), "DELETE FROM meta WHERE key = 'account'", nullptr, nullptr, nullptr);
  auto saved = s->meta().save_account(s->account());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "chat data is damaged: no chat identity");
  EXPECT_FALSE(*s->meta().meta("account"));
}

TEST_F(ChatStoreTest, PlainNumbersAndTheirShortRecords) {
  ChatStore s = make(3);
  // Writes `n` bytes with 9 in the first and 0 in the rest, which reads as 9 when the lowest byte
  // comes first.
  auto put = [&](const char* k, std::size_t n) {
    Bytes v(n, 0);
    if (n) v[0] = 9;
    ASSERT_TRUE(s.meta().put_meta(k, v));
  };
  sqlite3_exec(testing::StoreAccess::db(s), "DELETE FROM meta WHERE key = 'identity_number'", nullptr, nullptr, nullptr);
  EXPECT_EQ(*s.meta().identity_number(), 1u);  // a store from before the number
  // Seven bytes are too few for a 64-bit number and are refused. Twelve are accepted: the first
  // eight give 9 and the rest are ignored.
  for (const char* k : {"identity_number", "generation", "backup_counter"}) {
    put(k, 7);
    Result<std::uint64_t, ChatError> r = std::string_view(k) == "generation" ? s.meta().generation()
                                         : std::string_view(k) == "backup_counter" ? s.meta().backup_counter()
                                                                                   : s.meta().identity_number();
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error().message(), "chat data is damaged: short record") << k;
    put(k, 12);
    r = std::string_view(k) == "generation" ? s.meta().generation()
        : std::string_view(k) == "backup_counter" ? s.meta().backup_counter()
                                                  : s.meta().identity_number();
    EXPECT_EQ(*r, 9u) << k;
  }
  // The new generation is the larger of the stored one plus one and the number passed in: 4 and 0
  // give 5, then 5 and 100 give 100. At the largest value it stays put and does not wrap to 0.
  ASSERT_TRUE(s.meta().put_meta("generation", u64_bytes(~0ull)));
  EXPECT_EQ(*s.meta().set_generation(0), ~0ull);
  ASSERT_TRUE(s.meta().put_meta("generation", u64_bytes(4)));
  EXPECT_EQ(*s.meta().set_generation(0), 5u);
  EXPECT_EQ(*s.meta().set_generation(100), 100u);

  // The identity number becomes at least one more than the number passed in and does not go down:
  // 3 with 10 gives 11, then 11 with 2 stays 11. The largest value does not wrap here either.
  ASSERT_TRUE(s.meta().put_meta("identity_number", u64_bytes(3)));
  EXPECT_EQ(*s.meta().keep_this_chat(10), 11u);
  EXPECT_EQ(*s.meta().keep_this_chat(2), 11u);
  EXPECT_EQ(*s.meta().keep_this_chat(~0ull), ~0ull);
}

TEST_F(ChatStoreTest, ReadMarkers) {
  ChatStore s = make();
  // A negative position is stored as 0, seen here as eight zero bytes.
  ASSERT_TRUE(s.meta().set_read_marker(12, -5));
  EXPECT_EQ(*s.meta().meta("read/12"), Bytes(8, 0));
  ASSERT_TRUE(s.meta().set_read_marker(12, 300));
  EXPECT_EQ(*s.meta().read_marker(12), 300);
  // A contact without a marker reads as 0.
  EXPECT_EQ(*s.meta().read_marker(13), 0);
  ASSERT_TRUE(s.meta().put_meta("read/13", Bytes{1, 2, 3}));
  EXPECT_EQ(*s.meta().read_marker(13), 0);  // a damaged marker miscounts, never fails
  // The stored number is unsigned and the marker signed, so a value too large is cut to the
  // largest signed one and does not turn negative.
  ASSERT_TRUE(s.meta().put_meta("group-read/4", u64_bytes(~0ull)));
  EXPECT_EQ(*s.meta().group_read_marker(4), std::numeric_limits<std::int64_t>::max());
  // Setting a marker replaces the old one even when the new value is lower.
  ASSERT_TRUE(s.meta().set_group_read_marker(4, 8));
  EXPECT_EQ(*s.meta().group_read_marker(4), 8);
}

TEST_F(ChatStoreTest, PinnedOwnRelaysRaiseTheAnnouncementFlag) {
  const olm::Account account = *olm::Account::create();
  auto made = ChatStore::create(path(), key(1), account, {1, "Ada", 2, {"a.example:1", "b.example:1"}});
  ASSERT_TRUE(made) << made.error().message();
  ChatStore& s = *made;
  EXPECT_EQ(*s.relays().own_relays(), (RelayList{"a.example:1", "b.example:1"}));

  // Pins one of the two own relays. The pinned list then holds that one alone, and the
  // announcement flag goes up.
  ASSERT_TRUE(s.relays().write_relay_pins({{"b.example:1", Hash256{}}}));
  EXPECT_EQ(*s.relays().pinned_own_relays(), RelayList{"b.example:1"});
  EXPECT_TRUE(*s.meta().announce_due());
  // The flag is cleared so that the next write can be judged alone. Adding a second own relay to
  // one already pinned leaves it down.
  ASSERT_TRUE(s.meta().delete_announce_due());
  ASSERT_TRUE(s.relays().write_relay_pins({{"a.example:1", Hash256{}}, {"b.example:1", Hash256{}}}));
  EXPECT_EQ(*s.relays().pinned_own_relays(), (RelayList{"a.example:1", "b.example:1"}));
  EXPECT_FALSE(*s.meta().announce_due());

  ASSERT_TRUE(s.relays().write_relay_key_pins({{"a.example:1", Hash256{}}}));
  EXPECT_EQ(s.relays().relay_key_pins()->size(), 1u);
  // The two pin lists are sealed apart.
  ASSERT_TRUE(s.meta().put_meta("relay_pins", *s.meta().meta("relay_key_pins").value()));
  // Holds the sealed bytes of the other list, copied over unchanged, so they must fail to open
  // under this name.
  EXPECT_TRUE(s.relays().relay_pins().error().is(K::Decrypt));
}

TEST_F(ChatStoreTest, ATransactionWritesAllOrNothingAndRefusesNesting) {
  ChatStore s = make();
  sqlite3* db = testing::StoreAccess::db(s);

  // A body failing after some writes leaves none of them, and the store
  // takes the next transaction.
  const std::string before = testing::snapshot(db);
  auto failed = s.transaction([&]() -> Result<int, ChatError> {
    SOLVENBY_TRY(s.meta().set_backup_counter(5));
    SOLVENBY_TRY(s.meta().set_read_marker(3, 9));
    return fail(ChatError::of(K::OutboxFull));
  });
  ASSERT_FALSE(failed);
  // The body's own error comes back unchanged.
  EXPECT_EQ(failed.error().kind, K::OutboxFull);
  EXPECT_EQ(testing::snapshot(db), before);
  auto done = s.transaction([&]() -> Result<int, ChatError> {
    SOLVENBY_TRY(s.meta().set_backup_counter(6));
    return 4;
  });
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, 4);
  EXPECT_EQ(*s.meta().backup_counter(), 6u);

  // One inside another is refused before its body runs; the outer one
  // goes on and commits what it wrote.
  bool inner_ran = false;
  auto outer = s.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(s.meta().set_read_marker(3, 9));
    auto inner = s.transaction([&]() -> Result<void, ChatError> {
      inner_ran = true;
      return s.meta().set_backup_counter(7);
    });
    EXPECT_FALSE(inner);
    // The check above does not stop the test, so the error is read only when there is one.
    if (!inner) {
      EXPECT_EQ(inner.error().kind, K::Storage);
    }
    return {};
  });
  ASSERT_TRUE(outer) << outer.error().message();
  EXPECT_FALSE(inner_ran);
  EXPECT_EQ(*s.meta().read_marker(3), 9);
  // Still 6, so the refused body did not write its 7.
  EXPECT_EQ(*s.meta().backup_counter(), 6u);
}

TEST_F(ChatStoreTest, Counts) {
  ChatStore s = make();
  // Rows are planted by raw SQL. The 64 letters a are 32 bytes of 0xaa, the same tag that is
  // filled in below for the lookup.
  const std::string rows =
               "INSERT INTO messages (contact, tag, body) VALUES (1, x'01', x'00'), (1, x'02', x'00'), (2, x'03', x'00');"
               "INSERT INTO outbox (tag, session, contact, ready, sealed, control) VALUES (x'0a', 1, 1, 1, x'00', 1);"
               "INSERT INTO reconnect_seen (tag, key_tag) VALUES (x'" + std::string(64, 'a') + "', x'00');";
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(s), rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(*s.meta().count_new_messages(1, 0), 2);
  // The second argument is the last message already seen and is not counted itself: contact 1 has
  // messages 1 and 2, so after 1 just one is left.
  EXPECT_EQ(*s.meta().count_new_messages(1, 1), 1);
  // The first argument is a piece of SQL, and the number is bound to its ?1.
  EXPECT_EQ(*s.meta().count_outbox("control = ?1", 1), 1);
  Hash256 tag;
  tag.bytes.fill(0xaa);
  EXPECT_TRUE(*s.meta().reconnect_seen_exists(tag));
  EXPECT_FALSE(*s.meta().reconnect_seen_exists(Hash256{}));
}

TEST_F(ChatStoreTest, SessionRecordsAreSealedUnderTheirRowsTags) {
  ChatStore s = make();
  Hash256 curve, mailbox;
  curve.bytes.fill(0xc1);
  mailbox.bytes.fill(0xb2);
  // The session needs its contact's row, because the seal covers the contact's curve tag as well
  // as the session's mailbox tag. The single zero bytes just fill the other columns.
  const std::string rows = "INSERT INTO contacts (id, curve_tag, record, name, relays) VALUES (3, x'" + curve.hex() +
                           "', x'00', x'00', x'00');"
                           "INSERT INTO sessions (id, contact, mailbox_tag, record, session) VALUES (9, 3, x'" +
                           mailbox.hex() + "', x'00', x'00');";
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(s), rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const Bytes record(105, 0x5e);
  ASSERT_TRUE(s.contacts().update_session_record(9, record));
  // Reads the column directly to get the sealed bytes as stored.
  auto st = sql::prepare(testing::StoreAccess::db(s), "SELECT record FROM sessions WHERE id = 9");
  ASSERT_TRUE(st && *st->step());
  const Bytes sealed = *st->blob(0);
  auto opened = seal::open(testing::StoreAccess::keys(s).seal.view(), session_aad("session-record", curve, mailbox), sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(record));
  // The same bytes do not open under the label "session", so a record cannot pass for the session
  // stored in the next column of its row.
  EXPECT_FALSE(seal::open(testing::StoreAccess::keys(s).seal.view(), session_aad("session", curve, mailbox), sealed));

  // There is no session 10, so there are no tags to seal under, and the update fails instead of
  // quietly changing no row.
  auto missing = s.contacts().update_session_record(10, record);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "chat data is damaged: session without contact");
}

}  // namespace
}  // namespace solvenby::messaging
