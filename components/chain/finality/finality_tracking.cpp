// Finality states of the chain's blocks: replayed from the nearest cached or
// stored ancestor, cached by block id, and the questions answered from them.
#include <algorithm>
#include <vector>

#include "chain/finality/chain_finality.h"
#include "chain/index/chain_lookups.h"
#include "chain/store/ffg_record.h"
#include "common/checked_math.h"
#include "consensus/finality/finality_data.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

namespace {

// Reported when an id that a lookup or a walk by parent links needs is not in the block index.
ChainError gap() {
  return ChainError::corrupt("block index has a gap");
}
// Reported when a block has an index entry but read_block finds no block for it.
ChainError no_data() {
  return ChainError::corrupt("indexed block has no data");
}

// The branch of a block that may not be indexed yet (a template): the
// block itself at its height, its parent's branch below.
class BlockBranchView final : public FfgChainView {
 public:
  // Height 0 has no height below it, so the walker gets 0 instead of an underflowing h - 1. The h_
  // == 0 tests in both lookups then answer before that walker is asked.
  BlockBranchView(const ChainRecord& cs, const Hash256& id, const Hash256& parent, std::uint64_t h)
      : cs_(cs), id_(id), h_(h), below_{cs, parent, h == 0 ? 0 : h - 1} {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    if (height == h_) return id_;
    // Nothing lies above the block on its own branch, and nothing below it at height 0.
    if (height > h_ || h_ == 0) return std::nullopt;
    return chain_lookup::ancestor_id_at(below_, height);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t height) const override {
    if (height == h_) {
      // The block's own seed is the work hash kept in its index entry, so a block that isn't
      // indexed yet has no seed at its own height. Heights below still answer through the parent's
      // branch.
      auto it = cs_.block_index().find(id_);
      if (it == cs_.block_index().end()) return std::nullopt;
      return it->second.work_hash;
    }
    if (height > h_ || h_ == 0) return std::nullopt;
    return chain_lookup::ancestor_work_hash(below_, height);
  }

 private:
  const ChainRecord& cs_;
  Hash256 id_;
  std::uint64_t h_;
  AncestorWalker below_;
};

// Replay from height 0 starts from a default-built entry; no record is read for it.
std::shared_ptr<const FinalityEntry> genesis_entry() {
  return std::make_shared<const FinalityEntry>();
}

// As many votes against the voted block as cancel it, wherever its voters
// were drawn.
bool too_many_against(const Block& b) {
  return static_cast<std::size_t>(std::count_if(b.votes.begin(), b.votes.end(),
                                                [](const Vote& v) { return !v.approve; })) >=
         vote::kCancelVotes;
}

}  // namespace

// Committees that votes in a block at height h can refer to: those of h's epoch and of the one
// before. With epoch_length 10 and h = 25, e is 2 and the map gets epochs 1 and 2; in epoch 0 it
// gets epoch 0 alone. The state must already have h's epoch transition applied, while id and
// id_height only say which branch the seeds come from.
std::map<std::uint64_t, EpochCommittees> ChainFinality::epoch_committees(
    const FfgState& state, std::uint64_t h, const Hash256& id, std::uint64_t id_height) const {
  std::map<std::uint64_t, EpochCommittees> out;
  const std::uint64_t E = rec().params().epoch_length;
  if (E == 0) return out;
  const BranchChainView view(rec(), id, id_height);
  const std::uint64_t e = h / E;
  for (std::uint64_t epoch = e == 0 ? 0 : e - 1; epoch <= e; ++epoch) {
    const auto seed = ffg_state::committee_seed(rec().params(), epoch, view);
    // An epoch without a seed on this branch is left out of the map, so callers must expect a
    // missing key, as attestation_duty does.
    if (!seed) continue;
    std::shared_ptr<const EpochCommittees> list;
    {
      // The borrow ends with this block, before the committees are computed and the cache is
      // borrowed again for the insert.
      auto cache = rec().finality_caches().state.borrow();
      list = cache->committees_of(epoch, *seed);
    }
    if (!list) {
      list = std::make_shared<const EpochCommittees>(
          ffg_state::committees(rec().params(), state, epoch, *seed));
      rec().finality_caches().state.borrow()->insert_committees(epoch, *seed, list);
    }
    out.emplace(epoch, *list);
  }
  return out;
}

