// The wallet's lifecycle in the app core, on real wallet folders with the
// test KDF: create, restore, unlock, lock and change of password, what each
// leaves in the open wallet, the log and the notices, and the freshness
// check against this computer's record (pin files under a temporary
// XDG_STATE_HOME, no keychain).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "app_core/session/pin_stores.h"
#include "app_core/session/tests/session_access.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/pin_env.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby {
namespace {

using app_core_testing::SessionAccess;

namespace fs = std::filesystem;
using app_core_testing::FullNodeCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> log_texts(AppCore& core) {
  std::vector<std::string> out;
  for (const LogLine& l : core.app_log().lines()) out.push_back(l.text);
  return out;
}

std::vector<std::string> notice_titles(AppCore& core) {
  std::vector<std::string> out;
  for (const Notice& n : core.settings().notices()) out.push_back(n.title);
  return out;
}

// The recovery words the open wallet keeps, or none.
std::optional<std::vector<std::string>> kept_words(AppCore& core) {
  auto got = SessionAccess::with_wallet(
      core.session(), [](OpenWallet& o) -> std::optional<std::vector<std::string>> {
        if (!o.recovery_phrase) return std::nullopt;
        return recovery_phrase::words(*o.recovery_phrase);
      });
  EXPECT_TRUE(got) << got.error();
  return got ? *got : std::nullopt;
}

constexpr const char* kWeaker = "Rollback protection is weaker on this computer";
constexpr const char* kNowEncrypted = "This wallet's history on this computer is now encrypted";

class Lifecycle : public ::testing::Test {
 protected:
  PinEnv env;  // before the core: the core reads it at its first lifecycle step
  FullNodeCore f;
  AppCore& core = *f.core;
};

TEST_F(Lifecycle, CreateLockUnlockKeepsThePhraseOnlyWhileTheBackupIsUnconfirmed) {
  auto words = core.session().create_wallet(kPassword);
  ASSERT_TRUE(words) << words.error();
  ASSERT_EQ(words->size(), 12u);
  EXPECT_TRUE(core.session().wallet_open());
  EXPECT_TRUE(fs::exists(f.folder.wallet() / "wallet.json"));
  EXPECT_EQ(core.session().session_generation(), 1u);
  EXPECT_EQ(kept_words(core), *words);
  EXPECT_EQ(log_texts(core), std::vector<std::string>{"New wallet created"});
  // The record is in the pin files, which is weaker than a keychain: said once.
  EXPECT_TRUE(fs::exists(env.pins() / "install.pin"));
  EXPECT_EQ(notice_titles(core), std::vector<std::string>{kWeaker});
  EXPECT_EQ(core.settings().notices().front().title_phrase, notice_said("rollbackWeaker"));
  EXPECT_EQ(core.settings().notices().front().body_phrase, notice_said("rollbackWeakerBody"));

  core.session().lock_wallet();
  EXPECT_FALSE(core.session().wallet_open());
  EXPECT_EQ(core.session().session_generation(), 2u);
  EXPECT_EQ(core.chat().generation(), 1u);
  EXPECT_TRUE(core.settings().notices().empty());
  EXPECT_TRUE(core.app_log().lines().empty());
  ASSERT_FALSE(core.settings().logs());
  EXPECT_EQ(core.settings().logs().error().english(), contract::english_of("refusals.walletLocked"));

  // A wrong password opens nothing and changes nothing.
  auto wrong = core.session().unlock("not the password");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().english(),
            "That password is not right. Check Caps Lock and the keyboard layout, then type it again.");
  EXPECT_EQ(wrong.error().phrase(), Phrase("refusals.wrongPasswordOrDamaged"));
  EXPECT_FALSE(core.session().wallet_open());
  EXPECT_EQ(core.session().session_generation(), 2u);
  EXPECT_TRUE(core.app_log().lines().empty());

  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(core.session().session_generation(), 3u);
  EXPECT_EQ(kept_words(core), *words);  // still unconfirmed
  EXPECT_EQ(log_texts(core), (std::vector<std::string>{kNowEncrypted, "Wallet opened"}));
  EXPECT_TRUE(core.settings().notices().empty());  // "weaker" is said once per computer
  auto logs = core.settings().logs();
  ASSERT_TRUE(logs) << logs.error();
  EXPECT_EQ(logs->size(), 2u);

