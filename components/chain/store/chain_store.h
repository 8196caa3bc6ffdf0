// The node's chain store: one database of ten column families, reached by
// all chain code through the small ChainStore interface (read one key, apply
// a batch, read a whole family, make a block reader).
//
// Errors at this level are plain texts; the chain state wraps them into
// ChainError::Store. No RocksDB type appears here: the one implementation,
// RocksChainStore, keeps its handles behind a private pointer.
//
// Thread-safety: a store may be shared between one writer (the chain state,
// under the node's chain lock) and any number of readers; each batch is seen
// wholly or not at all. BlockReader is safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace rocksdb {
class Snapshot;
struct ReadOptions;
}  // namespace rocksdb

namespace solvenby {

// The index of a column family into the fixed name table below.
enum class ColumnFamily : std::uint8_t {
  Blocks = 0,
  Index = 1,
  Utxo = 2,
  Undo = 3,
  Meta = 4,
  Stakes = 5,
  Serve = 6,
  Proofs = 7,
  Seeds = 8,
  Delegation = 9,
};

inline constexpr std::size_t kColumnFamilyCount = 10;
inline constexpr std::array<std::string_view, kColumnFamilyCount> kColumnFamilyNames = {
    "blocks", "index", "utxo", "undo", "meta", "stakes", "serve", "proofs", "seeds", "delegation"};

inline std::string_view column_family_name(ColumnFamily cf) {
  return kColumnFamilyNames[static_cast<std::size_t>(cf)];
}

struct BatchOp {
  struct Put {
    Bytes key;
    Bytes value;
    ColumnFamily cf;
  };
  struct Delete {
    Bytes key;
    ColumnFamily cf;
  };
  std::variant<Put, Delete> op;
};

// Operations apply in list order: a later one on the same key wins.
struct StoreBatch {
  std::vector<BatchOp> ops;

  void put(ColumnFamily cf, Bytes key, Bytes value) {
    ops.push_back(BatchOp{BatchOp::Put{std::move(key), std::move(value), cf}});
  }
  void del(ColumnFamily cf, Bytes key) {
    ops.push_back(BatchOp{BatchOp::Delete{std::move(key), cf}});
  }
  bool empty() const { return ops.empty(); }
};

using KeyValue = std::pair<Bytes, Bytes>;

// Reads stored blocks by id without the chain lock.
class BlockReader {
 public:
  virtual ~BlockReader() = default;
  // The encoded block stored under the 32-byte id, nothing when absent, or
  // the store's text.
  virtual Result<std::optional<Bytes>, std::string> get_block(ByteView key) const = 0;
};

class ChainStore {
 public:
  virtual ~ChainStore() = default;
  // The value under `key`; nothing when absent (never an error).
  virtual Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const = 0;
  // Applies every operation atomically and durably (synced), or none.
  virtual Result<void, std::string> write(StoreBatch batch) = 0;
  // As write, but durable only once a later sync (a handle from syncer())
  // or a later synced write returns: readers see it at once and a killed
  // process keeps it; only a machine that loses power before the sync may
  // lose it, never part of it. By default the same as write.
  virtual Result<void, std::string> write_unsynced(StoreBatch batch) {
    return write(std::move(batch));
  }
  // Makes every earlier write durable when called. The handle may be called
  // from any thread, beside a writer, and outlives the store. By default
  // there is nothing to sync.
  using Syncer = std::function<Result<void, std::string>()>;
  virtual Syncer syncer() const;
  // Every pair of the family in ascending bytewise key order, all in memory;
  // no partial list on failure.
  virtual Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const = 0;
  // Every pair of the family in ascending bytewise key order, handed to
  // `visit` without being copied (the views last until it returns); stops
  // early when it returns false. By default over `scan`.
  using PairVisitor = std::function<bool(ByteView key, ByteView value)>;
  virtual Result<void, std::string> visit(ColumnFamily cf, const PairVisitor& fn) const;
  // About how many pairs the family holds, for reserving room; 0 when
  // unknown. Never an exact count.
  virtual std::size_t estimated_size(ColumnFamily) const { return 0; }
  // A reader of the live database (it sees later writes).
  virtual std::shared_ptr<BlockReader> block_reader() const = 0;
  // From pin_reads() to unpin_reads(), get, scan and visit answer as the
  // store stood at the pin, whatever is written meanwhile (block readers
  // stay live), so a write can run beside readers that must not see it yet.
  // Both are called with no read running. False, with nothing pinned, when
  // the store can't; by default it can't.
  virtual bool pin_reads() { return false; }
  virtual void unpin_reads() {}
};

// The RocksDB implementation. Copies share one open database, which closes
// when the last copy (and the last block reader made from it) goes.
class RocksChainStore final : public ChainStore {
 public:
  // Opens or creates the database in `folder` (parents made as needed) with
  // the ten families, creating any that are missing. Texts:
  // "Failed to create RocksDB directory: `<reason>`.",
  // "Received null column family handle from DB." or RocksDB's status text.
  static Result<RocksChainStore, std::string> open(const std::filesystem::path& folder);

  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override;
  Result<void, std::string> write(StoreBatch batch) override;
  Result<void, std::string> write_unsynced(StoreBatch batch) override;
  Syncer syncer() const override;
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override;
  Result<void, std::string> visit(ColumnFamily cf, const PairVisitor& fn) const override;
  std::size_t estimated_size(ColumnFamily cf) const override;
  std::shared_ptr<BlockReader> block_reader() const override;
  // A RocksDB snapshot, released at unpin_reads (or when the last copy of
  // this store made meanwhile goes).
  bool pin_reads() override;
  void unpin_reads() override;

  struct Db;

 private:
  explicit RocksChainStore(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  Result<void, std::string> write_batch(StoreBatch batch, bool sync);
  // The reads' options: at the pinned snapshot while there is one.
  rocksdb::ReadOptions read_options() const;
  std::shared_ptr<Db> db_;
  std::shared_ptr<const rocksdb::Snapshot> pinned_;
};

}  // namespace solvenby