// Gives the entry after the block from its parent's entry, which is left unchanged. The state is
// prepared here only to draw committees and take the period snapshot; ffg::apply_block starts
// again from the parent's state and gets the cancel flag itself. The returned snapshot is null
// unless keep_snapshot is set and h is a multiple of snapshot_interval. A refusal by the finality
// rules comes back as an Invalid error, which finality_states_along tells apart from other errors.
Result<ChainFinality::BlockFinalityStep, ChainError> ChainFinality::apply_block_finality(
    const FinalityEntry& parent, const Block& block, const Hash256& id, std::uint64_t h,
    bool cancels_parent, bool check, bool keep_snapshot) const {
  const std::uint64_t E = rec().params().epoch_length;
  const BlockBranchView view(rec(), id, block.header.prev_id, h);
  // Testing E first keeps the modulo from dividing by zero and makes a zero epoch length mean no
  // epoch transitions.
  const bool boundary = E != 0 && h % E == 0;
  const bool period = keep_snapshot && rec().params().snapshot_interval != 0 &&
                      h % rec().params().snapshot_interval == 0;
  // Committees and the period snapshot are of the state after the epoch
  // transition and before the block's own changes.
  CommitteeTable committees;
  std::shared_ptr<const FfgState> snapshot;
  // Copying the parent's state is skipped for a block that has no attestations and needs no
  // snapshot.
  if (!block.attestations.empty() || period) {
    FfgState at = parent.state;
    if (cancels_parent) {
      // A cancelled parent's spends are taken back before the epoch transition, so that the
      // transition and the committees see the state without them. finality_vote_records keeps the
      // same order.
      auto r = at.revert_spends(rec().params(), h, parent.lists, parent.burns);
      if (!r) return fail(ChainError::invalid(r.error()));
    }
    if (boundary) at.process_epoch(rec().params(), h / E, view);
    if (!block.attestations.empty()) {
      // Committee seeds are looked up through the block index, so a block not indexed yet uses its
      // parent's branch at h - 1. Height 0 takes the first choice, which keeps h - 1 from
      // underflowing.
      const bool indexed = rec().block_index().contains(id) || h == 0;
      const auto all = indexed ? epoch_committees(at, h, id, h)
                               : epoch_committees(at, h, block.header.prev_id, h - 1);
      for (auto& [epoch, list] : all) committees.set(epoch, list);
    }
    // The state is moved out here, so this must stay after the last use of it for the committees.
    if (period) snapshot = std::make_shared<const FfgState>(std::move(at));
  }
  const auto changes = ffg::changes_of_block(block.transactions, true);
  ffg::BlockFinalityInput in{h, cancels_parent, block.attestations, changes, block.evidence};
  auto r = ffg::apply_block(parent.state, parent.lists, parent.burns, rec().params(),
                            rec().genesis_id(), in, view, committees, check);
  if (!r) return fail(ChainError::invalid(r.error()));
  return BlockFinalityStep{std::make_shared<const FinalityEntry>(std::move(*r)), snapshot};
}

