/*
 * Opens one encrypted connection to a node and runs it until its reader thread is joined. After
 * the handshake the stream is split: senders and the reader thread share the writer under its
 * mutex, while the reader owns the read half and passes messages on through the inbox. An Exchange
 * locks and empties that inbox, then raises the flags for what its request wants; recv_timeout
 * takes the entries out. queued_bytes ties the two sides together: the reader adds an entry's size
 * and whoever removes the entry subtracts it.
 */
#include "light/peer/light_peer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;

std::string with_address(const std::string& address, const std::string& what) {
  return address + ": " + what;
}

LightError network_io(const std::string& address, const IoError& e) {
  return LightError::network(with_address(address, e.message()));
}

// A TCP connection to `address`, given up after `timeout`.
Result<Socket, IoError> tcp_connect(const NodeEndpoint& address,
                                    std::chrono::milliseconds timeout) {
  sockaddr_storage sa{};
  const socklen_t len = address.to_sockaddr(sa);
  Socket s(::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(IoError::from_errno(errno));
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    if (errno != EINPROGRESS) return fail(IoError::from_errno(errno));
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Recomputed on each pass, so an interrupted poll doesn't restart the full timeout. Rounding
      // up makes 0.3 ms left a 1 ms poll; rounded down it would be 0, and the loop would spin
      // until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return fail(IoError::timed_out("connection timed out"));
      pollfd p{s.fd(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(IoError::from_errno(errno));
      if (n == 0) continue;
      // A ready socket only means that the attempt has ended. SO_ERROR tells whether it succeeded
      // and holds the error code itself, so errno isn't read for it.
      int err = 0;
      socklen_t el = sizeof err;
      if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &el) != 0) {
        return fail(IoError::from_errno(errno));
      }
      if (err != 0) return fail(IoError::from_errno(err));
      break;
    }
  }
  // Blocking mode is restored before the socket is handed out; otherwise a read with no data
  // waiting would fail at once with EAGAIN.
  const int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return s;
}

