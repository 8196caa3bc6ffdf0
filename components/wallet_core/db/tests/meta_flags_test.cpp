// The meta table's flags, counters and texts as the wallet reads them.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::run_sql;

// Runs against a restored wallet and writes meta rows both through the store and directly by SQL,
// to reach stored forms the store's own setters may not produce. Members are destroyed in reverse
// order, so the wallet goes before the directory it lives in.
class MetaFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    // Borrowed from the wallet, so it is usable only while w_ holds one.
    db_ = test::raw_db(*w_);
  }
  // The value is pasted in as an SQL expression, so the caller picks the storage type: x'01'
  // stores a blob and 'text' in quotes stores text.
  void put(const char* key, const char* sql_value) {
    run_sql(db_, std::string("INSERT OR REPLACE INTO meta (key, value) VALUES ('") + key + "', " +
                     sql_value + ")");
  }
  MetaStore& meta() { return w_->meta(); }
  test::WalletDir dir_;
  std::optional<Wallet> w_;
  sqlite3* db_ = nullptr;
};

// Blobs of an unexpected length or content read as not set, without an error.
TEST_F(MetaFlags, StoredFormsThatDoNotRead) {
  struct Case {
    const char* backup_confirmed;
    bool set;
  };
  // Only the single byte 01 means set. x'0100' begins with that byte but is two bytes long, and
  // x'02' is nonzero, yet both read as false.
  for (const Case& c :
       {Case{"x'01'", true}, Case{"x'00'", false}, Case{"x'0100'", false}, Case{"x'02'", false}}) {
    SCOPED_TRACE(c.backup_confirmed);
    put("backup_confirmed", c.backup_confirmed);
    EXPECT_EQ(*meta().backup_confirmed(), c.set);
  }
  // Four bytes are too few for a stored u64, so the value counts as absent.
  put("phrase_checked", "x'01020304'");
  EXPECT_EQ(*meta().phrase_checked(), std::nullopt);
  EXPECT_EQ(*wallet::meta_get_u64(db_, "phrase_checked"), std::nullopt);
  // This reader folds an unreadable value into 0, so its caller cannot tell it from a stored zero;
  // the two reads above can.
  EXPECT_EQ(*meta().u64("phrase_checked"), 0u);
  EXPECT_EQ(*meta().notices_seen_until(), std::nullopt);
  // All eight bytes differ and none is zero, so losing any of them would change the number read
  // back.
  ASSERT_TRUE(meta().set_notices_seen_until(0x0102030405060708ull));
  EXPECT_EQ(*meta().notices_seen_until(), 0x0102030405060708ull);
}

// The check is made on reading: set() takes any bytes, and text of the wrong form then reads as no
// folder, not as an error.
TEST_F(MetaFlags, RollbackFolderMustBeLowerHexOf32) {
  struct Case {
    std::string text;
    bool kept;
  };
  // The three refused texts each break one rule: upper case, twice the length, and one character
  // short.
  const Case cases[] = {{std::string(32, 'a'), true},
                        {"0123456789abcdef0123456789abcdef", true},
                        {std::string(32, 'A'), false},
                        {std::string(64, 'a'), false},
                        {std::string(31, 'a'), false}};
  EXPECT_EQ(*meta().rollback_folder(), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(meta().set("rollback_folder", as_bytes(c.text)));
    const auto got = meta().rollback_folder();
    // The read itself must succeed even for refused text; only the optional inside is empty.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), c.kept);
  }
}

// A wrong storage type is an error, unlike a blob of the wrong length, which reads as not set.
TEST_F(MetaFlags, TextStoredValueIsAnError) {
  put("odd", "'text'");
  auto v = meta().get("odd");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(),
            "wallet database error: invalid column type at index 0: found TEXT");
}

TEST_F(MetaFlags, ConfirmFlags) {
  // Starts from a stored false, so confirm_backup has to replace an existing row.
  put("backup_confirmed", "x'00'");
  ASSERT_TRUE(meta().confirm_backup());
  EXPECT_TRUE(*meta().backup_confirmed());
  // Confirming the backup also records when the phrase was checked.
  EXPECT_TRUE(meta().phrase_checked()->has_value());
  // The fixture's wallet was made by a restore, which marks it restored but leaves the restore
  // unconfirmed until confirm_restore().
  EXPECT_TRUE(*meta().is_restored());
  EXPECT_FALSE(*meta().restore_confirmed());
  ASSERT_TRUE(meta().confirm_restore());
  EXPECT_TRUE(*meta().restore_confirmed());
  EXPECT_EQ(WalletError::unknown_key_chain().message(),
            "wallet data is damaged: unknown key chain");
}

TEST(MetaClock, ConfirmBackupStoresTheWalletClock) {
  test::WalletDir dir;
  // Declared before the wallet, which is given a pointer to it, so the clock outlives the wallet.
  ManualClock clock(0);
  WalletOptions options;
  options.wall_clock = &clock;
  auto w = Wallet::restore(dir.path(), Network::regtest, test::test_genesis(), test::test_words(),
                           test::kPassword, test::kFastKdf, nullptr, options);
  ASSERT_TRUE(w) << w.error().message();
  ASSERT_TRUE(w->meta().confirm_backup());
  // A time of 0 is a real value here: an empty optional does not equal 0u, so this also proves
  // that something was stored.
  EXPECT_EQ(*w->meta().phrase_checked(), 0u);
}

