// SwapStore: the wallet's swap bookkeeping: the watched swap locks
// ("swap_watch"), the coins seen at them and their spends ("swap_coins"),
// the found swap notes ("swap_notes") and the learnt swap secrets
// ("swap_secrets").
//
// Internal to wallet_core (the swap and sync code reach it through
// wallet_internal.h). Every operation is one statement on the wallet's
// connection unless it says otherwise, so it joins a transaction the caller
// holds. Errors: Database for a failed statement or a column of the wrong
// type, Damaged for a stored lock, txid, output or transaction that does
// not decode. Not thread-safe: used through its Wallet, one thread at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A coin at a watched swap lock as stored, with its spend when one was seen.
struct StoredSwapCoin {
  struct Spend {
    Transaction tx;
    std::uint64_t input = 0;
    std::uint64_t height = 0;
  };
  OutPoint outpoint;
  TxOutput output;
  std::uint64_t height = 0;
  bool coinbase = false;
  std::optional<Spend> spend;  // set only when all three columns are
};

// A coin at a swap lock by outpoint: its encoded output as stored, its
// height and the height of its spend.
struct SwapCoinAt {
  Bytes output;
  std::uint64_t height = 0;
  std::optional<std::uint64_t> spent_height;
};

// A stored swap note row, undecoded: the caller checks its lengths and mac.
struct SwapNoteRow {
  Bytes txid;
  std::uint32_t counter = 0;
  std::uint32_t vout = 0;
  Bytes lock;
  std::uint64_t height = 0;
  Bytes note;
  Bytes mac;
};

class SwapStore {
 public:
  explicit SwapStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  SwapStore(const SwapStore&) = delete;
  SwapStore& operator=(const SwapStore&) = delete;

  // --- Watched locks ------------------------------------------------------
  // The height the lock is watched from; nothing when it is not watched.
  Result<std::optional<std::uint64_t>, WalletError> watched_from(const Hash256& lock) const;
  // Watches `lock` from `from_height`, or from the lower of that and the
  // height it is already watched from.
  Result<void, WalletError> watch(const Hash256& lock, std::int64_t from_height);
  // True when `lock` is watched.
  Result<bool, WalletError> is_watched(const Hash256& lock) const;
  // Every watched lock as stored.
  Result<std::vector<Bytes>, WalletError> watched_locks() const;
  // Stops watching `lock` and forgets its coins; one transaction.
  Result<void, WalletError> forget_lock(const Hash256& lock);

  // --- Coins at the locks ---------------------------------------------------
  // The outpoint key (txid and 4-byte little-endian index) of every coin
  // not spent in a block, for filter matching.
  Result<std::vector<Bytes>, WalletError> unspent_outpoint_keys() const;
  // The lock of the swap coin at `txid`:`vout` as stored (not checked);
  // nothing when there is none.
  Result<std::optional<Bytes>, WalletError> coin_lock(const Hash256& txid,
                                                      std::uint32_t vout) const;
  // The swap coin at `txid`:`vout`; nothing when there is none.
  Result<std::optional<SwapCoinAt>, WalletError> coin_at(const OutPoint& outpoint) const;
  // Records the spend of the swap coin at `txid`:`vout` by input `input` of
  // the encoded transaction `tx` at `height`, with the secret it showed
  // (NULL when none).
  Result<void, WalletError> record_spend(const Hash256& txid, std::uint32_t vout, ByteView tx,
                                         std::int64_t input, std::int64_t height,
                                         std::optional<ByteView> secret);
  // Records a coin paid to a watched lock; a known one takes the new height
  // and output.
  Result<void, WalletError> record_coin(const Hash256& txid, std::int64_t vout,
                                        const Hash256& lock, std::int64_t height, bool coinbase,
                                        ByteView output);
  // The coins at `lock`, by height, txid and index, each decoded as it is
  // read (the first damaged one fails the list).
  Result<std::vector<StoredSwapCoin>, WalletError> coins_of_lock(const Hash256& lock) const;
  // A rolled-back chain from `height`: the coins seen there are forgotten
  // and the spends seen there undone (with their secrets), then the notes
  // found there forgotten; in that order, in the caller's transaction.
  Result<void, WalletError> roll_back_from(std::int64_t height);

  // --- Notes ------------------------------------------------------------------
  // Stores a found note (a known txid takes the new values).
  Result<void, WalletError> record_note(const Hash256& txid, std::uint32_t counter,
                                        std::uint32_t vout, const Hash256& lock,
                                        std::int64_t height, ByteView note, const Hash256& mac);
  // Every stored note, by height then number.
  Result<std::vector<SwapNoteRow>, WalletError> notes() const;
  // The highest swap number of a stored note; nothing when there is none.
  Result<std::optional<std::uint64_t>, WalletError> highest_note_number() const;
  // True when a stored note has swap number `n`.
  Result<bool, WalletError> note_number_used(std::uint32_t n) const;

  // --- Secrets ------------------------------------------------------------
  // Keeps a 32-byte swap secret under its SHA-256 (an existing one stays);
  // Swap for another length.
  Result<void, WalletError> record_secret(ByteView secret32);
  // The secret stored under `hash` as stored (not checked); nothing when
  // there is none.
  Result<std::optional<Bytes>, WalletError> secret_for(const Hash256& hash) const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
