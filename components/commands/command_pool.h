// CommandPool: the elastic pool of threads that runs the commands' bodies.
//
// A task posted while every thread is busy gets a new thread, up to
// max_threads; past that, tasks queue and are taken in posting order as
// threads come free. A thread idle for idle_time retires. So no command
// waits behind a slow, dialog or approval command while the pool can grow.
//
// The pool owns its threads: a retired thread is joined by the next post or
// by the destructor, which stops the pool, lets every running task finish,
// joins every thread and destroys the tasks never started (a task's own
// destructor must then settle what it owed, as a request's responder does).
// post() may be called from any thread, also from inside a task; it does
// not wait for a thread to start. Tasks must not throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"

namespace solvenby::commands {

class CommandPool {
 public:
  using Task = std::move_only_function<void()>;

  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds idle_time{std::chrono::seconds(30)};
    std::string thread_name = "command";
  };

  CommandPool() : CommandPool(Options{}) {}
  explicit CommandPool(Options options);
  ~CommandPool();
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  void post(Task task) EXCLUDES(mutex_);

  // Threads alive now (running a task or idle), and tasks waiting for one.
  std::size_t threads() const EXCLUDES(mutex_);
  std::size_t queued() const EXCLUDES(mutex_);

 private:
  using Threads = std::list<std::jthread>;
  void run(Threads::iterator self) EXCLUDES(mutex_);
  // The next task for a thread (true), or false when it is to retire: the
  // pool stops, or it stayed idle for idle_time with nothing queued.
  bool take(MutexLock& lock, Task& task) REQUIRES(mutex_);
  void join_retired() EXCLUDES(mutex_);

  const Options options_;
  mutable Mutex mutex_;
  CondVar wake_;
  CondVar retired_cv_;
  std::deque<Task> queue_ GUARDED_BY(mutex_);
  Threads threads_ GUARDED_BY(mutex_);
  Threads retired_ GUARDED_BY(mutex_);
  std::size_t idle_ GUARDED_BY(mutex_) = 0;     // waiting and not yet called
  std::size_t wakeups_ GUARDED_BY(mutex_) = 0;  // calls made to idle threads
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace solvenby::commands
