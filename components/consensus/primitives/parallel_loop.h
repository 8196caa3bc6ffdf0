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

// Sorts `v` by `less` (a strict weak order) in two rounds of the loop:
// runs of it sorted, then each range between splitters drawn from the runs
// gathered from every run and sorted into its place. The number of runs is
// fixed, so the work does not depend on the loop; elements equal under
// `less` may end in any order, as with std::sort.
template <class T, class Less>
void sort(std::vector<T>& v, Less less, const Loop& loop) {
  constexpr std::size_t kRuns = 16;
  if (!loop || v.size() < kSortSerialBelow) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  const std::size_t n = v.size();
  auto at = [&](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  run(loop, kRuns, [&](std::size_t k) {
    const auto [lo, hi] = part(n, kRuns, k);
    std::sort(at(lo), at(hi), less);
  });
  // kRuns - 1 splitters from evenly spaced samples of the sorted runs.
  std::vector<T> samples;
  samples.reserve(kRuns * kRuns);
  for (std::size_t r = 0; r < kRuns; ++r) {
    const auto [lo, hi] = part(n, kRuns, r);
    for (std::size_t j = 0; j < kRuns; ++j) samples.push_back(v[lo + (hi - lo) * j / kRuns]);
  }
  std::sort(samples.begin(), samples.end(), less);
  // cut[r][b]: where bucket b starts in run r; bucket b holds the elements
  // not below splitter b - 1 and below splitter b.
  std::vector<std::size_t> cut((kRuns + 1) * kRuns);
  std::vector<std::size_t> start(kRuns + 1, 0);
  for (std::size_t r = 0; r < kRuns; ++r) {
    const auto [lo, hi] = part(n, kRuns, r);
    cut[r * (kRuns + 1)] = lo;
    for (std::size_t b = 1; b < kRuns; ++b)
      cut[r * (kRuns + 1) + b] = static_cast<std::size_t>(
          std::lower_bound(at(cut[r * (kRuns + 1) + b - 1]), at(hi), samples[b * kRuns], less) -
          v.begin());
    cut[r * (kRuns + 1) + kRuns] = hi;
  }
  for (std::size_t b = 0; b < kRuns; ++b) {
    std::size_t size = 0;
    for (std::size_t r = 0; r < kRuns; ++r)
      size += cut[r * (kRuns + 1) + b + 1] - cut[r * (kRuns + 1) + b];
    start[b + 1] = start[b] + size;
  }
  std::vector<T> out(n);
  run(loop, kRuns, [&](std::size_t b) {
    auto to = out.begin() + static_cast<std::ptrdiff_t>(start[b]);
    for (std::size_t r = 0; r < kRuns; ++r)
      to = std::copy(at(cut[r * (kRuns + 1) + b]), at(cut[r * (kRuns + 1) + b + 1]), to);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start[b]), to, less);
  });
  v = std::move(out);
}

}  // namespace solvenby::parallel
