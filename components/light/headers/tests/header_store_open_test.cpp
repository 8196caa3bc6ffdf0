/*
 * Checks what opening a header store does to its folder and file: seeding a new one, refusing
 * another network or format, dropping retired tables and moving an unusable file aside.
 * HeaderStore::open only reports a fault; open_light_store works above it, renames the file when
 * the fault is of a lasting kind and starts again with a fresh store, telling the caller through a
 * note. Most tests prepare a file through raw SQL in an inner scope, whose end closes that
 * connection, and then open the same path again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::hex_blob;
using light_testing::regtest;
using light_testing::sql_int;
using light_testing::sql_run;

// Opens nothing in advance, unlike the fixtures that hold a store: here each test decides when a
// connection to the file exists.
class OpenTest : public light_testing::StoreTest {};

TEST_F(OpenTest, NewStoreIsSeededOnceWithTheGenesisRows) {
  const Block g = genesis::block(regtest());
  {
    HeaderStore s = open_store();
    sqlite3* db = s.raw_db();
    for (const char* t : {"headers", "active", "tips", "periods"})
      EXPECT_EQ(sql_int(db, std::string("SELECT count(*) FROM ") + t), 1) << t;
    EXPECT_EQ(sql_int(db, "SELECT count(*) FROM meta"), 3);
    // The 132 zero bytes are four back-pointer slots of 33, a flag and a 32-byte id each, all
    // unset. The genesis has no merged seed, but it must have a draw seed.
    EXPECT_EQ(sql_int(db, "SELECT count(*) FROM headers WHERE hash = " + hex_blob(g.id()) +
                              " AND last_of_algo = zeroblob(132) AND last_merged IS NULL AND seed IS NOT NULL"),
              1);
    EXPECT_EQ(s.best().value(), g.id());
    EXPECT_EQ(s.active_tip().value(), std::pair(std::uint64_t{0}, g.id()));
    auto period = s.period_state(g.id()).value();
    ASSERT_TRUE(period.has_value());
    EXPECT_EQ(*period, PeriodState::empty());
  }
  HeaderStore again = open_store();
  EXPECT_EQ(sql_int(again.raw_db(), "SELECT count(*) FROM headers"), 1);
  // total_changes() counts the rows changed since this connection was opened, so 0 shows that
  // reopening wrote no row.
  EXPECT_EQ(sql_int(again.raw_db(), "SELECT total_changes()"), 0);
}

// The store's folder and any missing parents are made owner-only; a folder
// already there keeps its mode; a file in the folder's place is an error.
TEST_F(OpenTest, MissingFoldersAreMadeOwnerOnly) {
  // Keeps the set-id and sticky bits along with the permissions, so a comparison with 0700 also
  // shows that none of those is set.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const auto data = folder_.path() / "data";
  {
    // Three levels are missing here, and each must come out as 0700, not just the innermost.
    auto s = HeaderStore::open(data / "regtest" / "light" / "headers.db", regtest());
    ASSERT_TRUE(s) << s.error().message();
  }
  for (const auto& p : {data, data / "regtest", data / "regtest" / "light"}) EXPECT_EQ(mode(p), 0700u) << p;

  const auto shared = folder_.path() / "shared";
  // The mode is then set by chmod, because the one create_directory gives depends on the umask.
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  EXPECT_TRUE(HeaderStore::open(shared / "headers.db", regtest()));
  EXPECT_EQ(mode(shared), 0755u);

  std::string note;
  auto started = open_light_store(folder_.path() / "other" / "light", regtest(), 7, &note);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(mode(folder_.path() / "other"), 0700u);
  EXPECT_EQ(mode(folder_.path() / "other" / "light"), 0700u);
  // An empty note means that no file was moved aside.
  EXPECT_TRUE(note.empty());

  // An empty regular file where a folder is needed, so the folders below it can't be made.
  std::fclose(std::fopen((folder_.path() / "plain").c_str(), "wb"));
  auto blocked = HeaderStore::open(folder_.path() / "plain" / "light" / "headers.db", regtest());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, LightError::Kind::Db);
  EXPECT_NE(blocked.error().message().find("plain"), std::string::npos) << blocked.error().message();
}

TEST_F(OpenTest, AnotherNetworksStoreIsRefusedBeforeItsFormat) {
  { HeaderStore s = open_store(NetworkParams::of(Network::testnet)); sql_run(s.raw_db(), "UPDATE meta SET value = x'0d000000' WHERE key = 'format'"); }
  // The file is wrong in both ways, network and format, so the message shows which is tested
  // first. The order matters because a format is only worth judging in a store of the right
  // network.
  auto r = HeaderStore::open(db_path(), NetworkParams::of(Network::mainnet));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the header store belongs to a different network");
}

TEST_F(OpenTest, AnyFormatOtherThanTheCurrentOneIsOutdated) {
  // Two other values of four bytes, one of eight bytes, and no row at all for the null pointer.
  // The width counts as well as the number.
  const char* const values[] = {"x'0d000000'", "x'0f000000'", "x'0e00000000000000'", nullptr};
  for (const char* value : values) {
    { HeaderStore s = open_store();
      if (value) sql_run(s.raw_db(), std::string("UPDATE meta SET value = ") + value + " WHERE key = 'format'");
      else sql_run(s.raw_db(), "DELETE FROM meta WHERE key = 'format'"); }
    auto r = HeaderStore::open(db_path(), regtest());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, LightError::Kind::Outdated) << (value ? value : "missing");
    // The next round needs a newly seeded file, not the one just altered.
    std::filesystem::remove(db_path());
  }
}

TEST_F(OpenTest, RetiredTablesAreDroppedAndOtherRowsKept) {
  const Hash256 key{std::array<std::uint8_t, 32>{7}};
  { HeaderStore s = open_store();
    // The retired tables are made by hand, as the current code doesn't create them. The node key
    // shows that the clean-up leaves the other tables' rows alone.
    sql_run(s.raw_db(), "CREATE TABLE confirmed (txid BLOB); CREATE TABLE attendance (x INTEGER)");
    ASSERT_TRUE(s.save_node_key("node.example:9", key)); }
  HeaderStore s = open_store();
  EXPECT_EQ(sql_int(s.raw_db(), "SELECT count(*) FROM sqlite_master WHERE name IN ('confirmed', 'attendance')"), 0);
  EXPECT_EQ(s.node_key("node.example:9").value(), key);
}

TEST_F(OpenTest, StoreWithFormatButNoGenesisFailsToSeedAndIsSetAside) {
  { HeaderStore s = open_store(); sql_run(s.raw_db(), "DELETE FROM meta WHERE key = 'genesis'"); }
  bool seeding = false;
  // The last argument reports whether the fault came during seeding, which the error kind alone
  // can't tell.
  auto r = HeaderStore::open(db_path(), regtest(), nullptr, &seeding);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, LightError::Kind::Db);
  EXPECT_TRUE(seeding);
  // Seeding runs in one transaction: nothing of the failed attempt stays.
  sqlite3* db = nullptr;
  // Opened with plain SQLite, because HeaderStore::open would try to seed the file again and so
  // disturb what is being looked at.
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sql_int(db, "SELECT count(*) FROM meta WHERE key = 'genesis'"), 0);
  sqlite3_close(db);

  std::string note;
  // The third argument becomes the suffix of the moved file's name.
  auto fresh = open_light_store(folder_.path(), regtest(), 1700000000, &note);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "headers.db.unreadable-1700000000"));
  EXPECT_NE(note.find("light mode's header store could not be opened (header store error: "), std::string::npos) << note;
}

TEST_F(OpenTest, StartUpSetsAsideOnlyTheFaultsThatMeanTheFileIsUnusable) {
  struct Case {
    const char* name;
    LightError error;
    // Whether the fault came while the first rows were being written.
    bool seeding;
    bool set_aside;
  };
  // The first six faults would return at each start, so the file is given up. The last four can
  // pass, and the file may be sound, so moving it would throw away a usable store. An extended
  // SQLite code keeps its primary code in the low byte: 11 | 256 is 267, and 267 & 0xFF is 11
  // again, so it must count as damage too.
  const Case cases[] = {
      {"other network", LightError::wrong_network(), false, true},
      {"older format", LightError::outdated(), false, true},
      {"not a database", LightError::database({SQLITE_NOTADB, "file is not a database"}), false, true},
      {"damaged", LightError::database({SQLITE_CORRUPT, "database disk image is malformed"}), false, true},
      {"damaged, extended code", LightError::database({SQLITE_CORRUPT | (1 << 8), "malformed"}), false, true},
      {"failed seeding", LightError::database({SQLITE_CONSTRAINT, "UNIQUE constraint failed"}), true, true},
      {"busy", LightError::database({SQLITE_BUSY, "database is locked"}), false, false},
      {"disk full", LightError::database({SQLITE_FULL, "database or disk is full"}), false, false},
      {"no permission", LightError::database({SQLITE_CANTOPEN, "unable to open database file"}), false, false},
      {"i/o", LightError::database({SQLITE_IOERR, "disk I/O error"}), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_set_aside(c.error, c.seeding), c.set_aside) << c.name;
}

TEST_F(OpenTest, AFileThatIsNoDatabaseIsMovedAside) {
  std::filesystem::create_directories(folder_.path());
  FILE* f = std::fopen(db_path().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Text where SQLite expects its file header gives SQLITE_NOTADB. An empty file wouldn't do:
  // SQLite takes that for a new database.
  std::fputs("this is not an SQLite database, just some text that is long enough.......", f);
  std::fclose(f);
  std::string note;
  auto s = open_light_store(folder_.path(), regtest(), 42, &note);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "headers.db.unreadable-42"));
  EXPECT_EQ(note, "light mode's header store could not be opened (header store error: file is not a database); moved it to " +
                      (folder_.path() / "headers.db.unreadable-42").string());
  // The replacement is already seeded and ready for use.
  EXPECT_EQ(s->best().value(), genesis::block(regtest()).id());
}

TEST_F(OpenTest, APassingFaultKeepsTheStore) {
  // Another connection holds the file locked: opening fails, nothing moves.
  { HeaderStore s = open_store(); ASSERT_TRUE(s.save_node_key("a:1", Hash256{})); }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &holder), SQLITE_OK);
  // The UPDATE writes each value back as it was and is rolled back later, so the lock is the only
  // effect of this connection.
  sql_run(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE meta SET value = value WHERE key = 'best'");
  auto r = open_light_store(folder_.path(), regtest(), 5);
  sql_run(holder, "ROLLBACK");
  // The holder has to be gone before the store is opened again below, or that would fail as well.
  sqlite3_close(holder);
  ASSERT_FALSE(r.has_value());
  // The mask drops any extended part of the code.
  EXPECT_EQ(r.error().db.code & 0xFF, SQLITE_BUSY) << r.error().message();
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "headers.db.unreadable-5"));
  HeaderStore s = open_store();
  // The key saved at the start is still there, so this is the same file and not a fresh
  // replacement.
  EXPECT_TRUE(s.node_key("a:1").value().has_value());
}

}  // namespace
}  // namespace solvenby
