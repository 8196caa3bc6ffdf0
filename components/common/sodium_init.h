// sodium_ready: libsodium's one-time initialisation for the whole program.
//
// The first call runs sodium_init (which picks the fastest implementations
// and opens the random source); every later call returns the same answer.
// False means libsodium cannot be used (no random source); callers decide
// what that means for them. Thread-safe: the first callers wait for the one
// initialisation.
#pragma once

namespace solvenby {

bool sodium_ready();

}  // namespace solvenby
