// Creating, restoring and unlocking wallets, and the database schema they
// leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

#include "wallet_core/testing/wallet_fixture.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby {
namespace {

using test::count;
using test::kFastKdf;
using test::kPassword;
using test::test_genesis;
using test::WalletDir;
namespace fs = std::filesystem;

// Opened as binary so that the bytes compare exactly. A file that can't be opened reads as an
// empty string.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// These are 21 names, the number the schema test expects in the whole database. A new table has to
// be added here and to that count.
const char* const kAllTables[] = {
    "meta",        "addresses",   "coins",        "history",      "blocks",       "incoming",
    "dropped",     "plan_notes",  "burned_keys",  "ffg_signed",   "ffg_signer",   "withdrawable",
    "swap_watch",  "swap_coins",  "swap_notes",   "swap_secrets", "address_book", "address_labels",
    "stake_names", "coin_totals", "pending_sends"};

TEST(WalletOpen, FreshWalletHasSchemaGenesisAndAddresses) {
  WalletDir dir;
  // create() returns the wallet together with its recovery words. `w` refers into `made`, so
  // `made` has to live as long as `w` is used.
  auto made =
      Wallet::create(dir.path(), Network::regtest, test_genesis(), kPassword, kFastKdf, nullptr);
  ASSERT_TRUE(made) << made.error().message();
  Wallet& w = made->first;
  EXPECT_EQ(recovery_phrase::word_count(made->second), 12u);
  EXPECT_EQ(count(test::raw_db(w), "PRAGMA user_version"), kWalletSchemaVersion);
  for (const char* t : kAllTables)
    EXPECT_EQ(
        count(test::raw_db(w),
              std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + t +
                  "'"),
        1)
        << t;
  {
    // The loop above shows that each listed table exists; counting all of them shows that there is
    // no other. The names are gathered so that a failure tells which one is extra.
    std::string names;
    auto st = sql::prepare(test::raw_db(w),
                           "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::size_t n = 0;
    while (*st->step()) {
      names += **st->opt_text(0) + " ";
      ++n;
    }
    EXPECT_EQ(n, 21u) << names;
  }
  // The single block is the genesis, which is also the tip at height 0.
  EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM blocks"), 1);
  auto tip = w.meta().tip();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->height, 0u);
  EXPECT_EQ(tip->hash, test_genesis().id);
  EXPECT_EQ(tip->filter_root, test_genesis().filter_root);
  // A created wallet: backup not confirmed, none of the restore facts.
  EXPECT_EQ(*w.meta().get("backup_confirmed"), Bytes{0x00});
  EXPECT_EQ(*w.meta().get("safety_file"), Bytes{0x01});
  // Reading a key that isn't there succeeds with an empty optional, so these two lines say that
  // the key is absent, not that its value is false.
  EXPECT_FALSE(*w.meta().get("restored"));
  EXPECT_FALSE(*w.meta().get("phrase_checked"));
  // A restore writes the signer's row, as the next test shows; a create leaves the table empty.
  EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM ffg_signer"), 0);
  // A missing key counts as size 0, so the check fails cleanly instead of dereferencing an empty
  // optional.
  EXPECT_EQ(*w.meta().get("safety_pin") ? (*w.meta().get("safety_pin"))->size() : 0u, 40u);
  {
    // The mode is text, which count() can't return, so the statement is stepped by hand.
    auto st = sql::prepare(test::raw_db(w), "PRAGMA journal_mode");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(**st->opt_text(0), "wal");
  }
}

TEST(WalletOpen, RestoreWritesItsFacts) {
  WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  EXPECT_TRUE(*w.meta().is_restored());
  EXPECT_TRUE(*w.meta().backup_confirmed());
  // Eight bytes hold the time of the check as a 64-bit number; the WalletClocks test reads it back
  // with u64().
  EXPECT_EQ((*w.meta().get("phrase_checked"))->size(), 8u);
  auto s = w.meta().ffg_signer_state();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->enabled);
  EXPECT_FALSE(s->watch_from);
  EXPECT_FALSE(s->stopped);
  // The same state is read a second time as a raw row, since an unset watch_from has to be stored
  // as NULL and not as some number.
  EXPECT_EQ(count(test::raw_db(w),
                  "SELECT COUNT(*) FROM ffg_signer WHERE id = 1 AND watch_from IS NULL"),
            1);
}

