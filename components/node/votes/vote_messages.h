// The peer session's handlers of the three vote kinds: a block vote
// (command 10), a single finality vote (38) and slashing evidence (41).
// Each hands the message to the node's vote code and tells the session
// whether it counts against the sender, which the session adds to the
// peer's misbehaviour counters (dropping the peer with drop_reason when
// they say so). Messages of other kinds are ignored.
#pragma once

#include <string_view>

#include "node/votes/block_votes.h"
#include "node/votes/finality_intake.h"

namespace solvenby {

struct VoteServices {
  BlockVotes& block_votes;
  FinalityIntake& finality;
};

enum class PeerFault : std::uint8_t { None, InvalidVote, InvalidFinalityVote, InvalidEvidence };

// "it sent too many invalid votes", "... invalid finality votes", "it sent
// too much invalid evidence"; empty for None.
std::string_view drop_reason(PeerFault fault);

PeerFault on_block_vote(VoteServices& services, const Message& m, PeerNumber from);
// `allowance` is the peer's allowance for finality-vote checks.
PeerFault on_finality_vote(VoteServices& services, const Message& m, PeerNumber from,
                           const Allowance& allowance);
// `allowance` is the peer's allowance for evidence checks.
PeerFault on_evidence(VoteServices& services, const Message& m, PeerNumber from,
                      const Allowance& allowance);

}  // namespace solvenby