Result<void, IoError> set_no_delay(const Socket& s) {
  const int one = 1;
  if (::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

// ---- Exchange ----

LightPeer::Exchange::Exchange(LightPeer& peer, Wants wants)
    : peer_(peer), lock_(peer.inbox_mutex_), wants_(wants) {
  // lock_ is already held when the body runs. The drain is finished before the caller can send
  // anything, so it can't throw away a reply to the new request.
  peer.drain_inbox(*this);
  LightPeerShared& sh = *peer_.shared_;
  if (wants_.replies) sh.awaiting_reply.store(true);
  if (wants_.transactions) sh.awaiting_transactions.store(true);
  if (wants_.relay_reply) sh.awaiting_relay_reply.store(true);
}

// The body runs before lock_ is destroyed, so the flags are down before another request gets the
// lock. The other way round, this could clear flags that the next exchange had just raised.
LightPeer::Exchange::~Exchange() {
  LightPeerShared& sh = *peer_.shared_;
  if (wants_.replies) sh.awaiting_reply.store(false);
  if (wants_.transactions) sh.awaiting_transactions.store(false);
  if (wants_.relay_reply) sh.awaiting_relay_reply.store(false);
}

// ---- Connecting ----

LightResult<std::shared_ptr<LightPeer>> LightPeer::connect(const NodeEndpoint& address,
                                                           std::uint32_t magic, std::uint64_t nonce,
                                                           bool relay,
                                                           const LightPeerOptions& options) {
  const std::string name = address.to_string();
  auto tcp = tcp_connect(address, options.connect_timeout);
  if (!tcp) return fail(network_io(name, tcp.error()));
  Socket first = std::move(*tcp);
  if (auto ok = set_no_delay(first); !ok) return fail(network_io(name, ok.error()));
  if (auto ok = set_send_timeout(first.fd(), light_peer::kSendTimeout); !ok) {
    return fail(network_io(name, ok.error()));
  }
  // The duplicates are made before `first` is moved into the handshake. All of them refer to the
  // same connection, so a shutdown through `shut`, which the LightPeer keeps, also ends reads and
  // writes on the others, while each owner closes its own descriptor.
  auto shut = first.duplicate();
  if (!shut) return fail(network_io(name, shut.error()));
  auto wait = first.duplicate();
  if (!wait) return fail(network_io(name, wait.error()));
  auto read = first.duplicate();
  if (!read) return fail(network_io(name, read.error()));

  auto keys = StaticKeypair::generate();
  if (!keys) return fail(LightError::network(keys.error().message()));
  const Clock& clock = *options.clock;
  // One deadline covers the Noise handshake and both greeting reads, because it is cleared only
  // after the HelloAck exchange. With a 5 s limit and 4 s spent on the handshake, 1 s is left for
  // the greetings.
  DeadlineStream reader(std::move(*read), clock.now() + options.handshake_timeout, clock);
  auto stream = transport::connect_handshake_light(std::move(reader), std::move(first), *keys,
                                                   magic, transport::kTransportVersion);
  // Wiped before the result is checked, so that a failed handshake wipes the key pair too.
  keys->wipe();
  if (!stream) return fail(LightError::network(with_address(name, stream.error().message())));

  auto writer = std::shared_ptr<SharedWriter>(new SharedWriter{{}, std::move(stream->writer())});
  const auto greet = [&](const Message& m) -> LightResult<void> {
    MutexLock lock(writer->mutex);
    // Greetings use kCurrentVersion because the node's version isn't known yet; `send` later uses
    // the one worked out from its Hello.
    auto sent = light_peer::write_all_light(writer->writer, m, magic, protocol::kCurrentVersion);
    if (!sent) return fail(LightError::network(with_address(name, sent.error().message())));
    return {};
  };
  const auto read_greeting = [&]() -> LightResult<Message> {
    auto m = frame::read(stream->reader(), magic, frame::kGreetingCap, protocol::kCurrentVersion);
    if (!m) return fail(LightError::network(with_address(name, m.error().message())));
    return std::move(*m);
  };
  const auto skipped = [&] { return LightError::invalid(name + " skipped the handshake"); };

  Message::Hello hello;
  hello.version = protocol::kHelloVersionField;
  hello.best_height = 0;
  hello.version_word = protocol::version_word(static_cast<std::uint32_t>(nonce));
  hello.role = relay ? ClientRole::RelayClient : ClientRole::LightClient;
  SOLVENBY_TRY(greet(hello));

  Message theirs = SOLVENBY_TRY(read_greeting());
  const auto* their_hello = theirs.get<Message::Hello>();
  if (their_hello == nullptr) return fail(skipped());
  const std::uint32_t version =
      protocol::effective_version(their_hello->version, their_hello->version_word);
  if (!protocol::is_supported(version)) {
    return fail(LightError::network(name + " speaks protocol " + std::to_string(version) +
                                    ", this wallet " + std::to_string(protocol::kCurrentVersion)));
  }
  Message ack = SOLVENBY_TRY(read_greeting());
  if (ack.get<Message::HelloAck>() == nullptr) return fail(skipped());
  SOLVENBY_TRY(greet(Message::HelloAck{}));
  // This has to happen before the read half moves to the reader thread, which would otherwise run
  // into the handshake deadline while the node is merely quiet.
  if (auto ok = stream->clear_deadline(); !ok) return fail(network_io(name, ok.error()));

  std::shared_ptr<LightPeer> peer(new LightPeer());
  peer->address_ = address;
  peer->address_text_ = name;
  peer->peer_key_ = stream->peer_key();
  peer->handshake_hash_ = stream->handshake_hash();
  peer->magic_ = magic;
  peer->version_ = version;
  peer->clock_ = options.clock;
  peer->writer_ = writer;
  peer->shared_ = std::make_shared<LightPeerShared>();
  peer->inbox_ = std::make_shared<Inbox>();
  peer->socket_ = std::move(*shut);
  // The reader shares the inbox, the state and the writer, but gets no handle to the LightPeer.
  // Such a handle would keep the peer alive, and the destructor that stops the thread would never
  // run.
  LightPeerReader r{peer->inbox_,     std::move(stream->reader()),
                    std::move(*wait), peer->shared_,
                    writer,           magic,
                    version,          {}};
  auto thread = light_peer::spawn_reader(std::move(r), name);
  if (!thread) {
    peer->shutdown();
    return fail(LightError::network(thread.error()));
  }
  peer->reader_ = std::move(*thread);
  return peer;
}

LightResult<std::shared_ptr<LightPeer>> LightPeer::connect_for_relay(
    const NodeEndpoint& address, std::uint32_t magic, std::uint64_t nonce,
    const LightPeerOptions& options) {
  return connect(address, magic, nonce, true, options);
}

LightPeer::~LightPeer() {
  // Shutting the socket down comes first because a stop request alone doesn't wake a thread
  // blocked in a socket read, and the join could then last as long as the node stays silent.
  shutdown();
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
  if (inbox_) inbox_->close_receiver();
}

// ---- Sending and shutting down ----

LightResult<void> LightPeer::send(const Message& m) {
  MutexLock lock(writer_->mutex);
  auto sent = light_peer::write_all_light(writer_->writer, m, magic_, version_);
  if (!sent) {
    // A failed write may leave part of a frame on the wire, and no further frame could follow it
    // sensibly. Only the flag is set here; the socket itself stays up until shutdown.
    shared_->closed.store(true);
    return fail(LightError::network(with_address(address_text_, sent.error().message())));
  }
  return {};
}

void LightPeer::shutdown() {
  if (shared_) shared_->closed.store(true);
  if (socket_.valid()) ::shutdown(socket_.fd(), SHUT_RDWR);
}

// ---- The inbox ----

LightPeer::Received LightPeer::recv_timeout(Exchange&, std::chrono::nanoseconds timeout) {
  // The wait is cut into slices so that a deadline on a clock moved by hand
  // is seen soon after it passes.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  const Clock::TimePoint until = clock_->now() + timeout;
  while (true) {
    const auto left = until - clock_->now();
    if (left <= std::chrono::nanoseconds::zero()) return {Wait::TimedOut, std::nullopt};
    // With 50 ms left the waits are about 20, 20 and 10 ms. Rounding up turns a last 0.4 ms into 1
    // ms instead of a zero wait that would spin.
    const auto slice = std::min<std::chrono::milliseconds>(
        kSlice, std::chrono::ceil<std::chrono::milliseconds>(left));
    Inbox::Received r = inbox_->recv_for(slice);
    if (auto* e = std::get_if<InboxEntry>(&r)) {
      // Without this the count would only grow, and the next drain would wait for entries that had
      // already been taken.
      shared_->queued_bytes.fetch_sub(e->size);
      return {Wait::Got, std::move(*e)};
    }
    if (std::holds_alternative<Inbox::Disconnected>(r)) return {Wait::Disconnected, std::nullopt};
  }
}

void LightPeer::drain_inbox(Exchange&) {
  // The reader counts an entry before it is in the inbox, so one it counted
  // may still be on its way: it is waited for (a few milliseconds at most),
  // so that a reply an earlier request left is never taken for the next
  // request's.
  constexpr int kTransitWaits = 100;
  int waits = 0;
  while (true) {
    // Only waits that bring nothing count towards the limit. With 300 bytes counted but not yet
    // queued, the loop polls for 1 ms at a time; once the entry arrives the count falls to 0, and
    // the next poll, with no wait, finds the inbox empty and returns.
    const bool in_transit = shared_->queued_bytes.load() > 0 && waits < kTransitWaits;
    Inbox::Received r = inbox_->recv_for(std::chrono::milliseconds(in_transit ? 1 : 0));
    if (auto* e = std::get_if<InboxEntry>(&r)) {
      shared_->queued_bytes.fetch_sub(e->size);
      continue;
    }
    if (!in_transit || std::holds_alternative<Inbox::Disconnected>(r)) return;
    ++waits;
  }
}

}  // namespace solvenby
