/*
 * Runs posted tasks on threads made on demand, with one mutex guarding the queue, both thread
 * lists and the counters. post queues a task, then calls an idle thread or, if there is room,
 * starts one. run loops over take and executes each task outside the lock, so a task may post. A
 * thread that take turns away moves its own handle from threads_ to retired_, to be joined by
 * another thread.
 */
#include "commands/command_pool.h"

#include <pthread.h>

#include <utility>

namespace solvenby::commands {

CommandPool::CommandPool(Options options) : options_(std::move(options)) {}

CommandPool::~CommandPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Declared outside the loop so that the tasks never started are destroyed only after the last
  // thread is joined.
  std::deque<Task> dropped;
  for (;;) {
    Threads done;
    bool last = false;
    {
      MutexLock lock(mutex_);
      while (retired_.empty() && !threads_.empty()) retired_cv_.wait(lock);
      done.splice(done.end(), retired_);
      last = threads_.empty();
      if (last) dropped = std::move(queue_);
    }
    for (std::jthread& t : done) t.join();
    if (last) break;
  }
  // `dropped` goes here, outside the lock: each task settles its request.
}

void CommandPool::post(Task task) {
  join_retired();
  MutexLock lock(mutex_);
  queue_.push_back(std::move(task));
  // The post itself moves one count from idle_ to wakeups_. With one idle thread, a second quick
  // post sees idle_ at 0 and starts a thread instead of counting on the same one.
  if (idle_ > 0) {
    --idle_;
    ++wakeups_;
    wake_.notify_one();
    return;
  }
  if (threads_.size() >= options_.max_threads || stopping_) return;
  threads_.emplace_back();
  // The new thread cannot splice this element away before the assignment below ends, as take needs
  // the mutex held here.
  const auto self = std::prev(threads_.end());
  *self = std::jthread([this, self] { run(self); });
}

void CommandPool::run(Threads::iterator self) {
  // Linux refuses a thread name longer than 15 bytes plus its NUL.
  const std::string name = options_.thread_name.substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    Task task;
    {
      MutexLock lock(mutex_);
      if (!take(lock, task)) {
        // The thread cannot join itself, so it hands itself over.
        retired_.splice(retired_.end(), threads_, self);
        retired_cv_.notify_all();
        return;
      }
    }
    task();
  }
}

bool CommandPool::take(MutexLock& lock, Task& task) {
  for (;;) {
    if (stopping_) return false;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
      return true;
    }
    ++idle_;
    const auto deadline = std::chrono::steady_clock::now() + options_.idle_time;
    // The deadline is fixed beforehand, so a spurious wakeup does not lengthen the idle time.
    while (!stopping_ && wakeups_ == 0 && std::chrono::steady_clock::now() < deadline)
      wake_.wait_for(lock, deadline - std::chrono::steady_clock::now());
    if (wakeups_ > 0) {
      --wakeups_;  // the post that called us took us off idle_
      continue;
    }
    --idle_;
    if (queue_.empty() || stopping_) return false;
  }
}

void CommandPool::join_retired() {
  Threads done;
  {
    MutexLock lock(mutex_);
    done.splice(done.end(), retired_);
  }
  for (std::jthread& t : done) t.join();
}

std::size_t CommandPool::threads() const {
  MutexLock lock(mutex_);
  return threads_.size();
}

std::size_t CommandPool::queued() const {
  MutexLock lock(mutex_);
  return queue_.size();
}

}  // namespace solvenby::commands
