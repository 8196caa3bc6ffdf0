// The lock-order recorder: in builds made with SOLVENBY_LOCK_ORDER (debug
// builds, the tests' sanitizer build, any configured with it), each Mutex
// and SharedMutex taken is noted. Each thread keeps the locks it holds with
// the place it took each; the first time lock B is taken while A is held,
// the pair (A, B) is kept with both places. Taking A while holding B after
// that is an order that can deadlock against the first, and the program
// stops there, naming the two places of each order.
//
// Clang's lock check sees one function at a time; this sees the orders
// callbacks and calls across files take at run time.
//
// A lock only tried (try_lock) can't wait, so it adds no pair, though a lock
// taken while it is held does. A destroyed lock's pairs go with it, so a
// later lock at the same address starts afresh.
#pragma once

#include <cstdint>
#include <source_location>

namespace solvenby::lock_order {

#if defined(SOLVENBY_LOCK_ORDER) && SOLVENBY_LOCK_ORDER
inline constexpr bool kOn = true;
#else
inline constexpr bool kOn = false;
#endif

// `lock` is about to be waited for at `where` by this thread (before it is
// held, so an inverted order stops the program before it can hang it).
void waiting(const void* lock, std::source_location where);
// `lock` is now held by this thread, taken at `where`.
void taken(const void* lock, std::source_location where);
// This thread let `lock` go.
void released(const void* lock);
// `lock` is being destroyed: its pairs are forgotten.
void forget(const void* lock);

// How many ordered pairs are kept (tests).
std::uint64_t pairs_kept();

}  // namespace solvenby::lock_order
