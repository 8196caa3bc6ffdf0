/*
 * Decodes hex fields to bytes, with a fixed-size form for hashes built on the general one, so both
 * report bad digits alike.
 */
#include "monero_daemon_rpc/hex_fields.h"

#include <cstring>

#include "common/hex.h"

namespace solvenby::monero_daemon_rpc {

Result<Bytes, DaemonTransportError> hex_field_bytes(std::string_view text) {
  auto b = hex::decode(text);
  if (!b) return fail(DaemonTransportError::invalid_node("expected hex wasn't hex"));
  return std::move(*b);
}

Result<xmr_tx::Hash32, DaemonTransportError> hex_to_hash(std::string_view text) {
  auto b = SOLVENBY_TRY(hex_field_bytes(text));
  // Must precede the copy, which reads exactly 32 bytes; 62 digits decode to 31 and are refused.
  if (b.size() != 32) return fail(DaemonTransportError::invalid_node("hash wasn't 32-bytes"));
  xmr_tx::Hash32 h{};
  std::memcpy(h.data(), b.data(), 32);
  return h;
}

}  // namespace solvenby::monero_daemon_rpc
