/*
 * Checks the sealing of SQLite databases on real files in a temporary folder: key derivation,
 * table digests, conversion, refusals and recovery after a kill. The conversion tests build a
 * plain database with make_plain, call seal_database, then compare table digests, error texts or
 * the file's bytes with those from before. Two tests compute the expected value in Python, so the
 * C++ code is not checked against itself. The last argument of seal_database picks the case: true
 * refuses a plain file, false converts it.
 */
#include "wallet_core/vault/at_rest_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;

// Stands for a wallet whose 64-byte seed is one repeated byte: the same fill and network give the
// same key again, and another fill plays another wallet.
AtRestKey key_of(std::uint8_t fill, std::string_view network = "regtest") {
  return at_rest::derive_key(Bytes(64, fill), network);
}

// Runs one or more statements. A failed ASSERT here returns from this helper only, so the calling
// test goes on with the failure recorded.
void run(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// Gives -1 when the table is missing or can't be read, so a failure can't pass for an empty table.
// The name goes into the SQL unquoted, so it must be a plain identifier.
std::int64_t count_rows(sqlite3* db, const std::string& table) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &s, nullptr);
  std::int64_t n = -1;
  if (s && sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

// A plain database with every value type, a table whose name holds a double
// quote, an index and a user_version.
void make_plain(const std::filesystem::path& path, const std::string& extra_sql = {}) {
  auto db = at_rest::open_connection(path);
  ASSERT_TRUE(db);
  // The rows hold values the digests must tell apart: NULL, empty text, empty blob, the largest
  // 64-bit integer, and an untyped column with mixed values. The extra SQL runs last, so a trigger
  // in it doesn't fire on these inserts.
  run(db->get(),
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB);"
      "CREATE TABLE \"odd\"\"name\" (a INTEGER, b REAL, c TEXT, d BLOB, e);"
      "CREATE INDEX odd_a ON \"odd\"\"name\"(a);"
      "INSERT INTO meta VALUES ('tip', x'00ff10'), ('empty', x''), ('none', NULL);"
      "INSERT INTO \"odd\"\"name\" VALUES (-5, 1.5, 'text', x'0102', NULL),"
      " (9223372036854775807, -0.25, '', NULL, 3), (0, 1e300, 'é', x'', 'mixed');"
      "PRAGMA user_version = 42;" +
          extra_sql);
}

class AtRestDbTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return dir_ / "wallet.db"; }
  TempFolder dir_;
};

TEST_F(AtRestDbTest, RawKeyIsPerDatabaseAndNetwork) {
  const AtRestKey k = key_of(7);
  const Secret a = at_rest::sqlcipher_key(k, "wallet.db");
  // The opening x' takes 2 characters, the 32 key bytes 64 hex digits and the closing quote 1: 67.
  ASSERT_EQ(a.size(), 67u);
  EXPECT_TRUE(a.text().starts_with("x'"));
  EXPECT_TRUE(a.text().ends_with("'"));
  // Independent HKDF-SHA-256 (RFC 5869, no salt) of the same chain of keys.
  const std::string want = test::run_python(
      "import hmac, hashlib\n"
      "def hkdf(ikm, info):\n"
      "    prk = hmac.new(b'\\0'*32, ikm, hashlib.sha256).digest()\n"
      "    return hmac.new(prk, info + b'\\x01', hashlib.sha256).digest()\n"
      "k = hkdf(bytes([7])*64, b'solvenby/at-rest/v1')\n"
      "print(\"x'\" + hkdf(k, b'sqlcipher|wallet.db|regtest').hex() + \"'\")\n");
  EXPECT_EQ(std::string(a.text()) + "\n", want);
  EXPECT_FALSE(a.equals(at_rest::sqlcipher_key(k, "btc.db").view()));
  EXPECT_FALSE(a.equals(at_rest::sqlcipher_key(key_of(7, "testnet"), "wallet.db").view()));
}