TEST(WalletOpen, CreateOverAnExistingWalletChangesNothing) {
  WalletDir dir;
  { test::restored_wallet(dir.path()); }
  // The wallet made above is already closed again, so both files are read at rest.
  const std::string keystore = file_text(dir.path() / "wallet.json");
  const std::string safety = file_text(dir.path() / "safety.json");
  auto again =
      Wallet::create(dir.path(), Network::regtest, test_genesis(), kPassword, kFastKdf, nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            KeystoreError::of(KeystoreError::Kind::AlreadyExists).message());
  EXPECT_EQ(file_text(dir.path() / "wallet.json"), keystore);
  EXPECT_EQ(file_text(dir.path() / "safety.json"), safety);
  // Equal files are not quite enough: the old password must still open the wallet after the
  // refused create.
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
}

TEST(WalletOpen, OldDatabaseIsMovedAsideNotDeleted) {
  WalletDir dir;
  { std::ofstream(dir.path() / "wallet.db") << "old database bytes"; }
  // The file in the way is not a database at all, so the restore has to get past it without being
  // able to read it.
  Wallet w = test::restored_wallet(dir.path());
  EXPECT_EQ(count(test::raw_db(w), "PRAGMA user_version"), kWalletSchemaVersion);
  int stale = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the name open.
    if (e.path().filename().string().rfind("wallet.db.stale-", 0) == 0) {
      ++stale;
      EXPECT_EQ(file_text(e.path()), "old database bytes");
    }
  }
  EXPECT_EQ(stale, 1);
}

TEST(WalletOpen, UnlockErrors) {
  WalletDir dir;
  // With no keystore in the folder the password plays no part, and the message says that there is
  // no wallet instead of blaming the password.
  auto none = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no wallet exists in this folder yet");
  { test::restored_wallet(dir.path()); }
  auto wrong =
      Wallet::unlock(dir.path(), Network::regtest, test_genesis(), "not the password", nullptr);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, WalletError::Kind::Keystore);
  // The password is right here, so the refusal comes from the network: a regtest keystore doesn't
  // open as testnet.
  auto other_net = Wallet::unlock(dir.path(), Network::testnet, test_genesis(), kPassword, nullptr);
  ASSERT_FALSE(other_net);
  EXPECT_EQ(other_net.error().kind, WalletError::Kind::Keystore);
}

TEST(WalletOpen, ReopeningChangesNothingAndKeepsRows) {
  WalletDir dir;
  {
    Wallet w = test::restored_wallet(dir.path());
    test::run_sql(test::raw_db(w),
                  "INSERT INTO address_book (lock, name) VALUES (x'01', 'Ann')");
  }
  // Opened twice, because a change made by the first open might show up only in the second.
  for (int i = 0; i < 2; ++i) {
    auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM address_book"), 1);
    EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM blocks"), 1);
    // These are the 40 addresses of the restore; a top-up that added more on each open would show
    // here.
    EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM addresses"), 40);
  }
  // The file on disk is sealed: plain SQLite cannot read it.
  EXPECT_FALSE(*at_rest::is_plain_sqlite(dir.path() / "wallet.db"));
}

