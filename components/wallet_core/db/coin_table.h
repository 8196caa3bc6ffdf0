// CoinTable: the internal part of CoinStore that wallet_core's sync, spend,
// stake and inheritance code write and look up the coins through: the
// "coins" table and the "dropped" table (the coins an unconfirmed
// transaction of ours spent before it left the node's queue).
//
// Reached through wallet_internal.h; not part of the wallet's interface.
// Each operation is one statement unless it says otherwise and joins the
// caller's transaction. "coins" is one of CoinStore::kBalanceTables: every
// write here runs on the wallet's connection, so the balance cache sees it.
// Errors: Database for a failed statement or a column of the wrong type,
// Damaged for a stored lock or output that does not decode. Not
// thread-safe: used through its Wallet, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A coin of ours the block scan found spent: its amount and output kind as
// stored, its lock.
struct ScannedCoin {
  std::int64_t amount = 0;
  std::int64_t kind = 0;
  Hash256 lock{};
};

// An unspent coin of ours that a block paid as a stake reward, as stored.
struct RewardCoinRow {
  Hash256 txid{};
  std::int64_t amount = 0;
  std::int64_t height = 0;
};

// What a coinbase output of ours pays for, as the coins' reward column keeps
// it: 0 anything else (a found block's share, a payment), 1 the voting
// reward of one of the wallet's stakes, 2 a helper's commission on a vote.
enum class CoinbasePay : std::uint8_t { Other = 0, StakeReward = 1, Commission = 2 };

// A new coin as the block scan records it (its txid and lock beside it).
struct NewCoin {
  std::int64_t vout = 0;
  std::int64_t amount = 0;
  std::int64_t height = 0;
  bool coinbase = false;
  std::int64_t kind = 0;
  ByteView output;
  CoinbasePay pay = CoinbasePay::Other;
};

class CoinTable {
 public:
  explicit CoinTable(wallet_detail::WalletParts& parts) : p_(parts) {}
  CoinTable(const CoinTable&) = delete;
  CoinTable& operator=(const CoinTable&) = delete;

  // The block scan's statements on the coins, prepared once per block.
  // Dropped before the block's transaction commits.
  class BlockScan {
   public:
    // The coin at `op`; nothing when it is not ours.
    Result<std::optional<ScannedCoin>, WalletError> find(const OutPoint& op);
    // Marks the coin at `op` spent by `txid` in the block at `height`.
    Result<void, WalletError> spend(const OutPoint& op, const Hash256& txid, std::int64_t height);
    // Records the coin of `txid` at `lock` (unspent; a known one is
    // replaced).
    Result<void, WalletError> put(const Hash256& txid, const Hash256& lock, const NewCoin& c);
    // The encoded output of the coin at `op` as stored; nothing when it
    // is not ours.
    Result<std::optional<Bytes>, WalletError> output_of(const OutPoint& op);

   private:
    friend class CoinTable;
    BlockScan() = default;
    sql::Statement find_coin_, spend_coin_, put_coin_, stake_of_;
  };
  // The statements prepared: find, spend, put, output_of.
  Result<BlockScan, WalletError> block_scan();

  // A block undone at `height` (`whole_tail`: every block from it up): its
  // coins forgotten, then the spends it confirmed made unconfirmed.
  Result<void, WalletError> undo_blocks(std::int64_t height, bool whole_tail);

