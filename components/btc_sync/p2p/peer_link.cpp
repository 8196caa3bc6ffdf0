/*
 * Speaks the framed protocol with one peer over a connected socket, with blocking calls bounded by
 * deadlines. The handshake opens the link; after it, a request writes one message and reads frames
 * until its own check accepts or refuses one. Messages the check passes on go to a common handler,
 * so pings are still answered during a wait. Reading and writing use two descriptors of one
 * socket, and received bytes go through a buffer that lives on between messages.
 */
#include "btc_sync/p2p/peer_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <array>

namespace solvenby {

namespace {

using Kind = LtcPeerError::Kind;

// Keeps a time-out apart; every other kind of failure becomes Io, told apart by its text alone.
LtcPeerError from_io(const IoError& e) {
  if (e.kind == IoErrorKind::TimedOut) return {Kind::TimedOut, e.text};
  return {Kind::Io, e.text};
}

LtcPeerError bad_reply(const p2p::Message& m) {
  return {Kind::BadReply, p2p::command_of(m)};
}

template <class T>
bool is(const p2p::Message& m) {
  return std::holds_alternative<T>(m);
}

}  // namespace

std::string LtcPeerError::message() const {
  std::string text;
  switch (kind) {
    case Kind::Io:
      text = "the connection to the peer failed";
      break;
    case Kind::TimedOut:
      text = "the peer did not answer in time";
      break;
    case Kind::WrongNetwork:
      text = "the peer is on another network";
      break;
    case Kind::BadLength:
      text = "the peer announced a message that is too long";
      break;
    case Kind::Undecodable:
      text = "the peer sent a message that could not be read";
      break;
    case Kind::MissingServices:
      text = "the peer does not offer compact filters and witness blocks";
      break;
    case Kind::TooManyMessages:
      text = "the peer sent too many unrelated messages";
      break;
    case Kind::BlockNotFound:
      text = "the peer does not have the block";
      break;
    case Kind::BadReply:
      text = "the peer answered with a wrong reply";
      break;
  }
  // A detail goes in brackets: BadLength with "5000000 bytes" reads "the peer announced a message
  // that is too long (5000000 bytes)".
  return detail.empty() ? text : text + " (" + detail + ")";
}

LtcPeer::LtcPeer(DeadlineStream reader, PeerSocket writer,
                 std::shared_ptr<WriteDeadline> write_deadline, const p2p::Magic& magic,
                 const Clock& clock)
    : reader_(std::move(reader)),
      writer_(std::move(writer)),
      write_deadline_(std::move(write_deadline)),
      magic_(magic),
      clock_(&clock) {}

PeerResult<std::unique_ptr<LtcPeer>> LtcPeer::over(Socket socket, const p2p::Magic& magic,
                                                   const Clock& clock) {
  // Every message goes out whole in one write and most are answered at
  // once: without this each small frame behind an unacknowledged one waits
  // for the peer's delayed acknowledgement. Not a TCP socket: nothing to set.
  const int on = 1;
  (void)::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Duplicated before the socket moves into the reader, so that reader and writer each own a
  // descriptor. The write deadline is shared with the writer, which lets send_message move it
  // later. The reader's first deadline is replaced by each read_message.
  auto write_handle = socket.duplicate();
  if (!write_handle) return fail(from_io(write_handle.error()));
  auto deadline = std::make_shared<WriteDeadline>(clock);
  DeadlineStream reader(std::move(socket), clock.now() + kPeerTimeout, clock);
  PeerSocket writer(std::move(*write_handle), deadline);
  return std::unique_ptr<LtcPeer>(
      new LtcPeer(std::move(reader), std::move(writer), std::move(deadline), magic, clock));
}

PeerResult<std::unique_ptr<LtcPeer>> LtcPeer::handshake(Socket socket, const p2p::Magic& magic,
                                                        const p2p::Version& ours,
                                                        const Clock& clock) {
  auto peer = SOLVENBY_TRY(over(std::move(socket), magic, clock));
  SOLVENBY_TRY(peer->send_message(ours));
  // Taken once, after our version is written, so a peer that keeps sending other messages cannot
  // stretch the handshake.
  const Clock::TimePoint deadline = clock.now() + kPeerTimeout;
  std::uint32_t counter = 0;
  bool got_version = false;
  bool got_verack = false;
  while (!got_version || !got_verack) {
    p2p::Message m = SOLVENBY_TRY(peer->read_message(deadline));
    if (!got_version && is<p2p::Version>(m)) {
      const auto& v = std::get<p2p::Version>(m);
      peer->services_ = v.services;
      peer->start_height_ = v.start_height;
      // Every required bit must be set: services 0x409 masked with 0x49 gives 0x09, so that peer
      // is refused before a verack is sent.
      if ((v.services & kRequiredServices) != kRequiredServices)
        return fail(LtcPeerError{Kind::MissingServices, "services " + std::to_string(v.services)});
      SOLVENBY_TRY(peer->send_message(p2p::Verack{}));
      got_version = true;
    } else if (!got_verack && is<p2p::Verack>(m)) {
      got_verack = true;
    } else {
      SOLVENBY_TRY(peer->handle_other_message(m, counter));
    }
  }
  return peer;
}

PeerResult<void> LtcPeer::send_message(const p2p::Message& m) {
  const Bytes frame = p2p::encode_frame(magic_, m);
  // Set anew for each message, as the deadline of an earlier write may have passed long ago.
  write_deadline_->set(clock_->now() + kPeerTimeout);
  auto ok = PeerStream::write_all(writer_, frame);
  if (!ok) return fail(from_io(ok.error()));
  return {};
}

PeerResult<void> LtcPeer::read_exact(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    if (received_at_ < received_.size()) {
      const std::size_t n = std::min(out.size() - got, received_.size() - received_at_);
      std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(received_at_), n,
                  out.begin() + static_cast<std::ptrdiff_t>(got));
      received_at_ += n;
      got += n;
      continue;
    }
    // A large payload is read straight into place; anything else through
    // the buffer, which then holds what follows it too.
    if (out.size() - got >= kReadChunk) {
      // With 100,000 bytes wanted and 20,000 buffered, 80,000 are left and are read here; with
      // 50,000 buffered, the other 50,000 go through the buffer instead.
      auto ok = PeerStream::read_exact(reader_, out.subspan(got));
      if (!ok) return fail(from_io(ok.error()));
      return {};
    }
    received_.resize(kReadChunk);
    received_at_ = 0;
    auto n = reader_.read(received_);
    if (!n) {
      // The buffer was grown to its full size before the read, so it must be emptied here, or its
      // filler would pass for received bytes on the next turn.
      received_.clear();
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return fail(from_io(n.error()));
    }
    received_.resize(*n);
    if (*n == 0) return fail(from_io(IoError::unexpected_eof()));
  }
  return {};
}

