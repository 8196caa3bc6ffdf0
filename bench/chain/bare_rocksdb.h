// The bare figures' RocksDB: opened straight through the library, with no
// code of the chain store between.
#pragma once

#include <rocksdb/db.h>

#include <filesystem>
#include <memory>

namespace solvenby::bench_chain {

// The database in `folder`, created if missing, with `options`; null when
// it can't be opened.
inline std::unique_ptr<rocksdb::DB> open_bare(const std::filesystem::path& folder,
                                              rocksdb::Options options = {}) {
  options.create_if_missing = true;
  rocksdb::DB* raw = nullptr;
  if (!rocksdb::DB::Open(options, folder.string(), &raw).ok()) return nullptr;
  return std::unique_ptr<rocksdb::DB>(raw);
}

// Each write synced before it returns, as the chain store's.
inline rocksdb::WriteOptions synced_writes() {
  rocksdb::WriteOptions o;
  o.sync = true;
  return o;
}

}  // namespace solvenby::bench_chain