// Walks from the block towards genesis until it finds a known entry, then replays the blocks in
// between, oldest first. With epoch_length 10, nothing cached and a record stored at height 20,
// asking for the block at 23 collects 23, 22 and 21, loads 20, then applies 21, 22 and 23. The
// scratch, when given, is looked at before the cache and the store, so the caller's pending
// results win.
Result<std::shared_ptr<const FinalityEntry>, ChainError> ChainFinality::finality_entry_at(
    const Hash256& id, const FinalityScratch* scratch) const {
  const std::uint64_t E = rec().params().epoch_length;
  std::vector<std::pair<Hash256, std::uint64_t>> above;  // newest first
  std::shared_ptr<const FinalityEntry> base;
  Hash256 cur = id;
  while (!base) {
    if (scratch) {
      if (auto it = scratch->finality_effects.find(cur); it != scratch->finality_effects.end()) {
        base = it->second;
        break;
      }
    }
    base = rec().finality_caches().state.borrow()->entry(cur);
    if (base) break;
    auto entry = rec().block_index().find(cur);
    if (entry == rec().block_index().end()) return fail(gap());
    const std::uint64_t height = entry->second.height;
    if (height == 0) {
      base = genesis_entry();
      break;
    }
    // Stored records are looked for at epoch starts alone, the heights for which
    // finality_stake_step encodes one. A missing record is no error: the walk goes on to an older
    // ancestor, down to genesis if need be.
    if (E != 0 && height % E == 0) {
      auto bytes = rec().store().get(ColumnFamily::Meta, meta_key::ffg(cur));
      if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
      if (*bytes) {
        auto rec = FfgRecord::decode_exact(**bytes);
        if (!rec) return fail(ChainError::from_decode(rec.error()));
        base = std::make_shared<const FinalityEntry>(
            FinalityEntry{std::move(rec->state), std::move(rec->lists), std::move(rec->burns)});
        break;
      }
    }
    above.emplace_back(cur, height);
    // The entry is still valid here, since the loop only reads the index. The parent becomes the
    // next candidate.
    cur = entry->second.header.prev_id;
  }
  // Stands in for a missing scratch, as read_undo takes one by reference.
  static const FinalityScratch kNone;
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    auto block = SOLVENBY_TRY(rec().read_block(it->first));
    if (!block) return fail(no_data());
    // Whether the block cancelled its parent is read from its undo record rather than worked out
    // again, so a replayed block needs both its data and its undo record.
    const BlockUndo undo = SOLVENBY_TRY(rec().read_undo(it->first, scratch ? *scratch : kNone));
    // Replay passes check as false and asks for no snapshot; finality_stake_step is the caller
    // that turns both on.
    auto step = SOLVENBY_TRY(apply_block_finality(*base, *block, it->first, it->second,
                                                  undo.cancelled_parent, false, false));
    base = std::move(step.entry);
    // Each replayed block is cached, not just the one asked for, so a later query for it or a
    // descendant can stop its walk here.
    rec().finality_caches().state.borrow()->insert(it->first, base);
  }
  return base;
}

Result<std::shared_ptr<const FfgState>, ChainError> ChainFinality::finality_state_at(
    const Hash256& id, const FinalityScratch* scratch) const {
  return state_of(SOLVENBY_TRY(finality_entry_at(id, scratch)));
}

// Like finality_entry_at, but for branches that may never have been connected. The walk ends at a
// cached branch entry or where the branch meets the active chain, and the blocks above are applied
// without undo records. An empty answer means that a block on the way has too many votes against
// it or is refused by the finality rules; an error means that the replay itself could not be done.
Result<std::optional<std::shared_ptr<const FfgState>>, ChainError>
ChainFinality::finality_states_along(const Hash256& id) const {
  using Answer = std::optional<std::shared_ptr<const FfgState>>;
  std::vector<std::pair<Hash256, std::uint64_t>> above;
  std::shared_ptr<const FinalityEntry> base;
  Hash256 cur = id;
  while (!base) {
    base = rec().finality_caches().branch_state.borrow()->entry(cur);
    if (base) break;
    auto entry = rec().block_index().find(cur);
    if (entry == rec().block_index().end()) return fail(gap());
    const std::uint64_t height = entry->second.height;
    // The branch may reach higher than the active chain, so the height is checked before it is
    // used as an index. From an active block on, finality_entry_at can replay with the undo
    // records.
    if (height < rec().active_ids().size() && rec().active_ids()[height] == cur) {
      base = SOLVENBY_TRY(finality_entry_at(cur));
      break;
    }
    above.emplace_back(cur, height);
    cur = entry->second.header.prev_id;
  }
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    auto block = SOLVENBY_TRY(rec().read_block(it->first));
    if (!block) return fail(no_data());
    // The branch ends here for finality purposes: neither this block nor one built on it gets a
    // state. Nothing is cached for it, so a later query tests it again.
    if (too_many_against(*block)) return Answer{};
    // Off the active chain nothing is connected, so a block is never taken
    // to cancel its parent here.
    auto step = apply_block_finality(*base, *block, it->first, it->second, false, false, false);
    if (!step) {
      // Only a refusal by the rules becomes the empty answer. Other errors must reach the caller,
      // or a failed read would look like a bad branch.
      if (step.error().kind == ChainError::Kind::Invalid) return Answer{};
      return fail(std::move(step).error());
    }
    base = std::move(step->entry);
    // Kept apart from the cache that finality_entry_at reads, because these entries assume that no
    // parent was cancelled. Mixing the two could give a connected block a state that ignores its
    // undo record.
    rec().finality_caches().branch_state.borrow()->insert(it->first, base);
  }
  return Answer{state_of(base)};
}

