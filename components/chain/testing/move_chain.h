// Regtest chains with real transactions for the tip-move tests and the
// benchmark: coinbases that pay the funds and a finder key exactly, and,
// once coinbases mature, a signed spend of an old finder output per block
// (paying a fee, a stake-free payment and change). Blocks are stored with
// their index entries but not connected; moving the tip connects them.
#pragma once

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "common/hashes.h"
#include "consensus/base/subsidy.h"
#include "consensus/primitives/spend_condition.h"

namespace solvenby::chain_testing {

// A fixed BIP-340 key for the finder outputs.
class FinderKey {
 public:
  FinderKey() {
    const std::uint8_t seed[2] = {'f', 1};
    secret_ = hashes::sha256(ByteView(seed, 2)).bytes;
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_create(ctx(), &pk, secret_.data())) std::abort();
    std::size_t len = 33;
    secp256k1_ec_pubkey_serialize(ctx(), pub_.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    lock_ = SpendCondition::single(pub_).lock_v0();
  }
  const Hash256& lock() const { return lock_; }
  Witness witness(const Hash256& msg) const {
    secp256k1_keypair kp;
    if (!secp256k1_keypair_create(ctx(), &kp, secret_.data())) std::abort();
    Witness w;
    w.threshold = 1;
    w.keys = {pub_};
    SignatureEntry e;
    (void)secp256k1_schnorrsig_sign32(ctx(), e.signature.data(), msg.bytes.data(), &kp, nullptr);
    w.signatures = {e};
    return w;
  }

 private:
  static const secp256k1_context* ctx() {
    static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return c;
  }
  std::array<std::uint8_t, 32> secret_{};
  PublicKey pub_{};
  Hash256 lock_{};
};

// Builds branches over a loaded chain state's store.
class MoveChain {
 public:
  static constexpr std::uint64_t kFee = 1000;

  explicit MoveChain(ChainState& cs) : cs_(cs), params_(cs.params()) {}

  // `count` blocks on top of `parent` (a stored block), stored with their
  // index entries in one batch and added to the state's index; `salt`
  // keeps sibling branches apart. Returns their ids, lowest first.
  std::vector<Hash256> extend(const Hash256& parent, std::size_t count, std::uint64_t salt) {
    std::vector<Hash256> ids;
    StoreBatch batch;
    Hash256 prev = parent;
    for (std::size_t i = 0; i < count; ++i) {
      const IndexEntry& pe = cs_.block_index().at(prev);
      BuiltBlock b = make(prev, pe, salt);
      add_to_batch(batch, b, false);
      chain_testing::ChainStateAccess::block_index(cs_).insert_or_assign(b.id, b.entry);
      blocks_[b.id] = b.block;
      prev = b.id;
      ids.push_back(b.id);
    }
    (void)chain_testing::ChainStateAccess::store(cs_).write(std::move(batch));
    return ids;
  }

  const Block& block(const Hash256& id) const { return blocks_.at(id); }

 private:
  // The finder output of the coinbase `maturity + 1` blocks below `height`
  // on the branch through `parent`, if there is one.
  std::optional<std::pair<OutPoint, Coin>> spendable(const Hash256& parent, std::uint64_t height) {
    const std::uint64_t depth = params_.coinbase_maturity + 1;
    if (height <= depth + 1) return std::nullopt;
    Hash256 id = parent;
    for (std::uint64_t k = 1; k < depth; ++k) id = cs_.block_index().at(id).header.prev_id;
    auto it = blocks_.find(id);
    if (it == blocks_.end()) return std::nullopt;
    const Transaction& cb = it->second.transactions.front();
    if (cb.outputs.size() < 3) return std::nullopt;
    const std::uint64_t at = cs_.block_index().at(id).height;
    return std::pair{OutPoint{cb.txid(), 2}, Coin{cb.outputs[2], at, true}};
  }

  BuiltBlock make(const Hash256& parent, const IndexEntry& pe, std::uint64_t salt) {
    BuiltBlock b;
    const std::uint64_t height = pe.height + 1;
    b.block.header.version = 4;
    b.block.header.prev_id = parent;
    b.block.header.time = pe.header.time + 60;
    b.block.header.nonce = salt;
    std::uint64_t fees = 0;
    std::vector<Transaction> spends;
    // Once halvings leave too little to pay a fee and two outputs, blocks
    // carry their coinbase alone.
    auto coin = spendable(parent, height);
    if (coin && coin->second.output.amount >= 4 * kFee) {
      Transaction tx;
      tx.inputs.push_back(TxInput{coin->first, {}});
      const std::uint64_t amount = coin->second.output.amount;
      tx.outputs.push_back(TxOutput{amount / 2, key_.lock(), OutputKind::Payment{}});
      tx.outputs.push_back(
          TxOutput{amount - amount / 2 - kFee, params_.dev_fund_lock, OutputKind::Payment{}});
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
    if (cuts.rest != 0)
      cb.outputs.push_back(TxOutput{cuts.rest, key_.lock(), OutputKind::Payment{}});
    b.block.transactions.push_back(std::move(cb));
    for (Transaction& t : spends) b.block.transactions.push_back(std::move(t));
    b.id = b.block.id();
    b.entry.header = b.block.header;
    b.entry.height = height;
    b.entry.chain_work = pe.chain_work + U512(1);
    b.entry.proof_hash = b.block.proof.hash();
    b.entry.work_hash = b.block.header.hash();
    return b;
  }

  ChainState& cs_;
  const NetworkParams& params_;
  FinderKey key_;
  std::map<Hash256, Block> blocks_;
};

// Every column family's pairs, for byte-for-byte comparisons.
inline std::vector<std::vector<KeyValue>> dump(const ChainStore& s) {
  std::vector<std::vector<KeyValue>> out;
  for (std::size_t cf = 0; cf < kColumnFamilyCount; ++cf) {
    out.push_back(*s.scan(static_cast<ColumnFamily>(cf)));
  }
  return out;
}

// Moves the tip to `target` and commits; the error text on failure.
inline Result<CommitReport, ChainError> move_to(ChainState& cs, const Hash256& target) {
  ConnectOutcome out = cs.prepare_tip_move(target);
  if (auto* e = std::get_if<ChainError>(&out)) return fail(*e);
  if (auto* b = std::get_if<BranchInvalid>(&out)) return fail(b->reason);
  cs.chain_lock().assert_held();  // the test owns the state
  return cs.commit(std::move(std::get<std::unique_ptr<ChangeSet>>(out)));
}

}  // namespace solvenby::chain_testing
