/*
 * Keeps the phrase of each composed refusal in one process-wide book: refusal() records the pair
 * and hands the sentence back, and refusal_phrase finds it again by exact text. Behind one mutex
 * sit a bounded map, fed by refusal(), and a permanent one, fed by keep_refusals and keep_refusal.
 * A lookup tries the bounded map first, so a freshly composed phrase wins over a permanent one.
 */
#include "contract/refusal.h"

#include <deque>
#include <map>
#include <utility>

#include "common/mutex.h"

namespace solvenby::contract {

namespace {

class RefusalBook {
 public:
  void keep(const std::string& english, Phrase phrase) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    // A repeated sentence takes the new phrase but keeps its old place in the queue, so each key
    // has exactly one entry in order_.
    auto [at, added] = phrases_.insert_or_assign(english, std::move(phrase));
    if (!added) return;
    order_.push_back(at);
    if (order_.size() > kRefusalBook) {
      // Map iterators survive other inserts and erases, so the queue can hold them. The 513th
      // sentence evicts the oldest.
      phrases_.erase(order_.front());
      order_.pop_front();
    }
  }

  void keep_for_good(std::span<const FixedRefusal> fixed) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    for (const FixedRefusal& f : fixed) fixed_.try_emplace(std::string(f.english), std::string(f.key));
  }

  void keep_for_good(std::string english, Phrase phrase) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    fixed_.try_emplace(std::move(english), std::move(phrase));
  }

  std::optional<Phrase> find(std::string_view english) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (auto at = phrases_.find(english); at != phrases_.end()) return at->second;
    if (auto at = fixed_.find(english); at != fixed_.end()) return at->second;
    return std::nullopt;
  }

 private:
  using Map = std::map<std::string, Phrase, std::less<>>;
  mutable Mutex mu_;
  Map phrases_ GUARDED_BY(mu_);
  std::deque<Map::iterator> order_ GUARDED_BY(mu_);  // oldest first
  Map fixed_ GUARDED_BY(mu_);                         // kept for good
};

RefusalBook& book() {
  static RefusalBook* const one = new RefusalBook;  // lives to the end, for any thread
  return *one;
}

}  // namespace

std::string refusal(std::string english, Phrase phrase) {
  book().keep(english, std::move(phrase));
  return english;
}

std::string refusal(const Message& message) {
  return message.phrase() ? refusal(message.english(), *message.phrase()) : message.english();
}

std::string refusal(const FixedRefusal& fixed) {
  return refusal(std::string(fixed.english), Phrase(std::string(fixed.key)));
}

void keep_refusals(std::span<const FixedRefusal> fixed) { book().keep_for_good(fixed); }

void keep_refusal(std::string english, Phrase phrase) { book().keep_for_good(std::move(english), std::move(phrase)); }

std::optional<Phrase> refusal_phrase(std::string_view english) { return book().find(english); }

}  // namespace solvenby::contract
