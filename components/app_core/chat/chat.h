// Chat: the open wallet's chat state and the public channels' cache, held
// in a slot behind its own lock, and the chat's counters. The slot is empty
// so far: the chat answers as off and the chat thread's rounds are skipped.
//
// Thread-safety: any thread may call any operation; the slot's lock is
// taken after the session's wallet lock when that is held, and nothing
// under it. The counters are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app_core/core/feature_slots.h"
#include "app_core/session/wallet_session.h"
#include "common/mutex.h"

namespace solvenby::app {

class Chat {
 public:
  Chat() = default;
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  // Whether the chat's state is set.
  bool filled() const EXCLUDES(chat_mu_);
  // The chat is on; false at start and after every lock.
  bool on() const { return on_.load(); }
  // +1 at every wallet lock (a chat round of an older lock is stale).
  std::uint64_t generation() const { return generation_.load(); }

  // The chat's steps of locking the wallet, which never fail: before the
  // open wallet is taken out, raise_generation; once it is out but before
  // it closes, drop (a chat's closing mark goes with the wallet's safety
  // state, so the wallet must still be open); after it closed, close (the
  // chat off).
  void raise_generation() { generation_.fetch_add(1); }
  void drop() EXCLUDES(chat_mu_);
  void close() { on_.store(false); }

 private:
  mutable Mutex chat_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<ChatSlot> chat_ GUARDED_BY(chat_mu_);
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> on_{false};
};

}  // namespace solvenby::app