TEST_F(AtRestDbTest, DigestsFollowTheRowEncoding) {
  make_plain(db_path());
  auto db = at_rest::open_connection(db_path());
  ASSERT_TRUE(db);
  auto digests = at_rest::table_digests(db->get());
  ASSERT_TRUE(digests) << digests.error();
  std::string ours;
  // One line per table, in the form the Python script prints. In the digest the integer -5 is the
  // byte 01, then fb and seven ff; 'text' is 03, its length 4 in eight bytes, then the four
  // letters.
  for (const auto& d : *digests)
    ours += d.name + " " + std::to_string(d.rows) + " " + hex::encode(d.digest) + "\n";
  // The same encoding computed by Python's own SQLite binding.
  const std::string theirs = test::run_python(
      "import sqlite3, hashlib, struct\n"
      "db = sqlite3.connect('" +
      db_path().string() +
      "')\n"
      "names = [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type='table' AND "
      "name NOT LIKE 'sqlite_%' ORDER BY name\")]\n"
      "for n in names:\n"
      "    q = '\"' + n.replace('\"', '\"\"') + '\"'\n"
      "    cur = db.execute('SELECT * FROM ' + q + ' LIMIT 0'); k = len(cur.description)\n"
      "    h = hashlib.sha256(); rows = 0\n"
      "    for row in db.execute('SELECT * FROM ' + q + ' ORDER BY ' + ', '.join(str(i) for i in "
      "range(1, k+1))):\n"
      "        rows += 1\n"
      "        for v in row:\n"
      "            if v is None: h.update(b'\\0')\n"
      "            elif isinstance(v, int): h.update(b'\\1' + struct.pack('<q', v))\n"
      "            elif isinstance(v, float): h.update(b'\\2' + struct.pack('<d', v))\n"
      "            elif isinstance(v, str): b = v.encode(); h.update(b'\\3' + struct.pack('<Q', "
      "len(b)) + b)\n"
      "            else: h.update(b'\\4' + struct.pack('<Q', len(v)) + bytes(v))\n"
      "    print(n, rows, h.hexdigest())\n");
  EXPECT_EQ(ours, theirs);
}

