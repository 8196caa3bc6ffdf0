/*
 * Carries the ChainStore interface onto one RocksDB database. open() builds a Db holding the
 * database and its handles; store copies, syncers, block readers and pinned snapshots share it by
 * shared pointer, so it closes after the last of them goes. An operation first turns its
 * ColumnFamily into a handle, then runs the RocksDB call and reports a bad status as plain text.
 * get, scan and visit take their options from read_options(), which is where a pin takes effect.
 * Both kinds of write go through write_batch and differ only in the sync flag.
 */
#include "chain/store/chain_store.h"

#include <rocksdb/db.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/options.h>
#include <rocksdb/table.h>
#include <rocksdb/write_batch.h>

#include <array>
#include <map>
#include <system_error>

namespace solvenby {

struct RocksChainStore::Db {
  std::unique_ptr<rocksdb::DB> db;
  // Handles by family name; destroyed before the database closes.
  std::map<std::string, rocksdb::ColumnFamilyHandle*, std::less<>> families;
  // The same handles by ColumnFamily, for the lookups of every read and write.
  std::array<rocksdb::ColumnFamilyHandle*, kColumnFamilyCount> by_family{};

  // Handles have to be given back while the database is still open, so the loop runs before Close.
  // The null tests matter when open() gives up on a null handle, because the half-filled Db is
  // destroyed on that path too.
  ~Db() {
    for (auto& [name, handle] : families) {
      if (db && handle) db->DestroyColumnFamilyHandle(handle);
    }
    families.clear();
    if (db) db->Close();
  }

  Result<rocksdb::ColumnFamilyHandle*, std::string> family(ColumnFamily cf) const {
    const auto i = static_cast<std::size_t>(cf);
    if (i >= by_family.size() || by_family[i] == nullptr) {
      return fail("missing column family " + std::string(column_family_name(cf)));
    }
    return by_family[i];
  }
};

namespace {

// Borrows the bytes without copying, so the viewed buffer must outlive the RocksDB call that takes
// the slice.
rocksdb::Slice slice(ByteView v) {
  return rocksdb::Slice(reinterpret_cast<const char*>(v.data()), v.size());
}

// Copies, because a slice taken from an iterator is good only until the iterator moves.
Bytes to_bytes(const rocksdb::Slice& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return Bytes(p, p + s.size());
}

// Holds a store by value, whose shared pointer keeps the database open for as long as the reader
// lives.
class RocksBlockReader final : public BlockReader {
 public:
  explicit RocksBlockReader(RocksChainStore store) : store_(std::move(store)) {}
  Result<std::optional<Bytes>, std::string> get_block(ByteView key) const override {
    return store_.get(ColumnFamily::Blocks, key);
  }

 private:
  RocksChainStore store_;
};

}  // namespace

Result<RocksChainStore, std::string> RocksChainStore::open(const std::filesystem::path& folder) {
  rocksdb::Options options;
  options.create_if_missing = true;
  options.create_missing_column_families = true;

  const std::string path = folder.string();
  // As a C string the path would end at the NUL and name another folder, so this is refused before
  // any directory is made.
  if (path.find('\0') != std::string::npos) {
    return fail(std::string("Failed to convert path to CString: the path holds a NUL byte"));
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Failed to create RocksDB directory: `" + ec.message() + "`.");

  // Most coin lookups are of outpoints that are not there (every output a
  // block creates is looked up once when it is written): whole-key bloom
  // filters in the memtable and the table files answer those without a
  // search. They change no stored value; files written before have none.
  rocksdb::ColumnFamilyOptions coins;
  coins.memtable_whole_key_filtering = true;
  coins.memtable_prefix_bloom_size_ratio = 0.02;
  rocksdb::BlockBasedTableOptions table;
  // Ten bits per key give about one false positive in a hundred. A false positive costs only a
  // needless search, while a negative is certain, so lookups stay exact.
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  coins.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));

  std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
  // RocksDB opens a database only when all its existing families are listed, and the default one
  // always exists. It is listed here although no ColumnFamily stands for it.
  descriptors.emplace_back(rocksdb::kDefaultColumnFamilyName, rocksdb::ColumnFamilyOptions());
  for (std::string_view name : kColumnFamilyNames) {
    descriptors.emplace_back(std::string(name), name == column_family_name(ColumnFamily::Utxo)
                                                    ? coins
                                                    : rocksdb::ColumnFamilyOptions());
  }
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* raw = nullptr;
  rocksdb::Status st = rocksdb::DB::Open(options, path, descriptors, &handles, &raw);
  if (!st.ok()) return fail(st.ToString());

  // Db takes the database and handles before they are checked, so the failing return below still
  // releases them through its destructor.
  auto db = std::make_shared<Db>();
  db->db.reset(raw);
  bool null_handle = handles.size() != descriptors.size();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == nullptr) null_handle = true;
    // RocksDB returns handles in descriptor order, so the same index pairs a name with its handle.
    db->families.emplace(descriptors[i].name, handles[i]);
  }
  for (std::size_t i = 0; i < kColumnFamilyCount; ++i) {
    auto it = db->families.find(kColumnFamilyNames[i]);
    db->by_family[i] = it == db->families.end() ? nullptr : it->second;
  }
  if (null_handle) return fail(std::string("Received null column family handle from DB."));
  return RocksChainStore(std::move(db));
}

Result<std::optional<Bytes>, std::string> RocksChainStore::get(ColumnFamily cf,
                                                               ByteView key) const {
  auto handle = SOLVENBY_TRY(db_->family(cf));
  std::string value;
  rocksdb::Status st = db_->db->Get(read_options(), handle, slice(key), &value);
  // NotFound is itself a status that is not ok, so it must be tested first or an absent key would
  // be reported as an error.
  if (st.IsNotFound()) return std::optional<Bytes>{};
  if (!st.ok()) return fail(st.ToString());
  return std::optional<Bytes>(Bytes(value.begin(), value.end()));
}