  // Once the backup is confirmed, the next open keeps no phrase.
  ASSERT_TRUE(
      SessionAccess::with_wallet(core.session(), [](OpenWallet& o) -> Result<void, std::string> {
        if (auto r = o.wallet.meta().confirm_backup(); !r) return fail(r.error().message());
        return {};
      }));
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(kept_words(core), std::nullopt);

  // Creating over an existing wallet is refused and leaves it open as it was.
  const std::string keystore = file_text(f.folder.wallet() / "wallet.json");
  const std::uint64_t generation = core.session().session_generation();
  EXPECT_FALSE(core.session().create_wallet(kPassword));
  EXPECT_TRUE(core.session().wallet_open());
  EXPECT_EQ(core.session().session_generation(), generation);
  EXPECT_EQ(file_text(f.folder.wallet() / "wallet.json"), keystore);
}

TEST_F(Lifecycle, LockTwiceInARowStillClearsTheLogAndNotices) {
  ASSERT_TRUE(core.session().create_wallet(kPassword));
  core.session().lock_wallet();
  core.app_log().push("left over");
  core.settings().record_notices({{"left over", NoticeKind::update, "body"}});
  core.session().lock_wallet();
  EXPECT_FALSE(core.session().wallet_open());
  EXPECT_TRUE(core.app_log().lines().empty());
  EXPECT_TRUE(core.settings().notices().empty());
  EXPECT_EQ(core.session().session_generation(), 3u);
  EXPECT_EQ(core.chat().generation(), 2u);
}

// A helper key that never signs: enough for the helper runtime to run.
class IdleSigner final : public ports::HelperSigner {
 public:
  const PublicKey& public_key() const override { return key_; }
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256&) const override {
    return std::nullopt;
  }
  void wipe() override {}

 private:
  PublicKey key_{};
};

TEST_F(Lifecycle, LockStopsTheHelperNodeThisComputerRuns) {
  ASSERT_TRUE(core.session().create_wallet(kPassword));
  ports::VotePort& votes = *core.chain().votes;
  ASSERT_TRUE(votes.start_helper(std::make_unique<IdleSigner>()));
  ASSERT_TRUE(votes.helper_status());
  core.session().lock_wallet();
  EXPECT_FALSE(votes.helper_status());
  core.session().lock_wallet();  // none running: nothing to stop
  EXPECT_FALSE(votes.helper_status());
}

TEST_F(Lifecycle, RestoreRefusesWhatIsNotAPhraseAndTouchesNothing) {
  struct Case {
    const char* what;
    std::string words;
    std::string error;
    Phrase said;  // the page's words for it
  };
  const Case cases[] = {
      {"13 words", std::string(kWords) + " abandon",
       "A recovery phrase has 12 or 24 words; this one has 13.",
       Phrase("refusals.phraseWordCount", {PhraseValue::of_count(13)})},
      {"a word not in the list", "abandon abandon abandon abandon abandon abandon abandon abandon "
                                 "abandon abandon abandon solvenby",
       "\"solvenby\" is not one of the recovery words. Check the spelling.",
       Phrase("refusals.phraseUnknownWord", {PhraseValue::of_text("solvenby")})},
      {"words out of order", "about abandon abandon abandon abandon abandon abandon abandon "
                             "abandon abandon abandon abandon",
       "These words do not form a valid recovery phrase. Check their order and spelling.",
       Phrase("refusals.phraseChecksum")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = core.session().restore_wallet(kPassword, c.words);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().english(), c.error);
    EXPECT_EQ(refused.error().phrase(), c.said);
    EXPECT_FALSE(core.session().wallet_open());
    EXPECT_FALSE(fs::exists(f.folder.wallet()));
    EXPECT_EQ(core.session().session_generation(), 0u);
  }

  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  EXPECT_TRUE(core.session().wallet_open());
  EXPECT_EQ(kept_words(core), std::nullopt);  // restored counts as backed up
  EXPECT_EQ(log_texts(core), std::vector<std::string>{"Wallet restored from its recovery words"});
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(kept_words(core), std::nullopt);
}

