// The transaction rules: the context-free check run on everything received
// (and on every transaction of a block before its coins are touched), the
// contextual check of a non-coinbase transaction against the coins it spends,
// the fee cap of an unstaking transaction, and the coin changes of a block
// with their undo.
//
// Every check returns the first broken rule as one TxError; the order of the
// rules is part of the contract, since a transaction breaking two rules is
// reported by the earlier one. All amount arithmetic is checked: an overflow
// is the rule's own error, never a wrap.
//
// The checks are pure functions of their arguments and only read the
// CoinView; any number of threads may run them at once on a shared view.
// connect_block_coins changes the view it is given and is for one owner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/signatures.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

namespace tx_rules {
inline constexpr std::size_t kMaxTxSize = 100'000;  // Transaction::encoded_size
inline constexpr std::uint64_t kMaxOutputTotal = 2'100'000'000'000'000;  // 21,000,000 coins
inline constexpr std::size_t kMaxExtensionBytes = 1024;  // all entries' data together
inline constexpr std::uint64_t kUnstakeFeePerByte = 1'000;
inline constexpr std::uint64_t kUnstakeFeePerStake = 250'000;
}  // namespace tx_rules

namespace validate {

// The rules that need nothing but the transaction, first failure wins:
// version and extensions (BadExtensions, BadVersion), the delegation and
// service-node records (Record), item counts (TooManyItems), size
// (TooLarge), output total (OutputOverflow); a coinbase passes here, its
// outputs being judged by the coinbase rules of the block; then NoOutputs,
// the outputs (BadDataOutput, ZeroOutput), the stake outputs' keys
// (BadVoteKey, BadFfgKey) and the inputs (DuplicateInput, BadWitness,
// BadCondition, BadSignatureList). Deposit signatures are left to check_tx:
// their message depends on the network.
Result<void, TxError> check_tx_context_free(const Transaction& tx);

// The key points of a transaction's inputs as its context-free check parsed
// them, for the contextual check to verify under without parsing again.
// Input i's points, in witness key order (none for a program), are
// points[first[i]] up to points[first[i + 1]].
struct ParsedTxKeys {
  std::vector<signatures::ParsedKey> points;
  std::vector<std::uint32_t> first;
  // The transaction's txid when the block's body check computed it beside
  // the wtxid (block::check_context_free), so the contextual check need not
  // hash the transaction again; none otherwise.
  std::optional<Hash256> txid;

