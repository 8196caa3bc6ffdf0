// Why an Ethereum server's answer couldn't be used, as a phrase of the
// page's tables: each failure of the JSON-RPC client by its kind, so the
// page words it and nothing reads the client's English back.
#pragma once

#include "contract/phrase.h"
#include "eth/rpc_errors.h"

namespace solvenby::app {

Phrase reason_phrase(const ::solvenby::eth::EthServerError& e);
Phrase reason_phrase(const ::solvenby::eth::EthQuorumError& e);
Phrase reason_phrase(const ::solvenby::eth::EthRangeError& e);

}  // namespace solvenby::app