TEST_F(Lifecycle, ChangePasswordReKeysOnlyAnOpenWalletWithTheRightPassword) {
  auto locked = core.session().change_password(kPassword, "a new password");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(locked.error().phrase(), Phrase("refusals.walletLocked"));
  EXPECT_FALSE(fs::exists(f.folder.wallet()));

  ASSERT_TRUE(core.session().create_wallet(kPassword));
  core.session().lock_wallet();
  const std::string keystore = file_text(f.folder.wallet() / "wallet.json");
  ASSERT_FALSE(core.session().change_password(kPassword, "a new password"));
  EXPECT_EQ(file_text(f.folder.wallet() / "wallet.json"), keystore);

  ASSERT_TRUE(core.session().unlock(kPassword));
  struct Case {
    const char* what;
    const char* current;
    const char* next;
    std::optional<std::string> error;
    std::optional<Phrase> said{};  // the page's words for the refusal
  };
  const Case cases[] = {
      {"wrong current password", "not the password", "a new password",
       std::string(contract::english_of("refusals.wrongPassword")), Phrase("refusals.wrongPassword")},
      {"new password too short", kPassword, "short",
       std::string("The password must be at least 8 characters."),
       Phrase("refusals.passwordTooShort", {PhraseValue::of_count(8)})},
      {"changed", kPassword, "a new password", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = file_text(f.folder.wallet() / "wallet.json");
    auto r = core.session().change_password(c.current, c.next);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().english(), *c.error);
      EXPECT_EQ(r.error().phrase(), c.said);
      EXPECT_EQ(file_text(f.folder.wallet() / "wallet.json"), before);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_NE(file_text(f.folder.wallet() / "wallet.json"), before);
    }
  }
  EXPECT_EQ(log_texts(core).back(), "Password changed");
  const std::vector<Notice> notices = core.settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "Your password was changed");
  EXPECT_EQ(notices.front().kind, NoticeKind::security);
  EXPECT_EQ(notices.front().title_phrase, notice_said("passwordChanged"));
  EXPECT_EQ(notices.front().body_phrase, notice_said("passwordChangedBody"));
  EXPECT_EQ(notices.front().body,
            "Use the new one to unlock this wallet from now on. If you didn't change it, someone "
            "has your old password: move your money to a new wallet with new recovery words.");

  core.session().lock_wallet();
  EXPECT_FALSE(core.session().unlock(kPassword));
  ASSERT_TRUE(core.session().unlock("a new password"));
}

TEST_F(Lifecycle, WeakerIsSaidOncePerComputerNotOncePerWallet) {
  ASSERT_TRUE(core.session().create_wallet(kPassword));
  EXPECT_EQ(notice_titles(core), std::vector<std::string>{kWeaker});
  const std::vector<Notice> notices = core.settings().notices();
  EXPECT_EQ(notices.front().body,
            "This computer has no keychain Solvenby can use, so the record that stops an older "
            "copy of your wallet being put back is kept in a settings folder instead. It still "
            "catches the wallet folder being put back, but not a whole copy of your user "
            "account.");
  EXPECT_EQ(file_text(env.pins() / "weaker-said.pin"), "1");

  // Another wallet on the same computer (same XDG_STATE_HOME): nothing said.
  FullNodeCore other;
  ASSERT_TRUE(other.core->session().restore_wallet(kPassword, kWords));
  EXPECT_TRUE(other.core->settings().notices().empty());
}

