/*
 * Small helpers that each turn their arguments into a result and call none of the others. Record
 * lists taken by value are moved from or trimmed in place, so a caller that moves its list in
 * avoids copies. Weights and stake maturity clamp at the 64-bit maximum instead of wrapping.
 */
#include "chain/query/selection.h"

#include <algorithm>

#include "common/checked_math.h"
#include "consensus/finality/finality_data.h"

namespace solvenby {
namespace evidence {

Partitioned partition_by_keys(std::vector<Evidence> records, const std::set<FinalityKey>& keys) {
  Partitioned out;
  for (Evidence& e : records) {
    const auto& second = e.vote2.keys;
    bool named = false;
    for (const FinalityKey& k : e.vote1.keys) {
      // The binary search relies on the second vote's keys being ascending; unsorted, a shared key
      // could be missed and the record filed under others.
      if (std::binary_search(second.begin(), second.end(), k) && keys.contains(k)) {
        named = true;
        break;
      }
    }
    (named ? out.named : out.others).push_back(std::move(e));
  }
  return out;
}

std::optional<Evidence> check_vote_batch(
    const std::vector<std::pair<IndexedVote, IndexedVote>>& pairs, const NetworkParams& params) {
  for (const auto& [a, b] : pairs) {
    Evidence e{a, b, {}};
    // The span views the local record as a list of one, with no attestations beside it.
    if (ffg::check_attestations({}, std::span<const Evidence>(&e, 1), 0, params)) return e;
  }
  return std::nullopt;
}

std::uint64_t weight_sum(std::span<const Evidence> records) {
  std::uint64_t sum = 0;
  // Records with 0 and 3 proofs weigh 2 + 5 = 7.
  for (const Evidence& e : records) sum = checked::sat_add(sum, e.proofs.size() + 2);
  return sum;
}

}  // namespace evidence

namespace stake {
std::vector<StakeEntry> matured_entries(std::vector<StakeEntry> entries, std::uint64_t height,
                                        const NetworkParams& params) {
  std::erase_if(entries, [&](const StakeEntry& e) {
    // With a stake age of 50, an entry at height 100 is kept from height 150 on.
    return checked::sat_add(e.height, params.stake_age) > height;
  });
  return entries;
}
}  // namespace stake

namespace attestation {
std::uint64_t encoded_size_sum(std::span<const Attestation> attestations,
                               std::span<const Evidence> records) {
  std::uint64_t sum = 0;
  for (const Attestation& a : attestations) sum += a.encode().size();
  for (const Evidence& e : records) sum += e.encode().size();
  return sum;
}
}  // namespace attestation
}  // namespace solvenby
