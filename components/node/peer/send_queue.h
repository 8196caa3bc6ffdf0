// SendQueue: one peer's queue of encoded frames, and PeerHandle: one entry
// of the peer table, shared by the table, the connection and writer threads
// and every sender.
//
// The queue has two budgets. push (the peer's own session) waits while 4 MiB
// or more are queued, so a session answering faster than its peer reads is
// held back; push_control (every other thread) never waits and refuses a
// frame that would take the queue past 12 MiB, after which the peer is cut
// off. So one peer's queued output never passes 12 MiB plus one waiting
// frame. Closing is final: queued frames are dropped and every waiter wakes.
// Queued bytes are counted in the peer's PeerMemoryAccount, if it has one
// (node/peer/peer_memory.h), never under the queue's mutex.
// All operations are thread-safe; each holds only the queue's own mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "node/peer/addresses.h"
#include "node/peer/announced_tip.h"
#include "node/peer/peer_memory.h"
#include "transport/encrypted_stream.h"
#include "transport/noise.h"
#include "transport/peer_socket.h"
#include "wire/message.h"

namespace solvenby {

inline constexpr std::uint64_t kDataBudget = 4'194'304;
inline constexpr std::uint64_t kControlBudget = 12'582'912;

enum class PushResult { Queued, Closed, OverBudget };

class SendQueue {
 public:
  // `memory`, if any, counts what the queue holds and must outlive it.
  explicit SendQueue(PeerMemoryAccount* memory = nullptr) : memory_(memory) {}

  // Waits while the queue is open and holds kDataBudget bytes or more; then
  // appends (one frame may carry the total past the budget). Closed drops it.
  PushResult push(Bytes frame) EXCLUDES(mutex_);
  // Never waits: OverBudget (frame dropped) when the total would pass
  // kControlBudget.
  PushResult push_control(Bytes frame) EXCLUDES(mutex_);
  // The oldest frame, waiting for one; none once the queue is closed.
  std::optional<Bytes> pop() EXCLUDES(mutex_);
  void close() EXCLUDES(mutex_);

  bool closed() const EXCLUDES(mutex_);
  std::uint64_t queued_bytes() const EXCLUDES(mutex_);

 private:
  PeerMemoryAccount* const memory_;
  mutable Mutex mutex_;  // taken alone; waiters are woken after it is let go
  CondVar frames_available_;
  CondVar space_available_;
  std::deque<Bytes> frames_ GUARDED_BY(mutex_);
  std::uint64_t queued_ GUARDED_BY(mutex_) = 0;
  bool closed_ GUARDED_BY(mutex_) = false;
};

// The write deadline of a frame of `length` bytes written from `now`: the
// base (30 s in the node) plus one second per 16,384 bytes.
Clock::TimePoint frame_deadline(Clock::TimePoint now, std::uint64_t length,
                                std::chrono::seconds base = std::chrono::seconds(30));

struct PeerHandleInit {
  SocketAddress address;
  Socket shutdown_handle;  // a duplicate of the connection's socket
  noise::PublicKey static_key{};
  std::uint32_t version = protocol::kCurrentVersion;
  Direction direction = Direction::Inbound;
  ClientRole role = ClientRole::None;
  std::uint64_t height = 0;
  std::uint64_t now = 0;  // Unix seconds
};

class PeerHandle {
 public:
  // `budget`: the node's budget of what peers make it hold; none: unbounded.
  explicit PeerHandle(PeerHandleInit init, std::shared_ptr<PeerMemory> budget = nullptr);

  const SocketAddress address;
  const noise::PublicKey static_key;
  const std::uint32_t version;
  const Direction direction;
  const ClientRole role;
  bool inbound() const { return direction == Direction::Inbound; }
  bool client() const { return role != ClientRole::None; }
  bool second_role() const { return role == ClientRole::RelayClient; }

  // The peer's part of the node's memory budget: its frame being read (the
  // session reads through it) and its queue.
  PeerMemoryAccount memory;
  SendQueue queue;
  std::atomic<std::uint64_t> last_message_at;  // Unix seconds, kept by the session
  std::atomic<std::uint64_t> last_useful_at{0};
  std::atomic<std::uint64_t> height;

  // ---- The peer's announced tip, for the signing readiness checks ----
  AnnouncedTipCell announced_tip;

  // Encodes for this peer's version and waits for room (push). The encoder's
  // error unchanged, or Io of kind Other "the connection is closing".
  Result<void, WireError> send(const Message& m, std::uint32_t magic);
  // Copies `frame` onto the queue without waiting; over the control budget
  // the peer is disconnected.
  void send_encoded(ByteView frame);
  // Cancels the memory account's waits, closes the queue and shuts the
  // socket down both ways.
  void disconnect();

  // The writer thread's body: writes queued frames in order through `writer`,
  // each under frame_deadline (on the deadline's own clock) set on the
  // writer's shared deadline, until the queue closes or a write fails; then
  // disconnects. Reports nothing.
  void run_writer(EncryptedWriter& writer,
                  std::chrono::seconds deadline_base = std::chrono::seconds(30));

 private:
  Socket shutdown_handle_;  // only ever shut down, never read or written
};

}  // namespace solvenby
