// AddressTable: the internal part of AddressStore that wallet_core's sync,
// spend, stake, label and inheritance code mark and look up the wallet's
// addresses through (the "addresses" table: chain, index, lock, used).
//
// Reached through wallet_internal.h; not part of the wallet's interface.
// Each operation is one statement unless it says otherwise and joins the
// caller's transaction. Errors: Database for a failed statement or a
// column of the wrong type. Not thread-safe: used through its Wallet, one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A receive address a user has seen, for the address list: its index and
// lock as stored, whether a coin was paid to it, its label.
struct SeenReceiveRow {
  std::uint32_t idx = 0;
  Bytes lock;
  bool paid = false;
  std::optional<std::string> label;
};

class AddressTable {
 public:
  explicit AddressTable(wallet_detail::WalletParts& parts) : p_(parts) {}
  AddressTable(const AddressTable&) = delete;
  AddressTable& operator=(const AddressTable&) = delete;

  // Marks the address of `lock` used (no address: no change), one
  // prepared statement for many.
  class UseMarks {
   public:
    // True when an address was marked (it is ours).
    Result<bool, WalletError> mark(const Hash256& lock);

   private:
    friend class AddressTable;
    UseMarks() = default;
    sqlite3* db_ = nullptr;
    sql::Statement st_;
  };
  Result<UseMarks, WalletError> use_marks();

  // Marks the address of `lock` used (no address: no change).
  Result<void, WalletError> mark_used(const Hash256& lock);
  // Marks the address at `chain`, `idx` used.
  Result<void, WalletError> mark_used_at(std::int64_t chain, std::uint32_t idx);
  // Registers the lock of inheritance plan `number` (chain 3), replacing
  // what was stored at that index or under that lock.
  Result<void, WalletError> put_plan_address(std::uint32_t number, const Hash256& lock);

  // True when `lock` is one of ours.
  Result<bool, WalletError> has(const Hash256& lock) const;
  // The same as one EXISTS value.
  Result<bool, WalletError> exists(const Hash256& lock) const;
  // The (chain, index) of `lock`; nothing when it is not ours.
  Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>, WalletError> position_of(
      const Hash256& lock) const;
  // The index of `lock` on `chain`; nothing when it is not there.
  Result<std::optional<std::uint32_t>, WalletError> index_on(std::int64_t chain,
                                                             const Hash256& lock) const;
  // The receive addresses (of `chain`) used, labelled or `current`, highest
  // index first.
  Result<std::vector<SeenReceiveRow>, WalletError> seen_receive(std::int64_t chain,
                                                                const Hash256& current) const;
  // Calls `visit` with each stored lock, as stored, until it returns true
  // (read one row at a time; the first row that does not read fails the
  // walk).
  Result<void, WalletError> each_lock(
      const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const;

  // Whether a lock is ours on a chain other than `skip_chain`; prepared
  // once for many lookups.
  class OwnLockLookup {
   public:
    Result<bool, WalletError> ours(const Hash256& lock, std::int64_t skip_chain);

   private:
    friend class AddressTable;
    OwnLockLookup() = default;
    sql::Statement st_;
  };
  Result<OwnLockLookup, WalletError> own_lock_lookup() const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
