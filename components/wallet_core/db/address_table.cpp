// The addresses table as the sync, spend, stake, label and inheritance code
// mark and look it up.
#include "wallet_core/db/address_table.h"

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

// Runs single-purpose SQL over the addresses table, mostly keyed by lock, for code that marks
// addresses used or asks where a lock belongs. Most methods prepare and finish a statement within
// the call, while use_marks and own_lock_lookup return an object holding one prepared statement,
// to be reused over many locks. Those objects work on the wallet's open connection and must not
// outlive it. Marking only ever sets used to 1.
Result<AddressTable::UseMarks, WalletError> AddressTable::use_marks() {
  UseMarks m;
  m.db_ = wallet_detail::db_of(p_);
  m.st_ = WALLET_DB(sql::prepare(m.db_, "UPDATE addresses SET used = 1 WHERE lock = ?1"));
  return m;
}

// The result says whether the lock has a row, not whether it was newly marked: SQLite counts a
// matched row as changed even when used was already 1.
Result<bool, WalletError> AddressTable::UseMarks::mark(const Hash256& lock) {
  st_.reset();
  WALLET_DB(st_.bind(1, lock.view()));
  WALLET_DB(st_.run());
  // The count belongs to the connection's latest write, so no other statement may run between the
  // update and this line.
  return sqlite3_changes(db_) != 0;
}

// A lock without a row changes nothing and is not an error; use UseMarks::mark when the difference
// matters.
Result<void, WalletError> AddressTable::mark_used(const Hash256& lock) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "UPDATE addresses SET used = 1 WHERE lock = ?1",
                         {lock.view()}));
  return {};
}

Result<void, WalletError> AddressTable::mark_used_at(std::int64_t chain, std::uint32_t idx) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "UPDATE addresses SET used = 1 WHERE chain = ?1 AND idx = ?2",
                         {chain, idx}));
  return {};
}

Result<void, WalletError> AddressTable::put_plan_address(std::uint32_t number,
                                                         const Hash256& lock) {
  // REPLACE first deletes a row in conflict with the new one. used is not listed, so it takes the
  // column's default.
  auto st = WALLET_DB(
      sql::prepare(wallet_detail::db_of(p_),
                   "INSERT OR REPLACE INTO addresses (chain, idx, lock) VALUES (?1, ?2, ?3)"));
  // The plan chain, the same value as kPlanChain in address_store.cpp, whose rebuild() walks these
  // rows.
  WALLET_DB(st.bind(1, std::int64_t{3}));
  WALLET_DB(st.bind(2, std::int64_t{number}));
  WALLET_DB(st.bind(3, lock.view()));
  WALLET_DB(st.run());
  return {};
}

// Counts rows of every chain, claim rows too, unlike AddressStore::is_own_lock.
Result<bool, WalletError> AddressTable::has(const Hash256& lock) const {
  return rows::exists(wallet_detail::db_of(p_), "SELECT 1 FROM addresses WHERE lock = ?1",
                      {lock.view()});
}

// SELECT EXISTS always returns one row, 0 or 1, which is why rows::one fits here and an unknown
// lock is no error.
Result<bool, WalletError> AddressTable::exists(const Hash256& lock) const {
  return rows::one(wallet_detail::db_of(p_),
                   "SELECT EXISTS(SELECT 1 FROM addresses WHERE lock = ?1)", {lock.view()},
                   rows::bool0);
}

Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>, WalletError>
AddressTable::position_of(const Hash256& lock) const {
  return rows::optional(
      wallet_detail::db_of(p_), "SELECT chain, idx FROM addresses WHERE lock = ?1", {lock.view()},
      [](const rows::Row& r) -> Result<std::pair<std::uint32_t, std::uint32_t>, WalletError> {
        return std::pair{SOLVENBY_TRY(r.u32(0)), SOLVENBY_TRY(r.u32(1))};
      });
}

// Empty both for an unknown lock and for one stored on another chain.
Result<std::optional<std::uint32_t>, WalletError> AddressTable::index_on(
    std::int64_t chain, const Hash256& lock) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT idx FROM addresses WHERE chain = ?1 AND lock = ?2",
                        {chain, lock.view()}, rows::u32_0);
}

// If 0 is used, 1 is unused but labelled, 2 is current and 3 is none of these, the rows come back
// as 2, 1, 0. The LEFT JOIN keeps addresses without a label, whose label is then empty.
Result<std::vector<SeenReceiveRow>, WalletError> AddressTable::seen_receive(
    std::int64_t chain, const Hash256& current) const {
  return rows::list(
      wallet_detail::db_of(p_),
      "SELECT a.idx, a.lock,\n"
      "                        EXISTS (SELECT 1 FROM coins c WHERE c.lock = a.lock),\n"
      "                        l.label\n"
      "                 FROM addresses a LEFT JOIN address_labels l ON l.lock = a.lock\n"
      "                 WHERE a.chain = ?1 AND (a.used = 1 OR l.label IS NOT NULL OR a.lock = "
      "?2)\n"
      "                 ORDER BY a.idx DESC",
      {chain, current.view()}, [](const rows::Row& r) -> Result<SeenReceiveRow, WalletError> {
        return SeenReceiveRow{SOLVENBY_TRY(r.u32(0)), SOLVENBY_TRY(r.bytes(1)),
                              SOLVENBY_TRY(r.boolean(2)), SOLVENBY_TRY(r.opt_text(3))};
      });
}

// visit returns true to stop early, and its error ends the walk. It runs while the SELECT is still
// open, so it should not change the addresses table: SQLite leaves open whether the walk would see
// such changes.
Result<void, WalletError> AddressTable::each_lock(
    const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const {
  auto st =
      SOLVENBY_TRY(rows::statement(wallet_detail::db_of(p_), "SELECT lock FROM addresses", {}));
  while (SOLVENBY_TRY(rows::step(st)))
    if (SOLVENBY_TRY(visit(SOLVENBY_TRY(rows::Row(st).bytes(0))))) break;
  return {};
}

Result<AddressTable::OwnLockLookup, WalletError> AddressTable::own_lock_lookup() const {
  OwnLockLookup l;
  l.st_ = WALLET_DB(sql::prepare(wallet_detail::db_of(p_),
                                 "SELECT 1 FROM addresses WHERE lock = ?1 AND chain != ?2"));
  return l;
}

// A lock found only on skip_chain gives false, the same as an unknown one.
Result<bool, WalletError> AddressTable::OwnLockLookup::ours(const Hash256& lock,
                                                            std::int64_t skip_chain) {
  // Ends the previous lookup, which may have stopped on a row, so that new values can be bound.
  st_.reset();
  WALLET_DB(st_.bind(1, lock.view()));
  WALLET_DB(st_.bind(2, skip_chain));
  return WALLET_DB(st_.step());
}

}  // namespace solvenby
