/*
 * Follows parent links down from a block to place it against the active chain. walk_to_active
 * builds the branch that hash_at then indexes; same_branch_within makes a short walk of its own,
 * and backing_groups runs that walk once per announcement and counts the distinct results of
 * net_group. fork_is_old stands apart and works on times and parameters alone.
 */
#include "light/branch/branch_walk.h"

#include <algorithm>
#include <set>

#include "common/checked_math.h"

namespace solvenby::branch {

LightResult<std::optional<HeaderBranch>> walk_to_active(HeaderStore& store, const Hash256& tip) {
  const std::optional<HeaderRecord> top = SOLVENBY_TRY(store.header(tip));
  if (!top) return fail(LightError::corrupt("a branch tip is not stored"));
  HeaderBranch out;
  out.tip = tip;
  out.tip_height = top->height;
  Hash256 at = tip;
  std::uint64_t height = top->height;
  while (true) {
    // Being active is asked before being invalid, so a mark on the fork block itself does not
    // discard the branch.
    if (SOLVENBY_TRY(store.is_active(at))) break;
    if (SOLVENBY_TRY(store.is_invalid(at))) return std::optional<HeaderBranch>{};
    out.hashes.push_back(at);
    const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store.header(at));
    if (!rec) return fail(LightError::corrupt("a header's parent is missing"));
    // A sound store always has the genesis block active; a walk that would
    // pass below it is damage.
    if (height == 0) return fail(LightError::corrupt("a branch does not meet the active chain"));
    at = rec->header.prev_id;
    --height;
  }
  // The walk collects the tip first. From a tip at 9 over a fork at 5 it pushes 9, 8, 7, 6; turned
  // round, index 0 is the block at 6.
  std::reverse(out.hashes.begin(), out.hashes.end());
  out.fork_height = height;
  return std::optional<HeaderBranch>{std::move(out)};
}

LightResult<std::optional<Hash256>> hash_at(const HeaderBranch& branch, HeaderStore& store,
                                            std::uint64_t height) {
  if (height <= branch.fork_height) return store.active_hash_at(height);
  // With the fork at 5, height 6 gives index 0 and height 9 index 3. The early return above keeps
  // this subtraction from wrapping.
  const std::uint64_t i = height - branch.fork_height - 1;
  if (i < branch.hashes.size()) return std::optional<Hash256>{branch.hashes[i]};
  return std::optional<Hash256>{};
}

LightResult<bool> same_branch_within(HeaderStore& store, const Hash256& a, const Hash256& b) {
  const std::optional<HeaderRecord> ra = SOLVENBY_TRY(store.header(a));
  const std::optional<HeaderRecord> rb = SOLVENBY_TRY(store.header(b));
  if (!ra || !rb) return false;
  const bool a_higher = ra->height >= rb->height;
  const HeaderRecord& high = a_higher ? *ra : *rb;
  const HeaderRecord& low = a_higher ? *rb : *ra;
  const std::uint64_t d = high.height - low.height;
  if (d > kNearHeights) return false;
  // Exactly d parent steps are taken, so two blocks of equal height are compared directly by hash.
  Hash256 at = high.hash;
  for (std::uint64_t i = 0; i < d; ++i) {
    const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store.header(at));
    if (!rec) return false;
    at = rec->header.prev_id;
  }
  return at == low.hash;
}

Bytes net_group(const NodeEndpoint& address) {
  const IpAddress ip = address.ip.unmapped();
  if (ip.is_v4()) return Bytes{0x04, ip.bytes[0], ip.bytes[1]};
  return Bytes{0x06, ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]};
}

LightResult<std::uint64_t> backing_groups(
    HeaderStore& store, std::span<const std::pair<NodeEndpoint, Hash256>> announced,
    const Hash256& target) {
  std::set<Bytes> groups;
  for (const auto& [address, id] : announced) {
    if (SOLVENBY_TRY(same_branch_within(store, id, target))) groups.insert(net_group(address));
  }
  return static_cast<std::uint64_t>(groups.size());
}

bool fork_is_old(std::uint64_t time, std::uint64_t now, const NetworkParams& params) {
  if (params.network == Network::regtest) return false;
  const std::uint64_t periods = checked::sat_mul(2, params.snapshot_interval);
  // The subtractions stop at zero instead of wrapping. If unlock_delay is no more than two
  // snapshot intervals, half is 0 and a time one second back already counts as old.
  const std::uint64_t span = params.unlock_delay > periods ? params.unlock_delay - periods : 0;
  const std::uint64_t window = span > 0 ? span - 1 : 0;
  const std::uint64_t half = checked::sat_mul(window, params.block_time) / 2;
  const std::uint64_t elapsed = now > time ? now - time : 0;
  return elapsed > half;
}

}  // namespace solvenby::branch
