// Waiting in tests for something another thread or process does: polls a
// condition until it holds or a time limit passes.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>

namespace solvenby::common_testing {

// Polls `cond` until it holds or `limit` passes; whether it held.
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::yield();
    ::poll(nullptr, 0, 2);
  }
  return cond();
}

}  // namespace solvenby::common_testing
