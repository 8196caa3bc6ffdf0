// A stake state as a node serves it, with the finality snapshot that
// commits to exactly its lists in their order: honest by default, and easy
// to bend for the faults a node may commit.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "consensus/testing/stake_fixtures.h"
#include "light/periods/stake_set.h"

namespace solvenby::light_testing {

using testing_stakes::make_entries;

// Different n give different keys, and the bytes after the second stay zero, so a test can name a
// key by its small number.
inline PublicKey node_key(std::uint8_t n) {
  PublicKey k{};
  k[0] = 0x02;
  k[1] = n;
  return k;
}

inline FinalityKey fkey(std::uint8_t n) {
  FinalityKey k{};
  k[0] = n;
  return k;
}

// Records are encoded in the order of the vector and nothing is sorted here, so a test that
// reorders a list gets the summary of the reordered list.
template <class T, class F>
inline ChunkListSummary summary_of(const std::vector<T>& records, std::string_view tag, F encode) {
  std::vector<Bytes> bytes;
  for (const T& r : records) bytes.push_back(encode(r));
  return chunks::summarize(bytes, tag);
}

template <class T>
inline Bytes enc(const T& r) {
  codec::Writer w;
  r.encode(w);
  return w.take();
}

// A stake state as a node serves it: the lists in the order it sends them.
struct ServedState {
  std::vector<StakeEntry> voters;  // outpoint order
  std::vector<StakeEntry> rest;
  DelegationState registry;
  FfgCheckpoints checkpoints;
  ffg::SnapshotLists finality;
  // Like minted, this goes into the stake record as it stands; neither is derived from the lists,
  // so a test can set them apart from the entries.
  std::uint8_t active = 1;
  std::uint64_t minted = 12'345;

  // The snapshot that commits to exactly these lists, in their order.
  FinalitySnapshot snapshot() const {
    // The steps below depend on each other: pairs, chunk_list, chunk_roots and the five finality
    // summaries must be filled before the stake root record, which is computed from them.
    FinalitySnapshot s;
    std::vector<WeightedLeaf> leaves;
    for (const StakeEntry& e : voters) leaves.push_back(stake_root::weighted_leaf(e));
    const std::vector<WeightedLeaf> proof = stake_root::leaf_proof(leaves).value();
    for (const WeightedLeaf& c : proof) s.pairs.push_back({c.hash, c.weight});
    // The rest list is summarized over leaf hashes, whereas the finality lists below are
    // summarized over encoded records or raw key bytes.
    s.chunk_list = summary_of(rest, chunks::kStakeRest.chunk_tag, [](const StakeEntry& e) {
      const Hash256 h = stake_root::leaf_hash(e);
      return Bytes(h.view().begin(), h.view().end());
    });
    s.chunk_roots = registry.root();
    s.checkpoints = checkpoints;
    FfgChunkRoots& f = s.ffg_chunk_roots;
    f.validators =
        summary_of(finality.validators, chunks::kFfgValidators.chunk_tag, enc<FfgValidator>);
    f.stakes = summary_of(finality.stakes, chunks::kFfgStakes.chunk_tag, enc<FfgStake>);
    f.unbonding =
        summary_of(finality.unbonding, chunks::kFfgUnbonding.chunk_tag, enc<FfgUnbonding>);
    f.proven_keys =
        summary_of(finality.proven_keys, chunks::kFfgProven.chunk_tag, enc<FfgKeyEpoch>);
    f.banned_keys = summary_of(finality.banned_keys, chunks::kFfgBanned.chunk_tag,
                               [](const FinalityKey& k) { return Bytes(k.begin(), k.end()); });
    StakeRootRecord& r = s.stake_root;
    std::vector<WeightedLeaf> chunk_roots;
    // The voting root is rebuilt from the pairs just stored in the snapshot, so the root and the
    // pairs agree whatever the voters are.
    for (const IdU64& p : s.pairs) chunk_roots.push_back({p.id, p.value});
    const WeightedLeaf top = *stake_root::node_hash(chunk_roots);
    r.voting_root = top.hash;
    r.voting_total = top.weight;
    r.voting_count = static_cast<std::uint32_t>(voters.size());
    r.active = active;
    r.rest_root = chunks::list_root(s.chunk_list, chunks::kStakeRest.list_tag);
    r.rest_count = static_cast<std::uint32_t>(rest.size());
    r.registry.minted_total = minted;
    std::tie(r.registry.registry_hash, r.registry.node_count) =
        delegation::registry_hash(s.chunk_roots);
    // The finality root covers the checkpoints together with the five list summaries, so bending
    // one finality list before the call also moves this root.
    r.registry.finality_root = FfgState::state_hash(checkpoints, f);
    return s;
  }

  // The page keeps the order in which the registry visits its nodes, entries and tombs.
  DelegationPage delegation_page() const {
    DelegationPage p;
    registry.nodes().for_each([&](const PublicKey& k, const ServiceNodeRecord& n) {
      p.service_nodes.push_back({k, n});
    });
    registry.entries().for_each([&](const OutPoint& o, const DelegationRecord& d) {
      p.pending.push_back({o, d});
    });
    registry.tombs().for_each([&](const PublicKey& k, std::uint32_t n) {
      p.tombs.push_back({k, n});
    });
    return p;
  }

  FfgListsPage finality_page() const {
    return FfgListsPage{finality.validators, finality.stakes, finality.unbonding,
                        finality.proven_keys, finality.banned_keys};
  }
};

// With voters = 2 and rest = 3, five entries are made; the first two become voters and the last
// three the rest. Both come from one run, so no entry is meant for both lists.
inline ServedState honest_state(std::uint32_t voters, std::uint32_t rest) {
  ServedState s;
  std::vector<StakeEntry> all = StakeList::from(make_entries(voters + rest, 1000), true).entries;
  s.voters.assign(all.begin(), all.begin() + voters);
  s.rest.assign(all.begin() + voters, all.end());
  // The tail goes through StakeList::from again on its own, so its order is that of a list built
  // from just these entries.
  s.rest = StakeList::from(s.rest, true).entries;
  ServiceNodeRecord node;
  node.name = Bytes{'n'};
  s.registry.put_node(node_key(1), node);
  s.registry.put_node(node_key(2), node);
  DelegationRecord d;
  // The delegation points at a node registered just above, while the tomb below uses a key that no
  // registered node has.
  d.current_node = node_key(1);
  s.registry.upsert(testing_stakes::make_entry(100'000, 1).outpoint, d);
  s.registry.put_tomb(node_key(9), 4);
  s.registry.set_totals(DelegationTotals{500, 2});
  s.finality.proven_keys = {FfgKeyEpoch{fkey(1), 1}, FfgKeyEpoch{fkey(2), 3}};
  s.finality.banned_keys = {fkey(7)};
  return s;
}

}  // namespace solvenby::light_testing
