// The wallet's on-chain records beside its stakes: stake delegation (the
// votes of up to seven own stakes handed to a helper node, or taken back)
// and the records of a helper node run by this wallet (its key kept in the
// wallet database, its register, update and retire records, its rewards and
// its self-stake).
//
// Each record is signed over the outpoint of its transaction's first input,
// so a prepared record belongs to that one transaction. Preparing writes
// nothing (the helper key excepted, stored once when first made). Recording
// submits first; once the network took the transaction a failed record is a
// warning beside the txid, never an error. Refusals are Staking (delegation)
// or Helper (helper records) messages with fixed sentences; coin selection,
// key and database errors pass through. One thread at a time, like the
// Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/helper_key.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

// One stake to hand over, with the sequence the chain expects next for it.
struct DelegationStake {
  OutPoint stake;
  std::uint32_t sequence = 1;
};

struct PreparedDelegation {
  Transaction transaction;
  std::vector<OutPoint> stakes;  // in the given order
  std::uint64_t fee = 0;
  std::uint32_t effective_height = 0;
  std::optional<PublicKey> helper_key;  // none: the votes are taken back
};

struct HelperRecordTerms {
  std::string name;  // UTF-8; trimmed of white space before it is checked
  Hash256 payout_lock{};
  std::uint16_t commission = 0;  // hundredths of a percent
};

struct PreparedHelperRecord {
  Transaction transaction;
  std::uint64_t fee = 0;
  NodeRecord record;
  NodeAction action = NodeAction::Register;
  PublicKey node_key{};
  std::uint32_t effective_height = 0;
};

namespace wallet {

inline constexpr std::size_t kMaxDelegatedStakes = 7;

Result<PreparedDelegation, WalletError> build_delegation(Wallet& w,
                                                         std::span<const DelegationStake> stakes,
                                                         const std::optional<PublicKey>& helper_key,
                                                         std::uint64_t chain_height);
Result<SentPayment, WalletError> record_sent_delegation(Wallet& w,
                                                        const PreparedDelegation& prepared,
                                                        const SubmitStep& submit);

// The stored helper key; Damaged "the helper's key is damaged" for a value
// that is not a valid 32-byte secret key.
Result<std::optional<HelperKeyPair>, WalletError> helper_node_key(const Wallet& w);
// The stored key, or a new one stored first; a damaged key is never
// replaced.
Result<HelperKeyPair, WalletError> helper_node_key_or_new(Wallet& w);
Result<std::optional<PublicKey>, WalletError> helper_node_public_key(const Wallet& w);

// A register, update (both need terms) or retire record in a transaction
// that pays everything but the fee back to the wallet.
Result<PreparedHelperRecord, WalletError> build_helper_record(
    Wallet& w, const HelperKeyPair& key, NodeAction action,
    const std::optional<HelperRecordTerms>& terms, std::uint32_t number,
    std::uint64_t chain_height);
Result<SentPayment, WalletError> record_sent_helper(Wallet& w, const PreparedHelperRecord& prepared,
                                                    const SubmitStep& submit);
// The record of a delegation or helper-record transaction the network took
// (record_sent_delegation and record_sent_helper after their submit): its
// history row, a failed write the warning.
SentPayment record_record_taken(Wallet& w, const Transaction& tx, std::uint64_t fee);
// The helper's commission earned: every commission a coinbase paid the
// wallet, spent or not (the rows its history names as commissions); none
// when the helper's payout `lock` is not one of the wallet's addresses.
Result<std::optional<std::uint64_t>, WalletError> helper_node_balance(const Wallet& w,
                                                                      const Hash256& lock);
// A stake whose votes the helper's node key signs.
Result<PreparedStaking, WalletError> prepare_helper_stake(Wallet& w, std::uint64_t amount,
                                                          const PublicKey& node_key);

}  // namespace wallet
}  // namespace solvenby
