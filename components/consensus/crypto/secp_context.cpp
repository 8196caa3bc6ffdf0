#include "consensus/crypto/secp_context.h"

namespace solvenby::secp {

const secp256k1_context* context() {
  // The static context holds no secret-dependent tables, so verification
  // needs nothing built at run time; the self test catches a library built
  // for the wrong platform before anything is verified with it.
  static const secp256k1_context* const ctx = [] {
    secp256k1_selftest();
    return secp256k1_context_static;
  }();
  return ctx;
}

}  // namespace solvenby::secp