TEST(WalletSchema, VersionChangeDropsOnlyDerivedTables) {
  WalletDir dir;
  {
    Wallet w = test::restored_wallet(dir.path());
    // Puts a row into tables of both sorts and then sets the version number by hand, so that the
    // next open finds one that isn't its own.
    test::run_sql(
        test::raw_db(w),
        "INSERT INTO coins VALUES (x'01', 0, 5, x'02', 1, 0, 0, x'00', NULL, NULL, 0);"
        "INSERT INTO history (txid, time, received, sent) VALUES (x'01', 1, 5, 0);"
        "INSERT INTO burned_keys VALUES (x'03', 4); INSERT INTO swap_secrets VALUES (x'04', x'05');"
        "INSERT INTO stake_names VALUES ('ab', 'n'); INSERT INTO withdrawable VALUES (x'01', 0, 3);"
        "INSERT INTO ffg_signed VALUES (2, 1, x'00'); INSERT INTO swap_watch VALUES (x'06', 1);"
        "INSERT INTO pending_sends (txid, tx) VALUES (x'07', x'00');"
        "PRAGMA user_version = 6;");
  }
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(count(test::raw_db(*w), "PRAGMA user_version"), kWalletSchemaVersion);
  // The rows that come from the chain are gone, and blocks holds just its genesis row.
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM coins"), 0);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM blocks"), 1);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM addresses"),
            40);  // rebuilt by the top-up
  // Each of these had exactly one row before the version change: seven were inserted above, and
  // the one in ffg_signer came from the restore. A count of 0 would mean lost data, a count of 2 a
  // row written again.
  for (const char* kept : {"burned_keys", "swap_secrets", "stake_names", "withdrawable",
                           "ffg_signed", "swap_watch", "ffg_signer", "pending_sends"})
    EXPECT_EQ(count(test::raw_db(*w), std::string("SELECT COUNT(*) FROM ") + kept), 1)
        << kept;
  // The meta table has to survive as well, or the wallet would forget that it was restored.
  EXPECT_TRUE(*w->meta().is_restored());
}

// A wallet written before the sends on their way were kept opens with its
// rows as they were and gains the table, empty.
TEST(WalletSchema, AnOlderWalletGainsTheTableOfSendsOnTheirWay) {
  WalletDir dir;
  {
    Wallet w = test::restored_wallet(dir.path());
    // The version number is left alone, so opening has to add a missing table even when the
    // version gives no reason to rebuild anything.
    test::run_sql(test::raw_db(w),
                  "DROP TABLE pending_sends;"
                  "INSERT INTO history (txid, time, received, sent) VALUES (x'01', 1, 5, 9);");
  }
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
  // The insert names no height, so the row is an unconfirmed one, and it has to be there still.
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM history WHERE height IS NULL"), 1);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM pending_sends"), 0);
}

TEST(WalletSchema, OtherGenesisClearsChainDataKeepsAddresses) {
  WalletDir dir;
  {
    Wallet w = test::restored_wallet(dir.path());
    // Marks one address as used and adds rows of both sorts: history and the pending send belong
    // to the old chain, while the burned key has to outlive it.
    test::run_sql(test::raw_db(w),
                  "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx = 3;"
                  "INSERT INTO history (txid, time, received, sent) VALUES (x'01', 1, 5, 0);"
                  "INSERT INTO burned_keys VALUES (x'03', 4);"
                  "INSERT INTO pending_sends (txid, tx) VALUES (x'01', x'00');");
  }
  // The argument gives a genesis with another id than the default one used for the restore.
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(0x77), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM history"), 0);
  // A version change keeps this table, but another genesis empties it: a transaction waiting for
  // the old chain has no place on the new one.
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM pending_sends"), 0);
  // The addresses themselves stay, but the mark set on index 3 goes, as it was a fact about the
  // old chain.
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM addresses WHERE used = 1"),
            0);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM addresses"), 40);
  EXPECT_EQ(count(test::raw_db(*w), "SELECT COUNT(*) FROM burned_keys"), 1);
  EXPECT_EQ(w->meta().tip()->hash, test_genesis(0x77).id);
}

