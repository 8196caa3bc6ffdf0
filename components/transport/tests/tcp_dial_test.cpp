// The timed dial: a listening loopback port connects and the socket comes
// back blocking; a closed one gives the system's refusal, not a time-out.
#include "transport/tcp_dial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace solvenby {
namespace {

// A loopback listener on a port of the system's choosing.
struct Listener {
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(s.fd(), 4), 0);
    socklen_t len = sizeof sa;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
};

TEST(TcpDial, ConnectsBlockingOrReportsTheRefusal) {
  std::uint16_t closed = 0;
  {
    Listener open;
    auto s = transport::dial(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), open.port),
                             std::chrono::milliseconds(2000));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(::fcntl(s->fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(s->fd(), F_GETFD) & FD_CLOEXEC, 0);
    closed = open.port;
  }
  // The listener is gone: nothing takes the port any more.
  auto refused = transport::dial(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), closed),
                                 std::chrono::milliseconds(2000));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().kind, IoErrorKind::TimedOut);
  EXPECT_EQ(refused.error().os_error, ECONNREFUSED);
}

}  // namespace
}  // namespace solvenby
