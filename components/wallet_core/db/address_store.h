// AddressStore: the wallet's address rows (the "addresses" table), the
// inheritance plans and claims that add addresses of their own, and the
// watch list the sync matches block filters against.
//
// Receive and change chains are kept 20 unused addresses ahead of the
// highest used one (the gap); plan and claim rows follow the current plans
// and claims. Every stored lock handed out is checked against the keys.
// Multi-row changes run in one transaction (or in the caller's, when one is
// open). Errors: Database for a failed statement, Damaged for a stored row
// that does not match the keys, Key for a failed derivation. Not
// thread-safe: used through its Wallet, one thread at a time.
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
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// An inheritance plan of this wallet (its notes are read by the plan code).
struct InheritancePlan {
  std::uint32_t number = 0;
  std::uint32_t key_index = 0;  // this wallet's Claim key
  std::uint32_t wait = 0;       // blocks
  PublicKey heir_key{};
  bool confirmed = false;        // its plan note is in a block
  bool ending = false;           // an end note exists
  bool ended = false;            // its end is in a block, or the safety state lists it
  bool end_confirmed = false;    // its end note is in a block
  std::uint32_t heir_index = 0;  // the heir key's index in the heir's wallet
  std::uint32_t made_at = 0;     // the owner's tip height when prepared (saturated)
  bool is_on() const { return confirmed && !ending && !ended; }
};

// An inheritance claim this wallet holds as heir.
struct InheritanceClaim {
  std::uint32_t key_index = 0;  // this wallet's Heir key
  std::uint32_t wait = 0;
  Hash256 lock{};         // the plan address claimed
  PublicKey owner_key{};  // the owner's key (branch 0), from the claim code
  std::uint32_t made_at = 0;
};

// A used receive address that may be handed out again: (index, lock).
using ReusableAddress = std::pair<std::uint32_t, Hash256>;

class Wallet;
// Reads the wallet's inheritance plans from its plan notes; installed by the
// plan code. Without one the wallet has no plans.
using PlanReader = std::function<Result<std::vector<InheritancePlan>, WalletError>(Wallet&)>;

class AddressStore {
 public:
  explicit AddressStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  AddressStore(const AddressStore&) = delete;
  AddressStore& operator=(const AddressStore&) = delete;

  // Derives every missing receive and change address below the gap target
  // (holes in a chain included); a whole chain costs one count.
  Result<void, WalletError> top_up();
  // Makes the plan and claim rows follow the current plans and claims:
  // rows of plans no longer known are dropped (a used one is kept and its
  // lock listed in lost_plan_locks()), claim rows without a claim go with
  // their unspent coins (and "claims_lost" is set), and unspent coins of
  // addresses no longer stored are dropped.
  Result<void, WalletError> rebuild();

  // The lock of a derived key: lock_v0 of the one-key condition.
  Result<Hash256, WalletError> derived_lock(KeyKind kind, std::uint32_t index) const;
  // `stored_lock` when it is the lock of key (kind, index); Damaged when it
  // differs or is not 32 bytes.
  Result<Hash256, WalletError> address_for_index(KeyKind kind, std::uint32_t index,
                                                 ByteView stored_lock) const;
  // The lowest unused address of the kind's chain, checked against the keys;
  // Database "query returned no rows" when the chain has none.
  Result<Hash256, WalletError> first_unused(KeyKind kind) const;
  // The unused address after the first one (the one a second request gets).
  Result<Bytes, WalletError> second_unused(KeyKind kind) const;
  // The lowest unused address of the chain above the row holding `lock`;
  // nothing when there is none (or `lock` is not on that chain).
  Result<std::optional<std::pair<std::uint32_t, Bytes>>, WalletError> next_unused_after(
      KeyKind kind, ByteView lock) const;
  // The address to pay this wallet: the active plan's lock when a plan is
  // on, else the first unused receive address.
  Result<Hash256, WalletError> next_receive();
  // next_receive() as text; PhraseNotConfirmed until the backup is confirmed.
  Result<std::string, WalletError> receive_address();
  // True when `lock` is one of this wallet's addresses (claim rows excepted).
  Result<bool, WalletError> is_own_lock(const Hash256& lock) const;
  // Used receive addresses without coins above the highest one holding a
  // coin, by index.
  Result<std::vector<ReusableAddress>, WalletError> reusable() const;
  // Every address lock, every unspent coin's outpoint key (txid and 4-byte
  // little-endian index) and swap_watch_list(), for filter matching.
  Result<std::vector<Bytes>, WalletError> watch_list() const;
  // The watched swap locks and unspent swap coins' outpoint keys.
  Result<std::vector<Bytes>, WalletError> swap_watch_list() const;

  // Plans: read once through the plan reader and cached until forgotten.
  Result<std::vector<InheritancePlan>, WalletError> inheritance_plans();
  Result<std::optional<InheritancePlan>, WalletError> active_plan();
  // The plan's address: the owner's Claim key with the heir's key after
  // `wait` blocks.
  Result<Hash256, WalletError> lock_for(const InheritancePlan& plan) const;
  void set_plan_reader(PlanReader reader);
  void forget_plans() { plans_.reset(); }
  // Called by a plan reader whose answer must not be cached (it was read
  // without the safety state).
  void skip_plan_cache() { skip_cache_ = true; }
  // Locks of plan rows that were used but whose plan is no longer known;
  // their coins are Unusable. Set by rebuild().
  const std::vector<Hash256>& lost_plan_locks() const { return lost_plan_locks_; }

  // Claims (rebuilt from the safety state by the claim code; held in memory).
  const std::vector<InheritanceClaim>& claims() const { return claims_; }
  void set_claims(std::vector<InheritanceClaim> claims) { claims_ = std::move(claims); }

 private:
  wallet_detail::WalletParts& p_;
  std::optional<std::vector<InheritancePlan>> plans_;
  bool skip_cache_ = false;
  PlanReader plan_reader_;
  std::vector<InheritanceClaim> claims_;
  std::vector<Hash256> lost_plan_locks_;
};

namespace wallet {
// True when two address texts of the same prefix share at least 6 of the 12
// characters a reader compares (6 after the first data character, the last
// 6) without being equal; non-ASCII texts never look alike.
bool looks_alike(std::string_view a, std::string_view b);
}  // namespace wallet

}  // namespace solvenby
