// The kept blocks of the synced chain.
#include "wallet_core/db/block_store.h"

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

// Genesis counts here, so a wallet that keeps only height 0 gets that block rather than nothing.
// The reader takes columns by position, so the SELECT order must stay height, hash, filter_root.
Result<std::optional<SyncedTip>, WalletError> BlockStore::highest() const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT height, hash, filter_root FROM blocks ORDER BY height DESC LIMIT 1",
                        {}, [](const rows::Row& r) -> Result<SyncedTip, WalletError> {
                          SyncedTip t;
                          t.height = SOLVENBY_TRY(r.u64(0));
                          t.hash = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(1))));
                          t.filter_root =
                              SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(2))));
                          return t;
                        });
}

Result<std::optional<Bytes>, WalletError> BlockStore::id_at(std::int64_t height) const {
  return rows::optional(wallet_detail::db_of(p_), "SELECT hash FROM blocks WHERE height = ?1",
                        {height}, rows::bytes0);
}

// With heights 0, 98, 99 and 100 kept, a limit of 2 gives the ids of 100 and 99. Genesis alone
// gives an empty list, and SQLite reads a negative limit as no limit.
Result<std::vector<Bytes>, WalletError> BlockStore::recent_ids(std::int64_t limit) const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT hash FROM blocks WHERE height > 0 ORDER BY height DESC LIMIT ?1",
                    {limit}, rows::bytes0);
}

// A plain INSERT, so a different block at a kept height fails instead of replacing it:
// remove_from() has to clear that height first.
Result<void, WalletError> BlockStore::add(std::int64_t height, const Hash256& id,
                                          const Hash256& filter_root) {
  auto st =
      WALLET_DB(sql::prepare(wallet_detail::db_of(p_),
                             "INSERT INTO blocks (height, hash, filter_root) VALUES (?1, ?2, ?3)"));
  WALLET_DB(st.bind(1, height));
  WALLET_DB(st.bind(2, id.view()));
  WALLET_DB(st.bind(3, filter_root.view()));
  WALLET_DB(st.run());
  return {};
}

// `height` itself stays: forget_below(100) on 0, 98, 99, 100 leaves 0 and 100.
Result<void, WalletError> BlockStore::forget_below(std::int64_t height) {
  auto st = WALLET_DB(sql::prepare(wallet_detail::db_of(p_),
                                   "DELETE FROM blocks WHERE height < ?1 AND height > 0"));
  WALLET_DB(st.bind(1, height));
  WALLET_DB(st.run());
  return {};
}

// `height` goes too: remove_from(99) on 0, 98, 99, 100 leaves 98 as highest(). Nothing here spares
// genesis, so 0 would empty the table.
Result<void, WalletError> BlockStore::remove_from(std::int64_t height) {
  auto st =
      WALLET_DB(sql::prepare(wallet_detail::db_of(p_), "DELETE FROM blocks WHERE height >= ?1"));
  WALLET_DB(st.bind(1, height));
  WALLET_DB(st.run());
  return {};
}

}  // namespace solvenby
