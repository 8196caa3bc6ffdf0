#include "common/lock_order.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace solvenby::lock_order {
namespace {

struct Held {
  const void* lock;
  std::source_location where;
};

// The places of one kept pair: where the earlier lock was taken, and where
// the later one was taken while it was held.
struct Places {
  std::source_location first;
  std::source_location then;
};

struct Book {
  // The recorder's own lock is a bare std::mutex: it is never recorded.
  std::mutex mu;
  // after[a][b]: b was taken while a was held.
  std::unordered_map<const void*, std::unordered_map<const void*, Places>> after;
  // before[b]: every a with after[a][b], to forget b's pairs quickly.
  std::unordered_map<const void*, std::vector<const void*>> before;
  std::uint64_t count = 0;
};

// Never destroyed: locks in static objects may be taken or destroyed after
// the program's own statics are gone.
Book& book() {
  static Book* b = new Book;
  return *b;
}

thread_local std::vector<Held> held;

void say(const char* what, std::source_location at) {
  std::fprintf(stderr, "  %s at %s:%u (%s)\n", what, at.file_name(), static_cast<unsigned>(at.line()),
               at.function_name());
}

[[noreturn]] void inverted(const Held& h, std::source_location now, const Places& earlier) {
  std::fprintf(stderr, "lock order inverted: a lock is taken while holding one that, elsewhere, was "
                       "taken while holding it\n");
  std::fprintf(stderr, " this order:\n");
  say("held, taken", h.where);
  say("then waited for", now);
  std::fprintf(stderr, " the order kept earlier:\n");
  say("held, taken", earlier.first);
  say("then taken", earlier.then);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void waiting(const void* lock, std::source_location where) {
  if (held.empty()) return;
  Book& b = book();
  std::lock_guard guard(b.mu);
  for (const Held& h : held) {
    if (h.lock == lock) continue;  // taken again: the mutex itself reports it
    if (auto it = b.after.find(lock); it != b.after.end()) {
      if (auto back = it->second.find(h.lock); back != it->second.end())
        inverted(h, where, back->second);
    }
    auto& later = b.after[h.lock];
    if (later.emplace(lock, Places{h.where, where}).second) {
      b.before[lock].push_back(h.lock);
      ++b.count;
    }
  }
}

void taken(const void* lock, std::source_location where) { held.push_back(Held{lock, where}); }

void released(const void* lock) {
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->lock == lock) {
      held.erase(std::next(it).base());
      return;
    }
  }
}

void forget(const void* lock) {
  Book& b = book();
  std::lock_guard guard(b.mu);
  if (auto it = b.after.find(lock); it != b.after.end()) {
    for (const auto& [later, places] : it->second) {
      (void)places;
      auto& back = b.before[later];
      std::erase(back, lock);
      if (back.empty()) b.before.erase(later);
      --b.count;
    }
    b.after.erase(it);
  }
  if (auto it = b.before.find(lock); it != b.before.end()) {
    for (const void* earlier : it->second) {
      auto a = b.after.find(earlier);
      if (a == b.after.end()) continue;
      if (a->second.erase(lock) != 0) --b.count;
      if (a->second.empty()) b.after.erase(a);
    }
    b.before.erase(it);
  }
}

std::uint64_t pairs_kept() {
  Book& b = book();
  std::lock_guard guard(b.mu);
  return b.count;
}

}  // namespace solvenby::lock_order