// A pin store in memory whose reads and writes can be made to fail.
class SwitchedStore final : public PinStore {
 public:
  // A missing entry is a success with an empty optional. Only an unavailable store fails, so
  // callers can tell the two apart.
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override {
    if (down) return fail(std::string("store unavailable"));
    auto it = entries.find(std::string(entry));
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void, std::string> set(std::string_view entry, std::string_view text) override {
    // A failed write leaves the entries as they were.
    if (down) return fail(std::string("store unavailable"));
    entries[std::string(entry)] = std::string(text);
    return {};
  }
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return {}; }
  std::map<std::string, std::string> entries;
  bool down = false;
};

// Works on a wallet whose pin store outlives each handle, so a marker set through one handle can
// be looked for through the next.
class GroupsMarker : public ::testing::Test {
 protected:
  // Each call unlocks a new handle on the same directory and store, with nothing remembered from
  // earlier handles.
  Wallet open() {
    auto w = Wallet::unlock(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword,
                            store_);
    EXPECT_TRUE(w) << w.error().message();
    return std::move(*w);
  }
  void SetUp() override {
    // This handle is closed when SetUp returns, so each test begins by unlocking the wallet again.
    auto w = Wallet::restore(dir_.path(), Network::regtest, test::test_genesis(),
                             test::test_words(), test::kPassword, test::kFastKdf, store_);
    ASSERT_TRUE(w) << w.error().message();
  }
  // The one entry ending in "-groups", or nothing.
  std::optional<std::string> groups_entry() const {
    // Matched by the end of the name, so the test does not depend on what comes before it.
    for (const auto& [name, value] : store_->entries)
      if (name.ends_with("-groups")) return value;
    return std::nullopt;
  }
  test::WalletDir dir_;
  std::shared_ptr<SwitchedStore> store_ = std::make_shared<SwitchedStore>();
};

TEST_F(GroupsMarker, SetOnceAndReadOnOpen) {
  {
    // The inner scope closes this handle, so the later read must come from the store and not from
    // its memory.
    Wallet w = open();
    EXPECT_FALSE(w.safety().groups_marker_state());
    w.safety().set_groups_marker();
    EXPECT_TRUE(w.safety().groups_marker_state());
  }
  ASSERT_TRUE(groups_entry());
  EXPECT_EQ(groups_entry()->size(), 32u);
  EXPECT_TRUE(open().safety().groups_marker_state());

  // Another value under the entry is not this wallet's marker.
  for (auto& [name, value] : store_->entries)
    if (name.ends_with("-groups")) value[0] = value[0] == '0' ? '1' : '0';
  // The first character was swapped for a different one and the length kept, so it is the content
  // that is compared, not mere presence.
  EXPECT_FALSE(open().safety().groups_marker_state());
}

TEST_F(GroupsMarker, UnavailableStoreReadsNotSetUntilSetOrReopened) {
  {
    Wallet w = open();
    w.safety().set_groups_marker();
  }
  Wallet w = open();
  store_->down = true;
  // A store that cannot be read gives "not set", not an error. This first answer is what the
  // handle then keeps.
  EXPECT_FALSE(w.safety().groups_marker_state());
  store_->down = false;
  EXPECT_FALSE(w.safety().groups_marker_state());  // kept for this handle
  EXPECT_TRUE(open().safety().groups_marker_state());

  // Setting while the store is down: set for this handle, the write lost.
  store_->entries.clear();
  store_->down = true;
  // Setting replaces the "not set" this handle had kept. The entries were cleared beforehand, so
  // the last check shows that nothing reached the store.
  w.safety().set_groups_marker();
  EXPECT_TRUE(w.safety().groups_marker_state());
  EXPECT_FALSE(groups_entry());
}

TEST(GroupsMarkerNoStore, NotSetAndSettableForTheHandle) {
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  EXPECT_FALSE(w.safety().groups_marker_state());
  w.safety().set_groups_marker();
  EXPECT_TRUE(w.safety().groups_marker_state());
}

TEST(ChatKeys, ForwardsTheWalletKeys) {
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  const ChatKeys got = w.chat_keys();
  const ChatKeys want = hd::chat_keys(w.keys());
  EXPECT_EQ(got.store.size(), 32u);
  EXPECT_EQ(got.backup.size(), 64u);
  // Compares the key bytes through their views, and the lengths with them.
  EXPECT_TRUE(std::ranges::equal(got.store.view(), want.store.view()));
  EXPECT_TRUE(std::ranges::equal(got.backup.view(), want.backup.view()));
  EXPECT_TRUE(std::ranges::equal(got.room.view(), want.room.view()));
}

}  // namespace
}  // namespace solvenby
