// The block checks that need no chain database: the header check against its
// parent and the lane state, the header's proof of work, the context-free
// check of a body, the extension-area check, the coinbase check and the work
// a block adds to its chain.
//
// Every check returns the first broken rule as one BlockError and changes
// nothing it is given; the caller drops whatever the refused block would have
// changed. The checks are pure apart from the hooks they are handed, and safe
// from any thread the hooks allow.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/finality/finality_data.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_hooks.h"
#include "consensus/pow/retarget.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/stake/staking_reward.h"

namespace solvenby {

namespace block_rules {
inline constexpr std::uint64_t kMaxBlockSize = 1'000'000;  // Block::size, proof excluded
}  // namespace block_rules

// What the header check needs of the chain the header extends. The
// referenced values must outlive the check.
struct HeaderContext {
  Hash256 parent_id{};
  // Lane entries of the chain's most recent headers, oldest first: the last
  // eleven give the median time, the last one the lane-cap time.
  std::span<const LaneEntry> recent;
  // The lane state after the parent; its next_height is the height of the
  // header being checked, its seeds the merged RandomX seeds.
  const MultiState& state;
  // The chain's native RandomX seed at that height.
  Hash256 native_seed{};
  std::uint64_t now = 0;  // adjusted current time
  const NetworkParams& params;
};

namespace pow {

// The contextual header check: parent, version (low byte 4 below
// version5_height, else 5), lane, extra field of lanes 0 and 1, bits,
// median time, future drift, lane cap, merged seed admission; in this order.
// Errors: WrongParent, BadVersion(version), BadAlgo(lane), BadExtraField,
// WrongBits{got, expected}, TimeTooOld, TimeTooNew, CapExceeded(lane), and
// SeedNotAllowed from the seed state.
Result<void, BlockError> check_header(const BlockHeader& header, const HeaderContext& ctx);

// check_header, then check_header_pow at the context's height with its
// native seed and seed state. The answer is the proof-of-work result.
Result<PowResult, BlockError> check_block_proof(const BlockHeader& header, const PowProof& proof,
                                                const HeaderContext& ctx, PowHooks& hooks);

}  // namespace pow

namespace block {

// The context-free transaction check that the block check runs on every
// transaction, the coinbase included. An empty one stands for the
// transaction rules' own validate::check_tx_context_free.
using TxContextFreeCheck = std::function<Result<void, TxError>(const Transaction&)>;

// More than 8 entries, a byte total above 65,536 (overflow counted as
// over), or types not strictly ascending: BadExtensions.
Result<void, BlockError> check_extensions(std::span<const ExtensionEntry> extensions);

// The body check against the block's own header, given the parent's filter
// header: Empty, TooLarge (size above 1,000,000), TooManyStakeChanges (a
// list above 27,000), BadMerkleRoot, BadExtensions, BadFilterRoot,
// MissingCoinbase, then per transaction i: Tx{i, txid, UnexpectedCoinbase}
// for a later transaction without inputs, else Tx{i, txid, error} for the
// first failure of `tx_check`. No transaction goes through `tx_check`
// before the Merkle root has matched.
Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            const TxContextFreeCheck& tx_check);
// The same with validate::check_tx_context_free as the transaction check.
Result<void, BlockError> check_context_free(const Block& block,
                                            const Hash256& parent_filter_header);
// The same, also giving each transaction's parsed keys (one entry per
// transaction, replacing what `keys` held) for the contextual checks
// (validate::connect_block_coins), the transactions being checked through
// `parallel` (empty for the calling thread alone). The refusal is the same
// whatever threads `parallel` uses. On an error `keys` holds no meaning.
Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            std::vector<validate::ParsedTxKeys>& keys,
                                            const signatures::ParallelFor& parallel = {});
// The same, also giving the transactions' wtxids in block order (replacing
// what `wtxids` held; meaningless on an error), for Block::merkle_proofs.
Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            std::vector<validate::ParsedTxKeys>& keys,
                                            std::vector<Hash256>& wtxids,
                                            const signatures::ParallelFor& parallel);

}  // namespace block

namespace reward {

// The coinbase of a block at `height` whose miner amount (scaled miner
// share plus fees) is `miner_amount` and whose voters are paid as `limits`
// says. Errors in order: BadCoinbaseHeight, MissingFundOutputs,
// RewardOverflow, BadDevFundOutput, BadLpOutput, BadStakingOutputs,
// BadCoinbaseOutputKind, BadFinderOutputs (a zero amount, or a sum other
// than the miner amount less both fund cuts), RewardOverflow for the sum.
Result<void, BlockError> check_coinbase(const Transaction& coinbase, std::uint64_t height,
                                        std::uint64_t miner_amount, const NetworkParams& params,
                                        const RewardLimits& limits);

}  // namespace reward

namespace stake {

// The work a header adds to its chain, given its parent header, the
// parent's height and the lane state after the parent: stake::counted_work.
Result<U256, BlockError> header_counted_work(const BlockHeader& header, const BlockHeader& parent,
                                             std::uint64_t parent_height, const MultiState& state,
                                             const NetworkParams& params);
Result<U256, BlockError> block_counted_work(const Block& block, const BlockHeader& parent,
                                            std::uint64_t parent_height, const MultiState& state,
                                            const NetworkParams& params);

}  // namespace stake

namespace ffg {
// check_block_finality_data (finality_data.h) over a block's own
// transactions and finality lists.
Result<void, BlockError> check_block_finality_data(const Block& block, const NetworkParams& params);
}  // namespace ffg
}  // namespace solvenby
