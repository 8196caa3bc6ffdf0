// The benchmark programs' smoke run: with SOLVENBY_BENCH_SMOKE set (as the
// test run sets it), each program runs once with small sizes, so a program
// that no longer works fails the tests in seconds; the figures of such a
// run mean nothing. Without it the sizes are the real ones.
#pragma once

#include <cstdlib>

namespace solvenby::bench {

inline bool smoke_run() {
  static const bool smoke = std::getenv("SOLVENBY_BENCH_SMOKE") != nullptr;
  return smoke;
}

// `full` in a real run, `smoke` in the smoke run.
template <class T>
T sized(T full, T smoke) {
  return smoke_run() ? smoke : full;
}

}  // namespace solvenby::bench
