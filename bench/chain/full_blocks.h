// Full blocks of 512 signed inputs (about 1 MB each) on a regtest chain,
// for the benchmarks that accept them: a chain past coinbase maturity, a
// block fanning a mature coin out to 512 keys, then a run of full blocks,
// each spending output 0 of every transaction of the one before (or of the
// fan-out) under the same key, so every one connects a new tip.
#pragma once

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/hashes.h"
#include "consensus/base/subsidy.h"
#include "consensus/block/block_filter.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/pow/pow_check.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/genesis.h"

namespace solvenby::bench_chain {

inline constexpr std::size_t kInputs = 512;        // one per transaction
inline constexpr std::size_t kOutputsPerTx = 42;   // pads the block to about 1 MB

inline const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

inline secp256k1_context* signing_context() {
  static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return c;
}

struct Signer {
  secp256k1_keypair pair;
  PublicKey pub{};
  Hash256 lock{};
};

inline Signer make_signer(std::uint64_t n) {
  std::uint8_t b[9] = {'a'};
  for (int k = 0; k < 8; ++k) b[1 + k] = static_cast<std::uint8_t>(n >> (8 * k));
  const Hash256 secret = hashes::sha256(ByteView(b, sizeof b));
  Signer s;
  if (!secp256k1_keypair_create(signing_context(), &s.pair, secret.bytes.data())) std::abort();
  secp256k1_pubkey pk;
  if (!secp256k1_keypair_pub(signing_context(), &pk, &s.pair)) std::abort();
  std::size_t len = s.pub.size();
  secp256k1_ec_pubkey_serialize(signing_context(), s.pub.data(), &len, &pk,
                                SECP256K1_EC_COMPRESSED);
  s.lock = SpendCondition::single(s.pub).lock_v0();
  return s;
}

inline Witness sign(const Signer& s, const Hash256& msg) {
  Witness w;
  w.threshold = 1;
  w.keys = {s.pub};
  SignatureEntry e;
  if (!secp256k1_schnorrsig_sign32(signing_context(), e.signature.data(), msg.bytes.data(), &s.pair,
                                   nullptr))
    std::abort();
  w.signatures = {e};
  return w;
}

inline Hash256 counter_lock(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

// The next block on the tip of `cs` at `height`: a coinbase paying the
// miner share and `fees` to `finder`, then `txs`, the header's roots and a
// mined nonce; added to `cs`.
inline Block extend(ChainState& cs, const Block& parent, std::uint64_t height,
             std::vector<Transaction> txs, std::uint64_t fees, const Hash256& finder) {
  const NetworkParams& p = regtest();
  Block b;
  b.header.version = 5;
  b.header.prev_id = parent.id();
  b.header.time = parent.header.time + 60;
  b.header.bits = p.lane_limit_bits[0];
  b.header.algo = 0;
  const subsidy::FundCuts cuts =
      subsidy::fund_cuts(subsidy::block_subsidy(height, p).miner_share + fees);
  Transaction cb;
  cb.lock_time = static_cast<std::uint32_t>(height);
  cb.outputs.push_back(TxOutput{cuts.dev_cut, p.dev_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cuts.lp_cut, p.lp_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cuts.rest, finder, OutputKind::Payment{}});
  b.transactions.push_back(std::move(cb));
  for (Transaction& t : txs) b.transactions.push_back(std::move(t));
  auto root = cs.template_stake_changes(b, height);
  if (!root) throw std::runtime_error("no stake root: " + root.error().debug());
  b.header.stake_root = *root;
  b.header.merkle_root = b.merkle_root();
  b.header.filter_root = filter::root(b, parent.header.filter_root);
  if (!pow::grind_nonce(b.header, p, 1'000'000)) std::abort();
  auto added = cs.add_block(b, chain_testing::kLateNow);
  if (!added) throw std::runtime_error("block refused: " + added.error().debug());
  if (added->kind != AddOutcome::Connected) throw std::runtime_error("block not connected");
  return b;
}

// The chain's blocks: `big_blocks` full ones after the prefix.
struct BlockRun {
  std::vector<Block> prefix;  // accepted before timing
  std::vector<Block> big;     // one per round
  std::vector<Signer> signers;
  // The first full block's signatures, for the bare rate.
  std::vector<secp256k1_xonly_pubkey> points;
  std::vector<std::array<std::uint8_t, 32>> xonly;
  std::vector<Hash256> messages;
  std::vector<SchnorrSignature> sigs;

  explicit BlockRun(std::size_t big_blocks) {
    const NetworkParams& p = regtest();
    chain_testing::TempDir dir;
    auto made = ChainState::create(dir.path() / "chain", p);
    if (!made) std::abort();
    ChainState& cs = *made;
    for (std::size_t j = 0; j < kInputs; ++j) signers.push_back(make_signer(j));
    const Signer miner = make_signer(1'000'000);

    // A coinbase paying a key of ours, matured, pays the fan-out.
    Block parent = genesis::block(p);
    std::uint64_t height = 0;
    auto add = [&](std::vector<Transaction> txs, std::uint64_t fees) {
      ++height;
      parent = extend(cs, parent, height, std::move(txs), fees, counter_lock(height));
      return parent;
    };
    parent = extend(cs, parent, ++height, {}, 0, miner.lock);
    prefix.push_back(parent);
    const OutPoint paid_coin{parent.transactions[0].txid(), 2};
    const TxOutput paid_out = parent.transactions[0].outputs[2];
    for (std::uint64_t k = 0; k < p.coinbase_maturity; ++k) prefix.push_back(add({}, 0));

    Transaction fan;
    fan.inputs.push_back(TxInput{paid_coin, {}});
    // The whole coin goes to the 512 keys, the rounding left as the fee.
    const std::uint64_t share = (paid_out.amount - 1'000) / kInputs;
    for (std::size_t j = 0; j < kInputs; ++j)
      fan.outputs.push_back(TxOutput{share, signers[j].lock, OutputKind::Payment{}});
    const std::uint64_t fan_fee = paid_out.amount - kInputs * share;
    fan.inputs[0].witness = sign(miner, Transaction::sighash_v1(p.magic, fan.txid(), 0, paid_out));
    const Hash256 fan_id = fan.txid();
    prefix.push_back(add({fan}, fan_fee));

    std::vector<OutPoint> coins(kInputs);
    std::vector<TxOutput> spent(kInputs);
    for (std::size_t j = 0; j < kInputs; ++j) {
      coins[j] = OutPoint{fan_id, static_cast<std::uint32_t>(j)};
      spent[j] = fan.outputs[j];
    }
    for (std::size_t r = 0; r < big_blocks; ++r) {
      std::vector<Transaction> txs;
      std::uint64_t fees = 0;
      for (std::size_t j = 0; j < kInputs; ++j) {
        Transaction tx;
        tx.inputs.push_back(TxInput{coins[j], {}});
        const std::uint64_t pad = kOutputsPerTx - 1;
        const std::uint64_t fee = 100;
        tx.outputs.push_back(TxOutput{spent[j].amount - fee - pad, signers[j].lock,
                                      OutputKind::Payment{}});
        for (std::uint64_t k = 0; k < pad; ++k)
          tx.outputs.push_back(TxOutput{1, counter_lock((r * kInputs + j) * 64 + k + 7),
                                        OutputKind::Payment{}});
        tx.lock_time = static_cast<std::uint32_t>(height);
        const Hash256 id = tx.txid();
        const Hash256 msg = Transaction::sighash_v1(p.magic, id, 0, spent[j]);
        tx.inputs[0].witness = sign(signers[j], msg);
        if (r == 0) {
          secp256k1_xonly_pubkey x;
          std::array<std::uint8_t, 32> bytes{};
          std::copy(signers[j].pub.begin() + 1, signers[j].pub.end(), bytes.begin());
          if (!secp256k1_xonly_pubkey_parse(secp::context(), &x, bytes.data())) std::abort();
          points.push_back(x);
          xonly.push_back(bytes);
          messages.push_back(msg);
          sigs.push_back(tx.inputs[0].witness.signatures[0].signature);
        }
        coins[j] = OutPoint{id, 0};
        spent[j] = tx.outputs[0];
        fees += fee;
        txs.push_back(std::move(tx));
      }
      big.push_back(add(std::move(txs), fees));
    }
  }
};

}  // namespace solvenby::bench_chain
