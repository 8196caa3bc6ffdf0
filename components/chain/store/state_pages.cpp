#include "chain/store/state_pages.h"

namespace solvenby {

namespace {

void write_stakes(codec::Writer& w, const std::vector<StakeEntry>& stakes) {
  codec::write_u32(w, static_cast<std::uint32_t>(std::min<std::size_t>(stakes.size(), UINT32_MAX)));
  for (const StakeEntry& e : stakes) e.encode(w);
}

Decoded<std::vector<StakeEntry>> read_stakes(codec::Reader& r) {
  return codec::read_list<StakeEntry>(r, StatePageRecord::kMaxStakes, StakeEntry::kEncodedSize,
                                      [](codec::Reader& in) { return StakeEntry::decode(in); });
}

template <class T>
std::size_t encoded_size(const T& item) {
  codec::Writer w;
  item.encode(w);
  return w.size();
}

// Appends items to the last page, opening a new page before an item that
// would take the running size past the budget.
class Paginator {
 public:
  explicit Paginator(std::vector<StatePageRecord>& pages) : pages_(pages) {}

  StatePageRecord& room_for(std::size_t size) {
    if (used_ + size > StatePageRecord::kPageBudget) {
      pages_.emplace_back();
      used_ = size;
    } else {
      used_ += size;
    }
    return pages_.back();
  }

 private:
  std::vector<StatePageRecord>& pages_;
  std::size_t used_ = 0;  // page 0's snapshot is not counted
};

}  // namespace

void StatePageRecord::encode(codec::Writer& w) const {
  codec::write_u8(w, last ? 1 : 0);
  write_stakes(w, tree_stakes);
  write_stakes(w, rest_stakes);
  delegation.encode(w);
  ffg.encode(w);
  codec::write_u8(w, snapshot ? 1 : 0);
  if (snapshot) snapshot->encode(w);
}

Bytes StatePageRecord::encode() const {
  codec::Writer w;
  encode(w);
  return w.take();
}

Decoded<StatePageRecord> StatePageRecord::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<StatePageRecord> {
    StatePageRecord p;
    p.last = SOLVENBY_TRY(codec::read_u8(r)) != 0;
    p.tree_stakes = SOLVENBY_TRY(read_stakes(r));
    p.rest_stakes = SOLVENBY_TRY(read_stakes(r));
    p.delegation = SOLVENBY_TRY(DelegationPage::decode(r));
    p.ffg = SOLVENBY_TRY(FfgListsPage::decode(r));
    const std::uint8_t index = SOLVENBY_TRY(codec::read_u8(r));
    if (index > 1) return fail(DecodeError::invalid("index flag"));
    if (index == 1) p.snapshot = SOLVENBY_TRY(FinalitySnapshot::decode(r));
    return p;
  });
}

namespace serve {

FinalitySnapshot finality_snapshot(const StakeRootRecord& record,
                                   std::span<const StakeEntry> tree_stakes,
                                   std::span<const StakeEntry> rest_stakes, const FfgState& ffg,
                                   const ChunkRoots& chunk_roots,
                                   const FfgChunkRoots& ffg_chunk_roots) {
  FinalitySnapshot s;
  s.stake_root = record;
  std::vector<WeightedLeaf> leaves;
  leaves.reserve(tree_stakes.size());
  for (const StakeEntry& e : tree_stakes) leaves.push_back(stake_root::weighted_leaf(e));
  if (auto roots = stake_root::leaf_proof(leaves)) {
    for (const WeightedLeaf& l : *roots) s.pairs.push_back(IdU64{l.hash, l.weight});
  }
  ChunkBuilder rest(chunks::kStakeRest.chunk_tag);
  for (const StakeEntry& e : rest_stakes) {
    const Hash256 leaf = stake_root::leaf_hash(e);
    chunks::push(rest, leaf.bytes);
  }
  s.chunk_list = chunks::finish(rest);
  s.chunk_roots = chunk_roots;
  s.checkpoints = ffg.checkpoints();
  s.ffg_chunk_roots = ffg_chunk_roots;
  return s;
}

std::vector<StatePageRecord> build_pages(const PeriodPageInput& in) {
  std::vector<StatePageRecord> pages(1);
  pages[0].snapshot = finality_snapshot(in.record, in.tree_stakes, in.rest_stakes, in.ffg,
                                        in.chunk_roots, in.ffg_chunk_roots);
  Paginator pager(pages);
  for (const StakeEntry& e : in.tree_stakes)
    pager.room_for(StakeEntry::kEncodedSize).tree_stakes.push_back(e);
  for (const StakeEntry& e : in.rest_stakes)
    pager.room_for(StakeEntry::kEncodedSize).rest_stakes.push_back(e);
  for (const auto& [key, record] : in.delegation.nodes()) {
    pager.room_for(key.size() + encoded_size(record))
        .delegation.service_nodes.push_back(ServiceNodeEntry{key, record});
  }
  for (const auto& [outpoint, record] : in.delegation.entries()) {
    pager.room_for(encoded_size(outpoint) + encoded_size(record))
        .delegation.pending.push_back(PendingDelegationEntry{outpoint, record});
  }
  for (const auto& [key, value] : in.delegation.tombs()) {
    pager.room_for(key.size() + 4).delegation.tombs.push_back(KeyU32{key, value});
  }
  const ffg::SnapshotLists lists = in.ffg.snapshot_lists();
  for (const auto& v : lists.validators) pager.room_for(encoded_size(v)).ffg.validators.push_back(v);
  for (const auto& v : lists.stakes) pager.room_for(encoded_size(v)).ffg.stakes.push_back(v);
  for (const auto& v : lists.unbonding) pager.room_for(encoded_size(v)).ffg.unbonding.push_back(v);
  for (const auto& v : lists.proven_keys)
    pager.room_for(encoded_size(v)).ffg.proven_keys.push_back(v);
  for (const auto& v : lists.banned_keys) pager.room_for(v.size()).ffg.banned_keys.push_back(v);
  pages.back().last = true;
  return pages;
}

std::vector<Bytes> state_page_bytes(const PeriodPageInput& in) {
  std::vector<Bytes> out;
  for (const StatePageRecord& p : build_pages(in)) out.push_back(p.encode());
  return out;
}

}  // namespace serve
}  // namespace solvenby
