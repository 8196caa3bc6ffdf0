// Why a Solana server's answer couldn't be used, as a phrase of the page's
// tables: each failure of the JSON-RPC client by its kind, so the page words
// it and nothing reads the client's English back.
#pragma once

#include "contract/phrase.h"
#include "sol/rpc.h"

namespace solvenby::app {

Phrase reason_phrase(const ::solvenby::SolServerError& e);
Phrase reason_phrase(const ::solvenby::SolQuorumError& e);

}  // namespace solvenby::app
