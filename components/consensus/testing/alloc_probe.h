// Records the largest single heap allocation made while a probe is active, so
// decoder tests can show that a declared count or length the input cannot
// hold never turns into a large allocation. Include in one test file of an
// executable only: it replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_probe {
inline std::atomic<bool> active{false};
inline std::atomic<std::size_t> largest{0};

struct Scope {
  Scope() {
    largest = 0;
    active = true;
  }
  ~Scope() { active = false; }
  std::size_t max() const { return largest.load(); }
};
}  // namespace alloc_probe

#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (alloc_probe::active.load(std::memory_order_relaxed)) {
    std::size_t cur = alloc_probe::largest.load(std::memory_order_relaxed);
    while (n > cur && !alloc_probe::largest.compare_exchange_weak(cur, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
