// The checks of a block's finality lists that need no chain state, and the
// two list hashes that the block's Merkle tree commits to.
//
// check_attestations reports the first broken rule as
// BlockError::bad_finality_data with a fixed text; it verifies no signature
// and allocates nothing except the error it returns. Committee membership,
// inclusion windows and signatures are checked elsewhere against the
// finality state. All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::ffg {

// In this order, the first failure wins:
//   "too many"                       more than max_attestations or max_evidence
//   "over the signature budget"      deposits + attestations + 2 per evidence
//                                    + inline proofs (saturating) > signature_budget
//   "attestations out of order"      order key (target epoch, committee index,
//                                    slot, source epoch, source block, target
//                                    block) smaller than its predecessor's
//   "an attestation repeats"         same key, bits and signature as another
//                                    attestation of the same run of equal keys
// then for each evidence in list order: key counts of both votes within
// 1..max_evidence_keys and strictly ascending, conflicting votes (a double
// vote, or vote 1 surrounding vote 2), a shared key, at most
// 2 * max_evidence_keys inline proofs, strictly ascending, each for a key one
// of the votes names.
// A lone evidence from a peer is checked with no attestations, that one
// evidence and a deposit count of 0.
Result<void, BlockError> check_attestations(std::span<const Attestation> attestations,
                                            std::span<const Evidence> evidence,
                                            std::uint64_t deposit_count,
                                            const NetworkParams& params);

// The number of stake outputs (kind byte 1) over all transactions.
std::uint64_t count_deposits(std::span<const Transaction> transactions);

// check_attestations over a block's lists, with the deposit count of its
// transactions.
Result<void, BlockError> check_block_finality_data(std::span<const Transaction> transactions,
                                                   std::span<const Attestation> attestations,
                                                   std::span<const Evidence> evidence,
                                                   const NetworkParams& params);

// The same over a whole block is in rules/block_validation.h, above blocks.

// tagged_hash("SLVB/ffg-attestations/v1", u32 count, each encoding).
Hash256 attestations_hash(std::span<const Attestation> attestations);
// tagged_hash("SLVB/ffg-evidence/v1", u32 count, each encoding).
Hash256 evidence_hash(std::span<const Evidence> evidence);

}  // namespace solvenby::ffg