// Bytes taken before a failure are not put back, so a call after a failed one may start in the
// middle of a frame. Treat the link as finished after an error.
PeerResult<p2p::Message> LtcPeer::read_message(Clock::TimePoint deadline) {
  reader_.set_deadline(deadline);
  std::array<std::uint8_t, p2p::kFrameHeaderSize> head;
  if (auto ok = read_exact(head); !ok) return fail(ok.error());
  if (!std::equal(magic_.begin(), magic_.end(), head.begin()))
    return fail(LtcPeerError{Kind::WrongNetwork, {}});
  const auto h = p2p::parse_frame_header(head);
  if (!h) return fail(LtcPeerError{Kind::Undecodable, "command name"});
  if (h->length > p2p::kMaxPayload)
    return fail(LtcPeerError{Kind::BadLength, std::to_string(h->length) + " bytes"});
  Bytes payload(h->length);
  if (auto ok = read_exact(payload); !ok) return fail(ok.error());
  if (p2p::checksum(payload) != h->checksum)
    return fail(LtcPeerError{Kind::Undecodable, h->command + ": checksum"});
  auto m = p2p::decode_payload(h->command, payload);
  if (!m) return fail(LtcPeerError{Kind::Undecodable, h->command + ": " + m.error().message()});
  return std::move(*m);
}

PeerResult<void> LtcPeer::handle_other_message(const p2p::Message& m, std::uint32_t& counter) {
  // Tested before the count goes up: messages 1 to 1,000 find 0 to 999 and pass, the 1,001st finds
  // 1,000 and fails.
  if (counter >= kMaxUnrelatedMessages) return fail(LtcPeerError{Kind::TooManyMessages, {}});
  ++counter;
  // The pong returns the ping's nonce, by which the peer matches the two. This write has its own
  // time-out, apart from the deadline of the wait.
  if (const auto* ping = std::get_if<p2p::Ping>(&m)) return send_message(p2p::Pong{ping->nonce});
  if (const auto* fee = std::get_if<p2p::FeeFilter>(&m)) {
    if (fee->fee_rate >= 0) fee_floor_ = fee->fee_rate;
  }
  return {};
}

