/*
 * Judges from peers' announced tips whether the node follows the same chain as they do. Each
 * announced block is looked up in the chain index and either matched against the active chain near
 * the tip or walked back through its parents to the fork. Counts over eligible peers build on
 * those two tests, and signing_readiness turns flags, counts and conflicts into one answer.
 * Nothing is stored between calls.
 */
#include "node/votes/signing_readiness.h"

#include <algorithm>

#include "node/discovery/addr_book.h"

namespace solvenby {

std::optional<ChainIndexView::Entry> ChainStateIndexView::entry(const Hash256& id) const {
  const IndexEntry* e = chain_.index_entry(id);
  if (!e) return std::nullopt;
  return Entry{e->height, e->header.prev_id};
}

namespace readiness {

namespace {

// Relies on active_length() never being 0; the unsigned subtraction would wrap.
std::uint64_t tip_height(const ChainIndexView& chain) { return chain.active_length() - 1; }

bool on_active(const ChainIndexView& chain, const Hash256& id, std::uint64_t height) {
  // The length test comes first so that active_at is never asked for a height above the tip.
  return height < chain.active_length() && chain.active_at(height) == id;
}

}  // namespace

bool in_step(const ChainIndexView& chain, const Hash256& announced) {
  const std::optional<ChainIndexView::Entry> e = chain.entry(announced);
  if (!e) return false;
  const std::uint64_t t = tip_height(chain);
  // Clamped at 0 for short chains: t = 100 gives heights 94 to 100, t = 4 gives 0 to 4.
  const std::uint64_t low = t > kInStepDepth ? t - kInStepDepth : 0;
  return e->height >= low && e->height <= t && on_active(chain, announced, e->height);
}

bool on_conflicting_branch(const ChainIndexView& chain, const Hash256& announced) {
  std::optional<ChainIndexView::Entry> e = chain.entry(announced);
  if (!e) return false;
  const std::uint64_t t = tip_height(chain);
  const std::uint64_t ahead = e->height > t ? e->height - t : 0;
  // The walk may need one step per block above the tip, plus slack to find the fork. A block 10
  // above the tip allows 75 visits, itself included; one at or below the tip allows 65; none gets
  // more than 4097.
  const std::uint64_t bound = std::min(ahead + kWalkSlack, kWalkCap) + 1;
  Hash256 id = announced;
  for (std::uint64_t visited = 0;; ++visited) {
    if (visited >= bound) return true;
    if (on_active(chain, id, e->height)) {
      // Here e is the fork point, unless the announced block itself is active. With t = 100, a
      // fork at 94 is tolerated and one at 93 is a conflict.
      return id == announced ? false : t - e->height > kInStepDepth;
    }
    if (e->height == 0) return true;
    const Hash256 parent = e->parent;
    e = chain.entry(parent);
    // A gap in the ancestry counts as a conflict, unlike an announced block that is itself
    // unknown.
    if (!e) return true;
    id = parent;
  }
}

bool branch_conflict(std::span<const PeerView> peers, const ChainIndexView& chain) {
  return std::any_of(peers.begin(), peers.end(), [&](const PeerView& p) {
    return p.eligible() && p.announced_tip && on_conflicting_branch(chain, *p.announced_tip);
  });
}

std::uint64_t in_step_groups(std::span<const PeerView> peers, const ChainIndexView& chain) {
  std::set<Bytes> groups;
  for (const PeerView& p : peers) {
    if (p.eligible() && p.announced_tip && in_step(chain, *p.announced_tip)) {
      // Peers sharing a network group count once, however many there are.
      groups.insert(addrbook::net_group(p.address));
    }
  }
  return groups.size();
}

std::uint64_t in_step_known_keys(std::span<const PeerView> peers, const ChainIndexView& chain,
                                 const std::set<NodeKey>& known) {
  if (known.empty()) return 0;
  std::set<NodeKey> seen;
  for (const PeerView& p : peers) {
    if (p.eligible() && known.contains(p.node_key) && p.announced_tip &&
        in_step(chain, *p.announced_tip)) {
      seen.insert(p.node_key);
    }
  }
  return seen.size();
}

std::uint64_t known_key_peers(std::span<const PeerView> peers, const std::set<NodeKey>& known) {
  std::set<NodeKey> seen;
  for (const PeerView& p : peers) {
    if (p.eligible() && known.contains(p.node_key)) seen.insert(p.node_key);
  }
  return seen.size();
}

std::set<NodeKey> built_in_node_keys(Network network) {
  if (network != Network::testnet) return {};
  // The static keys of the project's two test-network nodes.
  NodeKey first{};
  NodeKey second{};
  static constexpr std::uint8_t kFirst[32] = {
      0x5b, 0x1e, 0x9a, 0x44, 0x0d, 0xc2, 0x73, 0x8f, 0x21, 0xe6, 0x3a, 0xb7, 0x90, 0x14, 0x6c, 0xd5,
      0x48, 0xfa, 0x02, 0x9e, 0x37, 0xc1, 0x6b, 0x88, 0xd3, 0x5f, 0x10, 0xa4, 0x7e, 0x29, 0xc6, 0x03};
  static constexpr std::uint8_t kSecond[32] = {
      0xa7, 0x3d, 0x61, 0xf0, 0x8c, 0x15, 0xe2, 0x49, 0xb6, 0x0a, 0x7f, 0xd8, 0x23, 0x94, 0x5e, 0xc1,
      0x1b, 0x86, 0xe9, 0x32, 0x70, 0xad, 0x4c, 0xf7, 0x09, 0x65, 0xbe, 0x12, 0xd0, 0x8a, 0x37, 0xfc};
  std::copy(std::begin(kFirst), std::end(kFirst), first.begin());
  std::copy(std::begin(kSecond), std::end(kSecond), second.begin());
  return {first, second};
}

SigningReadiness signing_readiness(const ReadinessFlags& flags, bool needs_peers,
                                   std::span<const PeerView> peers, const ChainIndexView& chain,
                                   const std::set<NodeKey>& known) {
  using K = SigningReadinessKind;
  if (!(flags.peer_check && needs_peers)) {
    return {flags.conflict_watch ? K::WatchedClear : K::Clear, 0, 0};
  }
  if (flags.conflict_watch) {
    // While watching, group and key counts are not consulted, and without conflict_test no branch
    // is walked.
    return {flags.conflict_test && branch_conflict(peers, chain) ? K::WatchedConflict
                                                                 : K::WatchedClear,
            0, 0};
  }
  const std::uint64_t g = in_step_groups(peers, chain);
  // Enough independent groups settle the answer before any conflict is looked for, so one straying
  // peer cannot block it.
  if (g >= kEnoughGroups) return {K::Clear, 0, 0};
  const std::uint64_t k = in_step_known_keys(peers, chain, known);
  // Below four groups, a conflict outranks both remaining answers, even when enough known nodes
  // are in step.
  if (branch_conflict(peers, chain)) return {K::Conflict, 0, 0};
  if (k < kEnoughKnownNodes) return {K::TooFewPeers, g, k};
  return {K::KnownNodesInStep, 0, 0};
}

}  // namespace readiness
}  // namespace solvenby