TEST_F(Lifecycle, AnOlderCopyOfTheFilesAndALostRecordAreNoticed) {
  ASSERT_TRUE(core.session().create_wallet(kPassword));
  const fs::path safety = f.folder.wallet() / "safety.json";
  const std::string old = file_text(safety);
  // A later save raises the generation the record remembers.
  ASSERT_TRUE(
      SessionAccess::with_wallet(core.session(), [](OpenWallet& o) -> Result<void, std::string> {
        auto s = o.wallet.safety().state();
        if (!s) return fail(s.error().message());
        if (auto r = o.wallet.safety().save(*s); !r) return fail(r.error().message());
        return {};
      }));
  core.session().lock_wallet();
  { std::ofstream(safety, std::ios::binary | std::ios::trunc) << old; }

  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(notice_titles(core),
            std::vector<std::string>{"This wallet's files went back to an older copy"});
  EXPECT_EQ(core.settings().notices().front().title_phrase, notice_said("filesRolledBack"));
  EXPECT_EQ(core.settings().notices().front().body_phrase, notice_said("filesRolledBackBody"));
  EXPECT_EQ(log_texts(core).front(),
            "This wallet's files were older than the last ones used on this computer");

  // The wallet's own entries in the pin files are removed: the record is gone.
  core.session().lock_wallet();
  for (const auto& e : fs::directory_iterator(env.pins()))
    if (e.path().filename().string().starts_with("wallet-")) fs::remove(e.path());
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(notice_titles(core),
            std::vector<std::string>{"This computer's record of your wallet was removed"});
  EXPECT_EQ(core.settings().notices().front().title_phrase, notice_said("pinRecordRemoved"));
  EXPECT_EQ(core.settings().notices().front().body_phrase, notice_said("pinRecordRemovedBody"));
  EXPECT_EQ(log_texts(core).front(), "This computer's record of the wallet's files was missing");
}

TEST_F(Lifecycle, AKeychainThatGivesNoAnswerLeavesTheWalletFolderAloneOnGuard) {
  // A bus is there, but an earlier keychain call is still in flight: every
  // call answers "no answer" at once, so the store stays on the keychain
  // and the wallet opens without a record outside its folder.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/solvenby-test-bus", 1);
  const auto busy = app::KeychainStore::process_busy_flag();
  ASSERT_FALSE(busy->exchange(true));
  auto words = core.session().create_wallet(kPassword);
  busy->store(false);
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(core.session().pin_store()->kind(), 0);
  EXPECT_EQ(log_texts(core),
            (std::vector<std::string>{"The computer's keychain didn't answer: rollback protection "
                                      "is on the wallet folder alone this session",
                                      "New wallet created"}));
  EXPECT_TRUE(core.settings().notices().empty());  // neither "off" nor "weaker"
  EXPECT_FALSE(fs::exists(env.pins()));
}

// Saved history as an older release left it in the wallet folder: plain
// SQLite databases and plain JSON files.
class HistorySealing : public Lifecycle {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.session().create_wallet(kPassword));
    core.session().lock_wallet();
  }
  fs::path at(const char* name) const { return f.folder.wallet() / name; }

  SqliteDb plain_db(const char* name) {
    auto db = at_rest::open_connection(at(name));
    EXPECT_TRUE(db) << db.error();
    EXPECT_EQ(sqlite3_exec(db->get(), "CREATE TABLE t (x); INSERT INTO t VALUES (42);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    return std::move(*db);
  }
  void put(const char* name, const std::string& text) {
    std::ofstream(at(name), std::ios::binary | std::ios::trunc) << text;
  }
  // The wallet's sealed copy of a history file, read back with its key.
  std::optional<std::string> sealed_text(const char* name) {
    auto text = SessionAccess::with_wallet(
        core.session(), [&](OpenWallet& o) -> std::optional<std::string> {
          const AtRestKey key = at_rest::derive_key(o.wallet.keys().seed.view(), "regtest");
          auto file = at_rest::history_file_key(key, f.folder.wallet(), name);
          if (!file) return std::nullopt;
          auto read = sealed_file::read(*file);
          if (!read || !*read) return std::nullopt;
          return std::string((*read)->begin(), (*read)->end());
        });
    return text ? *text : std::nullopt;
  }
  bool plain_sqlite(const char* name) {
    auto plain = at_rest::is_plain_sqlite(at(name));
    EXPECT_TRUE(plain);
    return plain && *plain;
  }
  std::vector<std::string> set_aside_copies(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(f.folder.wallet())) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(name + ".damaged-")) out.push_back(n);
    }
    return out;
  }
};

