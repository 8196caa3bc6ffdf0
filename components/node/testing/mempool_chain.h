// A regression-test chain for the pool and template tests: blocks are the
// node's own templates, their proof of work ground on regtest, checked with
// the consensus block rules (header and proof, body, then the transaction
// and coinbase rules as the tip move connects them) and stored with their
// index entries. The finder key pays every coinbase, so matured coinbase
// outputs give signed spends.
//
// The base chain (140 blocks) is built once per test program and copied
// into each fixture's own folder.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "chain/chain_state.h"
#include "chain/index/chain_lookups.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "common/mutex.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"
#include "node/mempool/block_template.h"
#include "node/mempool/mempool_submit.h"
#include "node/mempool/work_service.h"

namespace solvenby::node_testing {

inline const NetworkParams& regtest_params() { return NetworkParams::of(Network::regtest); }

// Finds a nonce (and for lane 3 the mix) that meets the header's bits.
inline void grind(Block& block, std::uint64_t height, const Hash256& native_seed,
                  PowHooks& hooks) {
  const NetworkParams& p = regtest_params();
  if (block.header.algo == 0) {
    if (!pow::grind_nonce(block.header, p, 1'000'000)) throw std::runtime_error("grind failed");
    return;
  }
  for (std::uint64_t tries = 0; tries < 10'000; ++tries, ++block.header.nonce) {
    if (block.header.algo == 3) {
      auto ctx = hooks.kawpow_context(height / pow::kKawpowEpochLength);
      if (!ctx) throw std::runtime_error("no kawpow context");
      auto h = (*ctx)->hash(height, pow::kawpow_header_hash(block.header), block.header.nonce);
      if (!h) throw std::runtime_error("kawpow hash failed");
      block.header.extra = h->mix.bytes;
    }
    if (pow::check_native_pow(block.header, height, native_seed, hooks, p)) return;
  }
  throw std::runtime_error("grind failed");
}

class MempoolChain {
 public:
  static constexpr std::size_t kBaseBlocks = 140;

  MempoolChain() {
    const std::filesystem::path& base = base_folder();
    std::filesystem::copy(base, dir_ / "chain", std::filesystem::copy_options::recursive);
    open();
  }

  ChainState& state() { return *chain_; }
  LockedChain& locked() { return *locked_; }
  LockedMempool& pool() { return pool_; }
  const chain_testing::FinderKey& key() const { return key_; }
  std::uint64_t now() const { return state().block_index().at(state().tip()).header.time + 60; }
  ChainState& state() const { return *chain_; }

  // Validates `block` and, when it extends the best chain, moves the tip
  // to it; the pool follows the move. Connected and disconnected blocks of
  // the last move are kept in `last_move`.
  Result<AcceptOutcome, ChainError> accept(const Block& block) {
    return accept_into(*chain_, block, &pool_, &last_move);
  }

  // A template on `lane` from the pool (paying the finder key), ground and
  // accepted; its id.
  Hash256 mine(std::uint8_t lane = 0) {
    Block b = template_on(lane);
    seal(b);
    auto r = accept(b);
    if (!r || *r != AcceptOutcome::Connected) throw std::runtime_error("mined block refused");
    return b.id();
  }

  Block template_on(std::uint8_t lane, const TemplateExtras& extras = {}) {
    MutexLock lock(pool_.mutex);
    auto b = miner::build_template(*chain_, pool_.pool, key_.lock(), now(), {}, lane, extras);
    if (!b) throw std::runtime_error("template: " + b.error().message());
    return std::move(*b);
  }

  // Grinds the block's proof of work at the next height.
  void seal(Block& b) {
    const std::uint64_t h = chain_->block_index().at(b.header.prev_id).height + 1;
    PowContext& pow = *chain_->pow_context();
    MutexLock lock(pow.mu);
    ChainPowEngine hooks(pow.engine, pow.prepared);
    grind(b, h, native_seed(*chain_, b.header.prev_id, h), hooks);
  }

