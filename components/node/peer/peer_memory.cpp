/*
 * Counts the bytes held for peers against one shared total, makes frame reads wait when it is used
 * up and tells when a frame stalls. Accounts change their own counts and used_ together under the
 * budget's lock. Calls that free bytes or cancel notify room_ after unlocking, and each woken take
 * tests again.
 */
#include "node/peer/peer_memory.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"

namespace solvenby {

const std::shared_ptr<PeerMemory>& PeerMemory::unbounded() {
  static const auto memory = std::make_shared<PeerMemory>(
      steady_clock(), std::numeric_limits<std::uint64_t>::max(),
      std::numeric_limits<std::uint64_t>::max());
  return memory;
}

std::uint64_t PeerMemory::used() const {
  MutexLock lock(mutex_);
  return used_;
}

std::size_t PeerMemory::waiting() const {
  MutexLock lock(mutex_);
  return waiting_;
}

PeerMemoryAccount::~PeerMemoryAccount() {
  {
    MutexLock lock(memory_.mutex_);
    memory_.used_ = checked::sat_sub(memory_.used_, checked::sat_add(frame_, queued_));
    frame_ = 0;
    queued_ = 0;
  }
  memory_.room_.notify_all();
}

bool PeerMemoryAccount::take(std::size_t bytes) {
  MutexLock lock(memory_.mutex_);
  if (cancelled_) return false;
  // Tested before the wait, because room freed by others can never make a frame fit its share.
  if (checked::sat_add(frame_, bytes) > memory_.share_) return false;
  if (!memory_.fits(bytes)) {
    const Clock::TimePoint wait_start = memory_.clock_.now();
    ++memory_.waiting_;
    in_wait_ = true;
    while (!cancelled_ && !memory_.fits(bytes)) memory_.room_.wait(lock);
    in_wait_ = false;
    --memory_.waiting_;
    if (cancelled_) return false;
    // Moves the frame's start forward by the time waited: a start at 5 s and a wait of 20 s give
    // 25 s.
    since_ += memory_.clock_.now() - wait_start;
  }
  if (frame_ == 0) since_ = memory_.clock_.now();
  frame_ += bytes;
  memory_.used_ += bytes;
  return true;
}

void PeerMemoryAccount::give_back() {
  {
    MutexLock lock(memory_.mutex_);
    if (frame_ == 0) return;
    memory_.used_ = checked::sat_sub(memory_.used_, frame_);
    frame_ = 0;
  }
  memory_.room_.notify_all();
}

void PeerMemoryAccount::add_queued(std::uint64_t bytes) {
  MutexLock lock(memory_.mutex_);
  queued_ = checked::sat_add(queued_, bytes);
  memory_.used_ = checked::sat_add(memory_.used_, bytes);
}

void PeerMemoryAccount::remove_queued(std::uint64_t bytes) {
  {
    MutexLock lock(memory_.mutex_);
    // Capped at what this account has queued, since more would subtract other accounts' bytes from
    // used_.
    const std::uint64_t n = std::min(bytes, queued_);
    queued_ -= n;
    memory_.used_ = checked::sat_sub(memory_.used_, n);
  }
  memory_.room_.notify_all();
}

void PeerMemoryAccount::cancel() {
  {
    MutexLock lock(memory_.mutex_);
    // Set under the lock, so a take that has just tested the flag is already waiting when the
    // notice comes.
    cancelled_ = true;
  }
  memory_.room_.notify_all();
}

bool PeerMemoryAccount::overdue() const {
  MutexLock lock(memory_.mutex_);
  // During a wait since_ is not yet moved forward, so the age would wrongly include the wait.
  if (frame_ == 0 || in_wait_) return false;
  // 655,360 bytes held allow 10 s + 10,000 ms = 20 s.
  const auto allowed =
      kFrameGrace + std::chrono::milliseconds(frame_ * 1000 / kMinFrameRate);
  return memory_.clock_.now() - since_ > allowed;
}

std::uint64_t PeerMemoryAccount::frame_bytes() const {
  MutexLock lock(memory_.mutex_);
  return frame_;
}

}  // namespace solvenby
