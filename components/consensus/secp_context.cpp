#include "consensus/secp_context.h"

namespace solvenby::secp {

const secp256k1_context* context() {
  // Verification needs no precomputed signing tables and no randomisation.
  static const secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

}  // namespace solvenby::secp
