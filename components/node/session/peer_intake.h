// What the session does with a block or a transaction a peer sent once the
// node has judged it: the admission of a peer's transaction with its
// refusal filter and signature count, and the penalties of a refused block.
#pragma once

#include "chain/store/chain_error.h"
#include "consensus/primitives/transaction.h"
#include "node/session/session.h"

namespace solvenby {

// Whether a refusal of a block is the sending peer's fault: every
// transaction and block rule (codes 0 to 79) but a time too far ahead (42)
// and a failed proof-of-work engine (52), and a block on an invalid block
// (82) or one already found invalid (83).
bool block_error_is_peer_fault(const ChainError& e);
// Whether the refused block's proof of work itself is bad (a 24-hour ban).
bool block_error_is_bad_work(const ChainError& e);

// The penalty of a block refused by Node::accept_block: bad work bans for 24
// hours, any other rule of the peer's making for 10 minutes ("it sent an
// invalid block"); with a block on an invalid block, or one already found
// invalid, the session just ends. Other refusals go on.
HandlerResult refuse_block(Session& s, const ChainError& e);

// A transaction from the peer: dropped when refused at this tip before or
// over the peer's transaction window; else queued for admission
// (SessionNode::queue_transaction), to be settled in the order it came by
// settle_peer_transactions. A copy of a queued one, or one past what may be
// queued, settles those queued first, so the refusal filter and the ban see
// them as if each had been admitted before the next was read.
HandlerResult take_peer_transaction(Session& s, Transaction tx);

// Waits for the outcomes of the peer's queued transactions and settles each
// in order: an admitted one is relayed with the peer as source; refusals of
// fee, policy, validity and burned keys are remembered for the tip; the
// eleventh broken signature bans the peer and ends the session. The session
// settles before it waits on the socket, before any other message and at
// its end, so every other step sees the peer's transactions settled.
HandlerResult settle_peer_transactions(Session& s);
// settle_peer_transactions before the session waits on its peer (or takes
// another kind of message, or ends); then, when it queued anything since the
// last time, tells the node it has nothing more for admission for now.
HandlerResult settle_before_waiting(Session& s);

// The most transactions one session keeps queued at once: enough to fill a
// batch beside other peers. The queue admits nothing queued after the
// transaction whose broken signatures bring the ban (its strikes).
inline constexpr std::size_t kQueuedPerPeer = 256;

}  // namespace solvenby
