// Tests that need something from outside the build (a reference peer, a
// parent-chain daemon, a router, a keyring, an OpenCL device, a system data
// file): one rule for when it is missing. With the CI environment variable
// set (to anything) the test fails, because the machine's set-up script
// installs all of them there; elsewhere the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace solvenby::common_testing {

// Whether a missing outside program fails a test instead of skipping it.
inline bool outside_programs_required() {
  return std::getenv("CI") != nullptr;
}

}  // namespace solvenby::common_testing

// For a test body or a fixture's SetUp (a function returning void): when
// `available` (evaluated once) is false, fails under CI and skips
// elsewhere, either way with `reason` (one or more `<<`-joined values,
// evaluated only then) as the message.
#define SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(available, reason)                 \
  do {                                                                      \
    if (!(available)) {                                                     \
      if (::solvenby::common_testing::outside_programs_required()) {        \
        FAIL() << reason << " (CI is set: the set-up script installs it)"; \
      }                                                                     \
      GTEST_SKIP() << reason;                                               \
    }                                                                       \
  } while (0)
