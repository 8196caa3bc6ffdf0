#include "common/owned_threads.h"

#include <utility>

namespace solvenby {

void OwnedThreads::start(std::function<void()> work) {
  // Declared before the lock, so joined as it goes out of scope after the
  // lock is let go: their work has ended, so the joins are short, and a
  // work item may call start() itself.
  std::list<Entry> finished;
  MutexLock lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), entries_, it);
    it = next;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  entries_.push_back(Entry{done, std::jthread([work = std::move(work), done] {
                             work();
                             done->store(true);
                           })});
}

void OwnedThreads::join_all() {
  for (;;) {
    std::list<Entry> taken;
    {
      MutexLock lock(mutex_);
      if (entries_.empty()) return;
      taken.swap(entries_);
    }
    // `taken` joins its threads here, with the lock free for their own
    // start() calls; those land in entries_ and the next round joins them.
  }
}

std::size_t OwnedThreads::held() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace solvenby
