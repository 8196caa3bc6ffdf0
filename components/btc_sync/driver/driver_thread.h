// The thread a sync driver's loop runs on, started the same way for the
// Bitcoin and the Litecoin drivers.
#pragma once

#include <pthread.h>

#include <stop_token>
#include <thread>

namespace solvenby::btc_sync {

// Runs `loop.run(stop)` on a new thread named `name` (15 characters at the
// most), named before this returns. The loop outlives the thread: its owner
// stops and joins the thread before the loop goes.
template <class Loop>
std::jthread start_driver_thread(Loop& loop, const char* name) {
  std::jthread thread([&loop](std::stop_token stop) { loop.run(stop); });
  pthread_setname_np(thread.native_handle(), name);
  return thread;
}

}  // namespace solvenby::btc_sync
