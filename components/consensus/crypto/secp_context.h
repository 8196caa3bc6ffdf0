// The process-wide secp256k1 context, for parsing keys, verifying and
// signing. Created on first use (thread-safe) and blinded once with fresh
// randomness against side channels (a failed draw keeps the library's
// default blinding, which is still correct); never destroyed, and only ever
// read afterwards, so any number of threads may use it at once.
#pragma once

#include <secp256k1.h>

namespace solvenby::secp {

const secp256k1_context* context();

}  // namespace solvenby::secp
