// Mempool: the node's pool of pending transactions.
//
// The pool holds only transactions whose every input spends a coin unspent
// at the tip (never an output of another pending transaction), never two
// that spend the same coin or claim the same delegated stake or service-node
// key, and at most `byte_cap` encoded bytes. A full pool makes room only by
// evicting entries of a strictly lower fee rate. Fee rates are compared by
// 128-bit cross multiplication; equal rates order by the smaller txid.
//
// Admission runs in stages so that the signature checks run with no lock
// held (see mempool_submit.h): check_policy and resolve_inputs under the
// chain and pool locks, verify_signatures with none, check_conflicts under
// the chain lock, then check_records_on_tip under both.
//
// Thread-safety: none of its own. The node keeps the pool behind its pool
// lock and takes the chain lock first whenever it needs both.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chain/chain_state.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/primitives/transaction.h"
#include "consensus/rules/tx_validation.h"
#include "node/mempool/mempool_error.h"

namespace solvenby {

// A delegated stake (kind 0) or a service-node key (kind 1) that a pending
// transaction's records name. Ordered by kind, then payload.
struct RecordClaim {
  std::uint8_t kind = 0;
  OutPoint stake{};      // kind 0
  PublicKey node_key{};  // kind 1

  auto operator<=>(const RecordClaim&) const = default;
  bool operator==(const RecordClaim&) const = default;
};

struct MempoolEntry {
  Transaction tx;
  std::uint64_t fee = 0;
  std::uint64_t size = 0;  // Transaction::encoded_size
};

struct PolicyPass {
  std::vector<RecordClaim> claims;
  Hash256 txid{};
  std::uint64_t size = 0;
  std::uint64_t min_fee = 0;  // one base unit per byte: always `size`
};

// The coins of a transaction's inputs in input order, as read under one
// hold of the chain lock: later steps of the same hold use them instead of
// reading again.
using InputCoins = std::vector<std::pair<OutPoint, Coin>>;

// What the store answered for each of a transaction's inputs, in input
// order, read under the chain lock before the pool lock is taken: the
// policy check takes these instead of reading under both locks. Only valid
// within the same hold of the chain lock that read them.
using InputReads = std::vector<Result<std::optional<Coin>, ChainError>>;

struct ResolvedTx {
  std::vector<std::pair<OutPoint, Coin>> coins;  // in input order
  const NetworkParams* params = nullptr;
  Hash256 genesis_id{};
  Hash256 wtxid{};
  Hash256 tip_id{};
  std::uint64_t tip_height = 0;
};

// The context-free check of a transaction, which needs nothing but the
// transaction: worked out before any lock is taken and handed to the steps
// that run it (its verdict stands at its place in the policy order), with
// the key points it parsed for the signature checks.
// Its ids, size, the lock id of each input's witness and the record claims
// come along, so that nothing under the locks hashes, parses or encodes the
// transaction again.
//
// A batch may make the check in two steps: ids_of (the ids, size, lock ids
// and claims) before the locks, and finish (the verdict and the keys) beside
// the signature checks, after the policy has run without the verdict and
// said whether it got past the verdict's place.
struct TxPrecheck {
  Result<void, TxError> verdict;
  validate::ParsedTxKeys keys;
  // False from ids_of until finish: `verdict` and `keys` are not made yet.
  bool checked = true;
  Hash256 txid{};
  Hash256 wtxid{};
  std::uint64_t size = 0;
  std::vector<std::optional<Hash256>> locks;  // SpendCondition::lock_id, per input
  std::vector<RecordClaim> claims;            // mempool::claims_of

  static TxPrecheck of(const Transaction& tx);
  static TxPrecheck ids_of(const Transaction& tx);
  // Makes the verdict and the keys of ids_of's check (of this `tx`).
  void finish(const Transaction& tx);
};

struct VerifiedTx {
  ResolvedTx resolved;
  // The contextual check's answer; meaningless unless `matched`.
  Result<std::uint64_t, TxError> outcome = 0;
  bool matched = false;
};

namespace fee_rate {
// Whether (fee_a, size_a) pays a strictly higher rate than (fee_b, size_b).
inline bool higher(std::uint64_t fee_a, std::uint64_t size_a, std::uint64_t fee_b,
                   std::uint64_t size_b) {
  return static_cast<unsigned __int128>(fee_a) * size_b >
         static_cast<unsigned __int128>(fee_b) * size_a;
}
}  // namespace fee_rate

class Mempool {
 public:
  static constexpr std::uint64_t kByteCap = 20'000'000;
  static constexpr std::size_t kPeerIds = 5'000;

  // The tables are sized up front for a pool full of payments of about
  // kBytesPerEntry, so that filling it never stops admission for a rehash
  // of everything it holds.
  static constexpr std::uint64_t kBytesPerEntry = 256;
  explicit Mempool(std::uint64_t byte_cap = kByteCap) : byte_cap(byte_cap) {
    by_txid.reserve(static_cast<std::size_t>(byte_cap / kBytesPerEntry));
    spent_by.reserve(static_cast<std::size_t>(byte_cap / kBytesPerEntry));
  }