TEST_F(HistorySealing, UnlockSealsEveryPlainFileAndRemovesALeftoverScanCopy) {
  { plain_db("btc.db"); }
  { plain_db("ltc.db"); }
  const char* files[] = {"sol_history.json", "eth_history.json", "xmr_scan.json"};
  for (const char* name : files) put(name, std::string("{\"file\":\"") + name + "\"}");
  put("xmr_scan.json.tmp", "{}");

  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_FALSE(plain_sqlite("btc.db"));
  EXPECT_FALSE(plain_sqlite("ltc.db"));
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto probe = at_rest::probe_file(at(name));
    ASSERT_TRUE(probe);
    EXPECT_FALSE(*probe);
    EXPECT_EQ(sealed_text(name), std::string("{\"file\":\"") + name + "\"}");
  }
  EXPECT_FALSE(fs::exists(at("xmr_scan.json.tmp")));
  EXPECT_EQ(log_texts(core), (std::vector<std::string>{kNowEncrypted, "Wallet opened"}));
  EXPECT_TRUE(core.settings().notices().empty());
}

TEST_F(HistorySealing, ADamagedFileIsSetAsideAndABusyOneIsTriedAgainAtTheNextUnlock) {
  // btc.db looks like SQLite but is not; another program holds ltc.db.
  put("btc.db", std::string("SQLite format 3\0", 16) + std::string(4080, '\xab'));
  SqliteDb holder = plain_db("ltc.db");
  ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  put("sol_history.json", "[1,2,3]");

  ASSERT_TRUE(core.session().unlock(kPassword));  // the unlock itself succeeds
  EXPECT_TRUE(core.session().wallet_open());
  EXPECT_FALSE(fs::exists(at("btc.db")));
  EXPECT_EQ(set_aside_copies("btc.db").size(), 1u);
  EXPECT_TRUE(plain_sqlite("ltc.db"));
  EXPECT_EQ(sealed_text("sol_history.json"), "[1,2,3]");  // the rest went ahead

  const std::vector<Notice> notices = core.settings().notices();  // newest first
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].title, "Some saved history couldn't be encrypted");
  EXPECT_EQ(notices[1].body,
            "btc.db couldn't be read, so it was moved aside. The copy is kept, unencrypted, "
            "beside it in the wallet folder (its name ends in \".damaged-\" and a number); "
            "delete it if you don't need it. Bitcoin, Litecoin, SOL and Ethereum history is "
            "fetched again; XMR payment records in it can't be.");
  EXPECT_EQ(notices[0].title, "Your history isn't fully encrypted yet");
  EXPECT_EQ(notices[0].body,
            "Part of this wallet's saved history couldn't be encrypted this time, often because "
            "another program had the file open. Nothing was lost; it is tried again the next "
            "time you unlock.");
  for (const Notice& n : notices) EXPECT_EQ(n.kind, NoticeKind::security);
  // The same as phrases, the files set aside named as they are.
  EXPECT_EQ(notices[1].title_phrase, notice_said("historySetAside"));
  EXPECT_EQ(notices[1].body_phrase, notice_said("historySetAsideBody", {PhraseValue::of_text("btc.db")}));
  EXPECT_EQ(notices[0].title_phrase, notice_said("historyNotEncrypted"));
  EXPECT_EQ(notices[0].body_phrase, notice_said("historyNotEncryptedBody"));
  const std::vector<std::string> log = log_texts(core);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("Part of this wallet's history couldn't be encrypted yet ("))
      << log[0];
  EXPECT_NE(log[0].find("ltc.db"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("another program has it open"), std::string::npos) << log[0];
  EXPECT_TRUE(log[0].ends_with("); it is tried again at the next unlock")) << log[0];
  EXPECT_EQ(log[1], "Wallet opened");  // and the password was not proven yet

  // Once the other program lets go, the next unlock finishes the job.
  ASSERT_EQ(sqlite3_exec(holder.get(), "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  holder.reset();
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_FALSE(plain_sqlite("ltc.db"));
  EXPECT_EQ(log_texts(core), (std::vector<std::string>{kNowEncrypted, "Wallet opened"}));
  EXPECT_TRUE(core.settings().notices().empty());
  EXPECT_EQ(set_aside_copies("btc.db").size(), 1u);  // the set-aside copy is left to the user
}

// An unlock held up in its sealing (another program holds ltc.db, which
// costs the database's 5-second busy wait) holds the lifecycle lock all
// along but the wallet lock not at all: the wallet still open from before
// stays usable, and a lock asked for meanwhile waits for the unlock to end.
TEST_F(HistorySealing, AnUnlockHoldsTheLifecycleLockThroughoutAndTheWalletLockOnlyToInstall) {
  ASSERT_TRUE(core.session().unlock(kPassword));
  // The window looked into is the database's 5-second busy wait; on a
  // loaded machine the unlock may get through it before the test looks, and
  // then the scenario is run again (at most three times).
  bool looked_in_time = false;
  for (int attempt = 0; attempt < 3 && !looked_in_time; ++attempt) {
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    const std::uint64_t before = core.session().session_generation();
    SqliteDb holder = plain_db("ltc.db");
    ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The freshness check, which runs before the sealing, will say "weaker"
    // again: that is the sign the unlock is under way.
    fs::remove(env.pins() / "weaker-said.pin");

    auto unlocked = std::async(std::launch::async, [&] { return core.session().unlock(kPassword); });
    ASSERT_TRUE(common_testing::eventually([&] {
      const std::vector<std::string> titles = notice_titles(core);
      return std::find(titles.begin(), titles.end(), kWeaker) != titles.end();
    }));
    // Sealing now: the open wallet is there to use, and it is still the old one.
    EXPECT_EQ(core.session().session_generation(), before);
    ASSERT_TRUE(SessionAccess::with_wallet(core.session(), [](OpenWallet&) {}));
    looked_in_time = unlocked.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;

    core.session().lock_wallet();  // waits for the unlock's lifecycle lock
    // The unlock's thread hands its answer over just after it lets the lock
    // go, so its future may be a moment behind; the order shows in the
    // wallet being closed and in the two new sessions.
    ASSERT_EQ(unlocked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(unlocked.get());
    EXPECT_FALSE(core.session().wallet_open());  // the lock came after the unlock
    EXPECT_EQ(core.session().session_generation(), before + 2);
    ASSERT_EQ(sqlite3_exec(holder.get(), "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  EXPECT_TRUE(looked_in_time)
      << "the unlock ended before the wallet could be used: the wallet lock was held";
}

TEST_F(HistorySealing, PipesInPlaceOfHistoryFilesAreReportedNotWaitedOn) {
  for (const char* name : {"btc.db", "sol_history.json"})
    ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0) << name;
  auto unlocked = std::async(std::launch::async, [&] { return core.session().unlock(kPassword); });
  if (unlocked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Let each stuck read go in turn before failing, so the test ends.
    do {
      for (const char* name : {"btc.db", "sol_history.json"})
        if (int fd = ::open(at(name).c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    } while (unlocked.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    FAIL() << "the unlock waited on a pipe";
  }
  auto r = unlocked.get();
  ASSERT_TRUE(r) << r.error();
  const std::vector<std::string> log = log_texts(core);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0],
            "Part of this wallet's history couldn't be encrypted yet (could not read or write "
            "btc.db: it is not a regular file); it is tried again at the next unlock");
  EXPECT_EQ(log[1],
            "Part of this wallet's history couldn't be encrypted yet (could not read or write "
            "sol_history.json: it is not a regular file); it is tried again at the next unlock");
  EXPECT_EQ(notice_titles(core), std::vector<std::string>{"Your history isn't fully encrypted yet"});
}

}  // namespace
}  // namespace solvenby
