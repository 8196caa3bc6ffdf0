// The maintenance round's re-send of what the node holds for the next
// blocks: every pending block vote on the tip, the pooled single finality
// votes from a random start and within a per-round byte cap (the rotation
// moves the start, so every vote still goes out over the rounds), and at
// most 64 admissible evidence records from a random start.
#pragma once

#include <cstdint>

#include "common/random.h"
#include "node/pools/finality_pools.h"
#include "node/votes/block_votes.h"

namespace solvenby {

struct RebroadcastRound {
  // A round stops queuing finality votes before their frames pass this.
  static constexpr std::uint64_t kAttestationBytes = 4'194'304;

  std::uint64_t votes = 0;
  std::uint64_t attestations = 0;
  std::uint64_t attestation_bytes = 0;  // whole frames
  std::uint64_t evidence = 0;
};

// Sends each item to all peers through `relay`; what it sent. `chain` runs
// the evidence selection under the chain lock.
RebroadcastRound rebroadcast_votes(BlockVotes& votes, FinalityPools& pools,
                                   const ChainRunner& chain, VoteRelay& relay,
                                   const RandomSource& random,
                                   std::uint64_t attestation_cap = RebroadcastRound::kAttestationBytes);

}  // namespace solvenby
