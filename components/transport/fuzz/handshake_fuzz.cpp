// Feeds arbitrary bytes from a peer to the handshake responder (first byte
// even) or to the encrypted stream's read half (first byte odd). Either must
// end with a value, never read out of bounds or allocate without bound.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/fuzz_check.h"
#include "transport/encrypted_stream.h"
#include "transport/noise_handshake.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 100000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  Socket peer(fds[0]);
  Socket ours(fds[1]);
  std::size_t sent = 0;
  while (sent < size - 1) {
    ssize_t n = ::send(peer.fd(), data + 1 + sent, size - 1 - sent, MSG_NOSIGNAL);
    if (n <= 0) return 0;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(peer.fd(), SHUT_WR);
  auto writer = ours.duplicate();
  if (!writer) return 0;
  DeadlineStream reader(std::move(ours), std::nullopt);

  if (data[0] % 2 == 0) {
    static const StaticKeypair key = StaticKeypair::from_secret({7});
    (void)transport::accept_handshake(std::move(reader), PeerSocket::plain(std::move(*writer)), key,
                                      0x4D564C53, transport::kTransportVersion);
  } else {
    noise::Key k1, k2;
    k2.bytes[0] = 1;
    auto keys = std::make_shared<const noise::NoiseTransport>(k1, k2, true);
    EncryptedReader r(std::move(reader), keys);
    std::uint8_t buf[512];
    for (int i = 0; i < 1000; ++i) {
      auto n = r.read(buf);
      if (!n || *n == 0) break;
      FUZZ_CHECK(*n <= sizeof buf);
    }
  }
  return 0;
}
