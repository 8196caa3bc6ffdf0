// HistoryStore: the wallet's transaction list and one transaction's
// details, read from the history, incoming, coins and addresses tables.
//
// Read-only. Errors: Database for a failed statement, Damaged for a stored
// row that does not decode. Not thread-safe: used through its Wallet, one
// thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

struct HistoryKind {
  enum class Kind : std::uint8_t { Stake, Unstake, Other };
  Kind kind = Kind::Other;
  std::uint64_t amount = 0;  // Stake and Unstake only
  bool operator==(const HistoryKind&) const = default;
};

struct HistoryEntry {
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> fee;
  HistoryKind kind;
  Hash256 txid{};
  std::int64_t time = 0;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  bool coinbase = false;
  bool reward = false;      // a coinbase paying the wallet's stakes' voting rewards
  bool commission = false;  // a coinbase paying only a helper's commissions
  bool inheritance = false;
  bool heir_claim = false;  // the owner's plan coins taken by the heir
  bool offer_fee = false;   // a swap offer's posting fee (offers::is_offer_fee)
  bool operator==(const HistoryEntry&) const = default;
};

struct TransactionDetails {
  HistoryEntry entry;
  bool has_amount = false;
  std::uint64_t amount = 0;
  std::vector<Hash256> paid_to;
  std::optional<Hash256> recipient;
  bool to_self = false;
};

// Which entries a history page holds, by the kind of each: all of them;
// payments received (not mined, not staking); payments sent (not staking);
// mined blocks (not staking rewards or commissions); staking (stakes,
// unstakes, staking rewards and helper commissions).
enum class HistoryFilter : std::uint8_t { All, Received, Sent, Mining, Staking };

// A page of the history: its entries and how many entries pass the filter
// in the whole history.
struct HistoryEntryPage {
  std::vector<HistoryEntry> entries;
  std::uint64_t total = 0;
  bool operator==(const HistoryEntryPage&) const = default;
};

class HistoryStore {
 public:
  explicit HistoryStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // At most `limit` entries: incoming payments first (newest first), then
  // unconfirmed and confirmed transactions, newest first.
  Result<std::vector<HistoryEntry>, WalletError> entries(std::uint32_t limit) const;
  // The entries that pass `filter`, in the order of entries(), from the
  // `offset`th on, at most `limit`; each part is read with the database's
  // own offset, so only the page's rows are read.
  Result<HistoryEntryPage, WalletError> page(HistoryFilter filter, std::uint64_t offset,
                                             std::uint32_t limit) const;
  // The details of one transaction (history or incoming); nothing when the
  // wallet does not know it.
  Result<std::optional<TransactionDetails>, WalletError> details(const Hash256& txid) const;
  // The "moved" amount stored with a transaction (may be NULL); Database
  // "query returned no rows" when it is not in the history.
  Result<std::optional<std::int64_t>, WalletError> moved_amount(const Hash256& txid) const;
  // The sum of the transaction's coins paid to `lock`, capped at the signed
  // 64-bit range.
  Result<std::int64_t, WalletError> amount_paid_to_lock(const Hash256& txid,
                                                        const Hash256& lock) const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
