// Block acceptance: the checks of a block against its parent, its stored
// records and index entry, and the index lookups the rest of the node uses.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "chain/accept/block_acceptance.h"
#include "common/mutex.h"
#include "consensus/finality/finality_data.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

namespace {

// The height of the RandomX seed block for a block at height h: genesis up
// to 2112, then (h - 65) rounded down to a multiple of 2048.
std::uint64_t seed_height(std::uint64_t h) {
  return seeds::native_seed_height(h);
}

}  // namespace

std::optional<SeedJob> BlockAcceptance::seed_job_for(const Block& block, std::uint64_t now) const {
  if (block.header.algo != 2 || !block.proof.monero()) return std::nullopt;
  if (rec().contains_block(block.id())) return std::nullopt;
  const Hash256& parent_id = block.header.prev_id;
  const IndexEntry* parent = rec().index_entry(parent_id);
  if (!parent || parent->height == UINT64_MAX) return std::nullopt;
  const std::uint64_t h = parent->height + 1;
  const auto native = rec().ancestor_at_height(parent_id, seed_height(h));
  const Hash256 named = Hash256::from(ByteView(block.header.extra));
  if (!native || *native == named) return std::nullopt;
  auto lanes = rec().pow_state_at(parent_id);
  if (!lanes) return std::nullopt;
  auto next = lanes->advance(block.header, h, *native);
  if (!next) return std::nullopt;
  {
    MutexLock lock(rec().pow_context()->mu);
    if (rec().pow_context()->engine.holds_seed(named)) return std::nullopt;
  }
  const std::vector<LaneEntry> recent = rec().recent_times(parent_id, kHeaderTimesSpan);
  const HeaderContext ctx{parent_id, recent, *lanes, *native, now, rec().params()};
  if (!pow::check_header(block.header, ctx)) return std::nullopt;
  return SeedJob{std::move(next->seeds), h, *native};
}

Result<const IndexEntry*, ChainError> BlockAcceptance::new_block_parent(const Block& block) const {
  const IndexEntry* parent = rec().index_entry(block.header.prev_id);
  if (!parent) return fail(ChainError::orphan());
  if (parent->invalid) return fail(ChainError::invalid_parent());
  return parent;
}

Result<std::optional<BlockAcceptance::CheckedBlock>, ChainError> BlockAcceptance::check_new_block(
    const Block& block, std::uint64_t now) const {
  const Hash256 id = block.id();
  if (rec().index_entry(id)) return std::optional<CheckedBlock>();
  const IndexEntry* parent = SOLVENBY_TRY(new_block_parent(block));
  return std::optional<CheckedBlock>(SOLVENBY_TRY(check_block_on(block, id, *parent, now)));
}

Result<void, ChainError> BlockAcceptance::check_template(const Block& block,
                                                         std::uint64_t now) const {
  const IndexEntry* parent = SOLVENBY_TRY(new_block_parent(block));
  if (block.header.prev_id != rec().tip()) {
    return fail(ChainError::refused("block doesn't extend the move"));
  }
  SOLVENBY_TRY(check_block_on(block, block.id(), *parent, now, ProofCheck::LeftOut));
  return tips_.check_on_tip(block);
}

Result<BlockAcceptance::CheckedBlock, ChainError> BlockAcceptance::check_block_on(
    const Block& block, const Hash256& id, const IndexEntry& parent, std::uint64_t now,
    ProofCheck proof_check) const {
  const Hash256& parent_id = block.header.prev_id;
  const std::uint64_t p = parent.height;
  if (p == UINT64_MAX) return fail(ChainError::corrupt("block index has a gap"));
  const std::uint64_t h = p + 1;

  const std::vector<LaneEntry> recent = rec().recent_times(parent_id, kHeaderTimesSpan);
  const MultiState lanes = SOLVENBY_TRY(rec().pow_state_at(parent_id));
  const auto seed = rec().ancestor_at_height(parent_id, seed_height(h));
  if (!seed) return fail(ChainError::corrupt("an ancestor is missing from the index"));

  PowResult work_output;
  if (proof_check == ProofCheck::LeftOut) {
    const HeaderContext ctx{parent_id, recent, lanes, *seed, now, rec().params()};
    if (auto r = pow::check_header(block.header, ctx); !r) {
      return fail(ChainError::invalid(std::move(r).error()));
    }
    work_output = Hash256{};  // no work hash: the entry is not kept
  } else {
    const HeaderContext ctx{parent_id, recent, lanes, *seed, now, rec().params()};
    MutexLock lock(rec().pow_context()->mu);
    ChainPowEngine engine(rec().pow_context()->engine, rec().pow_context()->prepared,
                          &rec().pow_context()->hashed_while_storing);
    auto checked = pow::check_block_proof(block.header, block.proof, ctx, engine);
    if (!checked) return fail(ChainError::invalid(std::move(checked).error()));
    work_output = *checked;
  }
  if (!work_output) return fail(ChainError::corrupt("a proof check gave no work output"));

  if (auto r = ffg::check_block_finality_data(block, rec().params()); !r) {
    return fail(ChainError::invalid(std::move(r).error()));
  }
  CheckedBlock out;
  out.id = id;
  {
    const std::shared_ptr<void> hold = rec().hooks().hold();
    if (auto r = block::check_context_free(block, parent.header.filter_root, out.keys, out.wtxids,
                                           rec().hooks().parallel);
        !r) {
      return fail(ChainError::invalid(std::move(r).error()));
    }
  }
  auto work = stake::block_counted_work(block, parent.header, p, lanes, rec().params());
  if (!work) return fail(ChainError::invalid(std::move(work).error()));

  IndexEntry& entry = out.entry;
  entry.header = block.header;
  entry.height = h;
  entry.lane_last = parent.lane_last;
  const std::uint8_t lane = block.header.algo;
  if (lane < entry.lane_last.size()) entry.lane_last[lane] = id;
  entry.seed_last = parent.seed_last;
  if (lane == 2 && Hash256::from(ByteView(block.header.extra)) != *seed) {
    auto next = lanes.advance(block.header, h, *seed);
    if (!next) return fail(ChainError::invalid(std::move(next).error()));
    out.seeds = next->seeds.encode();
    entry.seed_last = id;
  }
  auto chain_work = checked_add(parent.chain_work, U512(*work));
  if (!chain_work) return fail(ChainError::corrupt("chain work overflow"));
  entry.chain_work = *chain_work;
  entry.has_proof = !block.proof.is_none();
  entry.proof_hash = block.proof.hash();
  entry.work_hash = pow::work_hash(block.header, *work_output);
  out.block = block.encode();
  if (entry.has_proof) out.proof = block.proof.encode();
  return out;
}