namespace {

// Reads until `take` gives a verdict for a message; messages it passes on
// (nothing) go to handle_other_message. One deadline for the whole wait.
template <class T, class F>
PeerResult<T> await_reply(LtcPeer& peer, F&& take) {
  const Clock::TimePoint deadline = peer.clock().now() + kPeerTimeout;
  std::uint32_t counter = 0;
  for (;;) {
    p2p::Message m = SOLVENBY_TRY(peer.read_message(deadline));
    // The check may move the contents out of the message, but only when it gives a verdict;
    // otherwise the message is read again below and must still be whole.
    std::optional<PeerResult<T>> verdict = take(m);
    if (verdict) return std::move(*verdict);
    SOLVENBY_TRY(peer.handle_other_message(m, counter));
  }
}

}  // namespace

PeerResult<std::vector<BtcBlockHeader>> LtcPeer::request_headers(const std::vector<Hash256>& locator) {
  SOLVENBY_TRY(send_message(p2p::GetHeaders{p2p::kProtocolVersion, locator, Hash256{}}));
  using R = PeerResult<std::vector<BtcBlockHeader>>;
  return await_reply<std::vector<BtcBlockHeader>>(*this, [](p2p::Message& m) -> std::optional<R> {
    if (auto* h = std::get_if<p2p::Headers>(&m)) return R(std::move(h->headers));
    // A reply that belongs to another kind of request ends the wait at once, while an inv or a
    // ping is passed on.
    if (is<p2p::NotFound>(m) || is<p2p::BlockMessage>(m) || is<p2p::CFilter>(m) ||
        is<p2p::CFHeaders>(m))
      return R(fail(bad_reply(m)));
    return std::nullopt;
  });
}

PeerResult<p2p::CFHeaders> LtcPeer::request_filter_headers(std::uint32_t start_height,
                                                           const Hash256& stop) {
  SOLVENBY_TRY(send_message(p2p::GetCFHeaders{0, start_height, stop}));
  using R = PeerResult<p2p::CFHeaders>;
  return await_reply<p2p::CFHeaders>(*this, [&](p2p::Message& m) -> std::optional<R> {
    if (auto* c = std::get_if<p2p::CFHeaders>(&m)) {
      // These two fields tie the reply to the request. The message does not repeat the start
      // height, and the number of hashes is not judged here.
      if (c->filter_type != 0 || c->stop != stop) return R(fail(bad_reply(m)));
      return R(std::move(*c));
    }
    if (is<p2p::NotFound>(m) || is<p2p::BlockMessage>(m) || is<p2p::Headers>(m) ||
        is<p2p::CFilter>(m))
      return R(fail(bad_reply(m)));
    return std::nullopt;
  });
}

PeerResult<BtcBlock> LtcPeer::request_block(const Hash256& hash) {
  SOLVENBY_TRY(send_message(p2p::GetData{{p2p::InvItem{p2p::kMsgWitnessBlock, hash}}}));
  using R = PeerResult<BtcBlock>;
  return await_reply<BtcBlock>(*this, [&](p2p::Message& m) -> std::optional<R> {
    if (auto* b = std::get_if<p2p::BlockMessage>(&m)) {
      // The three checks build on each other. A Bitcoin-style block hash covers just the header,
      // so the transactions are tied to it by the merkle root, and the witness data, which
      // transaction ids leave out, by the commitment.
      if (b->block.hash() != hash) return R(fail(LtcPeerError{Kind::BadReply, "another block"}));
      if (!block_check::merkle_ok(b->block))
        return R(fail(LtcPeerError{Kind::BadReply, "merkle root"}));
      if (!block_check::witness_commitment_ok(b->block))
        return R(fail(LtcPeerError{Kind::BadReply, "witness commitment"}));
      return R(std::move(b->block));
    }
    if (is<p2p::NotFound>(m)) return R(fail(LtcPeerError{Kind::BlockNotFound, {}}));
    if (is<p2p::Headers>(m) || is<p2p::CFilter>(m) || is<p2p::CFHeaders>(m))
      return R(fail(bad_reply(m)));
    return std::nullopt;
  });
}

// Acts on the connection and not on one descriptor, so calling it through the writer's duplicate
// ends the reader's waits too. Both descriptors stay open until the object goes.
void LtcPeer::shutdown() {
  ::shutdown(writer_.socket().fd(), SHUT_RDWR);
}

bool LtcPeer::connection_ended() const {
  pollfd p{};
  p.fd = reader_.socket().fd();
  p.events = POLLIN | POLLRDHUP;
  int n = 0;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // No event, or a failed poll, counts as not ended. POLLIN alone gives false below, so unread
  // data is not taken for an end.
  if (n <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace solvenby
