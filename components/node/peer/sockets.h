// The node's socket calls: listeners, timed dials and the small per-socket
// settings, all over the transport's owned Socket handles.
//
// Every socket is made close-on-exec. Listeners set SO_REUSEADDR (a restart
// binds past TIME_WAIT) and are non-blocking; an IPv6 listener is IPv6-only.
// A dial is a non-blocking connect waited on with poll in short slices, so a
// set `stop` flag ends it early (kind Other, "the node is stopping"); the
// dialled socket is switched back to blocking. Errors are the system's.
// Stateless; safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/result.h"
#include "node/peer/addresses.h"
#include "transport/io_error.h"
#include "transport/peer_socket.h"

namespace solvenby::net {

inline constexpr int kListenBacklog = 128;

// A bound, listening, non-blocking TCP socket.
Result<Socket, IoError> open_listener(const SocketAddress& at);
Result<SocketAddress, IoError> local_address(const Socket& s);
Result<SocketAddress, IoError> peer_address(const Socket& s);
Result<void, IoError> set_blocking(const Socket& s, bool blocking);
Result<void, IoError> set_no_delay(const Socket& s);
// shutdown(SHUT_RDWR), errors ignored: every other handle of the socket then
// sees the end of the connection.
void shutdown_both(int fd);
// A connected blocking socket, or the connect's error; kind TimedOut after
// `timeout`.
Result<Socket, IoError> dial(const SocketAddress& to, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace solvenby::net
