// CoinStore: the wallet's coins (the "coins" table), their states at a
// tip, the balances, and the stake, finality and plan bookkeeping that
// decides some of those states.
//
// A coin's state depends on its output kind, its depth, the claims and lost
// plan locks of the AddressStore, the burned finality keys and the
// withdrawable epochs copied from the chain source. Sums never overflow:
// an amount that would is left out (balances) or capped. Errors: Database
// for a failed statement, Damaged for a stored coin that does not decode.
// Not thread-safe: used through its Wallet, one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "sqlite/sqlite_db.h"
#include "sqlite/table_changes.h"
#include "wallet_core/db/address_store.h"
#include "wallet_core/db/wallet_error.h"
#include "node_api/node_api.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

struct WalletCoin {
  TxOutput output;
  std::int64_t height = 0;
  Hash256 txid{};
  std::uint32_t vout = 0;
  bool coinbase = false;
};

enum class CoinState : std::uint8_t {
  Spendable = 0,
  Maturing = 1,
  Staked = 2,
  Unlocking = 3,
  Unusable = 4,
  ClaimWaiting = 5,
  ClaimReady = 6,
  BurnedStake = 7,
};

struct Balances {
  std::uint64_t total = 0;
  std::uint64_t spendable = 0;
  std::uint64_t maturing = 0;
  std::uint64_t staked = 0;
  std::uint64_t unlocking = 0;
  std::uint64_t pending_change = 0;
  std::uint64_t incoming = 0;
  std::uint64_t claim_waiting = 0;
  std::uint64_t claim_ready = 0;
  std::uint64_t burned_stake = 0;
  bool operator==(const Balances&) const = default;
};

struct BalanceOverview {
  std::uint64_t worth_combining = 0;
  bool combine_suggested = false;
};

struct WalletCoinView {
  std::optional<std::uint64_t> unlock_height;
  std::uint64_t amount = 0;
  Hash256 lock{};
  std::int64_t height = 0;
  Hash256 txid{};
  std::uint32_t vout = 0;
  CoinState state = CoinState::Spendable;
};

// Where a page of the coin list ends: its last coin's amount, txid and index.
struct CoinListKey {
  std::uint64_t amount = 0;
  Hash256 txid{};
  std::uint32_t vout = 0;
};

struct StatedCoin;

struct SigningGate {
  enum class State : std::uint8_t { Off = 0, Waiting = 1, Active = 2, Stopped = 3 };
  State state = State::Off;
  std::uint64_t epoch = 0;
  bool operator==(const SigningGate&) const = default;
};

class CoinStore {
 public:
  explicit CoinStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  CoinStore(const CoinStore&) = delete;
  CoinStore& operator=(const CoinStore&) = delete;

  // The unspent coins, largest first (then by txid and index).
  Result<std::vector<WalletCoin>, WalletError> unspent() const;
  // The coin's state when the synced tip is `tip_height`.
  Result<CoinState, WalletError> state_of(const WalletCoin& coin, std::uint64_t tip_height) const;
  // The height from which an unbonding coin can be withdrawn: at least its
  // height plus the unlock delay.
  Result<std::uint64_t, WalletError> withdrawable_epoch(const WalletCoin& coin) const;
  // The balances at the synced tip (Unusable coins in none of them). Asked
  // for again with nothing under them changed, the same ones are handed out
  // without reading the coins (see the balance cache below).
  Result<Balances, WalletError> balances() const;
  // Every table balances() reads: the coins, the tip (blocks), burned keys,
  // withdrawable epochs, pending change (history), incoming payments and
  // the coins' kept total (coin_totals.h, which the coins' triggers move);
  // claims and lost plan locks come from the AddressStore and are part of
  // the kept balances' key. The wallet counts the rows written to these
  // through its connection (sql::TableChanges, WalletParts::balance_tables),
  // which is told of every row: none of them is WITHOUT ROWID, and a
  // statement clearing one of them is written with "WHERE true" so SQLite
  // deletes its rows one by one instead of clearing the table unreported.
  // A table added to the balances' reads must be added here.
  static constexpr std::array<const char*, 7> kBalanceTables = {
      "coins", "blocks", "burned_keys", "withdrawable", "history", "incoming", "coin_totals"};
  // How many spendable coins are worth combining, and whether to suggest it.
  Result<BalanceOverview, WalletError> balance_overview() const;
  // The coins a user sees (spendable, maturing, unlocking, burned), in
  // unspent() order.
  Result<std::vector<WalletCoinView>, WalletError> views() const;
  // Up to `limit` coins of views(), in its order, from the first after
  // `after` (from the start when empty). Reads only the rows up to the
  // page's last, so the cost follows the page, and a damaged coin fails
  // the pages that reach it.
  Result<std::vector<WalletCoinView>, WalletError> view_page(
      const std::optional<CoinListKey>& after, std::uint32_t limit) const;
  // What left the wallet (sent minus received, inheritance excepted) in the
  // day before min(now, chain_time + 2 hours), now from the WallClock.
  Result<std::uint64_t, WalletError> sent_since(std::uint64_t chain_time) const;
  // The same with `now` given; nothing counts from time 0.
  Result<std::uint64_t, WalletError> sent_since_at(std::uint64_t chain_time,
                                                   std::optional<std::uint64_t> now) const;
  // sent_since, the transactions for which `skip(txid, start)` holds left
  // out (`start` the day's beginning it counts after).
  Result<std::uint64_t, WalletError> sent_since(
      std::uint64_t chain_time,
      const std::function<bool(const Hash256&, std::uint64_t)>& skip) const;

