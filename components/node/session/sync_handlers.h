// The bridge between the peer session's handlers and the sync and answer
// objects of this folder: the session's own ChainSync and PeerAnswers, and
// their verdicts as handler results.
#pragma once

#include "node/session/answer_serving.h"
#include "node/session/session.h"
#include "node/session/sync_session.h"

namespace solvenby {

// The ChainSync of session `s`.
ChainSync& session_sync(Session& s);
// The PeerAnswers of session `s`.
PeerAnswers& session_answers(Session& s);
HandlerResult as_handler_result(const SyncStep& step);

// Whether this peer should be asked to probe the node's `port` now: never
// for port 0; when the family has no result yet, its last is an hour old,
// or ten minutes old after exactly one failure.
bool probe_due(SessionNode& node, const SocketAddress& peer, std::uint16_t port, std::uint64_t now);
// Whether the listening port of `family` may be told to peers: the family
// is reachable, or it is IPv4 and still unknown.
bool may_announce_port(SessionNode& node, IpAddress::Family family);

}  // namespace solvenby