Result<void, std::string> RocksChainStore::write(StoreBatch batch) {
  return write_batch(std::move(batch), true);
}

Result<void, std::string> RocksChainStore::write_unsynced(StoreBatch batch) {
  return write_batch(std::move(batch), false);
}

ChainStore::Syncer RocksChainStore::syncer() const {
  // Captures the shared Db rather than `this`, which lets the handle outlive the store it came
  // from.
  return [db = db_]() -> Result<void, std::string> {
    rocksdb::Status st = db->db->SyncWAL();
    if (!st.ok()) return fail(st.ToString());
    return {};
  };
}

// Gathers the operations in list order and touches the database only at Write, so a failure while
// building leaves nothing applied. A put of a key followed by a delete of the same key ends with
// the key absent.
Result<void, std::string> RocksChainStore::write_batch(StoreBatch batch, bool sync) {
  rocksdb::WriteBatch wb;
  for (const BatchOp& op : batch.ops) {
    if (const auto* put = std::get_if<BatchOp::Put>(&op.op)) {
      auto handle = SOLVENBY_TRY(db_->family(put->cf));
      rocksdb::Status st = wb.Put(handle, slice(put->key), slice(put->value));
      if (!st.ok()) return fail(st.ToString());
    } else {
      const auto& del = std::get<BatchOp::Delete>(op.op);
      auto handle = SOLVENBY_TRY(db_->family(del.cf));
      rocksdb::Status st = wb.Delete(handle, slice(del.key));
      if (!st.ok()) return fail(st.ToString());
    }
  }
  rocksdb::WriteOptions wo;
  // With sync set, Write returns once the log is flushed to disk. The log is sequential, so
  // earlier unsynced batches become durable with it.
  wo.sync = sync;
  rocksdb::Status st = db_->db->Write(wo, &wb);
  if (!st.ok()) return fail(st.ToString());
  return {};
}

Result<std::vector<KeyValue>, std::string> RocksChainStore::scan(ColumnFamily cf) const {
  auto handle = SOLVENBY_TRY(db_->family(cf));
  // Even with no pin, an iterator reads the state at its creation, so batches written during the
  // walk do not show up in it.
  std::unique_ptr<rocksdb::Iterator> it(db_->db->NewIterator(read_options(), handle));
  std::vector<KeyValue> out;
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    out.emplace_back(to_bytes(it->key()), to_bytes(it->value()));
  }
  // Valid() turns false at the end and on a read error alike. Without this check a list cut short
  // would pass for the whole family.
  if (!it->status().ok()) return fail(it->status().ToString());
  return out;
}

Result<void, std::string> RocksChainStore::visit(ColumnFamily cf, const PairVisitor& fn) const {
  auto handle = SOLVENBY_TRY(db_->family(cf));
  std::unique_ptr<rocksdb::Iterator> it(db_->db->NewIterator(read_options(), handle));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const rocksdb::Slice k = it->key();
    const rocksdb::Slice v = it->value();
    // The views point into the iterator and die at Next(). A false answer ends the walk as a
    // success, not as an error.
    if (!fn(ByteView(reinterpret_cast<const std::uint8_t*>(k.data()), k.size()),
               ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size())))
      return {};
  }
  if (!it->status().ok()) return fail(it->status().ToString());
  return {};
}

std::size_t RocksChainStore::estimated_size(ColumnFamily cf) const {
  auto handle = db_->family(cf);
  if (!handle) return 0;
  std::uint64_t n = 0;
  // The estimate can be off when keys were overwritten or deleted, and it takes no account of a
  // pin. Failures give 0, which callers read as unknown.
  if (!db_->db->GetIntProperty(*handle, rocksdb::DB::Properties::kEstimateNumKeys, &n)) return 0;
  return static_cast<std::size_t>(n);
}

ChainStore::Syncer ChainStore::syncer() const {
  return []() -> Result<void, std::string> { return {}; };
}

Result<void, std::string> ChainStore::visit(ColumnFamily cf, const PairVisitor& fn) const {
  // Loads the whole family before the first call of `fn`, so stopping early saves calls but no
  // memory.
  auto pairs = SOLVENBY_TRY(scan(cf));
  for (const KeyValue& kv : pairs) {
    if (!fn(kv.first, kv.second)) break;
  }
  return {};
}

std::shared_ptr<BlockReader> RocksChainStore::block_reader() const {
  // Over the database alone: a block reader is live, pinned or not.
  return std::make_shared<RocksBlockReader>(RocksChainStore(db_));
}

rocksdb::ReadOptions RocksChainStore::read_options() const {
  rocksdb::ReadOptions ro;
  // A null snapshot, as when nothing is pinned, makes RocksDB read the latest state.
  ro.snapshot = pinned_.get();
  return ro;
}

bool RocksChainStore::pin_reads() {
  const rocksdb::Snapshot* snap = db_->db->GetSnapshot();
  if (!snap) return false;
  // The deleter holds the Db, so the snapshot is released before the database can close. Pinning
  // again replaces the old snapshot, which is released once no copy of the store shares it.
  pinned_ = std::shared_ptr<const rocksdb::Snapshot>(
      snap, [db = db_](const rocksdb::Snapshot* s) { db->db->ReleaseSnapshot(s); });
  return true;
}

void RocksChainStore::unpin_reads() { pinned_.reset(); }

}  // namespace solvenby
