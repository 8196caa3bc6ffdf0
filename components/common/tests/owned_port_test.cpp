// The ports of the servers tests start (testing/owned_port.h): who listens
// on a port as seen from a started process, a port held so that connections
// to it are refused, and a program started again on new ports when another
// process took its first one.
#include "common/testing/owned_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/child_process.h"
#include "common/testing/eventually.h"

namespace {

using solvenby::port_testing::Listener;
using solvenby::port_testing::Started;
using solvenby::process_testing::ChildPlan;
using solvenby::process_testing::TiedChild;
using namespace std::chrono_literals;

// A socket of this process listening on loopback port `at` (0: one the
// system picks), with SO_REUSEADDR as servers bind when `reuse`; its port,
// -1 when it could not listen there.
struct OwnListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = -1;
  explicit OwnListener(int at = 0, bool reuse = false) {
    const int on = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(at));
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~OwnListener() { ::close(fd); }
};

// A shell that listens on `port` through a child of its own (python3, so
// the listener is a grandchild of the test), or fails at once when the port
// is taken.
TiedChild listening_shell(int port) {
  return TiedChild(ChildPlan{
      .argv = {"/bin/sh", "-c",
               "/usr/bin/python3 -c 'import socket,sys,time\n"
               "s=socket.socket(); s.bind((\"127.0.0.1\", int(sys.argv[1]))); s.listen(); time.sleep(60)' \"$0\"; "
               "exit 3",
               std::to_string(port)},
      .files = {ChildPlan::Open{0, "/dev/null", O_RDONLY}, ChildPlan::Open{2, "/dev/null", O_WRONLY}}});
}

TEST(OwnedPort, TellsWhoListens) {
  TiedChild idle(ChildPlan{.argv = {"/bin/sleep", "60"}});
  ASSERT_GT(idle.pid(), 0);
  OwnListener own;
  ASSERT_GT(own.port, 0);
  // This process's socket: ours from here, another's from the idle child.
  EXPECT_EQ(solvenby::port_testing::listener(own.port, ::getpid()), Listener::ours);
  EXPECT_EQ(solvenby::port_testing::listener(own.port, idle.pid()), Listener::another);

  // A grandchild's socket counts as the started shell's.
  const int port = solvenby::port_testing::candidate_port();
  TiedChild shell = listening_shell(port);
  ASSERT_TRUE(solvenby::common_testing::eventually(
      [&] { return !solvenby::port_testing::listening_sockets(port).empty(); }, 30s));
  EXPECT_EQ(solvenby::port_testing::listener(port, shell.pid()), Listener::ours);
  EXPECT_EQ(solvenby::port_testing::listener(port, idle.pid()), Listener::another);

  // A port held without listening: nobody listens, a connection is refused.
  solvenby::port_testing::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  EXPECT_EQ(solvenby::port_testing::listener(refusing.port(), ::getpid()), Listener::nobody);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(refusing.port()));
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(fd);
}

// Whether a connection to loopback `port` is taken.
bool connects(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The port of a server that stopped, held while it is down: no one else
// can listen there, its server comes back on it while it is still held,
// and it stays held after the server goes again.
TEST(OwnedPort, AHeldPortWaitsForItsServerAndNoOneElse) {
  int port = -1;
  {
    OwnListener first(0, true);
    ASSERT_GT(first.port, 0);
    port = first.port;
    ASSERT_TRUE(connects(port));
  }
  solvenby::port_testing::RefusingPort held(port);
  ASSERT_EQ(held.port(), port);
  EXPECT_FALSE(connects(port));
  EXPECT_EQ(OwnListener(port).port, -1);
  {
    OwnListener back(port, true);
    ASSERT_EQ(back.port, port);
    EXPECT_TRUE(connects(port));
    EXPECT_EQ(solvenby::port_testing::listener(port, ::getpid()), Listener::ours);
  }
  EXPECT_FALSE(connects(port));
  EXPECT_EQ(OwnListener(port).port, -1);
  // A port another process listens on can't be held.
  OwnListener busy(0, true);
  ASSERT_GT(busy.port, 0);
  EXPECT_EQ(solvenby::port_testing::RefusingPort(busy.port).port(), -1);
}

// A program whose first port another process takes before it binds: one
// that then ends, and one that goes on running without its port (as some
// servers do). Either is started again on a new port, and its answers are
// asked for only once the port is its own.
TEST(OwnedPort, StartsAgainWhenAnotherTookThePort) {
  struct Case {
    const char* name;
    bool lingers;  // runs on after its bind failed
  };
  for (const Case c : {Case{"ends", false}, Case{"lingers", true}}) {
    SCOPED_TRACE(c.name);
    TiedChild child;
    std::vector<int> tried;
    std::vector<std::unique_ptr<OwnListener>> thieves;
    int asked_foreign = 0;
    const solvenby::port_testing::OwningPlan plan{
        .count = 1,
        .attempts = 3,
        .limit = 30s,
        .start =
            [&](const std::vector<int>& ports) {
              tried.push_back(ports[0]);
              if (tried.size() == 1) thieves.push_back(std::make_unique<OwnListener>(ports[0]));
              child = c.lingers && tried.size() == 1 ? TiedChild(ChildPlan{.argv = {"/bin/sleep", "60"}})
                                                     : listening_shell(ports[0]);
              return child.pid();
            },
        .running = [&] { return child.running(); },
        .ready =
            [&] {
              asked_foreign += tried.back() == thieves.front()->port ? 1 : 0;
              return true;
            },
        .stop = [&] { (void)child.stop(SIGTERM, 10s); },
        .bind_failed = [] { return true; },
    };
    std::vector<int> ports;
    EXPECT_EQ(solvenby::port_testing::start_owning(plan, ports), Started::up);
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_NE(ports[0], thieves.front()->port);
    EXPECT_EQ(ports[0], tried[1]);
    EXPECT_EQ(asked_foreign, 0);
    EXPECT_EQ(solvenby::port_testing::listener(ports[0], child.pid()), Listener::ours);
  }
}

}  // namespace
