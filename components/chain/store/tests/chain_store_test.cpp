/*
 * Runs RocksChainStore against real databases in temporary folders: opening, batches, scans,
 * locking and lifetime. Data goes in through a StoreBatch given to write and comes back through
 * get, scan or a BlockReader. Results have two layers: the outer one says whether the store
 * worked, the inner optional whether the key exists, so a missing key is a success. Handles share
 * the database's lock, so the tests use block scopes to control when one closes before the next
 * open.
 */
#include "chain/store/chain_store.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>

#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::TempDir;

// The length comes from the string_view, so a literal's terminating zero isn't part of the key or
// value.
Bytes b(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Several levels of the path are missing, and open must create them all. The loop relies on the
// ColumnFamily values running from 0 to kColumnFamilyCount - 1 without gaps.
TEST(ChainStore, OpensMissingFolderWithEmptyFamilies) {
  TempDir dir;
  auto store = RocksChainStore::open(dir / "a/b/chain");
  ASSERT_TRUE(store) << store.error();
  for (std::size_t i = 0; i < kColumnFamilyCount; ++i) {
    auto all = store->scan(static_cast<ColumnFamily>(i));
    ASSERT_TRUE(all) << all.error();
    EXPECT_TRUE(all->empty());
  }
  auto none = store->get(ColumnFamily::Meta, b("tip"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(ChainStore, CreatesFamiliesMissingFromAnOlderDatabase) {
  TempDir dir;
  {
    // Builds a database through RocksDB directly, holding just the default family and blocks, so
    // that open has to keep one family with its data and add the others.
    rocksdb::Options o;
    o.create_if_missing = true;
    rocksdb::DB* raw = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(o, (dir / "chain").string(), &raw).ok());
    rocksdb::ColumnFamilyHandle* cf = nullptr;
    ASSERT_TRUE(raw->CreateColumnFamily(rocksdb::ColumnFamilyOptions(), "blocks", &cf).ok());
    ASSERT_TRUE(raw->Put(rocksdb::WriteOptions(), cf, "k", "v").ok());
    // RocksDB wants family handles released before the database is deleted, and the delete must
    // come before the open below because it gives up the lock.
    raw->DestroyColumnFamilyHandle(cf);
    delete raw;
  }
  auto store = RocksChainStore::open(dir / "chain");
  ASSERT_TRUE(store) << store.error();
  auto v = store->get(ColumnFamily::Blocks, b("k"));
  ASSERT_TRUE(v && v->has_value());
  EXPECT_EQ(**v, b("v"));
  auto d = store->scan(ColumnFamily::Delegation);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->empty());
}

TEST(ChainStore, BatchesApplyInOrder) {
  struct Case {
    const char* name;
    bool put_first;
    std::optional<Bytes> expect;
  };
  const Case cases[] = {
      {"put then delete leaves it absent", true, std::nullopt},
      {"delete then put leaves the new value", false, b("new")},
  };
  TempDir dir;
  auto store = RocksChainStore::open(dir / "chain");
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write(StoreBatch{}));  // an empty batch is a valid write
  for (const Case& c : cases) {
    StoreBatch seed;
    // Seeded again for each case, since the first case leaves the key absent. With an old value in
    // place, a delete that was lost or applied last shows up in the result.
    seed.put(ColumnFamily::Utxo, b("k"), b("old"));
    ASSERT_TRUE(store->write(std::move(seed)));
    StoreBatch batch;
    if (c.put_first) {
      batch.put(ColumnFamily::Utxo, b("k"), b("new"));
      batch.del(ColumnFamily::Utxo, b("k"));
    } else {
      batch.del(ColumnFamily::Utxo, b("k"));
      batch.put(ColumnFamily::Utxo, b("k"), b("new"));
    }
    ASSERT_TRUE(store->write(std::move(batch)));
    auto got = store->get(ColumnFamily::Utxo, b("k"));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expect) << c.name;
  }
}

TEST(ChainStore, ScanIsInBytewiseKeyOrderAndFamiliesAreSeparate) {
  TempDir dir;
  auto store = RocksChainStore::open(dir / "chain");
  ASSERT_TRUE(store);
  StoreBatch batch;
  // Written in reverse of the expected order, so insertion order can't pass. The expected order is
  // 00, 00 01, ff: a prefix sorts before its extension, and bytes compare as unsigned, or ff would
  // come first.
  batch.put(ColumnFamily::Index, Bytes{0xff}, b("3"));
  batch.put(ColumnFamily::Index, Bytes{0x00, 0x01}, b("2"));
  batch.put(ColumnFamily::Index, Bytes{0x00}, b("1"));
  // The same key as one in Index; if the families shared a key space, the scan would return
  // "other" or a wrong count.
  batch.put(ColumnFamily::Undo, Bytes{0x00}, b("other"));
  ASSERT_TRUE(store->write(std::move(batch)));
  auto all = store->scan(ColumnFamily::Index);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].second, b("1"));
  EXPECT_EQ((*all)[1].second, b("2"));
  EXPECT_EQ((*all)[2].second, b("3"));
}

TEST(ChainStore, ReopenKeepsDataAndSecondOpenWhileHeldFails) {
  TempDir dir;
  {
    auto store = RocksChainStore::open(dir / "chain");
    ASSERT_TRUE(store);
    StoreBatch batch;
    batch.put(ColumnFamily::Meta, b("tip"), b("x"));
    ASSERT_TRUE(store->write(std::move(batch)));
    auto again = RocksChainStore::open(dir / "chain");
    EXPECT_FALSE(again);  // the lock of the live handle refuses it
  }
  // The first handle went out of scope with the block above and released the lock, so this open
  // succeeds where the second one failed.
  auto store = RocksChainStore::open(dir / "chain");
  ASSERT_TRUE(store) << store.error();
  auto v = store->get(ColumnFamily::Meta, b("tip"));
  ASSERT_TRUE(v && v->has_value());
}

TEST(ChainStore, BlockReaderSeesLaterWritesAndKeepsDatabaseOpen) {
  TempDir dir;
  // Declared outside the block so that it outlives the store, and after dir so that it is
  // destroyed first.
  std::shared_ptr<BlockReader> reader;
  {
    auto store = RocksChainStore::open(dir / "chain");
    ASSERT_TRUE(store);
    // Taken before the write, so finding the block later proves that the reader is not a snapshot
    // of the moment it was made.
    reader = store->block_reader();
    StoreBatch batch;
    batch.put(ColumnFamily::Blocks, b("id"), b("block"));
    ASSERT_TRUE(store->write(std::move(batch)));
  }
  auto got = reader->get_block(b("id"));
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, b("block"));
  auto absent = reader->get_block(b("other"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(ChainStore, UnusableFolderIsAnError) {
  TempDir dir;
  {
    // A plain file stands where the parent folder should be, so the directory can't be created.
    std::FILE* f = std::fopen((dir / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  auto store = RocksChainStore::open(dir / "file/chain");
  ASSERT_FALSE(store);
  // rfind with position 0 tests for a prefix. Only the start and the final full stop are compared,
  // because the path and the system's reason in between vary.
  EXPECT_EQ(store.error().rfind("Failed to create RocksDB directory: `", 0), 0u) << store.error();
  EXPECT_EQ(store.error().back(), '.');
}

}  // namespace
}  // namespace solvenby
