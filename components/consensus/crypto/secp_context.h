// The process-wide secp256k1 context of consensus: verify-only. It parses
// keys and signatures and verifies them; it cannot sign or make public keys
// (the library refuses such calls on it), which belong to the wallet's own
// blinded context (wallet_core/keys/signing_context.h). Needs no randomness,
// files or clocks; the library's self test runs once on first use
// (thread-safe). Never destroyed, only read: any number of threads may use
// it at once.
#pragma once

#include <secp256k1.h>

namespace solvenby::secp {

const secp256k1_context* context();

}  // namespace solvenby::secp
