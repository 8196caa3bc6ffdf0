/*
 * Builds, writes and reads the state pages. build_pages first puts the snapshot on page 0, then
 * feeds stakes, registry records and finality lists through one running byte count, so a page can
 * end in the middle of a list and the next page carries on from there. Joining the pages in order
 * therefore gives back each list in the order it was fed. StatePageRecord::encode and
 * decode_stake_chunk must agree on field order, since no tag in the page names a field.
 */
#include "chain/store/state_pages.h"

#include <algorithm>

#include "consensus/primitives/chunked_list.h"

namespace solvenby {

void StatePageRecord::encode(codec::Writer& w) const {
  codec::write_flag(w, last);
  wire::write_stake_entries(w, voting_stakes);
  wire::write_stake_entries(w, other_stakes);
  delegation.encode(w);
  ffg.encode(w);
  codec::write_flag(w, snapshot.has_value());
  if (snapshot) snapshot->encode(w);
}

Bytes StatePageRecord::encode() const {
  codec::Writer w;
  encode(w);
  return w.take();
}

namespace serve {

namespace {

// Measures an item by encoding it into a scratch writer, for records whose size is not taken from
// a constant.
template <class T>
std::size_t encoded_size(const T& item) {
  codec::Writer w;
  item.encode(w);
  return w.view().size();
}

}  // namespace

FinalitySnapshot finality_snapshot(const StakeRootRecord& record,
                                   std::span<const StakeEntry> voters,
                                   std::span<const StakeEntry> rest, const FfgState& finality,
                                   const ChunkRoots& registry_roots,
                                   const FfgChunkRoots& finality_roots,
                                   const stake_root::StakeLeaves* leaves) {
  const auto in_order = [](std::span<const StakeEntry> list) {
    return std::is_sorted(list.begin(), list.end(), [](const StakeEntry& a, const StakeEntry& b) {
      return a.outpoint < b.outpoint;
    });
  };
  // Leaf i must stand for stake i, and the leaves are in outpoint order, so an unsorted list or a
  // differing length falls back to hashing. No hash is compared here: the caller must pass leaves
  // made from these same stakes.
  const bool reuse = leaves != nullptr && leaves->voting.size() == voters.size() &&
                     leaves->rest.size() == rest.size() && in_order(voters) && in_order(rest);
  FinalitySnapshot s;
  s.stake_root = record;
  std::vector<WeightedLeaf> hashed;
  if (!reuse) {
    hashed.reserve(voters.size());
    for (const StakeEntry& e : voters) hashed.push_back(stake_root::weighted_leaf(e));
  }
  // No result leaves pairs empty, and the rest of the snapshot is still built.
  if (auto chunks = stake_root::leaf_proof(reuse ? std::span(leaves->voting) : std::span(hashed))) {
    s.pairs.reserve(chunks->size());
    for (const WeightedLeaf& c : *chunks) s.pairs.push_back(IdU64{c.hash, c.weight});
  }
  ChunkBuilder b(chunks::kStakeRest.chunk_tag);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Without reuse, leaves may be null, so it is read only behind the flag.
    const Hash256 leaf = reuse ? leaves->rest[i] : stake_root::leaf_hash(rest[i]);
    chunks::push(b, leaf.bytes);
  }
  s.chunk_list = chunks::finish(b);
  s.chunk_roots = registry_roots;
  s.checkpoints = finality.checkpoints();
  s.ffg_chunk_roots = finality_roots;
  return s;
}

std::vector<StatePageRecord> build_pages(std::span<const StakeEntry> voters,
                                         std::span<const StakeEntry> rest,
                                         const DelegationState& registry,
                                         const StakeRootRecord& record, const FfgState& finality,
                                         const ChunkRoots& registry_roots,
                                         const FfgChunkRoots& finality_roots,
                                         const stake_root::StakeLeaves* leaves) {
  std::vector<StatePageRecord> pages(1);
  pages[0].snapshot =
      finality_snapshot(record, voters, rest, finality, registry_roots, finality_roots, leaves);
  std::size_t used = 0;
  const auto room = [&](std::size_t size) -> StatePageRecord& {
    // The budget is inclusive. With 999,950 bytes used, a 37-byte tomb fits at 999,987; the next
    // would make 1,000,024, so it opens a new page and the count restarts at 37. The snapshot on
    // page 0 is not part of the count.
    if (used + size > kStatePageBudget) {
      pages.emplace_back();
      used = size;
    } else {
      used += size;
    }
    // The reference points into pages and holds until a later room call grows the vector, so each
    // caller appends to it at once.
    return pages.back();
  };
  for (const StakeEntry& e : voters) room(StakeEntry::kEncodedSize).voting_stakes.push_back(e);
  for (const StakeEntry& e : rest) room(StakeEntry::kEncodedSize).other_stakes.push_back(e);
  for (const auto& [key, node] : registry.nodes()) {
    room(33 + encoded_size(node)).delegation.service_nodes.push_back(ServiceNodeEntry{key, node});
  }
  for (const auto& [op, entry] : registry.entries()) {
    room(36 + DelegationRecord::kEncodedSize)
        .delegation.pending.push_back(PendingDelegationEntry{op, entry});
  }
  for (const auto& [key, n] : registry.tombs()) {
    room(33 + 4).delegation.tombs.push_back(KeyU32{key, n});
  }
  ffg::SnapshotLists lists = finality.snapshot_lists();
  for (FfgValidator& v : lists.validators) room(encoded_size(v)).ffg.validators.push_back(v);
  for (FfgStake& s : lists.stakes) room(encoded_size(s)).ffg.stakes.push_back(s);
  for (FfgUnbonding& u : lists.unbonding) room(encoded_size(u)).ffg.unbonding.push_back(u);
  for (FfgKeyEpoch& k : lists.proven_keys) room(encoded_size(k)).ffg.proven_keys.push_back(k);
  for (const FinalityKey& k : lists.banned_keys) room(48).ffg.banned_keys.push_back(k);
  pages.back().last = true;
  return pages;
}

Decoded<StatePageRecord> decode_stake_chunk(codec::Reader& r) {
  StatePageRecord p;
  p.last = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  p.voting_stakes = SOLVENBY_TRY(codec::read_list_stake_entries(r, wire_limits::kStakePageBudget));
  p.other_stakes = SOLVENBY_TRY(codec::read_list_stake_entries(r, wire_limits::kStakePageBudget));
  p.delegation = SOLVENBY_TRY(DelegationPage::decode(r));
  p.ffg = SOLVENBY_TRY(FfgListsPage::decode(r));
  const std::uint8_t flag = SOLVENBY_TRY(codec::read_u8(r));
  // Stricter than the last-page flag: a byte of 2 there reads as true, while here it fails the
  // page.
  if (flag > 1) return fail(DecodeError::invalid("index flag"));
  if (flag == 1) p.snapshot = SOLVENBY_TRY(FinalitySnapshot::decode(r));
  return p;
}

}  // namespace serve
}  // namespace solvenby
