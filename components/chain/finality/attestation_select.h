// Choosing pending finality votes for a block: each candidate is checked
// against the tip's finality state, and only a vote that still brings news
// (a signer not yet marked as having voted) and whose checked signers are
// exactly the ones it claims is taken. Runs under the caller's chain lock.
#pragma once

#include <cstddef>
#include <vector>

#include "chain/finality/chain_finality.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"

namespace solvenby::attestation {

struct PendingAttestation {
  Attestation attestation;
  std::vector<FinalityKey> signers;  // the keys the vote claims, in its order
};

// Whether a vote qualifies after its check: the checked signer list is not
// empty, holds the claimed keys in the same order, and has at least one signer
// not yet marked.
bool qualifies(const std::vector<ChainFinality::VoteSigner>& checked,
               const std::vector<FinalityKey>& claimed);

// Appends to `out`, in order, at most `n` of `pending` (consumed) that pass
// ChainState::check_finality_vote with signature checks and qualify; a vote
// whose check fails for any reason is skipped. Stops at the n-th.
void select_checked(std::vector<PendingAttestation> pending, std::size_t n,
                    const ChainFinality& chain, std::vector<Attestation>& out);

}  // namespace solvenby::attestation