// The state the next block starts from: the tip's state, plus the epoch transition when tip + 1
// opens an epoch. With epoch_length 10 and the tip at 29, epoch 3 is processed here; with the tip
// at 25 the tip's state is returned as it is. The cached result is tied to the tip's id, so it
// stops matching as soon as the tip changes.
Result<std::shared_ptr<const FfgState>, ChainError> ChainFinality::tip_finality_state() const {
  {
    auto cached = rec().finality_caches().tip_state.borrow();
    if (*cached && (*cached)->first == rec().tip()) return (*cached)->second;
  }
  // A copy, because process_epoch changes the state while the cached entry is shared and const.
  FfgState next = *SOLVENBY_TRY(finality_state_at(rec().tip()));
  const std::uint64_t E = rec().params().epoch_length;
  const std::uint64_t h = rec().tip_height() + 1;
  if (E != 0 && h % E == 0) {
    next.process_epoch(rec().params(), h / E,
                       BranchChainView(rec(), rec().tip(), rec().tip_height()));
  }
  auto shared = std::make_shared<const FfgState>(std::move(next));
  *rec().finality_caches().tip_state.borrow() = std::pair{rec().tip(), shared};
  return shared;
}

Result<FfgState, ChainError> ChainFinality::finality_state_copy_at(const Hash256& id) const {
  return FfgState(*SOLVENBY_TRY(finality_state_at(id)));
}

// Unlike tip_finality_state, this leaves out the epoch transition of the next block, so the two
// differ when tip + 1 starts an epoch.
Result<FfgState, ChainError> ChainFinality::tip_finality_state_copy() const {
  return FfgState(*SOLVENBY_TRY(finality_state_at(rec().tip())));
}

Result<std::uint64_t, ChainError> ChainFinality::final_height() const {
  auto s = SOLVENBY_TRY(finality_state_at(rec().tip()));
  return final_height_of(s->finalized.epoch);
}

// First height of the later of the finalized epoch and the floor held by the chain record, so the
// result never falls below the floor. With epoch_length 10, floor 3 and finalized epoch 5 it is
// 50; with finalized epoch 2 it is 30. An overflowing product saturates instead of wrapping to a
// low height.
std::uint64_t ChainFinality::final_height_of(std::uint64_t finalized_epoch) const {
  return checked::sat_mul(rec().params().epoch_length,
                          std::max(rec().final_epoch_floor(), finalized_epoch));
}

Result<std::uint64_t, ChainError> ChainFinality::tip_justified_epoch() const {
  return SOLVENBY_TRY(finality_state_at(rec().tip()))->current_justified.epoch;
}

// Sums the weights that the tip's state gives for the tip's own epoch, not the next block's. The
// sum saturates on overflow.
Result<std::uint64_t, ChainError> ChainFinality::tip_epoch_weight() const {
  auto s = SOLVENBY_TRY(finality_state_at(rec().tip()));
  std::uint64_t total = 0;
  for (std::uint64_t w : s->epoch_weights(ffg::epoch_of(rec().params(), rec().tip_height()))) {
    total = checked::sat_add(total, w);
  }
  return total;
}

Result<std::vector<FinalityKey>, ChainError> ChainFinality::burned_keys_sorted_at(
    const Hash256& id) const {
  auto s = SOLVENBY_TRY(finality_state_at(id));
  std::vector<FinalityKey> keys;
  keys.reserve(s->banned_keys.size());
  for (const auto& [k, unit] : s->banned_keys) keys.push_back(k);
  // The keys are put in ascending order here, so the result doesn't depend on how banned_keys is
  // iterated.
  std::stable_sort(keys.begin(), keys.end());
  return keys;
}

Result<bool, ChainError> ChainFinality::finality_key_burned(const FinalityKey& key) const {
  return SOLVENBY_TRY(finality_state_at(rec().tip()))->is_banned(key);
}

// Finality part of connecting a block. The parent's entry is sought through in.pending first, so a
// parent connected in the same batch is found before it is stored. Unlike replay, the block is
// applied with check on.
Result<StakeOutcome, ChainError> ChainFinality::finality_stake_step(StakeStepInput& in) const {
  auto parent = SOLVENBY_TRY(finality_entry_at(in.block.header.prev_id, &in.pending));
  auto step =
      SOLVENBY_TRY(apply_block_finality(*parent, in.block, in.id, in.height, false, true, true));
  StakeOutcome out;
  out.finality_entry = step.entry;
  out.finality = state_of(step.entry);
  out.burns = step.entry->burns;
  const std::uint64_t E = rec().params().epoch_length;
  // This encoded record has the form that finality_entry_at decodes at epoch starts, so the two
  // must agree on both the heights and the three parts. Without it, replay has to begin at an
  // older ancestor.
  if (E != 0 && in.height % E == 0) {
    out.ffg_record = FfgRecord{step.entry->state, step.entry->lists, step.entry->burns}.encode();
  }
  return out;
}

