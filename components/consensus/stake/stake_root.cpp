/*
 * Commits to all stakes and the registry in one StakeRootRecord, whose tagged hash is the stake
 * root. Voting stakes form a binary tree whose nodes carry weights, so its top gives both root and
 * total, while the remaining stakes go into an unweighted chunked list. Both are sorted by
 * outpoint first, which makes the result independent of input order. Page roots cut from the
 * voting tree let one page of voters be checked against a record without the other entries.
 */
#include "consensus/stake/stake_root.h"

#include <algorithm>
#include <cstring>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/stake/delegation_state.h"

namespace solvenby {

namespace {

// Separate tags keep the bytes of a leaf, a node and a record from hashing alike. Changing a tag
// changes every root built with it.
constexpr std::string_view kLeafTag = "SLVB/stake-leaf/v3";
constexpr std::string_view kNodeTag = "SLVB/stake-node/v1";
constexpr std::string_view kRootTag = "SLVB/stake-root/v3";

// The tag prefixes are hashed once; each hash starts from a copy.
const hashes::Sha256& leaf_prefix() {
  static const hashes::Sha256 h = hashes::tagged_hasher(kLeafTag);
  return h;
}
const hashes::Sha256& node_prefix() {
  static const hashes::Sha256 h = hashes::tagged_hasher(kNodeTag);
  return h;
}

// Shifts give little-endian bytes on any host. These integer writers leave the pointer where it
// is, so the caller steps on by the width; put returns the advanced pointer.
void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
template <std::size_t N>
std::uint8_t* put(std::uint8_t* p, const std::array<std::uint8_t, N>& a) {
  std::memcpy(p, a.data(), N);
  return p + N;
}

bool outpoint_less(const StakeEntry* a, const StakeEntry* b) {
  return a->outpoint < b->outpoint;
}

// The entries in outpoint order, by pointer: the entries themselves are
// large and need not move.
std::vector<const StakeEntry*> sorted(std::span<const StakeEntry> entries) {
  // The pointers refer into the caller's span and are valid only as long as its entries stay in
  // place.
  std::vector<const StakeEntry*> out;
  out.reserve(entries.size());
  for (const StakeEntry& e : entries) out.push_back(&e);
  std::sort(out.begin(), out.end(), outpoint_less);
  return out;
}

// Needs a sorted list, where equal outpoints are neighbours.
bool has_repeat(const std::vector<const StakeEntry*>& list) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i - 1]->outpoint == list[i]->outpoint) return true;
  return false;
}

// Whether two sorted lists share an outpoint.
bool share_any(const std::vector<const StakeEntry*>& a, const std::vector<const StakeEntry*>& b) {
  std::size_t i = 0, j = 0;
  // The smaller outpoint moves on, since everything left in the other list is larger still. One
  // walk is enough.
  while (i < a.size() && j < b.size()) {
    if (a[i]->outpoint == b[j]->outpoint) return true;
    if (a[i]->outpoint < b[j]->outpoint)
      ++i;
    else
      ++j;
  }
  return false;
}

StakeRootRecord failed_record() {
  StakeRootRecord r;
  r.active = StakeRootRecord::kFailed;
  return r;
}

}  // namespace

// root_v3 hashes exactly these bytes, so field order and widths are part of the stake root, and
// decode must read them in the same order.
void StakeRootRecord::encode(codec::Writer& w) const {
  voting_root.encode(w);
  codec::write_u64(w, voting_total);
  codec::write_u32(w, voting_count);
  codec::write_u8(w, active);
  rest_root.encode(w);
  codec::write_u32(w, rest_count);
  codec::write_u64(w, registry.minted_total);
  registry.registry_hash.encode(w);
  codec::write_u32(w, registry.node_count);
  registry.finality_root.encode(w);
}

std::array<std::uint8_t, StakeRootRecord::kEncodedSize> StakeRootRecord::encode() const {
  codec::Writer w(kEncodedSize);
  encode(w);
  std::array<std::uint8_t, kEncodedSize> out{};
  // Relies on the fields filling exactly kEncodedSize bytes; more would run past the array.
  std::copy(w.bytes().begin(), w.bytes().end(), out.begin());
  return out;
}

Decoded<StakeRootRecord> StakeRootRecord::decode(codec::Reader& r) {
  // Checking the whole length first makes any short input an unexpected end, even if its flag byte
  // is also bad.
  if (r.remaining() < kEncodedSize) return fail(DecodeError::unexpected_end());
  StakeRootRecord s;
  s.voting_root = SOLVENBY_TRY(Hash256::decode(r));
  s.voting_total = SOLVENBY_TRY(codec::read_u64(r));
  s.voting_count = SOLVENBY_TRY(codec::read_u32(r));
  s.active = SOLVENBY_TRY(codec::read_u8(r));
  if (s.active > 1) return fail(DecodeError::invalid("active must be 0 or 1"));
  s.rest_root = SOLVENBY_TRY(Hash256::decode(r));
  s.rest_count = SOLVENBY_TRY(codec::read_u32(r));
  s.registry.minted_total = SOLVENBY_TRY(codec::read_u64(r));
  s.registry.registry_hash = SOLVENBY_TRY(Hash256::decode(r));
  s.registry.node_count = SOLVENBY_TRY(codec::read_u32(r));
  s.registry.finality_root = SOLVENBY_TRY(Hash256::decode(r));
  return s;
}

