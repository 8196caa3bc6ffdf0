// An encrypted pool link: TLS 1.3 to a pool recognised only by the SHA-256
// of its certificate (the whole DER of the server's end-entity
// certificate), handed to the pool client as a plain local socket.
//
// After the handshake a connected pair of loopback sockets is made; a relay
// thread copies bytes between the TLS connection and one end, and the
// caller gets the other end. Chain, host name and validity dates are not
// checked; the handshake signature still is, against the pinned
// certificate's key, so the server must hold its private key.
//
// Thread-safety: PinnedLink is owned by one connection; its relay thread is
// the only user of the TLS connection and the socket to the pool.
#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/fd.h"
#include "common/result.h"

namespace solvenby::tls {

using Pin = std::array<std::uint8_t, 32>;

// White space trimmed at both ends, every ":" removed, the rest read as hex
// (either case); a pin only when that gives exactly 32 bytes.
std::optional<Pin> parse_fingerprint_hex(std::string_view text);

// A resolved socket address.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The local end of an established pinned link and the relay behind it.
// Destroying it shuts the local socket down, which ends the relay, and
// joins the relay thread.
class PinnedLink {
 public:
  PinnedLink(UniqueFd local, std::jthread relay)
      : local_(std::move(local)), relay_(std::move(relay)) {}
  PinnedLink(PinnedLink&&) = default;
  PinnedLink& operator=(PinnedLink&&) = default;
  ~PinnedLink();

  int fd() const { return local_.get(); }

 private:
  UniqueFd local_;
  std::jthread relay_;
};

// Connects to `address`, runs the TLS 1.3 handshake for `server_name` (a
// DNS name or an IP address text) within `limit`, and starts the relay.
// Errors (texts): "not a host name"; the system's text of a failed connect,
// option or loopback pair; "the handshake took too long"; "the pool's key
// isn't the expected one" for a wrong certificate or any protocol failure;
// "another program connected to the local relay".
Result<PinnedLink, std::string> connect_pinned(const Address& address, std::string_view server_name,
                                               const Pin& pin, std::chrono::milliseconds limit);

}  // namespace solvenby::tls

namespace solvenby::relay {

// Two connected TCP sockets over 127.0.0.1 (connecting end, accepted end).
// Error: the system's text, or "another program connected to the local
// relay" when the accepted connection is not our own.
Result<std::pair<UniqueFd, UniqueFd>, std::string> loopback_pair();

// True for a timed-out or would-block error (errno, or an SSL_ERROR_* code
// when `ssl_error` is set).
bool is_timeout(int code, bool ssl_error = false);

}  // namespace solvenby::relay