  // A matured finder output not yet handed out, with its coin.
  std::pair<OutPoint, Coin> coin() {
    for (std::uint64_t h = next_coin_height_; h + regtest_params().coinbase_maturity <= chain_->tip_height(); ++h) {
      auto block = chain_->read_block(chain_->active_id_at(h));
      if (!block || !*block) continue;
      const Transaction& cb = (*block)->transactions.front();
      for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != key_.lock()) continue;
        OutPoint op{cb.txid(), i};
        auto c = chain_->read_coin(op);
        if (c && *c) {
          next_coin_height_ = h + 1;
          return {op, **c};
        }
      }
    }
    throw std::runtime_error("no matured coin left");
  }

  // A signed spend of `in` paying `fee` to `outputs` equal outputs of the
  // finder key; `pad` data outputs of 80 bytes make it larger.
  Transaction pay(const std::pair<OutPoint, Coin>& in, std::uint64_t fee, std::size_t outputs = 1,
                  std::size_t pad = 0) const {
    Transaction tx;
    tx.inputs.push_back(TxInput{in.first, {}});
    const std::uint64_t amount = in.second.output.amount - fee;
    for (std::size_t i = 0; i < outputs; ++i) {
      const std::uint64_t part = i + 1 == outputs ? amount - amount / outputs * i : amount / outputs;
      tx.outputs.push_back(TxOutput{part, key_.lock(), OutputKind::Payment{}});
    }
    for (std::size_t i = 0; i < pad; ++i) {
      tx.outputs.push_back(*DataOutput::create(Bytes(80, static_cast<std::uint8_t>(i))));
    }
    sign(tx, {in.second});
    return tx;
  }

  void sign(Transaction& tx, const std::vector<Coin>& spent) const {
    const Hash256 txid = tx.txid();
    for (std::uint32_t i = 0; i < tx.inputs.size(); ++i) {
      tx.inputs[i].witness =
          key_.witness(Transaction::sighash_v1(regtest_params().magic, txid, i, spent[i].output));
    }
  }

  CommitReport last_move;

  static Hash256 native_seed(const ChainState& cs, const Hash256& parent, std::uint64_t h) {
    const std::uint64_t sh = seeds::native_seed_height(h);
    AncestorWalker w{cs, parent, h - 1};
    return chain_lookup::ancestor_id_at(w, sh).value_or(Hash256{});
  }

  // Block acceptance as far as the tests need it: the header and proof
  // against the parent, the body, then the tip move's transaction and
  // coinbase rules; the longer chain wins.
  static Result<AcceptOutcome, ChainError> accept_into(ChainState& cs, const Block& block,
                                                       LockedMempool* pool, CommitReport* moved) {
    const Hash256 id = block.id();
    if (cs.block_index().contains(id)) return AcceptOutcome::AlreadyKnown;
    auto parent_it = cs.block_index().find(block.header.prev_id);
    if (parent_it == cs.block_index().end()) return fail(ChainError::orphan());
    const IndexEntry parent = parent_it->second;
    const std::uint64_t h = parent.height + 1;
    const MultiState state = SOLVENBY_TRY(cs.pow_state_at(block.header.prev_id));
    const std::vector<LaneEntry> recent = SOLVENBY_TRY(miner::recent_entries(cs, block.header.prev_id));
    HeaderContext ctx{
        block.header.prev_id, recent,     state, native_seed(cs, block.header.prev_id, h),
        block.header.time,    cs.params()};
    PowResult pow_result;
    {
      PowContext& pow = *cs.pow_context();
      MutexLock lock(pow.mu);
      ChainPowEngine hooks(pow.engine, pow.prepared);
      auto checked = pow::check_block_proof(block.header, block.proof, ctx, hooks);
      if (!checked) return fail(ChainError::invalid(checked.error()));
      pow_result = *checked;
    }
    if (auto ok = block::check_context_free(block, parent.header.filter_root); !ok) {
      return fail(ChainError::invalid(ok.error()));
    }
    IndexEntry entry;
    entry.header = block.header;
    entry.height = h;
    entry.chain_work = parent.chain_work + U512(1);
    entry.lane_last = parent.lane_last;
    entry.lane_last[block.header.algo] = id;
    entry.seed_last = parent.seed_last;
    entry.has_proof = !block.proof.is_none();
    entry.proof_hash = block.proof.hash();
    entry.work_hash = pow::work_hash(block.header, pow_result.value_or(Hash256{}));
    StoreBatch batch;
    batch.put(ColumnFamily::Blocks, chain_testing::key_of(id), block.encode());
    batch.put(ColumnFamily::Index, chain_testing::key_of(id), entry.to_bytes());
    if (auto w = chain_testing::ChainStateAccess::store(cs).write(std::move(batch)); !w)
      return fail(ChainError::store(w.error()));
    chain_testing::ChainStateAccess::block_index(cs).insert_or_assign(id, entry);
    if (h <= cs.tip_height()) return AcceptOutcome::StoredNotActive;
    auto moved_now = chain_testing::move_to(cs, id);
    if (!moved_now) return fail(moved_now.error());
    if (pool) {
      MutexLock lock(pool->mutex);
      pool->pool.update_for_block(moved_now->connected, moved_now->disconnected, cs);
    }
    if (moved) *moved = std::move(*moved_now);
    return AcceptOutcome::Connected;
  }

 private:
  void open() {
    auto cs = ChainState::create(dir_ / "chain", regtest_params());
    if (!cs) throw std::runtime_error("open: " + cs.error().message());
    chain_ = std::make_unique<ChainState>(std::move(*cs));
    locked_ = std::make_unique<LockedChain>(*chain_);
  }

  // Built once: genesis and 140 blocks on lane 0, so that the first forty
  // coinbases have matured.
  static const std::filesystem::path& base_folder() {
    static chain_testing::TempDir dir;
    static const std::filesystem::path folder = dir / "chain";
    static std::once_flag once;
    std::call_once(once, [] {
      auto cs = ChainState::create(folder, regtest_params());
      if (!cs) throw std::runtime_error("base: " + cs.error().message());
      chain_testing::FinderKey key;
      Mempool empty;
      for (std::size_t i = 0; i < kBaseBlocks; ++i) {
        const std::uint64_t t = cs->block_index().at(cs->tip()).header.time + 60;
        auto b = miner::build_template(*cs, empty, key.lock(), t, {}, 0, {});
        if (!b) throw std::runtime_error("base template: " + b.error().message());
        if (!pow::grind_nonce(b->header, regtest_params(), 1'000'000)) throw std::runtime_error("grind");
        auto r = accept_into(*cs, *b, nullptr, nullptr);
        if (!r) throw std::runtime_error("base block: " + r.error().message());
      }
    });
    return folder;
  }

  chain_testing::TempDir dir_;
  chain_testing::FinderKey key_;
  std::unique_ptr<ChainState> chain_;
  std::unique_ptr<LockedChain> locked_;
  LockedMempool pool_;
  std::uint64_t next_coin_height_ = 1;
};

}  // namespace solvenby::node_testing
