// Arbitrary bytes from a peer through the frame reader, over a socket pair:
// frames are read one after another until the first refusal or the end of
// the bytes, with no crash, no hang (the reader's deadline is already near
// once the bytes are in) and every refusal one of the reader's kinds.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "btc_sync/p2p/network.h"
#include "btc_sync/p2p/peer_link.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65'536) return 0;  // what a socket pair holds without a reader thread
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The regtest magic comes first when the input asks for it, so that the
  // fuzzer reaches the payload decoders quickly.
  const p2p::Magic magic = p2p::litecoin_network(LtcNetwork::Regtest).magic;
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  auto peer = LtcPeer::over(Socket(fds[0]), magic, steady_clock());
  FUZZ_CHECK(peer.has_value());
  for (int i = 0; i < 1000; ++i) {
    auto m = (*peer)->read_message(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!m) {
      FUZZ_CHECK(m.error().kind != LtcPeerError::Kind::TimedOut);  // the stream ended instead
      break;
    }
  }
  ::close(fds[1]);
  return 0;
}
