// The caller's parallel loop as the pure consensus code sees it, and the
// few loop shapes built on it. The consensus code starts no threads: a
// caller with a worker pool hands its parallel-for in, and an empty loop
// runs everything in order on the calling thread.
//
// Everything built here gives the same answer whatever threads the loop
// uses and however it spreads the calls over them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace solvenby::parallel {

// Calls body(i) once for every i in [0, count), on any of its threads and
// in any order, and returns once every call has returned; body may run on
// several threads at once. The same type as signatures::ParallelFor.
using Loop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// Runs the loop through `loop`, or in order on the calling thread when it
// is empty.
inline void run(const Loop& loop, std::size_t count, const std::function<void(std::size_t)>& body) {
  if (loop) {
    loop(count, body);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) body(i);
}

// The bounds of part `k` of `parts` near-equal parts of [0, n).
inline std::pair<std::size_t, std::size_t> part(std::size_t n, std::size_t parts, std::size_t k) {
  return {n * k / parts, n * (k + 1) / parts};
}

// Below this many elements a sort stays on the calling thread.
inline constexpr std::size_t kSortSerialBelow = 4096;

// Sorts `v` by `less` (a strict weak order): runs of it sorted on the loop,
// then merged pairwise on the loop. The number of runs is fixed, so the
// work does not depend on the loop; elements equal under `less` may end in
// any order, as with std::sort.
template <class T, class Less>
void sort(std::vector<T>& v, Less less, const Loop& loop) {
  constexpr std::size_t kRuns = 16;  // a power of two: four merge rounds
  if (!loop || v.size() < kSortSerialBelow) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  const std::size_t n = v.size();
  run(loop, kRuns, [&](std::size_t k) {
    const auto [lo, hi] = part(n, kRuns, k);
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(lo),
              v.begin() + static_cast<std::ptrdiff_t>(hi), less);
  });
  std::vector<T> buffer(n);
  std::vector<T>* from = &v;
  std::vector<T>* to = &buffer;
  for (std::size_t width = 1; width < kRuns; width *= 2) {
    const std::size_t pairs = kRuns / (2 * width);
    run(loop, pairs, [&](std::size_t p) {
      const std::size_t lo = part(n, kRuns, 2 * width * p).first;
      const std::size_t mid = part(n, kRuns, 2 * width * p + width).first;
      const std::size_t hi = part(n, kRuns, 2 * width * (p + 1) - 1).second;
      auto at = [](std::vector<T>& x, std::size_t i) {
        return x.begin() + static_cast<std::ptrdiff_t>(i);
      };
      std::merge(std::make_move_iterator(at(*from, lo)), std::make_move_iterator(at(*from, mid)),
                 std::make_move_iterator(at(*from, mid)), std::make_move_iterator(at(*from, hi)),
                 at(*to, lo), less);
    });
    std::swap(from, to);
  }
  if (from != &v) v = std::move(*from);
}

}  // namespace solvenby::parallel
