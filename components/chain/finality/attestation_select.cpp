/*
 * Runs each candidate through the chain's vote check, then compares the signers it returns with
 * the claimed keys.
 */
#include "chain/finality/attestation_select.h"

#include <algorithm>

namespace solvenby::attestation {

bool qualifies(const std::vector<ChainFinality::VoteSigner>& checked,
               const std::vector<FinalityKey>& claimed) {
  // Equal sizes let the loop below index both lists with one counter.
  if (checked.empty() || checked.size() != claimed.size()) return false;
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (checked[i].key != claimed[i]) return false;
  }
  // One unmarked signer is enough: flags true, true, false qualify; all true do not.
  return std::any_of(checked.begin(), checked.end(),
                     [](const ChainFinality::VoteSigner& s) { return !s.participated; });
}

void select_checked(std::vector<PendingAttestation> pending, std::size_t n,
                    const ChainFinality& chain, std::vector<Attestation>& out) {
  for (PendingAttestation& item : pending) {
    // Tested before the check, so no signature is verified once the quota is used up.
    if (n == 0) return;
    auto checked = chain.check_finality_vote(item.attestation, /*verify_signature=*/true);
    // Skipped votes leave n unchanged, so later candidates can still fill the quota.
    if (!checked || !qualifies(*checked, item.signers)) continue;
    out.push_back(std::move(item.attestation));
    --n;
  }
}

}  // namespace solvenby::attestation
