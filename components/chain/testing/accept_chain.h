// Regtest blocks that pass every check of block acceptance: version-5
// headers on lane 0 mined with the regtest grinder, correct Merkle and
// filter roots, coinbases paying the funds and a finder key exactly (no
// finder output when the finder is owed nothing) and,
// once coinbases mature, a signed spend of an old finder output of the same
// branch. Blocks are only made here; the test hands them to add_block.
#pragma once

#include <cstdlib>
#include <map>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "consensus/block/block_filter.h"
#include "consensus/pow/pow_check.h"
#include "consensus/rules/genesis.h"

namespace solvenby::chain_testing {

// A clock reading far after every block these chains make.
inline constexpr std::uint64_t kLateNow = 4'000'000'000;

class AcceptChain {
 public:
  static constexpr std::uint64_t kFee = 1000;

  explicit AcceptChain(const NetworkParams& params) : params_(params) {
    Block g = genesis::block(params);
    const Hash256 id = g.id();
    heights_[id] = 0;
    blocks_[id] = std::move(g);
  }

  // A valid child of `parent` (genesis or a block made here); `salt` keeps
  // siblings apart (their grinds start 2^32 nonces apart), `overpay` makes its coinbase pay the finder one unit
  // too much (a rule only connection checks).
  // Seconds between a block and its parent; 600 or more makes the block
  // late, adding no work.
  std::uint64_t spacing = 60;
  // Upgrade bits (version bits 8 and up) set in each new block's version.
  std::uint32_t signal_bits = 0;

  Block next(const Hash256& parent, std::uint64_t salt = 0, bool overpay = false) {
    const Block& pb = blocks_.at(parent);
    const std::uint64_t height = heights_.at(parent) + 1;
    Block b;
    b.header.version = 5 | signal_bits;
    b.header.prev_id = parent;
    b.header.time = pb.header.time + spacing;
    b.header.bits = params_.lane_limit_bits[0];
    b.header.algo = 0;
    b.header.nonce = salt << 32;
    std::uint64_t fees = 0;
    std::vector<Transaction> spends;
    auto coin = spendable(parent, height);
    if (coin && coin->second.output.amount >= 4 * kFee) {
      Transaction tx;
      tx.inputs.push_back(TxInput{coin->first, {}});
      const std::uint64_t amount = coin->second.output.amount;
      // The salt moves the split, so sibling branches spend differently.
      const std::uint64_t half = amount / 2 - salt % kFee;
      tx.outputs.push_back(TxOutput{half, key_.lock(), OutputKind::Payment{}});
      tx.outputs.push_back(
          TxOutput{amount - half - kFee, params_.dev_fund_lock, OutputKind::Payment{}});
      tx.lock_time = static_cast<std::uint32_t>(height - 1);
      const Hash256 txid = tx.txid();
      tx.inputs[0].witness =
          key_.witness(Transaction::sighash_v1(params_.magic, txid, 0, coin->second.output));
      fees += kFee;
      spends.push_back(std::move(tx));
    }
    const std::uint64_t miner = subsidy::block_subsidy(height, params_).miner_share + fees;
    const subsidy::FundCuts cuts = subsidy::fund_cuts(miner);
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(height);
    cb.outputs.push_back(TxOutput{cuts.dev_cut, params_.dev_fund_lock, OutputKind::Payment{}});
    cb.outputs.push_back(TxOutput{cuts.lp_cut, params_.lp_fund_lock, OutputKind::Payment{}});
    // Once the miner share is spent out and no fees are paid, the finder is
    // owed nothing; a zero-amount finder output would be refused.
    const std::uint64_t finder = cuts.rest + (overpay ? 1 : 0);
    if (finder != 0) cb.outputs.push_back(TxOutput{finder, key_.lock(), OutputKind::Payment{}});
    b.transactions.push_back(std::move(cb));
    for (Transaction& t : spends) b.transactions.push_back(std::move(t));
    b.header.merkle_root = b.merkle_root();
    b.header.filter_root = filter::root(b, pb.header.filter_root);
    if (!pow::grind_nonce(b.header, params_, 1'000'000)) std::abort();
    const Hash256 id = b.id();
    heights_[id] = height;
    blocks_[id] = b;
    return b;
  }

  // `count` blocks on top of `parent`, lowest first.
  std::vector<Block> branch(const Hash256& parent, std::size_t count, std::uint64_t salt = 0) {
    std::vector<Block> out;
    Hash256 prev = parent;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(next(prev, salt));
      prev = out.back().id();
    }
    return out;
  }

  const Block& block(const Hash256& id) const { return blocks_.at(id); }

 private:
  // The finder output of the coinbase `maturity + 1` blocks below `height`
  // on the branch through `parent`.
  std::optional<std::pair<OutPoint, Coin>> spendable(const Hash256& parent, std::uint64_t height) {
    const std::uint64_t depth = params_.coinbase_maturity + 1;
    if (height <= depth + 1) return std::nullopt;
    Hash256 id = parent;
    for (std::uint64_t k = 1; k < depth; ++k) id = blocks_.at(id).header.prev_id;
    const Transaction& cb = blocks_.at(id).transactions.front();
    if (cb.outputs.size() < 3) return std::nullopt;
    return std::pair{OutPoint{cb.txid(), 2}, Coin{cb.outputs[2], heights_.at(id), true}};
  }

  const NetworkParams& params_;
  FinderKey key_;
  std::map<Hash256, Block> blocks_;
  std::map<Hash256, std::uint64_t> heights_;
};

}  // namespace solvenby::chain_testing