TEST(WalletSchema, FlagsAreExactlyOneByteOne) {
  WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  struct Case {
    Bytes value;
    bool set;
  };
  // Just the single byte 0x01 sets a flag. Another value, a longer blob or an empty one reads as
  // not set, and not as an error.
  const Case cases[] = {{{0x01}, true}, {{0x02}, false}, {{0x01, 0x01}, false}, {{}, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(w.meta().set("ffg_long", c.value));
    EXPECT_EQ(*w.meta().ffg_long(), c.set);
  }
  // A missing key reads the same as a flag that isn't set.
  ASSERT_TRUE(w.meta().remove("ffg_long"));
  EXPECT_FALSE(*w.meta().ffg_long());
}

TEST(WalletSchema, StoredBlobsAreLengthChecked) {
  // The lock reader has a sentence of its own for a wrong length, while the hash reader passes on
  // the decoder's error: 31 bytes end too early and 33 leave one over.
  EXPECT_EQ(wallet::lock_from_blob(Bytes(31, 1)).error().message(),
            "wallet data is damaged: address lock has the wrong length");
  EXPECT_EQ(wallet::hash32_from_blob(Bytes(31, 1)).error().message(),
            "wallet data is damaged: unexpected end of input");
  EXPECT_EQ(wallet::hash32_from_blob(Bytes(33, 1)).error().message(),
            "wallet data is damaged: trailing bytes after value");
  EXPECT_TRUE(wallet::hash32_from_blob(Bytes(32, 1)));
}

// A pin store that always fails: the wallet opens without a pin.
class BrokenPinStore final : public PinStore {
 public:
  // Fails instead of returning an empty optional, because "there is no pin" and "the store can't
  // be read" are different answers.
  Result<std::optional<std::string>, std::string> get(std::string_view) override {
    return fail(std::string("store unavailable"));
  }
  Result<void, std::string> set(std::string_view, std::string_view) override {
    return fail(std::string("store unavailable"));
  }
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return {}; }
};

TEST(WalletOpen, PinStores) {
  WalletDir dir;
  { test::restored_wallet(dir.path()); }
  // A store that can't be read must not lock the user out: the unlock succeeds, and the wallet
  // reports that it has no pin store.
  auto broken = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword,
                               std::make_shared<BrokenPinStore>());
  ASSERT_TRUE(broken) << broken.error().message();
  EXPECT_EQ(broken->safety().pin_store_kind(), PinStoreKind::None);

  WalletDir pins;
  // The pins live outside the wallet folder, so they don't change along with the wallet's files.
  auto store = std::make_shared<PinFileStore>(pins.path() / "pins");
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, store);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->safety().pin_store_kind(), PinStoreKind::PinFolder);
  // The first call gets the right password and does the real check; the second one below relies on
  // its result.
  ASSERT_TRUE(w->check_password_and_pin(kPassword));
  EXPECT_FALSE(w->safety().pin_failed());
  // A second call returns at once: even a wrong password is not asked about.
  EXPECT_TRUE(w->check_password_and_pin("wrong"));
}

TEST(WalletOpen, OlderCopyIsRefusedAndTouchesNothing) {
  WalletDir dir, pins;
  auto store = std::make_shared<PinFileStore>(pins.path() / "pins");
  {
    auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                             kPassword, kFastKdf, store);
    ASSERT_TRUE(w) << w.error().message();
    ASSERT_TRUE(w->check_password_and_pin(kPassword));  // the pin now says "sealed"
  }
  // Put back an old keystore of version 2 and a plain database.
  auto v2 = at_rest::encrypt_keystore(test::test_words(), kPassword, Network::regtest, kFastKdf, 2);
  ASSERT_TRUE(v2);
  ASSERT_TRUE(Keystore::write_file(dir.path() / "wallet.json", as_bytes(*v2)));
  const std::string sealed_db = file_text(dir.path() / "wallet.db");
  // The sealed database is just renamed, so the second half of the test can bring it back.
  fs::rename(dir.path() / "wallet.db", dir.path() / "sealed.db");
  {
    auto plain = at_rest::open_connection(dir.path() / "wallet.db");
    ASSERT_TRUE(plain);
    // SQLite writes nothing into a new file before the first change, so a table is made to give
    // the file the content of a plain database.
    test::run_sql(plain->get(), "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  }
  // Both are read after the swap, so they hold what the refused unlock has to leave behind: the
  // old keystore and the plain database.
  const std::string keystore = file_text(dir.path() / "wallet.json");
  const std::string plain_db = file_text(dir.path() / "wallet.db");
  // The same store is passed again. Its pin says that this wallet was already sealed, which is
  // what gives the plain database away as an older copy.
  auto refused = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, WalletError::Kind::OlderCopy);
  EXPECT_EQ(file_text(dir.path() / "wallet.json"), keystore);
  EXPECT_EQ(file_text(dir.path() / "wallet.db"), plain_db);

  // With the sealed database back, the keystore is upgraded and it opens.
  fs::remove(dir.path() / "wallet.db");
  fs::rename(dir.path() / "sealed.db", dir.path() / "wallet.db");
  // The old keystore alone is no reason to refuse. Beside a sealed database it opens, and the
  // keystore file is rewritten, so its bytes differ from the version 2 copy.
  auto opened = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, store);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(opened->version3());
  EXPECT_NE(file_text(dir.path() / "wallet.json"), keystore);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