  // Input i's points; empty when none are held for it.
  std::span<const signatures::ParsedKey> of_input(std::size_t i) const;
};

// check_tx_context_free, also filling `keys` (replacing what it held). On
// an error `keys` holds no meaning.
Result<void, TxError> check_tx_context_free(const Transaction& tx, ParsedTxKeys& keys);

// How the contextual check treats the input signatures: under the points of
// `keys` (from check_tx_context_free of the same transaction; null, or
// points that do not match a witness, have the keys parsed again), and,
// with `deferred` given, appended to it as jobs tagged with `tx_index`
// instead of run. Every other rule is checked at once.
struct SignatureOptions {
  const ParsedTxKeys* keys = nullptr;
  std::vector<signatures::SchnorrJob>* deferred = nullptr;
  std::size_t tx_index = 0;
};

// The rules against the spent coins, for a transaction in (or meant for) the
// block at `height`: lock time, coin presence and maturity, the rules of
// each coin kind, waits and witnesses (hash locks from the network's
// hashlock_height on), input total, unstaking shape and its fee cap, stake
// minimum, totals, and each stake output's deposit signature under its
// finality key. `genesis_id` is the id of the genesis block of `params`'s
// network: the deposit message is bound to it. The answer is the fee. A
// coinbase is UnexpectedCoinbase. Expects a transaction that passed
// check_tx_context_free; anything else still gets an error value, never a
// crash.
Result<std::uint64_t, TxError> check_tx(const Transaction& tx, const CoinView& view,
                                        std::uint64_t height, const NetworkParams& params,
                                        const Hash256& genesis_id);

// The same with the transaction's txid already computed by the caller (it
// must be tx.txid()); spares the hash when the caller needs the id anyway.
Result<std::uint64_t, TxError> check_tx_with_id(const Transaction& tx, const Hash256& txid,
                                                const CoinView& view, std::uint64_t height,
                                                const NetworkParams& params,
                                                const Hash256& genesis_id);

// check_tx_with_id with its signatures handled as `sigs` says. When the
// signatures are deferred the jobs appended so far all come before, in rule
// order, any error returned: the verdict of check_tx_with_id is that of the
// first failing job if any fails (BadSignature of its input), else this
// answer.
Result<std::uint64_t, TxError> check_tx_with_id(const Transaction& tx, const Hash256& txid,
                                                const CoinView& view, std::uint64_t height,
                                                const NetworkParams& params,
                                                const Hash256& genesis_id,
                                                const SignatureOptions& sigs);

// Whether a stake output's deposit signature verifies under its finality
// key over its deposit message for the network of `params` (false for an
// output that is not a stake).
bool deposit_signature_valid(const TxOutput& stake_output, const NetworkParams& params,
                             const Hash256& genesis_id);

// The largest fee an unstaking transaction of `size` encoded bytes with
// `stake_inputs` stake inputs may pay: min(size x 1,000, stake_inputs x
// 250,000). The first product saturates at the largest u64; when the second
// does not fit, the cap is the first.
std::uint64_t unstake_fee_cap(std::uint64_t size, std::uint64_t stake_inputs);

// What connecting a block did to the coins: the fee total of its
// transactions, the coins it removed in spending order, and the view that
// undoes it (CoinView::undo_block of the block and that list).
struct BlockCoinChanges {
  std::uint64_t fees = 0;
  std::vector<std::pair<OutPoint, Coin>> spent;
  CoinView undo;
};

// Connects a block's transactions to `view` at `height`. The first
// transaction must be the coinbase (else Empty or MissingCoinbase); each
// later one in block order is checked with check_tx against the view as the
// earlier ones left it (Tx{index, txid, error}), its fee added to the total
// (RewardOverflow on overflow), its inputs' coins removed and its outputs of
// nonzero amount added as coins of `height`. The coinbase's outputs of
// nonzero amount are added last, flagged as coinbase; the coinbase itself
// is not checked here: the caller checks it against the returned fee total
// and applies the undo view if it fails. On any error the view is left
// exactly as it was.
Result<BlockCoinChanges, BlockError> connect_block_coins(std::span<const Transaction> txs,
                                                         std::uint64_t height, CoinView& view,
                                                         const NetworkParams& params,
                                                         const Hash256& genesis_id);

// Whether connect_block_coins verifies a transaction's key-witness
// signatures inside the transaction's own check (a few of them) rather than
// setting them aside as jobs of their own, so that one transaction's many
// signatures still spread over the threads.
bool verifies_signatures_inline(const Transaction& tx);

// Whether connect_block_coins fills BlockCoinChanges::undo (`skip` leaves
// it empty, for a caller keeping its own undo record).
enum class UndoView : bool { build, skip };

// The same verdict and changes, with the input signatures verified under
// `keys` (one per transaction, from check_tx_context_free or
// block::check_context_free; empty, or of another length, to parse them
// again). The coins move in one pass in block order on the calling thread;
// the transactions' checks against the coins they found, then all their
// signatures, run through `parallel` (empty for the calling thread alone),
// whose bodies only read what is shared. The refusal is the one
// connect_block_coins gives, whatever threads `parallel` uses.
Result<BlockCoinChanges, BlockError> connect_block_coins(std::span<const Transaction> txs,
                                                         std::uint64_t height, CoinView& view,
                                                         const NetworkParams& params,
                                                         const Hash256& genesis_id,
                                                         std::span<const ParsedTxKeys> keys,
                                                         const signatures::ParallelFor& parallel,
                                                         UndoView undo = UndoView::build);

}  // namespace validate
}  // namespace solvenby
