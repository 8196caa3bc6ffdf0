/*
 * Carries encoded frames from many senders to one writer thread and ends the connection when a
 * write fails or control frames pile up. Senders push, run_writer pops and writes, and each pop
 * makes room for waiting pushes. Each frame's bytes are added to the memory account before
 * queueing and given back once, by the pop, the refusal or the close that removes it. After close,
 * pushes and pops fail at once.
 */
#include "node/peer/send_queue.h"

#include <utility>

#include "common/checked_math.h"
#include "node/peer/sockets.h"

namespace solvenby {

PushResult SendQueue::push(Bytes frame) {
  // Counted before it is queued, so a writer popping it at once never gives
  // back bytes not yet counted.
  const std::uint64_t bytes = frame.size();
  if (memory_ != nullptr) memory_->add_queued(bytes);
  {
    MutexLock lock(mutex_);
    while (!closed_ && queued_ >= kDataBudget) space_available_.wait(lock);
    if (closed_) {
      if (memory_ != nullptr) memory_->remove_queued(bytes);
      return PushResult::Closed;
    }
    queued_ = checked::sat_add(queued_, frame.size());
    frames_.push_back(std::move(frame));
  }
  frames_available_.notify_one();
  return PushResult::Queued;
}

PushResult SendQueue::push_control(Bytes frame) {
  const std::uint64_t bytes = frame.size();
  if (memory_ != nullptr) memory_->add_queued(bytes);
  {
    MutexLock lock(mutex_);
    const std::uint64_t total = checked::sat_add(queued_, frame.size());
    // A total of exactly kControlBudget still passes; 12,000,000 queued plus 600,000 is refused.
    if (closed_ || total > kControlBudget) {
      if (memory_ != nullptr) memory_->remove_queued(bytes);
      return closed_ ? PushResult::Closed : PushResult::OverBudget;
    }
    queued_ = total;
    frames_.push_back(std::move(frame));
  }
  frames_available_.notify_one();
  return PushResult::Queued;
}

std::optional<Bytes> SendQueue::pop() {
  Bytes frame;
  {
    MutexLock lock(mutex_);
    while (!closed_ && frames_.empty()) frames_available_.wait(lock);
    if (closed_) return std::nullopt;
    frame = std::move(frames_.front());
    frames_.pop_front();
    queued_ = checked::sat_sub(queued_, frame.size());
  }
  if (memory_ != nullptr) memory_->remove_queued(frame.size());
  // One large frame may make room for several waiting pushes, so all wake and each tests the
  // budget again.
  space_available_.notify_all();
  return frame;
}

void SendQueue::close() {
  std::deque<Bytes> dropped;
  std::uint64_t dropped_bytes = 0;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    // Swapped out so the frames are freed after the mutex is let go. A frame already popped is no
    // longer in queued_, so its bytes are not given back twice.
    dropped.swap(frames_);
    dropped_bytes = std::exchange(queued_, 0);
  }
  if (memory_ != nullptr) memory_->remove_queued(dropped_bytes);
  frames_available_.notify_all();
  space_available_.notify_all();
}

bool SendQueue::closed() const {
  MutexLock lock(mutex_);
  return closed_;
}

std::uint64_t SendQueue::queued_bytes() const {
  MutexLock lock(mutex_);
  return queued_;
}

Clock::TimePoint frame_deadline(Clock::TimePoint now, std::uint64_t length,
                                std::chrono::seconds base) {
  // The division drops the remainder: 1,000,000 bytes give 61 s, so 91 s with a base of 30.
  return now + base + std::chrono::seconds(length / 16'384);
}

PeerHandle::PeerHandle(PeerHandleInit init, std::shared_ptr<PeerMemory> budget)
    : address(init.address),
      static_key(init.static_key),
      version(init.version),
      direction(init.direction),
      role(init.role),
      memory(budget != nullptr ? std::move(budget) : PeerMemory::unbounded()),
      queue(&memory),
      last_message_at(init.now),
      height(init.height),
      shutdown_handle_(std::move(init.shutdown_handle)) {}

Result<void, WireError> PeerHandle::send(const Message& m, std::uint32_t magic) {
  Bytes frame = SOLVENBY_TRY(frame::encode(m, magic, version));
  if (queue.push(std::move(frame)) != PushResult::Queued) {
    return fail(WireError::from_io(IoError{IoErrorKind::Other, 0, "the connection is closing"}));
  }
  return {};
}

void PeerHandle::send_encoded(ByteView frame) {
  // A closed queue drops the frame silently, since the peer is already going.
  if (queue.push_control(Bytes(frame.begin(), frame.end())) == PushResult::OverBudget) {
    disconnect();
  }
}

// Each step frees a different waiter: a read waiting for memory, then pushes and the writer
// waiting on the queue, then blocked socket calls. It may run more than once, as senders and the
// writer both call it.
void PeerHandle::disconnect() {
  memory.cancel();
  queue.close();
  net::shutdown_both(shutdown_handle_.fd());
}

void PeerHandle::run_writer(EncryptedWriter& writer, std::chrono::seconds deadline_base) {
  const std::shared_ptr<WriteDeadline>& deadline = writer.socket().deadline();
  while (std::optional<Bytes> frame = queue.pop()) {
    // Set anew for each frame after the pop, so time spent waiting for a frame does not use up its
    // deadline.
    if (deadline)
      deadline->set(frame_deadline(deadline->clock().now(), frame->size(), deadline_base));
    if (!writer.write_all(*frame)) break;
  }
  // Needed after a failed write too: with no writer left, a push waiting for space would otherwise
  // never wake.
  disconnect();
}

}  // namespace solvenby