Result<AddOutcome, ChainError> BlockAcceptance::add_block(const Block& block, std::uint64_t now,
                                                          std::optional<CheckedBlock> checked) {
  const Hash256 id = block.id();
  // The lambdas below run within add_block, under the lock it requires.
  const auto commit_or = [this](std::unique_ptr<ChangeSet> set,
                                AddOutcome none) -> Result<AddOutcome, ChainError> {
    ChainRecord::chain_lock_.assert_held();
    if (!set) return none;
    return AddOutcome::connected(SOLVENBY_TRY(tips_.commit(std::move(set))));
  };

  if (const IndexEntry* known = rec().index_entry(id)) {
    if (known->invalid) return fail(ChainError::known_invalid());
    if (!rec().beats(*known, rec().block_index().at(rec().tip()))) return AddOutcome::known();
    auto set = SOLVENBY_TRY(reorganize(id));
    return commit_or(std::move(set), AddOutcome::known());
  }

  const IndexEntry* parent = SOLVENBY_TRY(new_block_parent(block));
  CheckedBlock c = checked && checked->id == id ? std::move(*checked)
                                                : SOLVENBY_TRY(check_block_on(block, id, *parent, now));
  const std::span<const validate::ParsedTxKeys> keys = c.keys;
  const std::span<const Hash256> wtxids = c.wtxids;
  // The loop's threads are held through the connect's checks below.
  std::shared_ptr<void> hold = rec().hooks().hold();

  // The block's records go with the next store write: the commit when the
  // block's branch wins (one synced write for both), else a batch of their
  // own below. Until then they are read from memory. Readers let in while
  // the block is connected and written (set_beside_readers) may meet its
  // index entry, off the active chain, and these records; nothing else of
  // it reaches anyone before it is written.
  ChainRecord::UnwrittenBlock records;
  records.id = id;
  records.block = std::move(c.block);
  records.index = c.entry.to_bytes();
  records.proof = std::move(c.proof);
  records.seeds = std::move(c.seeds);
  ChainRecord::AcceptanceData& pending = rec().acceptance();
  pending.unwritten_block = std::move(records);
  rec().index_block(id, std::move(c.entry));

  Result<AddOutcome, ChainError> outcome = [&]() -> Result<AddOutcome, ChainError> {
    ChainRecord::chain_lock_.assert_held();
    // The move onto the block connects it from memory, with the keys above.
    pending.block_in_hand = ChainRecord::BlockInHand{id, &block, keys, wtxids};
    struct Release {
      std::optional<ChainRecord::BlockInHand>& held;
      ~Release() { held.reset(); }
    } release{pending.block_in_hand};
    auto set = SOLVENBY_TRY(reorganize(id));
    hold.reset();  // the commit's synced write is no time to keep them up
    return commit_or(std::move(set), AddOutcome::stored());
  }();
  hold.reset();
  if (pending.unwritten_block) {
    // No write carried the records (the block stays off the active chain,
    // or the move failed): stored on their own, as a block is whatever its
    // branch does. When even that fails the block was never stored.
    if (auto w = rec().write_store(StoreBatch{}); !w) {
      pending.unwritten_block.reset();
      rec().unindex_block(id);
      if (outcome) return fail(ChainError::store(std::move(w).error()));
    }
  }
  return outcome;
}

}  // namespace solvenby