TEST(WalletOpen, FailedCreateLeavesNoKeystoreBehind) {
  test::WalletDir dir;
  // A folder where the safety file should be: its read fails after the
  // keystore was written.
  std::filesystem::create_directory(dir.path() / "safety.json");
  auto made = Wallet::create(dir.path(), Network::regtest, test::test_genesis(), test::kPassword,
                             test::kFastKdf, nullptr);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, WalletError::Kind::Safety);
  // The caller gets the recovery words only with a successful create. A keystore left behind here
  // would be a wallet whose words nobody has seen, and it would also block the next attempt.
  EXPECT_FALSE(Wallet::exists_in(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "wallet.db"));
  // Once the obstacle is gone a new create succeeds.
  std::filesystem::remove(dir.path() / "safety.json");
  EXPECT_TRUE(Wallet::create(dir.path(), Network::regtest, test::test_genesis(), test::kPassword,
                             test::kFastKdf, nullptr));
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

TEST(WalletOpen, RestoreKeepsOwnSafetyFileAndReplacesAForeignOne) {
  namespace fs = std::filesystem;
  test::WalletDir dir;
  { test::restored_wallet(dir.path()); }
  // Reads the file anew on each call, so each use shows its content at that moment.
  auto read = [&] {
    std::ifstream in(dir.path() / "safety.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string own = read();
  // With the keystore gone, restore goes ahead instead of stopping with AlreadyExists, and it
  // meets the safety file that is still there.
  fs::remove(dir.path() / "wallet.json");
  { test::restored_wallet(dir.path()); }
  EXPECT_EQ(read(), own);  // the same words open it: kept as it is

  fs::remove(dir.path() / "wallet.json");
  // Other words can't open the first wallet's safety file, so keeping it would leave the new
  // wallet with a file it can't read.
  auto other =
      Wallet::restore(dir.path(), Network::regtest, test::test_genesis(),
                      test::test_words("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"),
                      test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_NE(read(), own);
  // The replaced file has to be readable by the new wallet, not just different from the old one.
  EXPECT_TRUE(other->safety().state());
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// A restore killed as soon as one of its files appears must leave either no
// wallet (and a new restore then succeeds) or a complete one; never a
// keystore that unlocks into a wallet missing what restore writes.
TEST(WalletOpen, RestoreKilledPartWayLeavesNoHalfWallet) {
  namespace fs = std::filesystem;
  // These files appear at different stages of a restore, so the child is stopped at different
  // depths of its work.
  for (const char* trigger : {"safety.json", "wallet.db", "wallet.db-wal", "wallet.json"}) {
    SCOPED_TRACE(trigger);
    test::WalletDir dir;
    // A process and not a thread: SIGKILL ends it with no destructor or rollback, much as a crash
    // would, while the test itself goes on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it doesn't return into the test runner or run the
    // destructor of `dir`, which the parent still needs.
    if (child == 0) {
      auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                               kPassword, kFastKdf, nullptr);
      ::_exit(w ? 0 : 1);
    }
    int status = 0;
    // Remembers that waitpid has already collected the child. Its process number may then be used
    // again, so it must not be signalled or waited for a second time.
    bool exited = false;
    // Looks again without a pause, to catch the file as early as possible. The waitpid call
    // doesn't block; it ends the loop when the child finishes first, because a file that came and
    // went between two looks would otherwise be waited for without end.
    while (!fs::exists(dir.path() / trigger)) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        break;
      }
    }
    if (!exited) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }

    // How far the child gets before the signal differs from run to run, so either branch may be
    // taken for a given trigger.
    if (Wallet::exists_in(dir.path())) {
      auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
      ASSERT_TRUE(w) << w.error().message();
      EXPECT_TRUE(*w->meta().flag("restored"));
      EXPECT_TRUE(*w->meta().flag("backup_confirmed"));
      EXPECT_TRUE(*w->meta().flag("safety_file"));
      EXPECT_TRUE(w->meta().ffg_signer_state()->enabled);
    } else {
      // Whatever the killed run left in the folder, such as a safety file or parts of a database,
      // must not get in the way of a second restore.
      auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                               kPassword, kFastKdf, nullptr);
      ASSERT_TRUE(w) << w.error().message();
      EXPECT_TRUE(*w->meta().flag("restored"));
    }
  }
}

