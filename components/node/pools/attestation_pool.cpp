/*
 * Holds the attestation data seen from each finality key and, apart from that, the votes waiting
 * for a block, grouped by target epoch, committee and data. add_vote files a vote,
 * select_for_block joins each group into one aggregate, and remove_included, refuse_aggregate and
 * prune take votes out. Refused votes are remembered so that add_vote does not take them back
 * before clear_refused. The caps are checked against running counters, so a change to a container
 * must change its counter too. No method takes a lock.
 */
#include "node/pools/attestation_pool.h"

#include <limits>
#include <tuple>

namespace solvenby {
namespace {

// Returns references into d, so the result must not outlive it. The slot comes first, which makes
// the start of a seen set its lowest slot.
auto order_of(const AttestationData& d) {
  return std::tie(d.slot, d.source_epoch, d.source_block, d.target_epoch, d.target_block);
}

}  // namespace

bool AttestationDataLess::operator()(const AttestationData& a, const AttestationData& b) const {
  return order_of(a) < order_of(b);
}

// The target epoch must stay the first criterion: remove_included scans one epoch as a single
// unbroken range.
bool VoteKey::operator<(const VoteKey& o) const {
  if (target_epoch != o.target_epoch) return target_epoch < o.target_epoch;
  if (committee_index != o.committee_index) return committee_index < o.committee_index;
  return AttestationDataLess{}(data, o.data);
}

void AttestationPool::add(const FinalityKey& key, const AttestationData& data) {
  auto it = seen_.find(key);
  // A key whose set is full may still add at the total cap, because the new entry pushes out an
  // old one and the total stays the same.
  const bool grows = it == seen_.end() || it->second.size() < kSeenPerKey;
  if (grows && seen_entries_ >= kMaxSeenEntries) return;
  if (it == seen_.end()) it = seen_.emplace(key, SeenSet{}).first;
  if (!it->second.insert(data).second) return;
  ++seen_entries_;
  // Drops the lowest entry in order, which can be the one just inserted if its slot is the oldest.
  while (it->second.size() > kSeenPerKey) {
    it->second.erase(it->second.begin());
    --seen_entries_;
  }
}

bool AttestationPool::add_vote(const Attestation& vote, const FinalityKey& key,
                               std::uint64_t member_index, std::uint64_t bit_len) {
  if (vote_count_ >= kMaxVotes) return false;
  const VoteKey vk{vote.data.target_epoch, vote.committee_index, vote.data};
  // Checked before the group is looked up with [], which would otherwise leave an empty group
  // behind for a refused vote.
  if (auto r = refused_.find(vk); r != refused_.end() && r->second.contains(member_index))
    return false;
  VoteGroup& group =
      votes_[VoteKey{vote.data.target_epoch, vote.committee_index, vote.data}];
  group.bit_len = bit_len;
  if (!group.members.emplace(member_index, GroupMember{key, vote.signature}).second) return false;
  ++vote_count_;
  return true;
}

void AttestationPool::prune(std::uint64_t epoch) {
  // At epoch 10, votes for target epoch 9 and later stay, and seen data from 6 on. The tests for
  // small epochs keep the subtractions from wrapping. Both counters are recounted from what
  // survives.
  const std::uint64_t keep_votes = epoch == 0 ? 0 : epoch - 1;
  std::uint64_t count = 0;
  for (auto it = votes_.begin(); it != votes_.end();) {
    if (it->first.target_epoch < keep_votes) {
      it = votes_.erase(it);
    } else {
      count += it->second.members.size();
      ++it;
    }
  }
  vote_count_ = count;
  const std::uint64_t keep_seen = epoch < 4 ? 0 : epoch - 4;
  seen_entries_ = 0;
  for (auto it = seen_.begin(); it != seen_.end();) {
    std::erase_if(it->second, [&](const AttestationData& d) { return d.target_epoch < keep_seen; });
    seen_entries_ += it->second.size();
    it = it->second.empty() ? seen_.erase(it) : std::next(it);
  }
}

void AttestationPool::remove_included(const FinalityKey& key, const AttestationData& data) {
  // Groups of one target epoch are adjacent: the map orders by it first.
  auto it = votes_.lower_bound(VoteKey{data.target_epoch, 0, AttestationData{}});
  while (it != votes_.end() && it->first.target_epoch == data.target_epoch) {
    if (it->first.data == data) {
      // Matches by finality key, not by member index, and looks in the groups of every committee
      // that hold this data.
      const std::size_t removed = std::erase_if(
          it->second.members, [&](const auto& m) { return m.second.key == key; });
      vote_count_ -= removed;
    }
    it = it->second.members.empty() ? votes_.erase(it) : std::next(it);
  }
}

// Removes each waiting vote whose bit is set in the aggregate and notes it as refused; votes in
// the group without a set bit stay.
void AttestationPool::refuse_aggregate(const Attestation& aggregate) {
  const VoteKey vk{aggregate.data.target_epoch, aggregate.committee_index, aggregate.data};
  auto group = votes_.find(vk);
  if (group == votes_.end()) return;
  const Bytes& bits = aggregate.aggregation_bits;
  std::erase_if(group->second.members, [&](const auto& m) {
    const std::uint64_t index = m.first;
    // Member 10 is bit 2 of byte 1. An index past the end of the bits counts as not set.
    if (index / 8 >= bits.size() || ((bits[index / 8] >> (index % 8)) & 1) == 0) return false;
    --vote_count_;
    // Once the refused list is full, the vote is still removed but no longer remembered.
    if (refused_count_ < kMaxVotes && refused_[vk].insert(index).second) ++refused_count_;
    return true;
  });
  if (group->second.members.empty()) votes_.erase(group);
}

void AttestationPool::clear_refused() {
  refused_.clear();
  refused_count_ = 0;
}

std::vector<AttestationPool::Aggregate> AttestationPool::select_for_block(
    const VotePredicate& use) const {
  std::vector<Aggregate> out;
  std::vector<BlsSignature> signatures;
  std::vector<std::uint32_t> positions;
  for (const auto& [vk, group] : votes_) {
    // Positions are 32 bits wide, so a longer group cannot be expressed.
    if (group.bit_len > std::numeric_limits<std::uint32_t>::max()) continue;
    signatures.clear();
    positions.clear();
    Aggregate a;
    for (const auto& [index, m] : group.members) {
      // Stopping here relies on the members being ordered by index.
      if (index >= group.bit_len) break;  // cannot be placed in the bits
      if (!use(vk.target_epoch, vk.committee_index, vk.data, index)) continue;
      signatures.push_back(m.signature);
      positions.push_back(static_cast<std::uint32_t>(index));
      a.keys.push_back(m.key);
    }
    if (signatures.empty()) continue;
    auto sum = ffg::aggregate_signatures(signatures);
    // A group that cannot be aggregated is left out of the result; its votes stay in the pool.
    if (!sum) continue;
    auto bits = ffg::bits_from_indices(static_cast<std::uint32_t>(group.bit_len), positions);
    if (!bits) continue;
    a.attestation.committee_index = vk.committee_index;
    a.attestation.data = vk.data;
    a.attestation.aggregation_bits = std::move(*bits);
    a.attestation.signature = *sum;
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::pair<Attestation, FinalityKey>> AttestationPool::pending_votes() const {
  std::vector<std::pair<Attestation, FinalityKey>> out;
  out.reserve(vote_count_);
  for (const auto& [vk, group] : votes_) {
    if (group.bit_len > std::numeric_limits<std::uint32_t>::max()) continue;
    for (const auto& [index, m] : group.members) {
      // May cut off a large index, but the value is used only when the index is below bit_len,
      // which fits 32 bits.
      const std::uint32_t position = static_cast<std::uint32_t>(index);
      auto bits = index < group.bit_len
                      ? ffg::bits_from_indices(static_cast<std::uint32_t>(group.bit_len),
                                               std::span<const std::uint32_t>(&position, 1))
                      : std::nullopt;
      if (!bits) continue;
      Attestation a;
      a.committee_index = vk.committee_index;
      a.data = vk.data;
      a.aggregation_bits = std::move(*bits);
      a.signature = m.signature;
      out.emplace_back(std::move(a), m.key);
    }
  }
  return out;
}

// A refused member counts as present too, matching add_vote, which would turn it away.
bool AttestationPool::has_member(const VoteKey& key, std::uint64_t member_index) const {
  if (auto r = refused_.find(key); r != refused_.end() && r->second.contains(member_index))
    return true;
  auto it = votes_.find(key);
  return it != votes_.end() && it->second.members.contains(member_index);
}

std::vector<AttestationData> AttestationPool::seen_by(const FinalityKey& key) const {
  auto it = seen_.find(key);
  if (it == seen_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace solvenby
