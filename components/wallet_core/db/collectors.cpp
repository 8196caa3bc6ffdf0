// Collectors over wallet records.
#include "wallet_core/db/collectors.h"

namespace solvenby::collect {

std::vector<ReusableAddress> request_candidates(std::span<const ReusableAddress> unpaid,
                                                std::span<const Bytes> labelled) {
  std::vector<ReusableAddress> out;
  for (const auto& a : unpaid) {
    const bool has_label = std::any_of(labelled.begin(), labelled.end(), [&](const Bytes& l) {
      return std::ranges::equal(l, a.second.bytes);
    });
    if (!has_label) out.push_back(a);
  }
  return out;
}

std::vector<Bytes> unclaimed_claim_locks(std::span<const Bytes> stored,
                                         std::span<const InheritanceClaim> claims) {
  std::vector<Bytes> out;
  for (const Bytes& lock : stored) {
    const bool known =
        lock.size() == 32 && std::any_of(claims.begin(), claims.end(), [&](const auto& c) {
          return std::ranges::equal(lock, c.lock.bytes);
        });
    if (!known) out.push_back(lock);
  }
  return out;
}

}  // namespace solvenby::collect