TEST_F(AtRestDbTest, MissingDatabaseIsCreatedSealed) {
  const AtRestKey k = key_of(1);
  {
    auto db = at_rest::seal_database(k, db_path(), true);
    ASSERT_TRUE(db) << db.error().message();
    run(db->get(), "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
  }
  const std::string bytes = slurp(db_path());
  ASSERT_GE(bytes.size(), 16u);
  // The explicit length 16 keeps the terminating zero byte, which is part of the SQLite header.
  EXPECT_FALSE(bytes.starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_FALSE(*at_rest::is_plain_sqlite(db_path()));
  {
    // Without the key the file is no database.
    auto plain = at_rest::open_connection(db_path());
    // Opening succeeds because SQLite reads the file only when a statement needs it; the failure
    // shows at the first query.
    ASSERT_TRUE(plain);
    EXPECT_NE(
        sqlite3_exec(plain->get(), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr),
        SQLITE_OK);
  }
  auto again = at_rest::seal_database(k, db_path(), true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(count_rows(again->get(), "t"), 2);
}

TEST_F(AtRestDbTest, PlainDatabaseIsSealedInPlaceWithItsContent) {
  // A quote in the folder name must survive the ATTACH statement.
  const auto folder = dir_ / "it's here";
  std::filesystem::create_directories(folder);
  const auto path = folder / "wallet.db";
  make_plain(path);
  std::vector<TableDigest> before;
  {
    auto db = at_rest::open_connection(path);
    before = *at_rest::table_digests(db->get());
  }
  // The tables are meta and the one with a quote in its name. The count guards against comparing
  // two empty lists below.
  ASSERT_EQ(before.size(), 2u);
  const AtRestKey k = key_of(2);
  auto db = at_rest::seal_database(k, path, false);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_FALSE(*at_rest::is_plain_sqlite(path));
  EXPECT_EQ(*at_rest::table_digests(db->get()), before);
  sqlite3_stmt* s = nullptr;
  // user_version lives in the database header and not in a table, so the digests don't cover it.
  sqlite3_prepare_v2(db->get(), "PRAGMA user_version", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 42);
  sqlite3_finalize(s);
  db->reset();
  for (const char* leftover :
       {"wallet.db.at-rest-new", "wallet.db.at-rest-new-journal", "wallet.db-journal"})
    EXPECT_FALSE(std::filesystem::exists(folder / leftover)) << leftover;

  // The sealed file now needs its own key: other words or network are refused.
  for (const AtRestKey& other : {key_of(3), key_of(2, "testnet")}) {
    auto refused = at_rest::seal_database(other, path, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "wallet.db is damaged or isn't this wallet's");
  }
  // The refused attempts must not have harmed the file: its own key still opens it.
  EXPECT_TRUE(at_rest::seal_database(k, path, true));
}

TEST_F(AtRestDbTest, PlainDatabaseIsRefusedWhereASealedOneBelongs) {
  make_plain(db_path());
  const std::string before = slurp(db_path());
  // With false this file would be converted; with true it must be refused and left byte for byte
  // as it was.
  auto r = at_rest::seal_database(key_of(1), db_path(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "wallet.db isn't encrypted, though this wallet's history is");
  EXPECT_EQ(slurp(db_path()), before);
}

TEST_F(AtRestDbTest, ViewsAndTriggersAreNotSealed) {
  for (const char* extra :
       {"CREATE VIEW v AS SELECT * FROM meta;",
        "CREATE TRIGGER tr AFTER INSERT ON meta BEGIN DELETE FROM meta; END;"}) {
    std::filesystem::remove(db_path());
    make_plain(db_path(), extra);
    const std::string before = slurp(db_path());
    auto r = at_rest::seal_database(key_of(1), db_path(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "wallet.db is damaged and can't be encrypted: it holds triggers or views no store of "
              "ours has");
    EXPECT_EQ(slurp(db_path()), before);
  }
}

TEST_F(AtRestDbTest, DatabaseFailingItsIntegrityCheckIsNotSealed) {
  std::int64_t root = 0;
  {
    auto db = at_rest::open_connection(db_path());
    ASSERT_TRUE(db);
    // The page size has to be set before the first table is created, and the offset arithmetic
    // below relies on it.
    run(db->get(), "PRAGMA page_size = 4096; CREATE TABLE t (x TEXT); CREATE INDEX tx ON t(x);");
    // Fifty short keys fit in one 4,096-byte page, so the index's root page is also the leaf that
    // holds them.
    for (int i = 0; i < 50; ++i)
      run(db->get(), "INSERT INTO t VALUES ('value" + std::to_string(100 + i) + "')");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->get(), "SELECT rootpage FROM sqlite_master WHERE name = 'tx'", -1, &s,
                       nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    root = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  // Alter one key inside the index so it no longer matches its table.
  std::string bytes = slurp(db_path());
  // Pages count from 1, so this is the last byte of the root page: root 3 would give 3 * 4096 - 1
  // = 12287. SQLite packs cells from the page's end, so searching backwards meets the v of a
  // stored key.
  std::size_t i = static_cast<std::size_t>(root) * 4096 - 1;
  while (bytes[i] != 'v') --i;
  // The page stays well formed and only the key differs from its table row, so it takes a
  // comparison of index and table to notice.
  bytes[i] = 'w';
  spill(db_path(), bytes);
  auto r = at_rest::seal_database(key_of(1), db_path(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "wallet.db is damaged and can't be encrypted: its integrity check failed");
  EXPECT_EQ(slurp(db_path()), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wallet.db.at-rest-new"));
}

TEST_F(AtRestDbTest, LeftoversOfAnInterruptedAttemptAreReplaced) {
  make_plain(db_path());
  // The empty suffix is the staging database itself, the others are its SQLite side files.
  for (const char* s : {"", "-wal", "-shm", "-journal"})
    spill(dir_ / (std::string("wallet.db.at-rest-new") + s), "garbage from an earlier attempt");
  auto db = at_rest::seal_database(key_of(4), db_path(), false);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(count_rows(db->get(), "meta"), 3);
  for (const char* s : {"", "-wal", "-shm", "-journal"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string("wallet.db.at-rest-new") + s))) << s;
}

TEST_F(AtRestDbTest, ShortOrForeignFilesAreTreatedAsSealed) {
  // The first content is shorter than the 16-byte header, the second a whole page without it.
  // Neither counts as plain, so even with conversion allowed both are refused as sealed files that
  // don't open.
  for (const std::string& content : {std::string("SQLite"), std::string(4096, '\x5a')}) {
    spill(db_path(), content);
    EXPECT_FALSE(*at_rest::is_plain_sqlite(db_path()));
    auto r = at_rest::seal_database(key_of(1), db_path(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "wallet.db is damaged or isn't this wallet's");
    EXPECT_EQ(slurp(db_path()), content);
  }
  // A missing file is simply not plain, while a folder at the path is an error.
  EXPECT_FALSE(*at_rest::is_plain_sqlite(dir_ / "missing.db"));
  EXPECT_EQ(at_rest::is_plain_sqlite(dir_.path()).error().kind, AtRestError::Kind::Io);
  // A pipe in the database's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.db").c_str(), 0600), 0);
  auto pipe_error = at_rest::is_plain_sqlite(dir_ / "pipe.db");
  ASSERT_FALSE(pipe_error);
  EXPECT_EQ(pipe_error.error().message(),
            "could not read or write pipe.db: it is not a regular file");
}

TEST_F(AtRestDbTest, DatabaseLockedByAnotherProgramIsNotSealed) {
  make_plain(db_path());
  auto other = at_rest::open_connection(db_path());
  ASSERT_TRUE(other);
  run(other->get(), "BEGIN EXCLUSIVE; INSERT INTO meta VALUES ('x', NULL);");
  // Waits out the 5-second busy timeout.
  auto r = at_rest::seal_database(key_of(1), db_path(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "wallet.db could not be encrypted: another program has it open");
  run(other->get(), "ROLLBACK;");
  other->reset();
  EXPECT_TRUE(*at_rest::is_plain_sqlite(db_path()));
}

TEST_F(AtRestDbTest, KilledSealingLeavesAPlainOrSealedWholeDatabase) {
  const auto tmpl = dir_ / "template.db";
  make_plain(tmpl);
  std::vector<TableDigest> want;
  {
    auto db = at_rest::open_connection(tmpl);
    want = *at_rest::table_digests(db->get());
  }
  const std::string plain = slurp(tmpl);
  const AtRestKey k = key_of(9);
  const auto p = db_path();
  const auto staged = dir_ / "staged.db";
  test::kill_while_writing(
      30,
      [&] {
        for (;;) {
          // Written beside the target and renamed over it, so the target never holds a half-copied
          // plain database and a bad result points to the sealing.
          spill(staged, plain);
          ::rename(staged.c_str(), p.c_str());
          (void)at_rest::seal_database(k, p, false);
        }
      },
      [&](int round) {
        // Passing false accepts either outcome of the kill: a plain file is converted now, a
        // sealed one is just opened. The digests must match in both cases.
        auto db = at_rest::seal_database(k, p, false);
        ASSERT_TRUE(db) << "round " << round << ": " << db.error().message();
        auto got = at_rest::table_digests(db->get());
        ASSERT_TRUE(got);
        ASSERT_EQ(*got, want) << "round " << round;
      });
}

}  // namespace
}  // namespace solvenby
