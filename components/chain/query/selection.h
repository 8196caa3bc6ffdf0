// Small pure filters and sums over chain data used by the node: evidence by
// signer keys, conflicting vote pairs, matured stakes and template sizes.
// None writes or keeps state; each runs under whatever lock its caller holds
// for the data it passes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "consensus/base/network_params.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/stake/stake.h"

namespace solvenby {

namespace evidence {

struct Partitioned {
  std::vector<Evidence> named;  // a double signer of the key set
  std::vector<Evidence> others;
};

// Splits records, in input order, by whether some key of the first vote's
// signers is both among the second vote's (an ascending list) and in `keys`.
Partitioned partition_by_keys(std::vector<Evidence> records, const std::set<FinalityKey>& keys);

// The first pair whose evidence (no inline proofs) passes the finality-data
// check as a block's only evidence; none otherwise.
std::optional<Evidence> check_vote_batch(
    const std::vector<std::pair<IndexedVote, IndexedVote>>& pairs, const NetworkParams& params);

// Each record paired with `check(record)`, in input order.
template <class R, class F>
std::vector<std::pair<Evidence, R>> check_all(std::vector<Evidence> records, F&& check) {
  std::vector<std::pair<Evidence, R>> out;
  out.reserve(records.size());
  for (Evidence& e : records) {
    R r = check(e);
    out.emplace_back(std::move(e), std::move(r));
  }
  return out;
}

// Over the records: each one's inline proof count plus 2.
std::uint64_t weight_sum(std::span<const Evidence> records);

}  // namespace evidence

namespace stake {
// Entries with height + stake age (saturating) at most `height`, in order.
std::vector<StakeEntry> matured_entries(std::vector<StakeEntry> entries, std::uint64_t height,
                                        const NetworkParams& params);
}  // namespace stake

namespace attestation {
// Encoded lengths of the attestations, then of the evidence records.
std::uint64_t encoded_size_sum(std::span<const Attestation> attestations,
                               std::span<const Evidence> records = {});
}  // namespace attestation

}  // namespace solvenby
