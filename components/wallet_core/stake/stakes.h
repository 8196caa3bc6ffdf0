// Stakes of the wallet's own coins: building the stake transaction (stake
// output with the voting key, the reward lock, the wallet's finality key
// and its deposit signature) and the unstake that moves a stake into an
// unbonding output, handing either to the network and recording it; the
// stake keys (index "next_vote_index", found again in blocks after a
// restore), block votes signed with them, the staking view's lists, the
// rewards and the stake names.
//
// Preparing writes nothing. Recording submits first; once the network took
// the transaction a failed record is a warning beside the txid, never an
// error, and the stake index still moves on (the stake is on the network).
// Errors are WalletError values with their fixed sentences; coin selection,
// key and database errors pass through. One thread at a time, like the
// Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"
#include "wallet_core/db/collectors.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/spend/payments.h"

namespace solvenby {

enum class StakeAction : std::uint8_t { Stake = 0, Unstake = 1 };

// An unspent reward coin: its transaction, amount and the first block
// height that may spend it.
struct RewardCoin {
  Hash256 txid{};
  std::uint64_t amount = 0;
  std::uint64_t spendable_at = 0;
  bool operator==(const RewardCoin&) const = default;
};

struct PreparedStaking {
  StakeAction action = StakeAction::Stake;
  std::uint64_t amount = 0;  // staked, or what the unbonding output gets
  Transaction transaction;
  std::optional<std::uint32_t> new_stake_key;  // the index of a new stake key
  std::uint64_t fee = 0;
  std::uint64_t change = 0;
};

struct StakeKeyMatch {
  bool found = false;
  std::uint32_t index = 0;
  bool operator==(const StakeKeyMatch&) const = default;
};

// What the heir holds on one remembered claim's lock.
struct ClaimedHoldings {
  std::size_t index = 0;  // the claim's position in the claim list
  std::uint32_t wait = 0;
  // The earliest height at which a waiting coin becomes spendable.
  std::optional<std::uint64_t> ready_at;
  std::vector<OutPoint> stakes;  // the stakes still staked
  std::uint64_t waiting = 0;
  std::uint64_t spendable = 0;
  std::uint64_t staked = 0;
  bool operator==(const ClaimedHoldings&) const = default;
};

namespace wallet {

// How many stake keys past the highest known one are searched.
inline constexpr std::uint32_t kStakeKeyLookahead = 20;

// "next_vote_index" (4 bytes little-endian); 0 when missing or of another
// length.
Result<std::uint32_t, WalletError> next_vote_index(const Wallet& w);
// Raises "next_vote_index" to `index` + 1 unless it is already above.
Result<void, WalletError> raise_vote_index(Wallet& w, std::uint32_t index);

// A stake of `amount` with `voting_key`, or with the next stake key when
// none is given. StakeTooSmall below the network's minimum.
Result<PreparedStaking, WalletError> build_stake(Wallet& w, std::uint64_t amount,
                                                 const std::optional<PublicKey>& voting_key);
Result<PreparedStaking, WalletError> prepare_stake(Wallet& w, std::uint64_t amount);
// Moves the unspent stake at `stake` into an unbonding output. StakeNotFound
// for anything that is not an unspent stake (or is below the fee); an
// inheritance stake whose wait is not over is refused.
Result<PreparedStaking, WalletError> prepare_unstake(Wallet& w, const OutPoint& stake);
// One unstake of all of `stakes` (each named once; a repeat is skipped),
// every one as prepare_unstake checks it: an unbonding output per
// destination (a claim's own lock, else the receive or plan address), the
// fee taken from the largest. StakeNotFound for an empty list, a stake that
// is not the wallet's, or outputs too small for the fee.
Result<PreparedStaking, WalletError> prepare_unstake_all(Wallet& w,
                                                        std::span<const OutPoint> stakes);
// Submits and records; Network when the submit fails (nothing recorded).
Result<SentPayment, WalletError> record_stake_history(Wallet& w, const PreparedStaking& prepared,
                                                      const SubmitStep& submit);
// The records of a stake or unstake the network took (record_stake_history
// after its submit): the history row and the stake index; a failed write is
// the warning.
SentPayment record_stake_taken(Wallet& w, const PreparedStaking& prepared);

// The stake key whose public key is `voting_key`, among indexes up to
// next_vote_index + 19. The public keys are derived once per open wallet
// and kept in index order (at most next_vote_index + 20 of them); each
// lookup derives only the keys it reaches that are not kept yet.
Result<StakeKeyMatch, WalletError> find_stake_key(const Wallet& w, const PublicKey& voting_key);
Result<bool, WalletError> owns_voting_key(const Wallet& w, const PublicKey& voting_key);
// The vote of one of the wallet's stakes on `block_id`; nothing when the
// stake's effective voting key (its own, or the helper node's it is
// delegated to) is not one of the wallet's stake keys.
Result<std::optional<Vote>, WalletError> sign_vote(const Wallet& w, const StakeEntry& stake,
                                                   const Hash256& block_id, std::uint8_t flag);
// For the block scan: stake outputs on the wallet's addresses mark their
// reward lock used and move the stake index past the key they carry.
Result<void, WalletError> scan_vote_keys(Wallet& w, std::span<const Transaction> txs);

// The staking view: stakes not on a claim lock and not burned, and the
// unbonding coins with the height they can be spent from.
Result<std::vector<StakeRow>, WalletError> stake_list(Wallet& w);
Result<std::vector<UnbondingCoin>, WalletError> unbonding_coins(Wallet& w);
// For each remembered claim, in claim-list order, what its lock holds:
// staked amounts and the stakes still staked, what is spendable now, and
// what is waiting with the earliest height one of those coins is ready
// (the claim's wait, at least the coinbase maturity for a maturing coin
// and the unlock delay for an unbonding one). Sums that would overflow
// leave the coin out.
Result<std::vector<ClaimedHoldings>, WalletError> claimed_holdings(Wallet& w);
// Rewards confirmed since Unix time `t`, and every reward coin received.
Result<std::uint64_t, WalletError> rewards_since(const Wallet& w, std::uint64_t t);
Result<std::uint64_t, WalletError> rewards_earned(const Wallet& w);
// The unspent reward coins, by txid and index, each with the first block
// height that may spend it (its height plus the coinbase maturity, as the
// transaction rules count it for the coinbase that paid it).
Result<std::vector<RewardCoin>, WalletError> reward_coins(const Wallet& w);
// The sum of the unspent reward coins this wallet's own stakes earned: a
// reward paid to a plan's claim lock (the owner's stake earning into the
// plan) is the plan's, not this wallet's. Saturates.
Result<std::uint64_t, WalletError> unspent_rewards_total(const Wallet& w);
// The user's name of a stake (by txid text); an empty name removes it.
Result<void, WalletError> set_stake_name(Wallet& w, std::string_view stake_id,
                                         std::string_view name);

}  // namespace wallet
}  // namespace solvenby
