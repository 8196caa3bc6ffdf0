// Hexadecimal texts of the daemon's JSON answers turned into bytes.
#pragma once

#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::monero_daemon_rpc {

// common/hex.h's reading of an even number of digits 0-9, a-f, A-F, refused
// otherwise with the daemon's own error, InvalidNode "expected hex wasn't hex".
Result<Bytes, DaemonTransportError> hex_field_bytes(std::string_view text);
// As hex_field_bytes, then exactly 32 bytes ("hash wasn't 32-bytes").
Result<xmr_tx::Hash32, DaemonTransportError> hex_to_hash(std::string_view text);

}  // namespace solvenby::monero_daemon_rpc
