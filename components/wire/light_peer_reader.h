// The reader thread of a light-client or chat-relay connection to a node.
//
// The thread is the only reader of the connection's encrypted stream. It
// reads wire frames, answers Ping with Pong itself, hands the messages that
// a request is waiting for to the peer's inbox and drops everything else.
// The inbox holds at most 1,024 entries and, unless it is empty, at most
// 8,000,000 bytes of frames; an awaited message that does not fit waits
// (polling every 5 ms) while a reply is awaited, and is dropped otherwise.
// Every failure ends the thread: it sets `closed`, shuts the socket down and
// drops its end of the inbox, so a consumer waiting on the inbox sees the
// connection as gone. Setting `closed` (or requesting the thread's stop)
// ends it within about a second when idle, and also while it waits on a
// full inbox, which it re-checks with a time-out rather than blocking.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "common/mutex.h"
#include "common/result.h"
#include "transport/encrypted_stream.h"
#include "transport/peer_socket.h"
#include "wire/message.h"

namespace solvenby {

namespace light_peer {
inline constexpr std::size_t kInboxEntries = 1024;
inline constexpr std::uint64_t kInboxBytes = 8'000'000;
inline constexpr auto kFrameReadTimeout = std::chrono::seconds(120);
inline constexpr auto kIdleCheck = std::chrono::seconds(1);
inline constexpr auto kBudgetPoll = std::chrono::milliseconds(5);
// How long one attempt to put an entry into a full inbox waits before the
// thread looks at `closed` again.
inline constexpr auto kFullInboxCheck = std::chrono::milliseconds(100);
}  // namespace light_peer

// One inbox entry: the message and the bytes its frame took on the stream.
struct InboxEntry {
  Message message;
  std::uint64_t size = 0;
};

// The bounded channel between the reader thread (the one sender) and the
// peer object (the one receiver). Thread-safe.
class Inbox {
 public:
  enum class SendResult { Sent, Full, Gone };
  struct Timeout {};
  struct Disconnected {};
  using Received = std::variant<InboxEntry, Timeout, Disconnected>;

  explicit Inbox(std::size_t capacity = light_peer::kInboxEntries) : capacity_(capacity) {}

  // Waits up to `wait` for room; Gone once the receiver has closed. The
  // entry is moved from only when it is stored (Sent).
  SendResult send_for(InboxEntry& entry, std::chrono::milliseconds wait) EXCLUDES(mutex_);
  // The oldest entry; Disconnected once the sender has closed and the inbox
  // is empty; Timeout when nothing came within `wait`.
  Received recv_for(std::chrono::milliseconds wait) EXCLUDES(mutex_);

  void close_sender() EXCLUDES(mutex_);
  void close_receiver() EXCLUDES(mutex_);
  std::size_t size() const EXCLUDES(mutex_);

 private:
  const std::size_t capacity_;
  mutable Mutex mutex_;  // guards everything below
  CondVar changed_;
  std::deque<InboxEntry> entries_ GUARDED_BY(mutex_);
  bool sender_open_ GUARDED_BY(mutex_) = true;
  bool receiver_open_ GUARDED_BY(mutex_) = true;
};

// The flags and the byte counter shared by the peer object and the thread;
// each is one atomic value used without a lock.
struct LightPeerShared {
  std::atomic<bool> closed{false};
  std::atomic<bool> announced{false};
  std::atomic<bool> awaiting_reply{false};
  std::atomic<bool> awaiting_relay_reply{false};
  std::atomic<bool> awaiting_transactions{false};
  std::atomic<std::uint64_t> queued_bytes{0};  // the thread adds, the consumer subtracts
};

// The write half, shared with request code behind its lock.
struct SharedWriter {
  Mutex mutex;  // held for one whole frame
  EncryptedWriter writer GUARDED_BY(mutex);
};

// Why an awaited message is held back before it reaches the inbox.
enum class HoldReason { ByteBudget, FullInbox };

// What the thread owns.
struct LightPeerReader {
  std::shared_ptr<Inbox> inbox;
  EncryptedReader stream;  // its handshake deadline already cleared
  Socket socket;           // a second handle: waits, time-outs, shutdown
  std::shared_ptr<LightPeerShared> shared;
  std::shared_ptr<SharedWriter> writer;
  std::uint32_t magic = 0;
  std::uint32_t version = protocol::kCurrentVersion;  // the peer's effective version
  // Called on the thread once per message and reason when a message starts
  // to wait; lets tests see the wait begin. Empty in normal use.
  std::function<void(HoldReason)> on_hold;
};

namespace light_peer {

// Reads one wire frame, the kind limits lowered to `cap` when smaller.
Result<Message, WireError> read_message(EncryptedReader& stream, std::uint32_t magic,
                                        std::uint64_t cap, std::uint32_t version);

// Encodes one message for a peer of `version` and sends the frame whole, as
// EncryptedWriter::write_all does. The error is the encoding's (nothing is
// sent) or WireError::Io with the transport's error. Callers sharing the
// writer hold its lock.
Result<void, WireError> write_all_light(EncryptedWriter& writer, const Message& m,
                                        std::uint32_t magic, std::uint32_t version);

enum class WaitResult { Readable, Closed, Ended, Error };
// Waits until `socket` has data, the peer closed it, `closed` or a stop is
// requested, or an error occurs; looks at the flags once a second.
WaitResult wait_readable(const Socket& socket, const std::atomic<bool>& closed,
                         std::stop_token stop = {});

// The thread's body; returns when the connection ends.
void reader_loop(LightPeerReader reader, std::stop_token stop = {});

// Starts the thread "light-peer-<address>" (the name is cut to what the
// platform keeps). An error text when the thread cannot be started.
Result<std::jthread, std::string> spawn_reader(LightPeerReader reader, std::string_view address);

}  // namespace light_peer
}  // namespace solvenby