  // --- Unconfirmed spends ----------------------------------------------------
  // Forgets the dropped rows of a dropped transaction one of whose coins
  // was spent in a block at least `depth` blocks below `tip`.
  Result<void, WalletError> forget_old_dropped(std::int64_t depth, std::int64_t tip);
  // Marks each coin of `inputs` still unspent as spent by `txid` (one
  // prepared statement, in input order).
  Result<void, WalletError> mark_spent_if_unspent(const Hash256& txid,
                                                  const std::vector<TxInput>& inputs);
  // Marks each coin of `inputs` spent by `txid` (unconfirmed), whatever
  // spent it before (one prepared statement, in input order).
  Result<void, WalletError> mark_spent(const Hash256& txid, const std::vector<TxInput>& inputs);
  // The unconfirmed transaction `txid` left the queue: its unconfirmed
  // spends are listed as dropped, then made unspent.
  Result<void, WalletError> drop_unconfirmed_spends(const Hash256& txid);
  // The unconfirmed transaction `txid` will never confirm: its
  // unconfirmed spends are made unspent (not listed as dropped).
  Result<void, WalletError> release_unconfirmed_spends(const Hash256& txid);
  // Where the coins `inputs` of our transaction `txid` stand, each looked
  // up among the coins and then the watched swap coins: Conflict when a
  // block spent one of them in another transaction; otherwise Unknown
  // when one of them is in neither table; otherwise Open.
  enum class InputsState : std::uint8_t { Open, Conflict, Unknown };
  Result<InputsState, WalletError> inputs_state(const Hash256& txid,
                                                const std::vector<TxInput>& inputs) const;
  // The coins of dropped transactions that are unspent again, grouped by
  // dropped transaction (a group whose coins are all still unspent),
  // largest coin first.
  Result<std::vector<std::vector<OutPoint>>, WalletError> dropped_groups() const;

  // Whether a transaction spends a coin of ours (claim locks of chain
  // `claim_chain` excepted); prepared once for many lookups.
  class OwnSpendLookup {
   public:
    Result<bool, WalletError> spends_own(const OutPoint& op, std::int64_t claim_chain);

   private:
    friend class CoinTable;
    OwnSpendLookup() = default;
    sql::Statement st_;
  };
  Result<OwnSpendLookup, WalletError> own_spend_lookup() const;

  // The outpoint key (txid and 4-byte little-endian index) of every coin
  // not spent in a block, for filter matching.
  Result<std::vector<Bytes>, WalletError> unspent_outpoint_keys() const;
  // Forgets the unspent coins at `lock` (as stored), for a lost claim.
  Result<void, WalletError> forget_unspent_at(ByteView lock);
  // Forgets the unspent coins at locks no longer among the addresses.
  Result<void, WalletError> forget_unspent_off_addresses();

  // --- Inheritance claims ---------------------------------------------------
  // Forgets the coins of `txid` at `lock`.
  Result<void, WalletError> forget_coins_at(const Hash256& txid, const Hash256& lock);
  // Marks the coin at `op` spent by `txid` at `height`.
  Result<void, WalletError> mark_spent_at(const OutPoint& op, const Hash256& txid,
                                          std::int64_t height);
  // Records a coin found at a claim's lock (a known one stays as it is).
  Result<void, WalletError> add_claim_coin(const Hash256& txid, std::uint32_t vout,
                                           std::int64_t amount, const Hash256& lock,
                                           std::int64_t height, bool coinbase, std::uint8_t kind,
                                           ByteView output);
  // The stored amount of the coin at txid:vout; nothing when there is none.
  Result<std::optional<std::int64_t>, WalletError> amount_of(const Hash256& txid,
                                                             std::uint32_t vout) const;

  // --- Stakes and rewards -----------------------------------------------------
  // The sum of the coinbase coins paid to `lock` (0 without any).
  Result<std::optional<std::int64_t>, WalletError> coinbase_sum_at(const Hash256& lock) const;
  // The sum of the helper commissions the coinbases paid the wallet, spent
  // or not (0 without any).
  Result<std::optional<std::int64_t>, WalletError> commission_sum() const;
  // The sum of the stake reward coins on locks not of chain `skip_chain`.
  Result<std::optional<std::int64_t>, WalletError> reward_sum(std::int64_t skip_chain) const;
  // The reward coins not spent (in a block or by a pending transaction of
  // ours), by txid and index; with `skip_chain`, those on its locks left out.
  Result<std::vector<RewardCoinRow>, WalletError> unspent_rewards(
      std::optional<std::int64_t> skip_chain = std::nullopt) const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
