// The client of one Monero daemon: its transport, the answer-limit switch
// (always on) and whether the node takes JSON-RPC batches, decided once
// when the client is opened. Every request goes through the daemon
// transport with a limit reckoned from the size the operation expects, and
// every answer is checked before it is read: JSON answers must be UTF-8,
// binary answers must pass the epee status check.
//
// The operations are plain blocking functions on the calling thread. A
// client holds no state beyond its fields and is used by one caller at a
// time (the node wrapper's lock); it may be copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "monero_daemon_rpc/transport/node_transport.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::monero_daemon_rpc {

inline constexpr std::uint64_t kMaxLimit = 104'857'600;

class DaemonClient {
 public:
  const xmr::transport::NodeTransport& transport() const { return transport_; }
  bool honour_limit() const { return honour_limit_; }
  bool batch_ok() const { return batch_ok_; }

 private:
  friend Result<DaemonClient, DaemonTransportError> block_hashes_batch(
      xmr::transport::NodeTransport, const xmr_tx::Hash32&);
  friend struct ClientAccess;

  xmr::transport::NodeTransport transport_;
  bool honour_limit_ = true;
  bool batch_ok_ = true;
};

// For tests of the operations: a client over a transport with the batch
// switch as given, without the opening probe.
struct ClientAccess {
  static DaemonClient without_probe(xmr::transport::NodeTransport t, bool batch_ok) {
    DaemonClient c;
    c.transport_ = std::move(t);
    c.batch_ok_ = batch_ok;
    return c;
  }
};

// The batch probe's fixed body (two on_get_block_hash requests, 176 bytes).
std::string_view batch_probe_body();

// Opens the client of a node: sends the batch probe, sets the batch switch
// from the answer, and checks that the node's block 0 is `expected_genesis`
// (from the probe's first answer, or one on_get_block_hash of 0 when batches
// are refused): otherwise InvalidNode "the node is on another Monero
// network".
Result<DaemonClient, DaemonTransportError> block_hashes_batch(
    xmr::transport::NodeTransport transport, const xmr_tx::Hash32& expected_genesis);

// Answer limits from a size hint.
std::uint64_t json_limit(std::uint64_t hint);
std::uint64_t binary_limit(std::uint64_t hint);

// A JSON or JSON-RPC request: the answer text, UTF-8 checked.
Result<std::string, DaemonTransportError> post_json(const DaemonClient& c, std::string_view route,
                                                    std::optional<std::string_view> body,
                                                    std::uint64_t hint);
// A binary request: the answer bytes, epee status checked.
Result<Bytes, DaemonTransportError> post_binary(const DaemonClient& c, std::string_view route,
                                                ByteView body, std::uint64_t hint);
// The JSON-RPC body of `method` with `params` (a JSON text) or with [].
std::string json_rpc_body(std::string_view method, std::optional<std::string_view> params);
// post_json of json_rpc_body to "json_rpc".
Result<std::string, DaemonTransportError> json_rpc_call(const DaemonClient& c,
                                                        std::string_view method,
                                                        std::optional<std::string_view> params,
                                                        std::uint64_t hint);

}  // namespace solvenby::monero_daemon_rpc
