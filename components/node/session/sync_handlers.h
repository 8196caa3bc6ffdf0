// The bridge between the peer session's handlers and the sync and answer
// objects of this folder: the session's own ChainSync and PeerAnswers, and
// their verdicts as handler results.
#pragma once

#include "node/session/answer_serving.h"
#include "node/session/session.h"
#include "node/session/sync_session.h"

namespace solvenby {

// The ChainSync of session `s` (made on first use on the session's thread).
ChainSync& session_sync(Session& s);
// The PeerAnswers of session `s`, likewise.
PeerAnswers& session_answers(Session& s);
HandlerResult as_handler_result(const SyncStep& step);

}  // namespace solvenby
