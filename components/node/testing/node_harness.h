// Test harness of the node's networking: a node on a fresh regtest chain in
// a temporary folder, a scripted peer that speaks the handshake and the
// greeting over loopback, a minimal session, and bounded waits.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/eventually.h"
#include "node/net/node.h"
#include "node/peer/sockets.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"
#include "wire/message.h"

namespace solvenby::node_testing {

inline const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

using common_testing::eventually;

inline std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}
inline std::size_t open_fds() {
  return count_entries("/proc/self/fd");
}
inline std::size_t live_tasks() {
  return count_entries("/proc/self/task");
}

// A session that answers Ping with Pong and keeps the last-message time.
inline Result<void, IoError> ping_session(SessionContext& ctx) {
  for (;;) {
    auto m = frame::read(ctx.reader, ctx.node.magic(), frame::kEstablishedCap, ctx.peer->version);
    if (!m)
      return fail(m.error().kind == WireError::Kind::Io
                      ? m.error().io
                      : IoError{IoErrorKind::InvalidData, 0, m.error().message()});
    ctx.peer->last_message_at = ctx.node.wall().unix_seconds();
    if (const auto* ping = m->get<Message::Ping>()) {
      if (!ctx.peer->send(Message(Message::Pong{ping->nonce}), ctx.node.magic())) {
        return fail(IoError{IoErrorKind::Other, 0, "the connection is closing"});
      }
    }
  }
}

// A node on its own regtest chain, listening on 127.0.0.1 (at `port`, any
// free one for 0).
class TestNode {
 public:
  explicit TestNode(NodeOptions options = {}, std::uint16_t port = 0) {
    if (!options.session) options.session = ping_session;
    auto chain = ChainState::create(dir_ / "chain", regtest());
    EXPECT_TRUE(chain.has_value());
    std::array<std::uint8_t, 32> secret{};
    EXPECT_TRUE(os_random(secret));
    auto n =
        Node::create(std::move(*chain), StaticKeypair::from_secret(secret), std::move(options));
    EXPECT_TRUE(n.has_value());
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port));
    EXPECT_TRUE(at.has_value());
    address = *at;
  }
  ~TestNode() {
    if (node) node->stop();
  }
  std::uint16_t port() const { return address.port; }

  chain_testing::TempDir dir_;
  std::shared_ptr<Node> node;
  SocketAddress address;
};

inline Socket dial_loopback(std::uint16_t port) {
  auto s = net::dial(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port),
                     std::chrono::milliseconds(5'000));
  EXPECT_TRUE(s.has_value());
  return s ? std::move(*s) : Socket();
}

// A blocking TCP connection to 127.0.0.1:`port` from the loopback address
// `from` (any of 127.0.0.0/8 on Linux), so a test can speak for many
// addresses and networks; an invalid socket when it fails.
inline Socket dial_loopback_from(const IpAddress& from, std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Socket();
  sockaddr_storage ss{};
  socklen_t len = SocketAddress::v4(from, 0).to_sockaddr(ss);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) return Socket();
  len = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port).to_sockaddr(ss);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) return Socket();
  return s;
}

// Whether the peer closed `s` within `limit` (reads until end or error).
inline bool closed_by_peer(const Socket& s,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::uint8_t buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{s.fd(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// The far side of a node connection, run by the test thread.
class ScriptedPeer {
 public:
  // Connects and runs the handshake; `ok()` tells whether it succeeded.
  explicit ScriptedPeer(std::uint16_t port, std::uint32_t magic = regtest().magic)
      : ScriptedPeer(dial_loopback(port), magic) {}
  // The same over a connection the test made (dial_loopback_from).
  ScriptedPeer(Socket s, std::uint32_t magic) : magic_(magic) {
    if (!s.valid()) return;
    raw_ = s.duplicate().value_or(Socket());
    auto w = s.duplicate();
    auto deadline = steady_clock().now() + std::chrono::seconds(10);
    auto wd = std::make_shared<WriteDeadline>();
    wd->set(deadline);
    auto kp = StaticKeypair::generate();
    if (!w || !kp) return;
    auto hs = transport::connect_handshake(DeadlineStream(std::move(s), deadline),
                                           PeerSocket(std::move(*w), wd), *kp, magic,
                                           transport::kTransportVersion);
    if (hs) stream_.emplace(std::move(*hs));
    if (stream_) (void)stream_->clear_deadline();
    if (stream_) stream_->writer().socket().deadline()->set(std::nullopt);
  }
  bool ok() const { return stream_.has_value(); }

  Result<void, WireError> send(const Message& m,
                               std::uint32_t version = protocol::kCurrentVersion) {
    Bytes f = SOLVENBY_TRY(frame::encode(m, magic_, version));
    if (auto w = stream_->write_all(f); !w) return fail(WireError::from_io(w.error()));
    return {};
  }
  Result<void, IoError> send_raw(ByteView bytes) { return stream_->write_all(bytes); }
  // The deadline of the writes from now on; none: they wait as long as it
  // takes.
  void set_write_deadline(std::optional<Clock::TimePoint> at) {
    stream_->writer().socket().deadline()->set(at);
  }
  Result<Message, WireError> read(std::uint32_t version = protocol::kCurrentVersion) {
    return frame::read(stream_->reader(), magic_, frame::kEstablishedCap, version);
  }

  // Reads the node's Hello, answers with ours and expects the HelloAck.
  bool greet(std::uint64_t version_word = protocol::version_word(0x1234, 31),
             ClientRole role = ClientRole::None) {
    auto theirs = read();
    if (!theirs || theirs->get<Message::Hello>() == nullptr) return false;
    node_hello = *theirs->get<Message::Hello>();
    Message::Hello h;
    h.version = protocol::kHelloVersionField;
    h.best_height = 7;
    h.version_word = version_word;
    h.role = role;
    if (!send(Message(h))) return false;
    auto ack = read();
    return ack && ack->get<Message::HelloAck>() != nullptr;
  }

  const Socket& raw() const { return raw_; }
  void close() {
    net::shutdown_both(raw_.fd());
    stream_.reset();
    raw_.close();
  }

  Message::Hello node_hello;

 private:
  std::uint32_t magic_;
  Socket raw_;
  std::optional<EncryptedStream> stream_;
};

}  // namespace solvenby::node_testing