namespace stake_root {

// The fields take 32+4+4+8+32+33+32+33+2+32+48+96 = 356 bytes, four fewer than the stored entry
// because the height is written in four bytes instead of eight. Every field of the entry goes in,
// so changing the delegation or commission changes the leaf.
Hash256 leaf_hash(const StakeEntry& e) {
  std::array<std::uint8_t, kLeafBytes> b{};
  std::uint8_t* p = put(b.data(), e.outpoint.txid.bytes);
  put_u32(p, e.outpoint.index);
  put_u32(p + 4, static_cast<std::uint32_t>(e.height));
  put_u64(p + 8, e.amount);
  p = put(p + 16, e.lock.bytes);
  p = put(p, e.voting_key);
  p = put(p, e.reward_lock.bytes);
  p = put(p, e.effective_voting_key);
  put_u16(p, e.commission);
  p = put(p + 2, e.node_reward_lock.bytes);
  p = put(p, e.finality_key);
  put(p, e.deposit_signature);
  hashes::Sha256 h = leaf_prefix();
  return h.update(ByteView(b)).finish();
}

WeightedLeaf weighted_leaf(const StakeEntry& e) {
  return WeightedLeaf{leaf_hash(e), e.amount};
}

// Hashes 80 bytes: each child's hash followed by its weight. Moving weight between children
// therefore changes the parent hash even when the sum stays the same. The sum is not hashed here
// but enters the next level up, or the record at the top. An overflowing sum gives no node.
std::optional<WeightedLeaf> combine(const WeightedLeaf& left, const WeightedLeaf& right) {
  const auto sum = checked::add(left.weight, right.weight);
  if (!sum) return std::nullopt;
  std::array<std::uint8_t, kNodeBytes> b{};
  std::memcpy(b.data(), left.hash.data(), 32);
  put_u64(b.data() + 32, left.weight);
  std::memcpy(b.data() + 40, right.hash.data(), 32);
  put_u64(b.data() + 72, right.weight);
  hashes::Sha256 h = node_prefix();
  return WeightedLeaf{h.update(ByteView(b)).finish(), *sum};
}

// An odd last node rises unchanged, without being hashed or paired with itself: five leaves give
// ab, cd, e, then abcd, e, then the root. No leaves give the default value, and a single leaf is
// its own root. Nothing is returned when a sum overflows.
std::optional<WeightedLeaf> node_hash(std::span<const WeightedLeaf> leaves) {
  if (leaves.empty()) return WeightedLeaf{};
  if (leaves.size() == 1) return leaves[0];
  // The first level goes to a vector of half the size; the later levels
  // are reduced inside it.
  std::vector<WeightedLeaf> level;
  level.reserve((leaves.size() + 1) / 2);
  for (std::size_t i = 0; i + 1 < leaves.size(); i += 2) {
    auto n = combine(leaves[i], leaves[i + 1]);
    if (!n) return std::nullopt;
    level.push_back(*n);
  }
  if (leaves.size() % 2) level.push_back(leaves.back());
  std::size_t n = level.size();
  // Reducing in place works because out never gets ahead of i, so only slots already read are
  // overwritten. With n = 3, nodes 0 and 1 combine into slot 0, node 2 moves to slot 1 and n
  // becomes 2.
  while (n > 1) {
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      auto c = combine(level[i], level[i + 1]);
      if (!c) return std::nullopt;
      level[out++] = *c;
    }
    if (n % 2) level[out++] = level[n - 1];
    n = out;
  }
  return level[0];
}

namespace {

StakeRootRecord build_record(std::span<const StakeEntry> voting,
                             std::span<const StakeEntry> remaining, std::uint8_t active,
                             const RegistryRecord& registry, StakeLeaves* kept) {
  if (active > 1) return failed_record();
  constexpr std::size_t kMaxCount = 0xFFFF'FFFFu;
  // Both counts are stored as 32-bit fields, so longer lists are refused before the casts below
  // could cut them.
  if (voting.size() > kMaxCount || remaining.size() > kMaxCount) return failed_record();

  const std::vector<const StakeEntry*> v = sorted(voting);
  const std::vector<const StakeEntry*> rest = sorted(remaining);
  // An outpoint may appear once across both lists; otherwise one stake could count twice or be
  // voting and remaining at the same time.
  if (has_repeat(v) || has_repeat(rest) || share_any(v, rest)) return failed_record();

  std::vector<WeightedLeaf> leaves;
  leaves.reserve(v.size());
  for (const StakeEntry* e : v) leaves.push_back(weighted_leaf(*e));
  auto tree = node_hash(leaves);
  // No tree means that the voting weights add up to more than 2^64 - 1.
  if (!tree) return failed_record();

  ChunkBuilder chunk(chunks::kStakeRest.chunk_tag);
  std::vector<Hash256> rest_leaves;
  if (kept) rest_leaves.reserve(rest.size());
  for (const StakeEntry* e : rest) {
    const Hash256 leaf = leaf_hash(*e);
    chunks::push(chunk, leaf.view());
    if (kept) rest_leaves.push_back(leaf);
  }
  const ChunkListSummary summary = chunks::finish(chunk);

  StakeRootRecord r;
  r.voting_root = tree->hash;
  r.voting_total = tree->weight;
  r.voting_count = static_cast<std::uint32_t>(v.size());
  r.active = active;
  r.rest_root = chunks::list_root(summary, chunks::kStakeRest.list_tag);
  r.rest_count = static_cast<std::uint32_t>(rest.size());
  r.registry = registry;
  // Filled only on success, in outpoint order. The overload taking StakeLeaves clears them first,
  // so a failed build leaves them empty.
  if (kept) {
    kept->voting = std::move(leaves);
    kept->rest = std::move(rest_leaves);
  }
  return r;
}

}  // namespace