  // unspent() with each coin's state at the synced tip (and withdrawable
  // height when unbonding), for the collectors.
  Result<std::vector<StatedCoin>, WalletError> unspent_stated() const;

  // Replaces the withdrawable epochs of every unbonding coin with what
  // `source` says now; Network when the source fails.
  Result<void, WalletError> replace_withdrawable(NodeApi& source);
  // True when the finality key was recorded burned (in any stored block).
  Result<bool, WalletError> is_burned(const FinalityKey& key) const;
  // Records a burned finality key at `height` (the lowest height is kept).
  Result<void, WalletError> record_burned_key(const FinalityKey& key, std::uint64_t height);
  // Forgets the keys burned at `height` or above (a rolled-back chain).
  Result<void, WalletError> forget_burned_from(std::int64_t height);
  // Each key listed in both lists of a record is burned at `height`.
  Result<void, WalletError> record_burned_keys(const std::vector<EvidenceKeys>& records,
                                               std::uint64_t height);
  // Adds the plans whose end is confirmed to the safety state's ended
  // plans (one save, plans forgotten) when any is new.
  Result<void, WalletError> apply_plan_changes();
  // Whether the finality signer may sign in `current_epoch`, or from which
  // epoch it may.
  Result<SigningGate, WalletError> signing_gate(std::uint64_t current_epoch) const;

 private:
  enum class CoinOrder : std::uint8_t { Listed, Any };
  // A read transaction for one answer of several statements, so that all
  // of them read one snapshot while other handles commit; nothing when
  // the caller holds a transaction (whose reads are already one state).
  Result<std::optional<sql::Transaction>, WalletError> read_snapshot() const;
  // The unspent coins, in the coin list's order or the table's.
  Result<std::vector<WalletCoin>, WalletError> read_unspent(CoinOrder order) const;
  // The coin with its state at `tip` and, when unbonding, its withdrawable
  // height.
  Result<StatedCoin, WalletError> stated(WalletCoin c, std::uint64_t tip) const;
  // view_page() with room for `room` coins made first.
  Result<std::vector<WalletCoinView>, WalletError> read_views(
      const std::optional<CoinListKey>& after, std::uint32_t limit, std::uint64_t room) const;
  // The coins' part of the balances, one coin at a time.
  Result<Balances, WalletError> coin_balances_by_coin(std::uint64_t tip) const;
  // The same, taking the plain payments from their kept total (summed in
  // SQL when there is none to trust) and the other coins one at a time; nothing when a sum passes the 64-bit range (the caller then
  // takes every coin, keeping that path's overflow rule).
  Result<std::optional<Balances>, WalletError> coin_balances_summed(std::uint64_t tip) const;

  // --- Balance cache ---------------------------------------------------------
  // What the last balances were read under, taken before their read
  // transaction begins (a commit after that moves the data version past
  // it); they are handed out again only while none of it moved: no commit by another connection (this
  // connection's data version), no row changed through this one in a table
  // the balances read (the stamp of the wallet's count of them, see
  // kBalanceTables, which a rollback never takes back), the same claims
  // and lost plan locks.
  // Writes to other tables (meta, addresses, labels, ...) keep them. Nothing
  // is kept or reused inside a transaction, whose rows may still roll back.
  struct BalanceKey {
    std::int64_t data_version = 0;
    sql::TableChanges::Stamp table_changes;
    std::vector<std::pair<Hash256, std::uint32_t>> claims;  // lock, wait
    std::vector<Hash256> lost_locks;
    bool operator==(const BalanceKey&) const = default;
  };
  // The key now; nothing inside a transaction or while the wallet counts no
  // table changes.
  Result<std::optional<BalanceKey>, WalletError> balance_key() const;
  // The balances read from the tables.
  Result<Balances, WalletError> read_balances() const;
  mutable std::optional<std::pair<BalanceKey, Balances>> cached_balances_;

  wallet_detail::WalletParts& p_;
};

namespace inheritance {
// The largest number among the plans and `extra`; nothing when both are
// empty.
std::optional<std::uint32_t> largest_plan_number(const std::vector<InheritancePlan>& plans,
                                                 const std::vector<std::uint32_t>& extra);
}  // namespace inheritance

}  // namespace solvenby