// Tests a vote as if the next block carried it, hence height tip + 1 and the state with that
// block's epoch transition applied. The result pairs each signer's key with whether the state
// already marks that signer for the vote's target epoch, which lets a caller see if the vote adds
// anything.
Result<std::vector<ChainFinality::VoteSigner>, ChainError> ChainFinality::check_finality_vote(
    const Attestation& attestation, bool verify_signature) const {
  auto state = SOLVENBY_TRY(tip_finality_state());
  const std::uint64_t h = rec().tip_height() + 1;
  CommitteeTable committees;
  for (auto& [epoch, list] : epoch_committees(*state, h, rec().tip(), rec().tip_height())) {
    committees.set(epoch, list);
  }
  const BranchChainView view(rec(), rec().tip(), rec().tip_height());
  auto signers = ffg_state::check_attestation(*state, rec().params(), rec().genesis_id(), h,
                                              attestation, view, committees, verify_signature);
  if (!signers) return fail(ChainError::invalid(signers.error()));
  // Bit 2 holds the mark for the epoch of height h and bit 1 the mark for any other accepted
  // target. Since h is the next block's height, the state must be the one from tip_finality_state,
  // or the bits would refer to the wrong epoch at a boundary.
  const std::uint8_t mark = attestation.data.target_epoch == ffg::epoch_of(rec().params(), h)
                                ? std::uint8_t{2}
                                : std::uint8_t{1};
  std::vector<VoteSigner> out;
  out.reserve(signers->size());
  for (std::uint32_t index : *signers) {
    const FfgValidator* v = state->validator(index);
    if (!v) return fail(ChainError::corrupt("a committee names an unknown validator"));
    out.push_back(VoteSigner{v->key, (v->marks & mark) != 0});
  }
  return out;
}

// Finds the key's place in the committees of the tip's epoch and the vote it should cast. The
// answer is empty when epochs are off, the key is unknown, no committee names it or its slot is
// not reached yet. It uses the tip's own state, without the next block's transition, because the
// duty belongs to the epoch the tip is in.
Result<std::optional<ChainFinality::AttestationDuty>, ChainError> ChainFinality::attestation_duty(
    const FinalityKey& key) const {
  using Answer = std::optional<AttestationDuty>;
  const std::uint64_t E = rec().params().epoch_length;
  if (E == 0) return Answer{};
  auto state = SOLVENBY_TRY(finality_state_at(rec().tip()));
  const auto index = state->lookup_key(key);
  if (!index) return Answer{};
  const std::uint64_t e = rec().tip_height() / E;
  const auto all = epoch_committees(*state, rec().tip_height(), rec().tip(), rec().tip_height());
  auto it = all.find(e);
  if (it == all.end()) return Answer{};
  for (std::size_t c = 0; c < it->second.size(); ++c) {
    const auto& members = it->second[c];
    auto pos = std::find(members.begin(), members.end(), *index);
    if (pos == members.end()) continue;
    // Committee c votes at the c-th height after the offset in the epoch. With epoch_length 10,
    // committee_offset 2 and the tip at 25, e is 2: committee 1 has slot 23 and is due, while
    // committee 4 has slot 26 and must wait.
    const std::uint64_t slot = e * E + rec().params().committee_offset + c;
    if (slot > rec().tip_height() || e * E >= rec().active_ids().size()) return Answer{};
    AttestationDuty d;
    d.position = static_cast<std::uint32_t>(pos - members.begin());
    d.committee_size = static_cast<std::uint32_t>(members.size());
    // The source is the justified checkpoint of the tip's state, and the target is the active
    // block at the epoch's first height, 20 when e is 2 and epoch_length is 10.
    d.source_block = state->current_justified.block_id;
    d.source_epoch = state->current_justified.epoch;
    d.target_block = rec().active_ids()[e * E];
    d.target_epoch = e;
    d.slot = slot;
    d.committee_index = static_cast<std::uint32_t>(c);
    return Answer{d};
  }
  return Answer{};
}

