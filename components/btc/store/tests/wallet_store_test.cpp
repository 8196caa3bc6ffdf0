/*
 * Tests the wallet's SQLite store by writing change sets or planting SQL rows, loading them back
 * and comparing. The store tests run on their own TestDb, and load comes before write because
 * loading creates or migrates the tables. Failure cases also look at the connection's autocommit
 * state or at the tables, to show that a failed load or write was rolled back. A last test covers
 * merging two change sets in memory, with no database.
 */
#include "btc/store/wallet_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "btc/primitives/script.h"
#include "btc/testing/memory_db.h"
#include "common/hex.h"

namespace solvenby::btc {
namespace {

using test::TestDb;

const char* kDescriptor =
    "wpkh([73c5da0a/84'/1'/"
    "0']"
    "tpubDC8msFGeGuwnKG9Upg7DM2b4DaRqg3CUZa5g8v2SRQ6K4NSkxUgd7HsL2XVWbVm39yBA4LAxysQAm397zwQSQoQgew"
    "GiYZqrA9DsP4zbQ1M/0/*)";

// Bytes 1 to 32 in rising order, so that a reversed id reads differently from one stored as it
// stands; a hash of one repeated byte could not show that.
Hash256 counting_hash() {
  Hash256 h;
  for (int i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(i + 1);
  return h;
}

Hash256 hash_of(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// The tag goes into the previous txid, so different tags give transactions with different ids. The
// two witness items make serialize() write the segwit form, while the id leaves them out.
Transaction sample_tx(std::uint8_t tag) {
  Transaction tx;
  TxIn in;
  in.prevout.txid = hash_of(tag);
  in.witness = {Bytes(72, tag), Bytes(33, 2)};
  tx.inputs = {in};
  tx.outputs = {{50'000, script::p2wpkh(Hash160{})}};
  return tx;
}

// Fills the parts of a change set except change_descriptor, which stays absent. The anchor names
// block 7 with the hash given to that block and the transaction held in txs, so the parts agree
// with each other. last_seen has a single entry, which lets the failure tests spoil it through
// begin().
WalletChangeSet full_change_set() {
  WalletChangeSet c;
  c.descriptor = kDescriptor;
  c.network = "regtest";
  c.locked_outpoints[{hash_of(9), 1}] = true;
  c.blocks[0] = hash_of(0xaa);
  c.blocks[7] = hash_of(0xbb);
  const Transaction tx = sample_tx(3);
  c.txs.emplace(tx.txid(), tx);
  c.txouts[{hash_of(4), 2}] = TxOut{1234, Bytes{0x51}};
  c.anchors.insert(Anchor{7, hash_of(0xbb), 1'700'000'000, tx.txid()});
  c.first_seen[tx.txid()] = 10;
  c.last_seen[tx.txid()] = 20;
  c.last_evicted[tx.txid()] = 30;
  c.last_revealed[counting_hash()] = 4;
  c.derived_scripts[counting_hash()][0] = Bytes{0x00, 0x14};
  c.derived_scripts[counting_hash()][1] = Bytes{0x00, 0x15};
  return c;
}

TEST(WalletStore, NewFileRunsEveryStepAndLoadsEmpty) {
  TestDb db;
  auto c = wallet_store::load(db.get());
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_TRUE(c->empty());
  struct Version {
    const char* family;
    const char* version;
  };
  // The stored version is the number of the last step run, counted from 0, so a family with a
  // single step stands at 0 and not at 1.
  for (const Version& v : {Version{"bdk_wallet", "1"}, Version{"bdk_localchain", "0"},
                           Version{"bdk_txgraph", "3"}, Version{"bdk_keychaintxout", "1"}})
    EXPECT_EQ(
        db.text(std::string("SELECT version FROM bdk_schemas WHERE name = '") + v.family + "'"),
        v.version)
        << v.family;
  // A fresh file must end without the anchor column, the JSON blob that the old layout in the
  // migration test still has.
  EXPECT_EQ(db.text("SELECT count(*) FROM pragma_table_info('bdk_anchors') WHERE name = 'anchor'"),
            "0");
  // The column order shows how the table grew: the first three are in the version 0 layout planted
  // further down, and the last two follow from later steps.
  EXPECT_EQ(db.text("SELECT group_concat(name) FROM pragma_table_info('bdk_txs')"),
            "txid,raw_tx,last_seen,last_evicted,first_seen");
  // A second load runs nothing more and still finds nothing.
  EXPECT_TRUE(wallet_store::load(db.get())->empty());
}

TEST(WalletStore, WrittenChangeSetLoadsBackWhole) {
  TestDb db;
  // This load is what creates the tables; the write after it relies on them.
  ASSERT_TRUE(wallet_store::load(db.get()));
  const WalletChangeSet c = full_change_set();
  ASSERT_TRUE(wallet_store::write(db.get(), c));
  auto back = wallet_store::load(db.get());
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, c);
}

TEST(WalletStore, IdsAreStoredInTheirOrders) {
  TestDb db;
  ASSERT_TRUE(wallet_store::load(db.get()));
  WalletChangeSet c;
  c.last_seen[counting_hash()] = 5;
  c.last_revealed[counting_hash()] = 1;
  ASSERT_TRUE(wallet_store::write(db.get(), c));
  // A transaction id is stored in display order, last byte first: bytes 01 02 03 up to 20 become
  // text that starts with 201f1e and ends with 030201.
  const std::string txid = db.text("SELECT txid FROM bdk_txs").value_or("");
  EXPECT_TRUE(txid.starts_with("201f1e") && txid.ends_with("030201")) << txid;
  // A descriptor id is stored in computed order, so the same hash starts with 010203 here. Mixing
  // the two orders would still give 64 valid hex digits, and so would pass unnoticed without this
  // check.
  const std::string id =
      db.text("SELECT descriptor_id FROM bdk_descriptor_last_revealed").value_or("");
  EXPECT_TRUE(id.starts_with("010203") && id.ends_with("1e1f20")) << id;
}

TEST(WalletStore, TimesAndAnchorsWithoutTheirTransaction) {
  TestDb db;
  ASSERT_TRUE(wallet_store::load(db.get()));
  const Transaction tx = sample_tx(5);
  WalletChangeSet times;
  times.first_seen[tx.txid()] = 100;
  // This anchor is for a transaction other than the one with the first-seen time, so the write
  // touches two ids and holds the bytes of neither.
  times.anchors.insert(Anchor{3, hash_of(1), 77, hash_of(0x42)});
  ASSERT_TRUE(wallet_store::write(db.get(), times));
  // Both ids get a row with a null raw_tx, one to carry the time and one for the anchor to refer
  // to.
  EXPECT_EQ(db.count("bdk_txs WHERE raw_tx IS NULL"), 2);
  auto back = wallet_store::load(db.get());
  ASSERT_TRUE(back);
  // A row without bytes gives no transaction on load, yet its time and anchor still come back.
  EXPECT_TRUE(back->txs.empty());
  EXPECT_EQ(back->first_seen.at(tx.txid()), 100u);
  EXPECT_EQ(back->anchors.size(), 1u);

  // The transaction written later keeps the first-seen time.
  WalletChangeSet later;
  // Only the transaction is in this change set, with no times, so the write must fill raw_tx in
  // the existing row and leave its other columns alone.
  later.txs.emplace(tx.txid(), tx);
  ASSERT_TRUE(wallet_store::write(db.get(), later));
  back = wallet_store::load(db.get());
  EXPECT_EQ(back->txs.size(), 1u);
  EXPECT_EQ(back->first_seen.at(tx.txid()), 100u);
}

TEST(WalletStore, StoredWalletValuesAreKeptAndBlocksReplacedOrRemoved) {
  TestDb db;
  ASSERT_TRUE(wallet_store::load(db.get()));
  WalletChangeSet first;
  first.descriptor = kDescriptor;
  first.network = "regtest";
  first.blocks[0] = hash_of(1);
  first.blocks[5] = hash_of(2);
  first.blocks[6] = hash_of(3);
  ASSERT_TRUE(wallet_store::write(db.get(), first));
  WalletChangeSet second;
  second.descriptor =
      std::string(kDescriptor).replace(std::string(kDescriptor).find("/0/*"), 4, "/1/*");
  second.network = "signet";
  second.change_descriptor = second.descriptor;
  // An empty optional means that the block at this height is to be removed, whereas a height
  // missing from the map is left as it is, like block 0 here.
  second.blocks[5] = std::nullopt;
  second.blocks[6] = hash_of(4);
  ASSERT_TRUE(wallet_store::write(db.get(), second));
  auto back = wallet_store::load(db.get());
  ASSERT_TRUE(back);
  // The first descriptor and network win over those of the second write. The change descriptor is
  // taken from the second because nothing was stored for it.
  EXPECT_EQ(back->descriptor, kDescriptor);
  EXPECT_EQ(back->network, "regtest");
  EXPECT_EQ(back->change_descriptor, second.change_descriptor);  // it was absent before
  // Height 5 is gone, height 6 has its new hash and height 0 is untouched.
  const std::map<std::uint32_t, std::optional<Hash256>> blocks{{0, hash_of(1)}, {6, hash_of(4)}};
  EXPECT_EQ(back->blocks, blocks);
}

TEST(WalletStore, AWriteFailingPartWayStoresNone) {
  TestDb db;
  ASSERT_TRUE(wallet_store::load(db.get()));
  WalletChangeSet c = full_change_set();
  // SQLite integers are signed 64-bit, so 2^63 is one above the largest that fits. The rest of the
  // change set is good, so any rows found afterwards would be left from the part written before
  // the failure.
  c.last_seen.begin()->second = std::uint64_t{1} << 63;
  auto w = wallet_store::write(db.get(), c);
  ASSERT_FALSE(w);
  for (const char* table : {"bdk_wallet", "bdk_blocks", "bdk_txs", "bdk_wallet_locked_outpoints",
                            "bdk_anchors", "bdk_descriptor_derived_spks"})
    EXPECT_EQ(db.count(table), 0) << table;
  EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1);  // no transaction left open
  // The same kind of failure in the last part: a value above 2^63 - 1.
  WalletChangeSet value;
  // The block is good by itself; it must vanish along with the refused output value.
  value.blocks[0] = hash_of(1);
  value.txouts[{hash_of(2), 0}] = TxOut{std::uint64_t{1} << 63, {}};
  EXPECT_FALSE(wallet_store::write(db.get(), value));
  EXPECT_EQ(db.count("bdk_blocks"), 0);
}

// Statements kept from one write to the next: prepared once, still right
// after a write that failed part-way, and never left in a step.
TEST(WalletStore, WriteStatementsKeptAcrossWrites) {
  TestDb db;
  ASSERT_TRUE(wallet_store::load(db.get()));
  wallet_store::WriteStatements kept;
  WalletChangeSet bad = full_change_set();
  bad.last_seen.begin()->second = std::uint64_t{1} << 63;
  // The failing write comes first, so the statements it prepared are already in kept when the good
  // write below uses it.
  ASSERT_FALSE(wallet_store::write(db.get(), bad, &kept));
  EXPECT_EQ(db.count("bdk_wallet"), 0);
  EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1);

  const WalletChangeSet c = full_change_set();
  ASSERT_TRUE(wallet_store::write(db.get(), c, &kept));
  const std::size_t prepared = kept.size();
  // An upper bound on the distinct statements for a full change set; the count belongs to the
  // kinds of write, not to the number of rows.
  EXPECT_LE(prepared, 16u);
  // Passing null gives the connection's first prepared statement. A statement that was stepped but
  // neither finished nor reset would report busy here.
  EXPECT_EQ(sqlite3_stmt_busy(sqlite3_next_stmt(db.get(), nullptr)), 0);
  // Locks released and blocks removed by the same statements' other forms.
  WalletChangeSet later;
  // False releases a lock, as an empty optional removes a block. Both heights and outpoints were
  // stored by the write of c, so there is something to delete.
  later.locked_outpoints[{hash_of(9), 1}] = false;
  later.blocks[0] = std::nullopt;
  ASSERT_TRUE(wallet_store::write(db.get(), later, &kept));
  ASSERT_TRUE(wallet_store::write(db.get(), c, &kept));
  // Releasing a lock and removing a block need one new statement each. Writing c again adds none,
  // so the count grows by exactly 2 over the two writes.
  EXPECT_EQ(kept.size(), prepared + 2);
  auto back = wallet_store::load(db.get());
  ASSERT_TRUE(back) << back.error().text;
  // Writing c a second time restores the lock and block 0 that were just removed, so the load
  // equals c again.
  EXPECT_EQ(*back, c);
}

// An old file: the transaction graph at version 0, anchors as JSON.
TEST(WalletStore, OldFileIsMigratedInTheLoad) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "btc_store_old";
  // Clears what an earlier run left in the directory; otherwise the CREATE TABLE statements would
  // meet existing tables and fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "ltc.db").string();
  {
    // A separate connection in its own scope, gone before the store opens the same path, so the
    // load starts from what is on disk.
    TestDb plant(path);
    ASSERT_TRUE(
        plant.exec("CREATE TABLE bdk_schemas ( name TEXT PRIMARY KEY NOT NULL, version INTEGER NOT "
                   "NULL ) STRICT;"
                   "INSERT INTO bdk_schemas VALUES ('bdk_txgraph', 0);"
                   "CREATE TABLE bdk_txs ( txid TEXT PRIMARY KEY NOT NULL, raw_tx BLOB, last_seen "
                   "INTEGER ) STRICT;"
                   "CREATE TABLE bdk_txouts ( txid TEXT NOT NULL, vout INTEGER NOT NULL, value "
                   "INTEGER NOT NULL, "
                   "script BLOB NOT NULL, PRIMARY KEY (txid, vout) ) STRICT;"
                   "CREATE TABLE bdk_anchors ( txid TEXT NOT NULL REFERENCES bdk_txs (txid), "
                   "block_height INTEGER "
                   "NOT NULL, block_hash TEXT NOT NULL, anchor BLOB NOT NULL, PRIMARY KEY (txid, "
                   "block_height, "
                   "block_hash) ) STRICT;"))
        << plant.error();
    // Two transactions: one with a last-seen time and an anchor whose JSON holds a confirmation
    // time, the other with neither time.
    const std::string a = std::string(64, 'a'), b = std::string(64, 'b'), h = std::string(64, 'c');
    ASSERT_TRUE(plant.exec("INSERT INTO bdk_txs (txid, last_seen) VALUES ('" + a + "', 9), ('" + b +
                           "', NULL);"
                           "INSERT INTO bdk_anchors VALUES ('" +
                           a + "', 5, '" + h +
                           "', CAST('{\"block_id\":{},\"confirmation_time\":1234}' AS BLOB));"
                           "INSERT INTO bdk_anchors VALUES ('" +
                           b + "', 6, '" + h + "', CAST('{\"block_id\":{}}' AS BLOB));"))
        << plant.error();
  }
  TestDb db(path);
  auto c = wallet_store::load(db.get());
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(db.text("SELECT version FROM bdk_schemas WHERE name = 'bdk_txgraph'"), "3");
  EXPECT_EQ(db.text("SELECT count(*) FROM pragma_table_info('bdk_anchors') WHERE name = 'anchor'"),
            "0");
  // The time is carried out of the JSON into its own column: 1234 for the anchor at height 5, and
  // 0 for the one at height 6, whose JSON has no such key.
  EXPECT_EQ(db.text("SELECT group_concat(confirmation_time) FROM (SELECT confirmation_time FROM "
                    "bdk_anchors ORDER BY block_height)"),
            "1234,0");
  // The columns added by the migration start as null in the rows that were already there.
  EXPECT_EQ(db.count("bdk_txs WHERE first_seen IS NULL AND last_evicted IS NULL"), 2);
  ASSERT_EQ(c->anchors.size(), 2u);
  // Only the first row had a last-seen time; the null in the second must not turn into an entry of
  // 0.
  EXPECT_EQ(c->last_seen.size(), 1u);
  // The planted file had a version for the graph tables alone, so the same load also ran the
  // wallet family's steps from the beginning.
  EXPECT_EQ(db.text("SELECT version FROM bdk_schemas WHERE name = 'bdk_wallet'"), "1");
}

// A failed load of an old file runs its missing steps inside the load's
// transaction, so the failure leaves the file at its old version.
TEST(WalletStore, FailedLoadOfAnOldFileLeavesItsVersion) {
  TestDb db;
  // The layout can be migrated, but the one row has the txid 'abc', which is not 64 hex digits, so
  // it is the reading of the rows that fails.
  ASSERT_TRUE(db.exec(
      "CREATE TABLE bdk_schemas ( name TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL ) "
      "STRICT;"
      "INSERT INTO bdk_schemas VALUES ('bdk_txgraph', 0);"
      "CREATE TABLE bdk_txs ( txid TEXT PRIMARY KEY NOT NULL, raw_tx BLOB, last_seen INTEGER ) "
      "STRICT;"
      "CREATE TABLE bdk_txouts ( txid TEXT NOT NULL, vout INTEGER NOT NULL, value INTEGER NOT "
      "NULL, "
      "script BLOB NOT NULL, PRIMARY KEY (txid, vout) ) STRICT;"
      "CREATE TABLE bdk_anchors ( txid TEXT NOT NULL, block_height INTEGER NOT NULL, block_hash "
      "TEXT "
      "NOT NULL, anchor BLOB NOT NULL, PRIMARY KEY (txid, block_height, block_hash) ) STRICT;"
      "INSERT INTO bdk_txs (txid, last_seen) VALUES ('abc', 1);"))
      << db.error();
  EXPECT_FALSE(wallet_store::load(db.get()));
  EXPECT_EQ(db.text("SELECT version FROM bdk_schemas WHERE name = 'bdk_txgraph'"), "0");
  // The old anchor column is still there, so the changes to the tables were undone together with
  // the version number.
  EXPECT_EQ(db.text("SELECT count(*) FROM pragma_table_info('bdk_anchors') WHERE name = 'anchor'"),
            "1");
  // Tables of the other families, which this load would have created, are absent too.
  EXPECT_EQ(db.text("SELECT count(*) FROM sqlite_master WHERE name = 'bdk_wallet'"), "0");
}

TEST(WalletStore, VersionBeyondTheLastStepRunsNothing) {
  TestDb db;
  // The blocks table is planted by hand because at version 9 no step is left to create it, and the
  // load still reads from it.
  ASSERT_TRUE(
      db.exec("CREATE TABLE bdk_schemas ( name TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL "
              ") STRICT;"
              "INSERT INTO bdk_schemas VALUES ('bdk_localchain', 9);"
              "CREATE TABLE bdk_blocks ( block_height INTEGER PRIMARY KEY NOT NULL, block_hash "
              "TEXT NOT NULL ) STRICT;"));
  ASSERT_TRUE(wallet_store::load(db.get()));
  EXPECT_EQ(db.text("SELECT version FROM bdk_schemas WHERE name = 'bdk_localchain'"), "9");
}

// Rows no build writes: each fails the load, and the failed load leaves no
// schema step behind.
TEST(WalletStore, BadRowsFailTheLoad) {
  const std::string id64 = std::string(64, 'a');
  struct Case {
    const char* what;
    std::string plant;  // run on a file brought up to date
  };
  // SQLite accepts these rows, so the refusal has to come from the load. Some sit just past a
  // limit: substr(1) drops one digit to leave 63, and 4294967296 is one more than a 32-bit height
  // can hold. The raw_tx bytes give version 2 and a count of one input, then end. The anchor row
  // sets no confirmation time and so takes the column's default; its transaction row goes in first
  // for the anchor to refer to.
  const std::vector<Case> cases = {
      {"network name", "INSERT INTO bdk_wallet (id, network) VALUES (0, 'mainnet')"},
      {"descriptor", "INSERT INTO bdk_wallet (id, descriptor) VALUES (0, 'wpkh(nothing)')"},
      {"last_seen -1", "INSERT INTO bdk_txs (txid, last_seen) VALUES ('" + id64 + "', -1)"},
      {"63-digit id", "INSERT INTO bdk_txs (txid, last_seen) VALUES ('" + id64.substr(1) + "', 1)"},
      {"upper-case id", "INSERT INTO bdk_blocks VALUES (0, '" + std::string(64, 'A') + "')"},
      {"height 2^32", "INSERT INTO bdk_blocks VALUES (4294967296, '" + id64 + "')"},
      {"raw_tx", "INSERT INTO bdk_txs (txid, raw_tx) VALUES ('" + id64 + "', x'0200000001')"},
      {"value -1", "INSERT INTO bdk_txouts VALUES ('" + id64 + "', 0, -1, x'51')"},
      {"confirmation_time -1", "INSERT INTO bdk_txs (txid) VALUES ('" + id64 +
                                   "'); INSERT INTO bdk_anchors (txid, "
                                   "block_height, block_hash) VALUES ('" +
                                   id64 + "', 1, '" + id64 + "')"},
      {"descriptor id", "INSERT INTO bdk_descriptor_last_revealed VALUES ('xyz', 1)"},
      {"spk index", "INSERT INTO bdk_descriptor_derived_spks VALUES ('" + id64 + "', -1, x'00')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db;
    // The first load must succeed and bring the tables up to date, so that the planted row is the
    // only cause left for the second to fail.
    ASSERT_TRUE(wallet_store::load(db.get()));
    ASSERT_TRUE(db.exec(c.plant)) << db.error();
    EXPECT_FALSE(wallet_store::load(db.get()));
    // Autocommit is on again, so the failed load did not leave its transaction open.
    EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1);
  }
}

// Tables of the current version made without STRICT, so that a value of
// another type can be planted; each wrong type fails the load.
TEST(WalletStore, WrongTypesFailTheLoad) {
  const std::string id64 = std::string(64, 'a');
  // The versions are set to the last step of each family, so the load runs no steps on these
  // tables. Columns declared without a type keep a value in the type it was planted with, where a
  // typed column might convert '5' to an integer.
  const std::string schema =
      "CREATE TABLE bdk_schemas ( name TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL );"
      "INSERT INTO bdk_schemas VALUES ('bdk_wallet', 1), ('bdk_localchain', 0), ('bdk_txgraph', 3),"
      " ('bdk_keychaintxout', 1);"
      "CREATE TABLE bdk_wallet ( id INTEGER PRIMARY KEY, descriptor, change_descriptor, network );"
      "CREATE TABLE bdk_wallet_locked_outpoints ( txid, vout );"
      "CREATE TABLE bdk_blocks ( block_height, block_hash );"
      "CREATE TABLE bdk_txs ( txid, raw_tx, last_seen, last_evicted, first_seen );"
      "CREATE TABLE bdk_txouts ( txid, vout, value, script );"
      "CREATE TABLE bdk_anchors ( txid, block_height, block_hash, confirmation_time );"
      "CREATE TABLE bdk_descriptor_last_revealed ( descriptor_id, last_revealed );"
      "CREATE TABLE bdk_descriptor_derived_spks ( descriptor_id, spk_index, spk );";
  // Each row puts one wrong type where the load expects another: text for a height, a blob for a
  // hash, an integer for a name, text or a real number for a time, an integer for a script, a null
  // for an output index.
  const std::vector<std::string> cases = {
      "INSERT INTO bdk_blocks VALUES ('zero', '" + id64 + "')",
      "INSERT INTO bdk_blocks VALUES (0, x'" + id64 + "')",
      "INSERT INTO bdk_wallet (id, network) VALUES (0, 7)",
      "INSERT INTO bdk_txs (txid, last_seen) VALUES ('" + id64 + "', '5')",
      "INSERT INTO bdk_txs (txid, first_seen) VALUES ('" + id64 + "', 1.5)",
      "INSERT INTO bdk_txouts VALUES ('" + id64 + "', 0, 10, 42)",
      "INSERT INTO bdk_wallet_locked_outpoints VALUES ('" + id64 + "', NULL)",
      "INSERT INTO bdk_anchors VALUES ('" + id64 + "', 1, '" + id64 + "', 'soon')",
  };
  for (const std::string& plant : cases) {
    SCOPED_TRACE(plant);
    TestDb db;
    ASSERT_TRUE(db.exec(schema + plant)) << db.error();
    EXPECT_FALSE(wallet_store::load(db.get()));
  }
  // Scripts and raw transactions read from TEXT as well as BLOB, and bytes
  // after a stored transaction are not examined.
  TestDb db;
  const Transaction tx = sample_tx(1);
  // The output's script is the text 'Q', a single byte 0x51. The transaction's bytes are followed
  // by two extra ones, ff 00.
  ASSERT_TRUE(db.exec(schema + "INSERT INTO bdk_txouts VALUES ('" + id64 + "', 0, 10, 'Q');" +
                      "INSERT INTO bdk_txs (txid, raw_tx) VALUES ('" + id64 + "', x'" +
                      hex::encode(tx.serialize()) + "ff00')"))
      << db.error();
  auto c = wallet_store::load(db.get());
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->txouts.begin()->second.script, Bytes{'Q'});
  // The transaction is found under the id computed from its bytes, not under the row's txid text,
  // which is 64 times the letter a.
  EXPECT_EQ(c->txs.at(tx.txid()), tx);
}

// The wallet's load, with the transactions kept as stored and the anchors
// apart, reads what the change set load reads: the same parts and anchors,
// the same transactions under the same ids in the same order, one per id even when two rows hold
// the same bytes under different txid texts, and the same refusals.
TEST(WalletStore, StoredLoadReadsWhatTheChangeSetLoadReads) {
  const std::string id64 = std::string(64, 'a');
  // Makes one row from a chosen txid text, which need not match the transaction, and its
  // serialization, with optional hex digits added at the end.
  auto tx_row = [](const std::string& txid, const Transaction& tx, const char* after = "") {
    return "INSERT INTO bdk_txs (txid, raw_tx) VALUES ('" + txid + "', x'" +
           hex::encode(tx.serialize()) + after + "');";
  };
  struct Case {
    const char* what;
    std::string plant;  // run on a file brought up to date
    bool loads;
  };
  // The txid texts sort in row order, but the real ids come from hashing, so the several rows
  // check that both loads order by the computed id. In the last case the bytes after the version
  // are 00 02, a segwit marker with a flag other than 1, which the reader refuses; the good row
  // before it must not let the load pass.
  const std::vector<Case> cases = {
      {"nothing", "", true},
      {"two rows, one transaction",
       tx_row(id64, sample_tx(1)) + tx_row(std::string(64, 'b'), sample_tx(1)), true},
      {"bytes after the transaction", tx_row(id64, sample_tx(2), "ff00"), true},
      {"several, out of id order",
       tx_row(std::string(64, 'c'), sample_tx(5)) + tx_row(std::string(64, 'd'), sample_tx(4)) +
           tx_row(std::string(64, 'e'), sample_tx(6)),
       true},
      {"raw_tx cut", "INSERT INTO bdk_txs (txid, raw_tx) VALUES ('" + id64 + "', x'0200000001')",
       false},
      {"good row, then a bad one",
       tx_row(std::string(64, '1'), sample_tx(1)) + "INSERT INTO bdk_txs (txid, raw_tx) VALUES ('" +
           id64 + "', x'02000000000200')",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db;
    ASSERT_TRUE(wallet_store::load(db.get()));
    // Gives both loads something to compare in each part, even in the case that plants nothing. It
    // holds the transaction tagged 3, a tag that the planted rows do not use.
    ASSERT_TRUE(wallet_store::write(db.get(), full_change_set()));
    ASSERT_TRUE(db.exec(c.plant)) << db.error();
    auto whole = wallet_store::load(db.get());
    auto stored = wallet_store::load_stored(db.get());
    ASSERT_EQ(whole.has_value(), c.loads);
    ASSERT_EQ(stored.has_value(), c.loads);
    EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1);
    if (!c.loads) continue;
    // load_stored returns transactions and anchors in places of their own, so they are taken out
    // of the whole change set before the remaining parts are compared.
    WalletChangeSet rest = *whole;
    rest.txs.clear();
    rest.anchors.clear();
    EXPECT_EQ(stored->rest, rest);
    EXPECT_EQ(std::set<Anchor>(stored->anchors.begin(), stored->anchors.end()), whole->anchors);
    // Building a set drops repeated anchors, so the sizes are compared as well to catch an anchor
    // listed twice.
    EXPECT_EQ(stored->anchors.size(), whole->anchors.size());
    // Must stop the test on a mismatch, because the loop below advances through the map without
    // checking for its end.
    ASSERT_EQ(stored->txs.size(), whole->txs.size());
    auto it = whole->txs.begin();
    for (const auto& [id, ref] : stored->txs) {
      EXPECT_EQ(id, it->first);
      // Dereferencing the handle parses the stored bytes into a full Transaction, while outputs()
      // below answers from the compact form; the two have to agree with the map's value.
      EXPECT_EQ(*ref, it->second);
      EXPECT_EQ(ref.outputs().size(), it->second.outputs.size());
      ++it;
    }
  }
  TestDb empty;
  // Called on a new file with no load before it, so load_stored has to create the tables itself.
  auto nothing = wallet_store::load_stored(empty.get());
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
}

// The first-seen time moves only down (50 and 40 give 40), while the last-seen time and the last
// revealed index move only up (50 and 40 give 50, 4 and 3 give 4). The descriptor already set is
// kept, and an eviction time that was absent is taken over.
TEST(WalletChangeSet, MergeMovesTimesOneWay) {
  WalletChangeSet a, b;
  const Hash256 t = hash_of(1);
  a.descriptor = "first";
  a.first_seen[t] = 50;
  a.last_seen[t] = 50;
  a.last_revealed[t] = 4;
  b.descriptor = "second";
  b.first_seen[t] = 40;
  b.last_seen[t] = 40;
  b.last_evicted[t] = 1;
  b.last_revealed[t] = 3;
  b.blocks[2] = std::nullopt;
  a.merge(b);
  EXPECT_EQ(a.descriptor, "first");
  EXPECT_EQ(a.first_seen[t], 40u);
  EXPECT_EQ(a.last_seen[t], 50u);
  EXPECT_EQ(a.last_evicted[t], 1u);
  EXPECT_EQ(a.last_revealed[t], 4u);
  // The removal of block 2 stays in the merged set as an entry without a hash; if it were dropped,
  // a later write would not delete the stored block.
  EXPECT_TRUE(a.blocks.contains(2));
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(WalletChangeSet{}.empty());
}

}  // namespace
}  // namespace solvenby::btc
