// Swap numbers and what follows from them: the secret, the swap key and the
// own-chain contract of each number, derived from the recovery seed with
// nothing stored.
//
// A number must never serve two swaps, not even across a restore on another
// computer, so two counters only ever grow: "swap_next" in the wallet
// database (4 bytes little-endian; any other length reads as absent) and
// the safety state's swap_next. A number is used once its lock is paid
// (the safety state's swap_locked), its secret was revealed on the chain
// (swap_secrets) or a recovery note of it was found (swap_notes). The
// first hand-out after a restore jumps 100 numbers ahead, once, for swaps
// another copy of the wallet may have started.
//
// Valid numbers are 0 to 1,048,575. Errors are WalletErrors; database,
// safety-state and key errors pass through unchanged. The counters are
// written one after the other (database first), so an interruption leaves
// the database counter ahead, and ensure_swap_floor takes the larger. One
// thread at a time, like the Wallet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/witness.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

inline constexpr std::uint32_t kSwapNumberLimit = 1u << 20;    // first number out of range
inline constexpr std::uint64_t kSwapAmountLimit = 1ull << 48;  // first amount too large
inline constexpr std::uint32_t kSwapRestoreJump = 100;

// The agreed terms of one swap as the wallet core sees them.
struct SwapDeal {
  Hash256 hash{};                 // SHA-256 hash lock
  std::uint64_t amount = 0;       // what this wallet receives from the other leg
  std::uint32_t our_timeout = 0;  // refund wait (SLVB: blocks from the coin's height)
  std::uint32_t their_timeout = 0;
  PublicKey their_key{};          // counterparty's compressed key
  bool taker = false;             // the secret belongs to the other side
  std::uint8_t litecoin_leg = 0;  // 0 or 1
  bool operator==(const SwapDeal&) const = default;
};

namespace wallet {

// The 32-byte secret of swap n; the caller wipes it (Secret does on drop).
Secret swap_secret_key(const Wallet& w, std::uint32_t n);
Hash256 swap_secret_hash(const Wallet& w, std::uint32_t n);
// The compressed public key of the swap key of n; Key on a derivation failure.
Result<PublicKey, WalletError> swap_public_key(const Wallet& w, std::uint32_t n);
// The own contract: the other side claims with the secret, this wallet
// refunds after our_timeout blocks. Key for a derivation failure or an
// invalid condition.
Result<HashLockCondition, WalletError> swap_contract(const Wallet& w, std::uint32_t n,
                                                     const SwapDeal& deal);
// The own contract after the checks of a new lock: amount below 2^48, the
// own secret's hash unless taker, a refund wait above 0.
Result<HashLockCondition, WalletError> derive_swap_material(const Wallet& w, std::uint32_t n,
                                                            const SwapDeal& deal);

// The stored database counter, or nothing.
Result<std::optional<std::uint32_t>, WalletError> swap_next(Wallet& w);
// Makes "swap_next" exceed n; Swap "that swap number is out of range" for
// n of 2^20 or more.
Result<void, WalletError> raise_swap_next(Wallet& w, std::uint32_t n);
// The larger of "swap_next" and one past the highest noted number, capped
// at 2^20.
Result<std::uint32_t, WalletError> next_free_swap_number(Wallet& w);
// Raises both counters above n.
Result<void, WalletError> reserve_swap_number(Wallet& w, std::uint32_t n);
// The revealed secret of a hash: only a stored 32-byte value that hashes to it.
Result<std::optional<Secret>, WalletError> swap_secret_for_hash(Wallet& w, const Hash256& hash);
// Swap "that swap number was used before; start the swap again for a new
// one" when n is locked, revealed or noted.
Result<void, WalletError> check_swap_number_unused(Wallet& w, std::uint32_t n);
// The next number to hand out; after a restore, once, 100 further on (both
// counters are raised first, and the jump is marked done only then).
// Damaged "the wallet's swap counter is out of range" past 1,048,575.
Result<std::uint32_t, WalletError> ensure_swap_floor(Wallet& w);
// A number for new terms: an open set-up not in `in_use` that is still
// unused, else a new one under the set-up limits (Safety errors).
Result<std::uint32_t, WalletError> reserve_swap_keys(Wallet& w,
                                                     const std::set<std::uint32_t>& in_use);

}  // namespace wallet
}  // namespace solvenby
