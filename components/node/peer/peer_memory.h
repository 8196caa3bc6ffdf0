// PeerMemory: one budget for the bytes the node holds on its peers' behalf
// (the partly received frames of every peer and every peer's send queue),
// and PeerMemoryAccount, one peer's part of it.
//
// A frame above 64 KiB grows past its first 64 KiB only by what its
// account takes from the budget (wire/frame_reader.h). While the frames and
// queues of all peers together hold kPeerMemoryBudget or more, a take waits
// for room; one peer's frame never holds more than kPeerMemoryShare. Send
// queues never wait here (their own limits are node/peer/send_queue.h's):
// their bytes are counted, so reading waits while output piles up. Memory
// held on peers' behalf is so bounded by the budget plus what each peer
// may hold without asking: its first 64 KiB of a frame, and its queue's own
// limit.
//
// A peer that holds budget without completing its frame at a useful rate
// is overdue: the maintenance pass cuts it, long before the silence limit,
// and its bytes go to the peers that wait. Time spent waiting for room
// does not count against a peer.
//
// Thread-safe: one lock, the budget's, taken alone and only inside these
// calls; guards every account's fields too. Each account holds its budget
// by shared reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/clock.h"
#include "common/mutex.h"
#include "wire/frame_reader.h"

namespace solvenby {

// Sixteen frames of the largest size at once: every outbound peer may
// deliver a full headers or blocks frame together during a sync, while
// 168 connections (152 inbound, 16 outbound) of stalled 4 MB frames would
// otherwise hold 670 MB.
inline constexpr std::uint64_t kPeerMemoryBudget = std::uint64_t{64} << 20;
// One peer's frame: the largest established frame (4,000,000 bytes) fits.
inline constexpr std::uint64_t kPeerMemoryShare = std::uint64_t{4} << 20;
// A peer holding budget must bring its frame on by at least this many bytes
// a second after the first kFrameGrace: a stalled 4 MB frame is overdue
// after 71 s, a stalled 3 MB one after 56 s.
inline constexpr std::uint64_t kMinFrameRate = 65'536;
inline constexpr std::chrono::seconds kFrameGrace{10};

class PeerMemory {
 public:
  explicit PeerMemory(const Clock& clock, std::uint64_t budget = kPeerMemoryBudget,
                      std::uint64_t share = kPeerMemoryShare)
      : clock_(clock), budget_(budget), share_(share) {}
  PeerMemory(const PeerMemory&) = delete;
  PeerMemory& operator=(const PeerMemory&) = delete;

  // A budget without limit for peer handles made outside a node.
  static const std::shared_ptr<PeerMemory>& unbounded();

  std::uint64_t budget() const { return budget_; }
  // The bytes counted now: frames' grants and queued output.
  std::uint64_t used() const EXCLUDES(mutex_);
  // Takes that are waiting for room now.
  std::size_t waiting() const EXCLUDES(mutex_);

 private:
  friend class PeerMemoryAccount;
  bool fits(std::uint64_t bytes) const REQUIRES(mutex_) {
    return used_ < budget_ && bytes <= budget_ - used_;
  }
  const Clock& clock_;
  const std::uint64_t budget_;
  const std::uint64_t share_;
  mutable Mutex mutex_;  // taken alone
  CondVar room_;         // notified after bytes are given back or a wait is cancelled
  std::uint64_t used_ GUARDED_BY(mutex_) = 0;
  std::size_t waiting_ GUARDED_BY(mutex_) = 0;
};

class PeerMemoryAccount final : public frame::FrameMemory {
 public:
  // Keeps `memory` alive as long as the account lives.
  explicit PeerMemoryAccount(std::shared_ptr<PeerMemory> memory)
      : keep_(std::move(memory)), memory_(*keep_) {}
  ~PeerMemoryAccount();
  PeerMemoryAccount(const PeerMemoryAccount&) = delete;
  PeerMemoryAccount& operator=(const PeerMemoryAccount&) = delete;

  // Frame bytes (the peer's reader thread): waits while the budget has no
  // room for `bytes`; false at once when the frame would pass the share,
  // and whenever the account is cancelled (before or during the wait).
  bool take(std::size_t bytes) override EXCLUDES(memory_.mutex_);
  // Gives back every frame byte taken.
  void give_back() override EXCLUDES(memory_.mutex_);

  // Queued output (the send queue): counted, never waits.
  void add_queued(std::uint64_t bytes) EXCLUDES(memory_.mutex_);
  void remove_queued(std::uint64_t bytes) EXCLUDES(memory_.mutex_);

  // Every take from now on fails; a waiting one wakes and fails.
  void cancel() EXCLUDES(memory_.mutex_);
  // Frame bytes held and not brought on at kMinFrameRate: more than
  // kFrameGrace + held / kMinFrameRate gone by since the frame took its
  // first bytes, not counting waits for room (never while one lasts).
  bool overdue() const EXCLUDES(memory_.mutex_);
  std::uint64_t frame_bytes() const EXCLUDES(memory_.mutex_);

 private:
  const std::shared_ptr<PeerMemory> keep_;
  PeerMemory& memory_;
  std::uint64_t frame_ GUARDED_BY(memory_.mutex_) = 0;
  std::uint64_t queued_ GUARDED_BY(memory_.mutex_) = 0;
  Clock::TimePoint since_ GUARDED_BY(memory_.mutex_){};
  bool cancelled_ GUARDED_BY(memory_.mutex_) = false;
  bool in_wait_ GUARDED_BY(memory_.mutex_) = false;  // a take waits for room
};

}  // namespace solvenby