  std::unordered_map<Hash256, MempoolEntry, Hash256Hasher> by_txid;
  std::unordered_map<OutPoint, Hash256, OutPointHasher> spent_by;
  std::map<RecordClaim, Hash256> claimed_by;
  std::uint64_t pending_bytes = 0;
  std::uint64_t byte_cap;

  // Room for (size, fee): under the cap as it is, or some entry of a
  // strictly lower fee rate could be evicted. Never sorts.
  bool has_room_for(std::uint64_t size, std::uint64_t fee) const;
  // Takes the entry out with all its keys; none for an unknown txid.
  std::optional<Transaction> remove_entry(const Hash256& txid);

  // The tip-dependent checks: the contextual check (taken from `verified`
  // when it still stands on the tip), burned finality keys of new stakes,
  // unbonding coins not yet withdrawable. Answers the fee.
  static Result<std::uint64_t, MempoolError> recheck_entry(const Transaction& tx,
                                                           const ChainState& chain,
                                                           const VerifiedTx* verified);
  // The final admission step: policy again, the re-check, the records on
  // the tip, the fee, room (evicting strictly cheaper entries, lowest rate
  // first, only when admission succeeds), then the insert.
  // With `reads` (mempool::read_inputs of this transaction, in this hold
  // of the chain lock) the input coins are taken from there.
  Result<Hash256, MempoolError> check_records_on_tip(Transaction tx, const ChainState& chain,
                                                     const VerifiedTx* verified,
                                                     const TxPrecheck* precheck = nullptr,
                                                     const InputReads* reads = nullptr);

  // After blocks were connected and disconnected: confirmed and
  // conflicting transactions leave, entries whose records no longer hold
  // leave, everything is re-checked after a disconnection or a block with
  // slashing evidence, and the disconnected blocks' transactions are
  // offered again.
  void update_for_block(std::span<const Block> connected, std::span<const Block> disconnected,
                        const ChainState& chain);

  std::optional<Transaction> get_transaction(const Hash256& txid) const;
  std::optional<std::uint64_t> fee_of(const Hash256& txid) const;
  std::vector<Hash256> txids() const;
  std::vector<Transaction> pending_transactions() const;
  // At most `max` txids, best fee rate first.
  std::vector<Hash256> ids_for_peer(std::size_t max) const;

  struct Selection {
    std::vector<Transaction> transactions;
    std::uint64_t fees = 0;
  };
  // Best fee rate first, skipping what overflows the byte or stake budget.
  Selection select_for_template(std::uint64_t byte_budget, std::uint64_t stake_budget) const;

  std::size_t size() const { return by_txid.size(); }

  // ---- The count for readers without the pool lock ----
  // by_txid's size as of the last insert or removal made through this
  // class (check_records_on_tip, remove_entry); readable on any thread, so
  // a reader needn't wait behind a block's pool update.
  std::size_t published_size() const { return published_size_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> published_size_{0};

  using Ranked = std::vector<std::pair<const Hash256*, const MempoolEntry*>>;
  // recheck_entry over the input coins the caller read under this same
  // chain-lock hold, or reading them when null.
  static Result<std::uint64_t, MempoolError> recheck(const Transaction& tx,
                                                     const ChainState& chain,
                                                     const VerifiedTx* verified,
                                                     const InputCoins* known,
                                                     const TxPrecheck* precheck);
  // Highest fee rate first (equal rates: smaller txid first).
  Ranked ranked_descending() const;
};

namespace mempool {

std::vector<RecordClaim> claims_of(const Transaction& tx);
// Relay policy, conflicts, fee rule and room; changes nothing. With
// `precheck` (of this same transaction) its context-free verdict is taken
// instead of checking again.
Result<PolicyPass, MempoolError> check_policy(const Mempool& pool, const Transaction& tx,
                                              const ChainState& chain,
                                              const TxPrecheck* precheck = nullptr);
// The stored coin of every input of `tx`, in input order; reads only the
// chain (safe on several threads at once under one hold of the chain lock).
InputReads read_inputs(const Transaction& tx, const ChainState& chain);
// The policy check, then the coins of the inputs and the tip. With `reads`
// (read_inputs of this transaction, in this hold of the chain lock) the
// coins are taken from there instead of the store. With a precheck not
// finished, the verdict is left out; `past_verdict` (if given) says whether
// the check got past the verdict's place (so that a refusal from there on
// gives way to a failed verdict).
Result<ResolvedTx, MempoolError> resolve_inputs(const Mempool& pool, const Transaction& tx,
                                                const ChainState& chain,
                                                const TxPrecheck* precheck = nullptr,
                                                const InputReads* reads = nullptr,
                                                bool* past_verdict = nullptr);
// The contextual check against the resolved coins, signatures included
// (under the precheck's parsed keys when given); the expensive step, run
// with no lock held. Never fails itself.
VerifiedTx verify_signatures(ResolvedTx resolved, const Transaction& tx,
                             const TxPrecheck* precheck = nullptr);
// Whether the verification still stands: same witness id, same tip, every
// resolved coin unchanged. Fails only on a chain read failure.
Result<bool, MempoolError> check_conflicts(const VerifiedTx& verified, const Transaction& tx,
                                           const ChainState& chain);

// The number of stake outputs of `tx`.
std::uint64_t stake_outputs(const Transaction& tx);

}  // namespace mempool
}  // namespace solvenby