// A refused password leaves the folder as it was: no database moved aside,
// no safety file made.
TEST(WalletOpen, ShortPasswordTouchesNothing) {
  namespace fs = std::filesystem;
  test::WalletDir dir;
  { std::ofstream(dir.path() / "wallet.db") << "old database bytes"; }
  // The length has to be checked before the old database is set aside; the other way round it
  // would be renamed for a restore that then fails.
  auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                           "short", kFastKdf, nullptr);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(),
            KeystoreError::of(KeystoreError::Kind::PasswordTooShort).message());
  // The whole folder is listed, so a file under a name the test didn't think of would show up too.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"wallet.db"});
  EXPECT_EQ(file_text(dir.path() / "wallet.db"), "old database bytes");
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// Every file under `root`, by path, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // The paths are the keys, so comparing two snapshots finds added and removed files as well as
  // changed bytes. Modes and empty folders are not compared.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().string()] = file_text(e.path());
  return out;
}

// Wrong passwords, another network and a create over the wallet change no
// byte of the wallet folder or of the pin store.
TEST(WalletOpen, RefusalsLeaveEveryFileAsItWas) {
  WalletDir dir, pins;
  auto store = std::make_shared<PinFileStore>(pins.path() / "pins");
  {
    auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                             kPassword, kFastKdf, store);
    ASSERT_TRUE(w) << w.error().message();
    ASSERT_TRUE(w->check_password_and_pin(kPassword));
  }
  // An older keystore, so that check_password_and_pin has work to refuse.
  auto v2 = at_rest::encrypt_keystore(test::test_words(), kPassword, Network::regtest, kFastKdf, 2);
  ASSERT_TRUE(v2);
  ASSERT_TRUE(Keystore::write_file(dir.path() / "wallet.json", as_bytes(*v2)));
  {
    // Lets an ordinary open write whatever it needs to before the snapshots are taken, so that a
    // later difference can come only from the refused calls.
    auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
    ASSERT_TRUE(w) << w.error().message();
  }
  const auto before = snapshot(dir.path());
  const auto pins_before = snapshot(pins.path());

  // The refused unlocks and the restore get the pin store, so a change they made to the pins would
  // show as well.
  auto wrong =
      Wallet::unlock(dir.path(), Network::regtest, test_genesis(), "not the password", store);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, WalletError::Kind::Keystore);
  EXPECT_FALSE(Wallet::unlock_keystore(dir.path(), Network::regtest, "not the password"));
  EXPECT_FALSE(Wallet::unlock(dir.path(), Network::testnet, test_genesis(), kPassword, store));
  auto again = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                               kPassword, kFastKdf, store);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            KeystoreError::of(KeystoreError::Kind::AlreadyExists).message());
  // Compared once after all four refusals, so a failure doesn't tell which of them wrote
  // something.
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(snapshot(pins.path()), pins_before);

  // Opened without the pin store, so only the keystore could change: a wrong
  // password there is refused and leaves the file, and the right one still
  // upgrades it afterwards.
  auto w = Wallet::unlock(dir.path(), Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
  // Read after the unlock, so the two comparisons below show just what check_password_and_pin does
  // to the file.
  const std::string keystore = file_text(dir.path() / "wallet.json");
  auto refused = w->check_password_and_pin("not the password");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, WalletError::Kind::Keystore);
  EXPECT_EQ(file_text(dir.path() / "wallet.json"), keystore);
  // The refusal above must not count as the one check that is done: this call still has to do the
  // work, as the changed file shows.
  EXPECT_TRUE(w->check_password_and_pin(kPassword));
  EXPECT_NE(file_text(dir.path() / "wallet.json"), keystore);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// Side files of an earlier database are set aside even when its main file is
