// A scripted chain node for the light client's tests: a TCP listener on
// 127.0.0.1 that answers the Noise XX handshake as responder, greets as a
// script says and then hands every message the client sends to a handler,
// which answers through the session. Each accepted connection runs on its
// own thread; the destructor shuts every socket down and joins them all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "light/peer/node_endpoint.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"
#include "wire/light_peer_reader.h"
#include "wire/message.h"

namespace solvenby {
// Test output names endpoints by their text.
inline void PrintTo(const NodeEndpoint& e, std::ostream* os) {
  *os << e.to_string();
}
}  // namespace solvenby

namespace solvenby::test {

inline constexpr std::uint32_t kTestMagic = 0x0B110907;

// One accepted connection, as the handler sees it.
class NodeSession {
 public:
  NodeSession(EncryptedWriter writer, std::uint32_t magic, int fd)
      : writer_(std::move(writer)), magic_(magic), fd_(fd) {}
  // Sends one message encoded for protocol 31; false when the write failed.
  bool send(const Message& m) {
    MutexLock lock(mutex_);
    return static_cast<bool>(
        light_peer::write_all_light(writer_, m, magic_, protocol::kCurrentVersion));
  }
  // Sends raw bytes through the encrypted stream (a hand-made frame).
  bool send_raw(ByteView bytes) {
    MutexLock lock(mutex_);
    return static_cast<bool>(writer_.write_all(bytes));
  }
  // Ends the connection both ways.
  void close() { ::shutdown(fd_, SHUT_RDWR); }
  // The client's greeting.
  std::optional<Message::Hello> client_hello;
  // The connection's handshake hash, which a relay's greeting names.
  noise::Hash handshake_hash{};

 private:
  Mutex mutex_;  // one frame at a time
  EncryptedWriter writer_ GUARDED_BY(mutex_);
  std::uint32_t magic_;
  int fd_;
};

// How the node greets.
struct NodeScript {
  enum class Greeting { Normal, AckFirst, PingFirst, Never, Oversized };
  Greeting greeting = Greeting::Normal;
  std::uint32_t hello_version = protocol::kHelloVersionField;
  std::uint64_t hello_word = protocol::version_word(0);
  std::uint32_t magic = kTestMagic;
};

class ScriptedNode {
 public:
  using Handler = std::function<void(const Message&, NodeSession&)>;

  explicit ScriptedNode(Handler handler, NodeScript script = {})
      : handler_(std::move(handler)), script_(script) {
    key_.emplace(*StaticKeypair::generate());
    listen_on(0);
  }

  ~ScriptedNode() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
      MutexLock lock(mutex_);
      for (const Socket& d : shut_) ::shutdown(d.fd(), SHUT_RDWR);
    }
    for (auto& t : sessions_) t.join();
  }

  const NodeEndpoint& endpoint() const { return endpoint_; }
  const noise::PublicKey& key() const { return key_->public_key(); }
  int connections() const { return accepted_.load(); }
  // Shuts every open connection down (the node goes away).
  void drop_all() {
    MutexLock lock(mutex_);
    for (const Socket& d : shut_) ::shutdown(d.fd(), SHUT_RDWR);
  }
  // The node stops: its connections end and dials to it are refused.
  void go_down() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    listener_ = Socket();
    drop_all();
  }
  // The node starts again on the same port with the same key; false when
  // the port could not be had again.
  bool come_back() {
    stop_ = false;
    return listen_on(endpoint_.port);
  }

 private:
  bool listen_on(std::uint16_t port) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    ::listen(listener_.fd(), 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    endpoint_ = NodeEndpoint::v4(IpAddress::v4(127, 0, 0, 1), ntohs(addr.sin_port));
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
  }

  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      Socket s(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!s.valid()) continue;
      // Replies go out at once, as a real node sends them.
      const int one = 1;
      ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++accepted_;
      MutexLock lock(mutex_);
      if (auto d = s.duplicate()) shut_.push_back(std::move(*d));
      sessions_.emplace_back([this, sock = std::move(s)]() mutable { serve(std::move(sock)); });
    }
  }

  void serve(Socket sock) {
    const int fd = sock.fd();
    auto read_handle = sock.duplicate();
    if (!read_handle) return;
    auto stream = transport::accept_handshake(DeadlineStream(std::move(*read_handle), std::nullopt),
                                              PeerSocket::plain(std::move(sock)), *key_,
                                              script_.magic, transport::kTransportVersion);
    if (!stream) return;
    NodeSession session(std::move(stream->writer()), script_.magic, fd);
    session.handshake_hash = stream->handshake_hash();
    EncryptedReader& reader = stream->reader();
    auto read = [&](std::uint64_t cap) {
      return frame::read(reader, script_.magic, cap, protocol::kCurrentVersion);
    };
    auto hello = read(frame::kGreetingCap);
    if (!hello) return;
    if (auto* h = hello->get<Message::Hello>()) session.client_hello = *h;
    Message::Hello ours;
    ours.version = script_.hello_version;
    ours.version_word = script_.hello_word;
    switch (script_.greeting) {
      case NodeScript::Greeting::Normal:
        session.send(ours);
        session.send(Message::HelloAck{});
        break;
      case NodeScript::Greeting::AckFirst:
        session.send(Message::HelloAck{});
        session.send(ours);
        break;
      case NodeScript::Greeting::PingFirst:
        session.send(Message::Ping{1});
        break;
      case NodeScript::Greeting::Oversized:
        session.send(Message::GetBlocks{{Hash256{}, Hash256{}, Hash256{}}});
        break;
      case NodeScript::Greeting::Never:
        break;
    }
    if (script_.greeting == NodeScript::Greeting::Normal) {
      auto ack = read(frame::kGreetingCap);
      if (!ack) return;
    }
    while (true) {
      auto m = read(frame::kEstablishedCap);
      if (!m) return;
      handler_(*m, session);
    }
  }

  Handler handler_;
  NodeScript script_;
  std::optional<StaticKeypair> key_;
  Socket listener_;
  NodeEndpoint endpoint_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  Mutex mutex_;
  // A second handle of each connection, to shut it down.
  std::vector<Socket> shut_ GUARDED_BY(mutex_);
  std::vector<std::thread> sessions_ GUARDED_BY(mutex_);
};

}  // namespace solvenby::test