StakeRootRecord build(std::span<const StakeEntry> voting, std::span<const StakeEntry> remaining,
                      std::uint8_t active, const RegistryRecord& registry) {
  return build_record(voting, remaining, active, registry, nullptr);
}

StakeRootRecord build(std::span<const StakeEntry> voting, std::span<const StakeEntry> remaining,
                      std::uint8_t active, const RegistryRecord& registry, StakeLeaves& leaves) {
  leaves = StakeLeaves{};
  return build_record(voting, remaining, active, registry, &leaves);
}

// Hashes the record whatever its active value is; root_of is the variant that refuses values above
// 1.
Hash256 root_v3(const StakeRootRecord& record) {
  const auto bytes = record.encode();
  return hashes::tagged_hash(kRootTag, ByteView(bytes));
}

std::optional<Hash256> root_of(const StakeRootRecord& record) {
  if (record.active > 1) return std::nullopt;
  return root_v3(record);
}

RegistryRecord empty_registry() {
  RegistryRecord r;
  r.minted_total = 0;
  // Derived from default states instead of fixed constants, so these values follow the encodings
  // of those states.
  const auto [hash, nodes] = delegation::registry_hash(DelegationState{}.root());
  r.registry_hash = hash;
  r.node_count = nodes;
  r.finality_root = FfgState{}.root();
  return r;
}

StakeRootRecord empty() {
  StakeRootRecord r;
  // The root of an empty list is computed with the list tag, as build does for no remaining
  // stakes.
  r.rest_root = chunks::list_root(ChunkListSummary{}, chunks::kStakeRest.list_tag);
  r.registry = empty_registry();
  return r;
}

// Gives one root per page of kPageLeaves leaves, the last page possibly shorter. Combining these
// again yields the root of the whole tree only if kPageLeaves is a power of two, because each full
// page is then a complete subtree. With pages of 4, ten leaves give roots over 4, 4 and 2; the
// first two combine, then the third joins, just as in the full tree.
std::optional<std::vector<WeightedLeaf>> leaf_proof(std::span<const WeightedLeaf> leaves) {
  std::vector<WeightedLeaf> out;
  out.reserve((leaves.size() + kPageLeaves - 1) / kPageLeaves);
  for (std::size_t i = 0; i < leaves.size(); i += kPageLeaves) {
    auto r = node_hash(leaves.subspan(i, std::min(kPageLeaves, leaves.size() - i)));
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return out;
}

// Works from the top down: the page roots must reproduce the record's voting root and total, then
// the entries must reproduce the page root at index. A record without voters needs no pages, so
// every index is refused.
bool verify_page(const StakeRootRecord& record, std::span<const WeightedLeaf> chunk_roots,
                 std::size_t index, std::span<const StakeEntry> page) {
  if (record.failed()) return false;
  const std::size_t count = record.voting_count;
  const std::size_t chunks_needed = (count + kPageLeaves - 1) / kPageLeaves;
  if (chunk_roots.size() != chunks_needed || index >= chunks_needed) return false;
  // The index check above keeps this subtraction from wrapping. With pages of 4 and ten voters,
  // index 2 expects 10 - 8 = 2 entries.
  const std::size_t expected = std::min(kPageLeaves, count - index * kPageLeaves);
  if (page.size() != expected) return false;
  // Strictly ascending order also rules out a repeated outpoint within the page.
  for (std::size_t i = 1; i < page.size(); ++i)
    if (!(page[i - 1].outpoint < page[i].outpoint)) return false;

  auto all = node_hash(chunk_roots);
  if (!all || all->hash != record.voting_root || all->weight != record.voting_total) return false;

  std::vector<WeightedLeaf> leaves;
  leaves.reserve(page.size());
  for (const StakeEntry& e : page) leaves.push_back(weighted_leaf(e));
  auto chunk = node_hash(leaves);
  // Compares weight as well as hash, which matters for a page of one entry, whose root is the bare
  // leaf and whose hash was never combined with a weight.
  return chunk && *chunk == chunk_roots[index];
}

}  // namespace stake_root
}  // namespace solvenby