// Picks evidence for the next block in the order given. Each accepted item is applied to a running
// state, so a later item whose shared keys were all burned by an earlier one is dropped. Once
// max_evidence items are admitted the loop stops, and the rest appear in neither list.
Result<ChainFinality::EvidenceChoice, ChainError> ChainFinality::admissible_evidence(
    std::vector<Evidence> pending) const {
  FfgState state = *SOLVENBY_TRY(tip_finality_state());
  const std::uint64_t h = rec().tip_height() + 1;
  const FfgLists no_changes;
  EvidenceChoice out;
  for (Evidence& e : pending) {
    if (out.admit.size() >= rec().params().max_evidence) break;
    // This check sees the evidence and the parameters but no chain state, so a malformed item is
    // dropped before the state is copied for it.
    if (!ffg::check_attestations({}, std::span<const Evidence>(&e, 1), 0, rec().params())) {
      out.drop.push_back(std::move(e));
      continue;
    }
    // Keys both votes name (each list ascending) that are not burned yet.
    bool burns_something = false;
    const auto& a = e.vote1.keys;
    const auto& b = e.vote2.keys;
    for (const FinalityKey& k : a) {
      if (std::binary_search(b.begin(), b.end(), k) && !state.is_banned(k)) {
        burns_something = true;
        break;
      }
    }
    if (!burns_something) {
      out.drop.push_back(std::move(e));
      continue;
    }
    // Applied to a copy, so that an item that fails leaves no partial change in the state used for
    // the items after it.
    FfgState trial = state;
    if (trial.apply_evidence(rec().params(), rec().genesis_id(), h, e, no_changes, true)) {
      state = std::move(trial);
      out.admit.push_back(std::move(e));
    } else {
      out.drop.push_back(std::move(e));
    }
  }
  return out;
}

namespace {

// The keys of the signer indexes, ascending; none when an index is unknown
// or two signers share a key.
std::optional<std::vector<FinalityKey>> distinct_signers(const FfgState& state,
                                                         std::span<const std::uint32_t> signers) {
  std::vector<FinalityKey> keys;
  keys.reserve(signers.size());
  for (std::uint32_t i : signers) {
    const FfgValidator* v = state.validator(i);
    if (!v) return std::nullopt;
    keys.push_back(v->key);
  }
  // Sorting puts equal keys side by side, which is what adjacent_find needs to see a duplicate,
  // and gives the promised ascending order.
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  return keys;
}

// check_block_attestations passes over a vote with more signers than this before it verifies the
// aggregate signature.
constexpr std::size_t kMaxCommitteeSize = 64;

}  // namespace

// Despite the name, the keys are those that slashable_keys gives for the next block's height. The
// list is shared and const, so callers can keep it after the tip moves on and the cache is
// refilled.
Result<ChainFinality::KeySet, ChainError> ChainFinality::tip_justified_keys() const {
  {
    auto cached = rec().finality_caches().justified_keys.borrow();
    if (*cached && (*cached)->first == rec().tip()) return (*cached)->second;
  }
  auto state = SOLVENBY_TRY(tip_finality_state());
  auto keys = std::make_shared<const std::vector<FinalityKey>>(
      state->slashable_keys(rec().params(), rec().tip_height() + 1));
  *rec().finality_caches().justified_keys.borrow() = std::pair{rec().tip(), keys};
  return keys;
}

// Uses slashable_keys_when_on, a list cached separately from that of tip_justified_keys. The
// binary search relies on this list being in ascending order.
Result<bool, ChainError> ChainFinality::tip_committee_has_key(const FinalityKey& key) const {
  KeySet keys;
  {
    auto cached = rec().finality_caches().committee_keys.borrow();
    if (*cached && (*cached)->first == rec().tip()) keys = (*cached)->second;
  }
  // A null pointer means that the cache had nothing for this tip; an empty list is a valid cached
  // answer and isn't computed again.
  if (!keys) {
    auto state = SOLVENBY_TRY(tip_finality_state());
    keys = std::make_shared<const std::vector<FinalityKey>>(
        state->slashable_keys_when_on(rec().params(), rec().tip_height() + 1));
    *rec().finality_caches().committee_keys.borrow() = std::pair{rec().tip(), keys};
  }
  return std::binary_search(keys->begin(), keys->end(), key);
}

