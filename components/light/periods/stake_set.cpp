/*
 * Rebuilds a period's stake state from downloaded pages, checking each part against hashes that
 * lead back to one expected root. Starting ties the snapshot's counts and chunk hashes to that
 * root and sets up a builder. Pages are then added in serving order, tree stakes first and the
 * nine lists after them, and finishing recomputes the whole root from what was kept. The builder
 * carries all progress between pages, and a refusal doesn't undo the records accepted before it.
 */
#include "light/periods/stake_set.h"

#include <algorithm>

#include "common/checked_math.h"

namespace solvenby {

// OverLimits, like a value outside the enum, gives an empty view. The other views point at string
// literals, so they stay valid for the whole run.
std::string_view stake_set_words(StakeSetError e) {
  switch (e) {
    case StakeSetError::OutOfOrder:
      return "out of order";
    case StakeSetError::TooMany:
      return "with more stakes than can exist";
    case StakeSetError::RootMismatch:
      return "that doesn't rebuild its root";
    case StakeSetError::OverLimits:
      break;
  }
  return {};
}

namespace stakes {
namespace {

// The codes are the enum's own values, 0 to 3, so they can't collide with kPageAccepted at 255.
// Renumbering the enum changes what callers receive.
constexpr std::uint8_t code(StakeSetError e) {
  return static_cast<std::uint8_t>(e);
}

// A ChunkCheck answer as a refusal code; none when accepted.
std::optional<StakeSetError> refusal(ChunkCheck c) {
  switch (c) {
    case ChunkCheck::Accepted:
      return std::nullopt;
    case ChunkCheck::TooMany:
      return StakeSetError::TooMany;
    case ChunkCheck::Mismatch:
      break;
  }
  return StakeSetError::RootMismatch;
}

// Rounds up without adding to the count first, which could overflow. With k records to a chunk, 0
// gives 0 chunks, k gives 1 and k + 1 gives 2.
std::uint64_t chunks_for(std::uint64_t count) {
  return count / chunks::kChunkRecords + (count % chunks::kChunkRecords != 0 ? 1 : 0);
}

}  // namespace

// These 33 + 4 = 37 bytes are what the tomb list's chunk check takes in, so another layout would
// no longer match the declared chunk hashes.
Bytes encode_tomb(const KeyU32& tomb) {
  codec::Writer w(37);
  codec::write_raw(w, tomb.key);
  codec::write_u32(w, tomb.value);
  return std::move(w).take();
}

std::variant<StakeSetBuilder, StakeSetError> start_stake_set(FinalitySnapshot snapshot,
                                                             const Hash256& expected_root,
                                                             std::uint64_t max_stakes) {
  const StakeRootRecord& root = snapshot.stake_root;
  // This comes first because the later checks compare against fields of this record, which mean
  // something only once it hashes to the expected root.
  if (stake_root::root_v3(root) != expected_root) return StakeSetError::RootMismatch;
  if (std::uint64_t{root.voting_count} + root.rest_count > max_stakes)
    return StakeSetError::TooMany;

  const ChunkRoots& registry = snapshot.chunk_roots;
  const std::uint64_t registry_items =
      std::uint64_t{registry.nodes.count} + registry.entries.count + registry.tombs.count;
  // The three registry lists share one limit of three times the stake limit: 6,600,000 records for
  // kMaxStakes.
  if (registry_items > checked::sat_mul(3, max_stakes)) return StakeSetError::OverLimits;
  const FfgChunkRoots& ffg = snapshot.ffg_chunk_roots;
  if (ffg.validators.count > kMaxValidators || ffg.stakes.count > kMaxFinalityStakes ||
      ffg.unbonding.count > kMaxUnbonding || ffg.proven_keys.count > kMaxProvenKeys ||
      ffg.banned_keys.count > kMaxBannedKeys) {
    return StakeSetError::OverLimits;
  }

  std::vector<WeightedLeaf> chunk_roots;
  chunk_roots.reserve(snapshot.pairs.size());
  for (const IdU64& p : snapshot.pairs) chunk_roots.push_back(WeightedLeaf{p.id, p.value});
  // Page checks look up one declared hash per chunk, so the number of pairs must fit the voting
  // count exactly.
  if (chunk_roots.size() != chunks_for(root.voting_count)) return StakeSetError::RootMismatch;
  const std::optional<WeightedLeaf> top = stake_root::node_hash(chunk_roots);
  // The total weight must match as well as the hash. A tree that can't be hashed counts as a
  // mismatch.
  if (!top || top->hash != root.voting_root || top->weight != root.voting_total) {
    return StakeSetError::RootMismatch;
  }
  if (snapshot.chunk_list.count != root.rest_count ||
      chunks::list_root(snapshot.chunk_list, chunks::kStakeRest.list_tag) != root.rest_root) {
    return StakeSetError::RootMismatch;
  }
  // Ties the counts and chunk roots of the nodes, pending entries and tombs to the stake root, so
  // later pages can be checked against them.
  const auto [registry_hash, node_count] = delegation::registry_hash(registry);
  if (registry_hash != root.registry.registry_hash || node_count != root.registry.node_count) {
    return StakeSetError::RootMismatch;
  }
  if (FfgState::state_hash(snapshot.checkpoints, ffg) != root.registry.finality_root) {
    return StakeSetError::RootMismatch;
  }

  // The snapshot's parts now agree with the root, so they can become the values that pages are
  // measured against.
  StakeSetBuilder b;
  b.checkpoints = snapshot.checkpoints;
  b.stake_chunks = std::move(chunk_roots);
  b.expected = root;
  b.delegation_totals = DelegationTotals{registry.min_self_stake, registry.node_count};
  b.delegation = DelegationState{};
  // The checks are indexed by the List enum, so they must be added in its order, from Rest at 0 to
  // Banned at 8. Swapping two would check records against another list's tag and hashes.
  b.checks.reserve(StakeSetBuilder::kLists);
  b.checks.emplace_back(chunks::kStakeRest.chunk_tag, std::move(snapshot.chunk_list));
  b.checks.emplace_back(chunks::kSnNodes.chunk_tag, registry.nodes);
  b.checks.emplace_back(chunks::kSnPending.chunk_tag, registry.entries);
  b.checks.emplace_back(chunks::kSnTombs.chunk_tag, registry.tombs);
  b.checks.emplace_back(chunks::kFfgValidators.chunk_tag, ffg.validators);
  b.checks.emplace_back(chunks::kFfgStakes.chunk_tag, ffg.stakes);
  b.checks.emplace_back(chunks::kFfgUnbonding.chunk_tag, ffg.unbonding);
  b.checks.emplace_back(chunks::kFfgProven.chunk_tag, ffg.proven_keys);
  b.checks.emplace_back(chunks::kFfgBanned.chunk_tag, ffg.banned_keys);
  return b;
}

namespace {

// Whether every list before `list` (the tree stakes first) is complete.
bool earlier_complete(const StakeSetBuilder& b, std::size_t list) {
  if (!b.tree_complete()) return false;
  // For Rest, which is list 0, the loop doesn't run and only the tree stakes must be complete.
  for (std::size_t i = 0; i < list; ++i) {
    if (!b.list_complete(i)) return false;
  }
  return true;
}

// Collects leaves until a chunk is full or the last stake has arrived, then compares their node
// with the declared one. A chunk may span pages, as its leaves wait in the builder.
std::optional<StakeSetError> add_tree_stakes(StakeSetBuilder& b, std::vector<StakeEntry>& page) {
  for (StakeEntry& e : page) {
    // Tested before the stake is added, so the builder never holds more tree stakes than the root
    // declares.
    if (b.stakes.size() >= b.expected.voting_count) return StakeSetError::TooMany;
    // Strictly ascending, so a repeated outpoint is refused too, including across a page boundary.
    if (!b.stakes.empty() && !(b.stakes.back().outpoint < e.outpoint)) {
      return StakeSetError::OutOfOrder;
    }
    b.leaves.push_back(stake_root::weighted_leaf(e));
    b.stakes.push_back(std::move(e));
    // The second test closes a short last chunk. With k records to a chunk and k + 1 stakes,
    // checks happen after stake k at index (k - 1) / k = 0 and after stake k + 1 at index k / k =
    // 1.
    if (b.leaves.size() < chunks::kChunkRecords && !b.tree_complete()) continue;
    const std::size_t index = (b.stakes.size() - 1) / chunks::kChunkRecords;
    const std::optional<WeightedLeaf> chunk = stake_root::node_hash(b.leaves);
    if (!chunk || index >= b.stake_chunks.size() || *chunk != b.stake_chunks[index]) {
      return StakeSetError::RootMismatch;
    }
    b.leaves.clear();
  }
  return std::nullopt;
}

// Feeds the records of one list: each must come after the one before by
// `key` (when ordered), then its chunk record is checked and it is kept.
template <class Rec, class Key, class Feed, class Keep>
std::optional<StakeSetError> add_list(StakeSetBuilder& b, std::size_t list, std::vector<Rec>& page,
                                      Key key, Feed feed, Keep keep) {
  // An empty list passes before the order test, so pages that still carry tree stakes can leave
  // the later lists empty.
  if (page.empty()) return std::nullopt;
  if (!earlier_complete(b, list)) return StakeSetError::OutOfOrder;
  for (Rec& r : page) {
    // The key test compares with the last record kept, so test, check and keep must run record by
    // record. The record is encoded before keep moves it away.
    if (!key(r)) return StakeSetError::OutOfOrder;
    if (auto bad = refusal(chunks::verify_record(b.checks[list], feed(r)))) return bad;
    keep(std::move(r));
  }
  return std::nullopt;
}

template <class T>
Bytes encoded(const T& r) {
  codec::Writer w;
  r.encode(w);
  return std::move(w).take();
}

// For the finality lists order isn't tested per record. Their state is built from the full lists
// at the end, and a failure there is reported as OutOfOrder.
constexpr auto kAnyOrder = [](const auto&) { return true; };

}  // namespace

// Takes the lists in serving order and stops at the first refusal, whose code is returned. One
// page may complete a list and begin the next, because completeness is looked up again for each
// list.
std::uint8_t add_state_page(StakeSetBuilder& b, std::vector<StakeEntry> tree_stakes,
                            std::vector<StakeEntry> rest_stakes, DelegationPage delegation,
                            FfgListsPage finality) {
  using L = StakeSetBuilder;
  std::optional<StakeSetError> bad = add_tree_stakes(b, tree_stakes);
  if (!bad) {
    bad = add_list(
        b, L::Rest, rest_stakes,
        [&](const StakeEntry& e) { return b.rest.empty() || b.rest.back().outpoint < e.outpoint; },
        [](const StakeEntry& e) {
          const Hash256 h = stake_root::leaf_hash(e);
          return Bytes(h.view().begin(), h.view().end());
        },
        [&](StakeEntry&& e) { b.rest.push_back(std::move(e)); });
  }
  if (!bad) {
    // Nodes go into the delegation state rather than a vector, so the last key is remembered apart
    // for the order test. Pending entries and tombs work the same way.
    bad = add_list(
        b, L::Nodes, delegation.service_nodes,
        [&](const ServiceNodeEntry& n) { return !b.last_node || *b.last_node < n.node_key; },
        [](const ServiceNodeEntry& n) {
          const Hash256 h = ServiceNode::leaf_hash(n.node_key, n.record);
          return Bytes(h.view().begin(), h.view().end());
        },
        [&](ServiceNodeEntry&& n) {
          b.last_node = n.node_key;
          b.delegation.put_node(n.node_key, std::move(n.record));
        });
  }
  if (!bad) {
    bad = add_list(
        b, L::Pending, delegation.pending,
        [&](const PendingDelegationEntry& p) {
          return !b.last_pending || *b.last_pending < p.outpoint;
        },
        [](const PendingDelegationEntry& p) {
          codec::Writer w;
          p.outpoint.encode(w);
          p.record.encode(w);
          return std::move(w).take();
        },
        [&](PendingDelegationEntry&& p) {
          b.last_pending = p.outpoint;
          b.delegation.upsert(p.outpoint, std::move(p.record));
        });
  }
  if (!bad) {
    bad = add_list(
        b, L::Tombs, delegation.tombs,
        [&](const KeyU32& t) { return !b.last_tomb || *b.last_tomb < t.key; },
        [](const KeyU32& t) { return encode_tomb(t); },
        [&](KeyU32&& t) {
          b.last_tomb = t.key;
          b.delegation.put_tomb(t.key, t.value);
        });
  }
  if (!bad) {
    bad = add_list(
        b, L::Validators, finality.validators, kAnyOrder,
        [](const FfgValidator& v) { return encoded(v); },
        [&](FfgValidator&& v) { b.finality.validators.push_back(std::move(v)); });
  }
  if (!bad) {
    bad = add_list(
        b, L::FinalityStakes, finality.stakes, kAnyOrder,
        [](const FfgStake& s) { return encoded(s); },
        [&](FfgStake&& s) { b.finality.stakes.push_back(std::move(s)); });
  }
  if (!bad) {
    bad = add_list(
        b, L::Unbonding, finality.unbonding, kAnyOrder,
        [](const FfgUnbonding& u) { return encoded(u); },
        [&](FfgUnbonding&& u) { b.finality.unbonding.push_back(std::move(u)); });
  }
  if (!bad) {
    bad = add_list(
        b, L::Proven, finality.proven_keys, kAnyOrder,
        [](const FfgKeyEpoch& k) { return encoded(k); },
        [&](FfgKeyEpoch&& k) { b.finality.proven_keys.push_back(std::move(k)); });
  }
  if (!bad) {
    bad = add_list(
        b, L::Banned, finality.banned_keys, kAnyOrder,
        [](const FinalityKey& k) { return Bytes(k.begin(), k.end()); },
        [&](FinalityKey&& k) { b.finality.banned_keys.push_back(k); });
  }
  // The steps above refuse only with OutOfOrder, TooMany or RootMismatch, so the code is 0, 1 or
  // 2. OverLimits can come only from the start.
  return bad ? code(*bad) : kPageAccepted;
}

std::variant<StakeSet, StakeSetError> finish_stake_set(StakeSetBuilder b) {
  if (!b.tree_complete()) return StakeSetError::RootMismatch;
  // A download that ended early is refused here, before any state is built from partial lists.
  for (std::size_t i = 0; i < StakeSetBuilder::kLists; ++i) {
    if (!b.list_complete(i)) return StakeSetError::RootMismatch;
  }
  // The totals came with the snapshot, not the pages, and are set before the registry root is
  // taken below.
  b.delegation.set_totals(b.delegation_totals);
  std::optional<FfgState> finality = FfgState::from_snapshot(b.checkpoints, b.finality);
  if (!finality) return StakeSetError::OutOfOrder;
  const auto [registry_hash, node_count] = delegation::registry_hash(b.delegation.root());
  RegistryRecord registry;
  // No page carries the minted total or the active flag, so both are copied from the expected
  // record, whose hash was checked at the start. The registry hash, node count and finality root
  // are recomputed from the records kept.
  registry.minted_total = b.expected.registry.minted_total;
  registry.registry_hash = registry_hash;
  registry.node_count = node_count;
  registry.finality_root = finality->root();
  const StakeRootRecord rebuilt = stake_root::build(b.stakes, b.rest, b.expected.active, registry);
  // A failed rebuild is refused outright, and otherwise every compared field must equal the
  // expected record.
  if (rebuilt.failed() || rebuilt != b.expected) return StakeSetError::RootMismatch;
  return StakeSet{rebuilt, std::move(b.stakes), std::move(b.rest), std::move(b.delegation),
                  std::move(*finality)};
}

}  // namespace stakes
}  // namespace solvenby