// gone, so none of them is replayed into the new database.
TEST(WalletOpen, LeftoverSideFilesAreMovedAside) {
  namespace fs = std::filesystem;
  WalletDir dir;
  // SQLite takes files with these names for unfinished work of wallet.db. No main file is made
  // here, so a restore that looked only for wallet.db would miss them.
  for (const char* side : {"wallet.db-wal", "wallet.db-journal"})
    std::ofstream(dir.path() / side) << "left by " << side;
  Wallet w = test::restored_wallet(dir.path());
  for (const char* side : {"wallet.db-wal", "wallet.db-journal"}) {
    SCOPED_TRACE(side);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(std::string(side) + ".stale-", 0) == 0) {
        ++kept;
        // The text names its own side file, so this also shows that the two weren't mixed up.
        EXPECT_EQ(file_text(e.path()), std::string("left by ") + side);
      }
    EXPECT_EQ(kept, 1);
  }
  // The new database works and holds just its genesis block.
  EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM blocks"), 1);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

namespace fs = std::filesystem;

// Sets the process umask for one test and puts the old one back.
class Umask {
 public:
  // umask() returns the mask it replaces, which the destructor puts back, also when a failed
  // ASSERT leaves the test early. The mask holds for the whole process, so the object should not
  // outlive its test.
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& p) {
  // lstat looks at a link itself and not at its target. If it fails, the failure is recorded and
  // the zeroed struct gives mode 0.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
  return st.st_mode & 07777;
}

// The folder's entries (the folder itself as ".") that are not owner-only,
// with their modes; symbolic links are not files of the wallet.
std::map<std::string, mode_t> loose_entries(const fs::path& folder) {
  std::map<std::string, mode_t> out;
  // The folder needs the execute bit so that its owner can enter it; the entries must be exactly
  // 0600, so a stricter 0400 would be listed too.
  if (mode_of(folder) != 0700) out["."] = mode_of(folder);
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_symlink()) continue;
    const mode_t m = mode_of(e.path());
    if (m != 0600) out[e.path().filename().string()] = m;
  }
  return out;
}

void loosen(const fs::path& folder) {
  // fs::permissions follows links, so loosening one would change the file it points to; that is
  // why links are skipped below.
  fs::permissions(folder, fs::perms(0755));
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.is_symlink()) fs::permissions(e.path(), fs::perms(0644));
}

TEST(WalletFolder, CreateRestoreAndOpenLeaveTheFolderOwnerOnly) {
  // Under this mask new folders come out as 0755 and new files as 0644 by default, so owner-only
  // modes must come from the wallet and not from a strict setting of the machine.
  const Umask mask(022);
  struct Case {
    const char* name;
    bool folder_exists;  // an empty folder made beforehand, as a user may
  };
  // In the first case create has to make the folder itself; in the second it has to tighten one
  // that is already there.
  const Case cases[] = {{"create in a new folder", false}, {"create in a 0755 folder", true}};
  for (const auto& c : cases) {
    WalletDir dir;
    const fs::path folder = dir.path() / "wallet";
    if (c.folder_exists) fs::create_directory(folder);
    auto made =
        Wallet::create(folder, Network::regtest, test_genesis(), kPassword, kFastKdf, nullptr);
    ASSERT_TRUE(made) << c.name << ": " << made.error().message();
    // The open connection's side files count: SQLite makes them from the
    // main file's mode.
    ASSERT_TRUE(fs::exists(folder / "wallet.db-wal")) << c.name;
    ASSERT_TRUE(fs::exists(folder / "wallet.db-shm")) << c.name;
    // `made` is still open here, so the two side files are among the entries that are checked.
    EXPECT_EQ(loose_entries(folder), (std::map<std::string, mode_t>{})) << c.name;
  }

  WalletDir dir;
  fs::create_directory(dir.path() / "wallet");
  fs::permissions(dir.path() / "wallet", fs::perms(0755));
  {
    auto w = Wallet::restore(dir.path() / "wallet", Network::regtest, test_genesis(),
                             test::test_words(), kPassword, kFastKdf, nullptr);
    ASSERT_TRUE(w) << w.error().message();
    // Checked inside the braces, while the connection is open and its files are all there.
    EXPECT_EQ(loose_entries(dir.path() / "wallet"), (std::map<std::string, mode_t>{}));
  }
}

