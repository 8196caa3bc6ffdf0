// Block and branch checks at full size: a block of about 1 MB whose 512
// inputs each carry a Schnorr signature, through the body check, the
// transaction rules against its coins and the coinbase check; and a peer's
// run of 2,000 headers checked header by header with their proofs of work.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/hashes.h"
#include "consensus/primitives/block.h"
#include "consensus/primitives/block_filter.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/block_validation.h"
#include "consensus/rules/branch_headers.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/testing/chain_fixture.h"

namespace solvenby {
namespace {

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

constexpr std::size_t kSignedTxs = 512;
constexpr std::size_t kOutputsPerTx = 42;
constexpr std::uint64_t kHeight = 1'000;
constexpr std::uint64_t kCoinAmount = 1'000'000'000;

struct SignedBlock {
  Block block;
  CoinView coins;  // the coins the block's inputs spend
  Hash256 parent_filter = counter_hash(7);
  std::uint64_t miner_amount = 5'000'000'000;
};

// A coinbase and 512 one-input transactions, each spending a coin of its own
// key with a real signature, padded with outputs to reach about 1 MB.
SignedBlock make_signed_block() {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  SignedBlock sb;
  Block& b = sb.block;
  b.header.prev_id = counter_hash(999'999);

  Transaction cb;
  cb.lock_time = static_cast<std::uint32_t>(kHeight);
  const std::uint64_t cut = sb.miner_amount * 5 / 1000;
  cb.outputs.push_back(TxOutput{cut, p.dev_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cut, p.lp_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{sb.miner_amount - 2 * cut, counter_hash(1), OutputKind::Payment{}});
  b.transactions.push_back(cb);

  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  for (std::size_t i = 0; i < kSignedTxs; ++i) {
    const Hash256 secret = counter_hash(500'000 + i);
    secp256k1_keypair kp;
    if (!secp256k1_keypair_create(ctx, &kp, secret.bytes.data())) throw std::runtime_error("key");
    secp256k1_pubkey pub;
    if (!secp256k1_keypair_pub(ctx, &pub, &kp)) throw std::runtime_error("key");
    PublicKey key{};
    std::size_t len = key.size();
    secp256k1_ec_pubkey_serialize(ctx, key.data(), &len, &pub, SECP256K1_EC_COMPRESSED);

    const TxOutput spent{kCoinAmount, SpendCondition::single(key).lock_v0(), OutputKind::Payment{}};
    const OutPoint op{counter_hash(10'000 + i), 0};
    sb.coins.add(op, Coin{spent, 10, false});

    Transaction tx;
    tx.inputs.push_back(TxInput{op, {}});
    for (std::size_t k = 0; k < kOutputsPerTx; ++k)
      tx.outputs.push_back(
          TxOutput{1'000 + k, counter_hash(100'000 + i * 64 + k), OutputKind::Payment{}});
    const Hash256 msg = Transaction::sighash_v1(p.magic, tx.txid(), 0, spent);
    SchnorrSignature sig{};
    if (!secp256k1_schnorrsig_sign32(ctx, sig.data(), msg.data(), &kp, nullptr))
      throw std::runtime_error("sign");
    tx.inputs[0].witness.threshold = 1;
    tx.inputs[0].witness.keys.push_back(key);
    tx.inputs[0].witness.signatures.push_back(SignatureEntry{0, sig});
    b.transactions.push_back(std::move(tx));
  }
  secp256k1_context_destroy(ctx);

  b.header.merkle_root = b.merkle_root();
  b.header.filter_root = filter::root(b, sb.parent_filter);
  return sb;
}

// The body check, every transaction against its coins (the 512 signatures)
// and the coinbase; the first refusal, or nothing.
Result<void, BlockError> validate_block(const SignedBlock& sb, const NetworkParams& p) {
  SOLVENBY_TRY(block::check_context_free(sb.block, sb.parent_filter));
  for (std::size_t i = 1; i < sb.block.transactions.size(); ++i) {
    const Transaction& tx = sb.block.transactions[i];
    auto fee = validate::check_tx(tx, sb.coins, kHeight, p, Hash256{});
    if (!fee) return fail(BlockError::tx(i, tx.txid(), fee.error()));
  }
  SOLVENBY_TRY(reward::check_coinbase(sb.block.transactions[0], kHeight, sb.miner_amount, p,
                                      RewardLimits{}));
  return {};
}

void BM_ValidateFullBlock(benchmark::State& state) {
  const SignedBlock sb = make_signed_block();
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  if (auto r = validate_block(sb, p); !r)
    throw std::runtime_error("block refused: " + r.error().debug());
  for (auto _ : state) benchmark::DoNotOptimize(validate_block(sb, p));
  state.counters["bytes"] = static_cast<double>(sb.block.size());
  state.counters["signatures"] = static_cast<double>(kSignedTxs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sb.block.size()));
}
BENCHMARK(BM_ValidateFullBlock)->Unit(benchmark::kMillisecond);

// The same block without the signatures: sizes, stake changes, Merkle and
// filter roots.
void BM_ContextFreeWithoutSignatures(benchmark::State& state) {
  const SignedBlock sb = make_signed_block();
  const block::TxContextFreeCheck check = [](const Transaction&) -> Result<void, TxError> {
    return {};
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(block::check_context_free(sb.block, sb.parent_filter, check));
}
BENCHMARK(BM_ContextFreeWithoutSignatures)->Unit(benchmark::kMillisecond);

// A peer's branch of 2,000 mined sha256d headers leaving a 20-block chain:
// per header the contextual check, the counted work and the proof of work.
void BM_BranchOf2000Headers(benchmark::State& state) {
  using chain_fixture::Chain;
  Chain base;
  for (int i = 0; i < 20; ++i) base.mine_and_add(base.next());
  Chain branch = base;
  for (int i = 0; i < 2'000; ++i) branch.mine_and_add(branch.next(0, 240));
  chain_fixture::ChainIds ids(base.ids);
  chain_fixture::NoEngines hooks;
  const Hash256 no_proof = PowProof{}.hash();
  const std::uint64_t now = branch.tip().time;
  const PowProof proof;
  for (auto _ : state) {
    BranchView view(base.tip(), base.tip_id(), base.next_height() - 1, base.state, base.entries);
    for (std::size_t h = base.headers.size(); h < branch.headers.size(); ++h) {
      const BlockHeader& hd = branch.headers[h];
      if (!branch::check_pow(view, hd, proof, Chain::params, hooks, ids))
        throw std::runtime_error("pow refused");
      if (!branch::check_header(view, hd, no_proof, now, Chain::params, ids))
        throw std::runtime_error("header refused");
    }
    benchmark::DoNotOptimize(view.total_work);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2'000));
}
BENCHMARK(BM_BranchOf2000Headers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
