#include "wire/light_peer_reader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "common/checked_math.h"
#include "wire/frame_reader.h"

namespace solvenby {

// ---- Inbox ----

Inbox::SendResult Inbox::send_for(InboxEntry& entry, std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + wait;
  // Until there is room, the receiver has gone or `wait` has passed. As
  // std::condition_variable::wait_for with a predicate, it waits once even
  // when `wait` is zero, letting go of the lock, and tests again after.
  while (receiver_open_ && entries_.size() >= capacity_) {
    changed_.wait_for(lock, until - std::chrono::steady_clock::now());
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (!receiver_open_) return SendResult::Gone;
  if (entries_.size() >= capacity_) return SendResult::Full;
  entries_.push_back(std::move(entry));
  changed_.notify_all();
  return SendResult::Sent;
}

Inbox::Received Inbox::recv_for(std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + wait;
  // Until an entry comes, the sender has gone or `wait` has passed (waiting
  // once, as in send_for).
  while (entries_.empty() && sender_open_) {
    changed_.wait_for(lock, until - std::chrono::steady_clock::now());
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (!entries_.empty()) {
    InboxEntry e = std::move(entries_.front());
    entries_.pop_front();
    changed_.notify_all();
    return e;
  }
  if (!sender_open_) return Disconnected{};
  return Timeout{};
}

void Inbox::close_sender() {
  MutexLock lock(mutex_);
  sender_open_ = false;
  changed_.notify_all();
}

void Inbox::close_receiver() {
  MutexLock lock(mutex_);
  receiver_open_ = false;
  entries_.clear();
  changed_.notify_all();
}

std::size_t Inbox::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

namespace light_peer {
namespace {

// Counts the bytes taken from the stream for one frame.
struct CountingStream {
  EncryptedReader& inner;
  std::uint64_t count = 0;

  Result<std::size_t, IoError> read(std::span<std::uint8_t> out) {
    auto n = inner.read(out);
    if (n) count = checked::sat_add(count, *n);
    return n;
  }
};

enum class Step { Continue, Exit };

bool stopping(const LightPeerShared& sh, const std::stop_token& stop) {
  return sh.closed.load() || stop.stop_requested();
}

void held(LightPeerReader& r, HoldReason why, bool& told) {
  if (!told && r.on_hold) r.on_hold(why);
  told = true;
}

Step deliver(LightPeerReader& r, Message m, std::uint64_t size, const std::stop_token& stop) {
  LightPeerShared& sh = *r.shared;
  bool told_budget = false;
  while (true) {
    const std::uint64_t q = sh.queued_bytes.load();
    const bool closed = stopping(sh, stop);
    if (q == 0 || checked::sat_add(q, size) <= kInboxBytes) break;
    if (!closed && (sh.awaiting_reply.load() || sh.awaiting_relay_reply.load())) {
      held(r, HoldReason::ByteBudget, told_budget);
      std::this_thread::sleep_for(kBudgetPoll);
      continue;
    }
    return closed ? Step::Exit : Step::Continue;  // dropped either way
  }
  if (stopping(sh, stop)) return Step::Exit;

  // The counter is raised before the entry can be taken, so the consumer's
  // subtraction never runs ahead of it.
  sh.queued_bytes.fetch_add(size);
  InboxEntry entry{std::move(m), size};
  bool told_full = false;
  while (true) {
    // A full inbox is waited on in slices so that a connection closed
    // meanwhile still ends this thread.
    switch (r.inbox->send_for(entry, kFullInboxCheck)) {
      case Inbox::SendResult::Sent:
        return Step::Continue;
      case Inbox::SendResult::Gone:
        sh.queued_bytes.fetch_sub(size);
        return Step::Exit;
      case Inbox::SendResult::Full:
        if (stopping(sh, stop)) {
          sh.queued_bytes.fetch_sub(size);
          return Step::Exit;
        }
        held(r, HoldReason::FullInbox, told_full);
        break;
    }
  }
}

Step answer_ping(LightPeerReader& r, std::uint64_t nonce) {
  MutexLock lock(r.writer->mutex);
  return write_all_light(r.writer->writer, Message::Pong{nonce}, r.magic, protocol::kCurrentVersion)
             ? Step::Continue
             : Step::Exit;
}

Step dispatch(LightPeerReader& r, Message m, std::uint64_t size, const std::stop_token& stop) {
  LightPeerShared& sh = *r.shared;
  switch (m.command()) {
    case Message::BlockIds::kCommand:
      sh.announced.store(true);
      return Step::Continue;
    case Message::Ping::kCommand:
      return answer_ping(r, m.get<Message::Ping>()->nonce);
    case Message::Block::kCommand:
    case Message::Pong::kCommand:
    case Message::HeadersWithProofs::kCommand:
    case Message::FinalityData::kCommand:
    case Message::Filters::kCommand:
    case Message::BlockSummary::kCommand:
    case Message::TxPage::kCommand:
    case Message::StatePage::kCommand:
    case Message::FinalitySnapshot::kCommand:
    case Message::MempoolIds::kCommand:
    case Message::StatusReply::kCommand:
      if (!sh.awaiting_reply.load()) return Step::Continue;
      return deliver(r, std::move(m), size, stop);
    case Message::Transaction::kCommand:
      if (!sh.awaiting_transactions.load()) return Step::Continue;
      return deliver(r, std::move(m), size, stop);
    case Message::RelayHelloReply::kCommand:
    case Message::RelayPutResult::kCommand:
    case Message::RelayItems::kCommand:
      // Every relay reply passes while a relay request waits: a reply to an
      // earlier request may come just before the awaited one, and the
      // request skips what is not its own.
      if (!sh.awaiting_relay_reply.load()) return Step::Continue;
      return deliver(r, std::move(m), size, stop);
    default:
      return Step::Continue;
  }
}

}  // namespace

Result<void, WireError> write_all_light(EncryptedWriter& writer, const Message& m,
                                        std::uint32_t magic, std::uint32_t version) {
  auto frame = frame::encode(m, magic, version);
  if (!frame) return fail(std::move(frame).error());
  auto sent = writer.write_all(*frame);
  if (!sent) return fail(WireError::from_io(std::move(sent).error()));
  return {};
}

Result<Message, WireError> read_message(EncryptedReader& stream, std::uint32_t magic,
                                        std::uint64_t cap, std::uint32_t version) {
  return frame::read(stream, magic, cap, version);
}

WaitResult wait_readable(const Socket& socket, const std::atomic<bool>& closed,
                         std::stop_token stop) {
  const int wait_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleCheck).count());
  while (true) {
    if (closed.load() || stop.stop_requested()) return WaitResult::Closed;
    pollfd p{socket.fd(), POLLIN, 0};
    int n = ::poll(&p, 1, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Error;
    }
    if (n == 0) continue;
    if (p.revents & POLLNVAL) return WaitResult::Error;
    std::uint8_t byte = 0;
    ssize_t got = ::recv(socket.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) return WaitResult::Readable;
    if (got == 0) return WaitResult::Ended;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return WaitResult::Error;
  }
}

void reader_loop(LightPeerReader r, std::stop_token stop) {
  LightPeerShared& sh = *r.shared;
  const int fd = r.socket.fd();
  while (true) {
    if (r.stream.buffered() > 0) {
      if (sh.closed.load() || stop.stop_requested()) break;
    } else if (wait_readable(r.socket, sh.closed, stop) != WaitResult::Readable) {
      break;
    }
    if (!set_receive_timeout(fd, kFrameReadTimeout)) break;
    CountingStream counted{r.stream};
    // No cap of its own: the kind limits alone apply.
    auto m = frame::read(counted, r.magic, std::numeric_limits<std::uint64_t>::max(), r.version);
    if (!set_receive_timeout(fd, std::nullopt)) break;
    if (!m) break;
    if (dispatch(r, std::move(*m), counted.count, stop) == Step::Exit) break;
  }
  sh.closed.store(true);
  ::shutdown(fd, SHUT_RDWR);  // an error changes nothing here
  r.inbox->close_sender();
  // The handles, the writer and the shared state are released with `r`.
}

Result<std::jthread, std::string> spawn_reader(LightPeerReader reader, std::string_view address) {
  std::string name = "light-peer-" + std::string(address);
  name.resize(std::min<std::size_t>(name.size(), 15));  // the kernel keeps 15 bytes
  try {
    return std::jthread([r = std::move(reader), name](std::stop_token stop) mutable {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      reader_loop(std::move(r), stop);
    });
  } catch (const std::system_error& e) {
    return fail(std::string("could not start the reader thread: ") + e.what());
  }
}

}  // namespace light_peer
}  // namespace solvenby