TEST(WalletFolder, OpenTightensALooseFolderAndItsFiles) {
  const Umask mask(022);
  WalletDir dir;
  const fs::path folder = dir.path() / "wallet";
  test::restored_wallet(folder);
  // An outside file reached through a link in the folder keeps its mode.
  const fs::path outside = dir.path() / "outside.txt";
  std::ofstream(outside) << "not the wallet's";
  fs::permissions(outside, fs::perms(0644));
  // The link tempts the tightening to follow it, which would change a file that doesn't belong to
  // the wallet.
  fs::create_symlink(outside, folder / "link.txt");
  std::ofstream(folder / "notes.txt") << "left by hand";
  // Side files left behind, as after a crash, are tightened before SQLite
  // can copy a loose mode from the main file.
  std::ofstream(folder / "wallet.db-journal").close();
  // Comes after the other preparations, so the notes, the journal and the wallet's own files all
  // start at 0644 and the folder at 0755.
  loosen(folder);
  // Makes sure there is something to tighten; otherwise the check after the unlock would prove
  // nothing.
  ASSERT_FALSE(loose_entries(folder).empty());

  auto w = Wallet::unlock(folder, Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(loose_entries(folder), (std::map<std::string, mode_t>{}));
  EXPECT_TRUE(fs::exists(folder / "wallet.db-wal"));
  EXPECT_EQ(mode_of(outside), 0644);
  // A file the wallet didn't make is tightened as well, because it lies in the wallet's folder.
  EXPECT_EQ(mode_of(folder / "notes.txt"), 0600);
}

TEST(WalletFolder, AFolderThatIsALinkIsRefused) {
  WalletDir dir;
  test::restored_wallet(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  // The link leads to a complete wallet and the password is right, so the link itself is what gets
  // refused.
  auto w =
      Wallet::unlock(dir.path() / "link", Network::regtest, test_genesis(), kPassword, nullptr);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, WalletError::Kind::Keystore);
}

TEST(WalletClocks, StoredTimesComeFromTheWalletsWallClock) {
  WalletDir dir;
  // Stands still until advance() is called, so times can be compared to the second. The wallet
  // gets a pointer to it, so it is declared before the wallet and destroyed after it.
  ManualClock clock(1'800'000'000);
  WalletOptions options;
  options.wall_clock = &clock;
  options.clock = &clock;
  auto w = Wallet::restore(dir.path(), Network::regtest, test_genesis(), test::test_words(),
                           kPassword, kFastKdf, nullptr, options);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(*w->meta().u64("phrase_checked"), 1'800'000'000u);
  // Compares addresses: the wallet has to use this very object, or advance() below would have no
  // effect on it.
  EXPECT_EQ(&w->clock(), &clock);

  // A send an hour before the clock counts in the day's sum until the clock
  // has moved a day past it.
  test::run_sql(test::raw_db(*w),
                "INSERT INTO history (txid, height, time, received, sent) VALUES (x'01', 5, " +
                    std::to_string(1'800'000'000 - 3'600) + ", 0, 700)");
  const std::uint64_t chain_time = 1'900'000'000;  // ahead: the clock decides
  // The send is 3,600 seconds old by the wallet's clock, so it is inside the day. After the
  // advance it is 90,000 seconds old, more than the day's 86,400, and drops out. Measured by
  // chain_time it would be 100,003,600 seconds old, and this first sum would already be 0.
  EXPECT_EQ(*w->coins().sent_since(chain_time), 700u);
  clock.advance(std::chrono::hours(24));
  EXPECT_EQ(*w->coins().sent_since(chain_time), 0u);
}

}  // namespace
}  // namespace solvenby
