// The process-wide secp256k1 context for parsing keys and verifying
// signatures. Created on first use (thread-safe), never destroyed, and only
// ever read afterwards, so any number of threads may verify at once. It is
// not used for signing.
#pragma once

#include <secp256k1.h>

namespace solvenby::secp {

const secp256k1_context* context();

}  // namespace solvenby::secp