// Collects the votes of a block on any branch that hold up on their own, with their signatures
// verified here. A vote that fails a test is skipped, so one bad vote doesn't hide the others;
// errors are kept for index, block and store trouble. The result is empty when the block's branch
// has no valid finality state.
Result<std::vector<ChainFinality::FinalityVoteRecord>, ChainError>
ChainFinality::check_block_attestations(const Hash256& id) const {
  std::vector<FinalityVoteRecord> out;
  auto entry = rec().block_index().find(id);
  if (entry == rec().block_index().end()) return fail(gap());
  const std::uint64_t h = entry->second.height;
  auto block = SOLVENBY_TRY(rec().read_block(id));
  if (!block) return fail(no_data());
  if (h == 0 || block->attestations.empty() || too_many_against(*block)) return out;
  auto parent = SOLVENBY_TRY(finality_states_along(block->header.prev_id));
  if (!parent) return out;
  FfgState state = **parent;
  const std::uint64_t E = rec().params().epoch_length;
  const BranchChainView view(rec(), id, h);
  // Votes are judged by the state after the epoch transition and before the block's own changes,
  // the same point at which apply_block_finality draws committees.
  if (E != 0 && h % E == 0) state.process_epoch(rec().params(), h / E, view);
  CommitteeTable committees;
  for (auto& [epoch, list] : epoch_committees(state, h, id, h)) committees.set(epoch, list);
  auto tip_state = SOLVENBY_TRY(finality_state_at(rec().tip()));
  for (const Attestation& a : block->attestations) {
    // The last argument turns off the signature check inside, since verify_aggregate below does it
    // after the cheaper tests have passed.
    auto signers = ffg_state::check_attestation(state, rec().params(), rec().genesis_id(), h, a,
                                                view, committees, false);
    if (!signers) continue;
    auto keys = distinct_signers(state, *signers);
    if (!keys || keys->empty() || keys->size() > kMaxCommitteeSize) continue;
    const bool proven = std::all_of(keys->begin(), keys->end(), [&](const FinalityKey& k) {
      // The proof is looked up in the tip's state, not the branch's, so a key proven only on a
      // side branch doesn't count.
      return tip_state->proven_keys.contains(k);
    });
    if (!proven) continue;
    if (!ffg::verify_aggregate(*keys, ffg::vote_message(rec().params(), rec().genesis_id(), a.data),
                               a.signature)) {
      continue;
    }
    out.push_back(FinalityVoteRecord{std::move(*keys), a.data, a.signature});
  }
  return out;
}

// The votes of a block being connected, whose parent may still be only in pending. Its undo record
// says whether the parent was cancelled. A vote that fails the check is an error here, whereas
// check_block_attestations skips it.
Result<std::vector<ChainFinality::FinalityVoteRecord>, ChainError>
ChainFinality::finality_vote_records(const Hash256& id, const FinalityScratch& pending) const {
  std::vector<FinalityVoteRecord> out;
  auto entry = rec().block_index().find(id);
  if (entry == rec().block_index().end()) return fail(gap());
  const std::uint64_t h = entry->second.height;
  auto block = SOLVENBY_TRY(rec().read_block(id));
  if (!block) return fail(no_data());
  if (h == 0 || block->attestations.empty()) return out;
  auto parent = SOLVENBY_TRY(finality_entry_at(block->header.prev_id, &pending));
  const BlockUndo undo = SOLVENBY_TRY(rec().read_undo(id, pending));
  FfgState state = parent->state;
  if (undo.cancelled_parent) {
    auto r = state.revert_spends(rec().params(), h, parent->lists, parent->burns);
    if (!r) return fail(ChainError::invalid(r.error()));
  }
  const std::uint64_t E = rec().params().epoch_length;
  const BranchChainView view(rec(), id, h);
  if (E != 0 && h % E == 0) state.process_epoch(rec().params(), h / E, view);
  CommitteeTable committees;
  for (auto& [epoch, list] : epoch_committees(state, h, id, h)) committees.set(epoch, list);
  for (const Attestation& a : block->attestations) {
    auto signers = ffg_state::check_attestation(state, rec().params(), rec().genesis_id(), h, a,
                                                view, committees, false);
    if (!signers) return fail(ChainError::invalid(signers.error()));
    auto keys = distinct_signers(state, *signers);
    // Votes whose signers can't be turned into distinct keys give no record, but they don't fail
    // the block.
    if (!keys) continue;
    out.push_back(FinalityVoteRecord{std::move(*keys), a.data, a.signature});
  }
  return out;
}

}  // namespace solvenby
