// A timed TCP connect: the one dial of the node's and the coin clients'
// peer links. A non-blocking connect is waited on with poll in short
// slices, so a set `stop` flag ends it early (kind Other, "the connection
// attempt was stopped"); the connected socket is close-on-exec and switched
// back to blocking. Errors are the system's. Stateless; any thread.
#pragma once

#include <atomic>
#include <chrono>

#include "common/result.h"
#include "common/socket_address.h"
#include "transport/io_error.h"
#include "transport/peer_socket.h"

namespace solvenby::transport {

// A connected blocking socket, or the connect's error; kind TimedOut after
// `timeout`.
Result<Socket, IoError> dial(const SocketAddress& to, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace solvenby::transport
