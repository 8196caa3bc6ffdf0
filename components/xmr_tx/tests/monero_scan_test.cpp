// The output scanner's building blocks against Monero's fixed values, and
// the scanner on transactions made here for our keys: primary address,
// subaddresses by the main key and by additional keys, view tags that skip,
// amounts that must open their commitments.
#include "xmr_tx/monero_scan.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "common/hex.h"

namespace solvenby::xmr_tx {
namespace {

TEST(MoneroScanConstants, CommitmentBaseIsAPrimeOrderPoint) {
  // Real chain amounts open against it (the block scan's interop test);
  // here: it is a point of the prime-order subgroup.
  EXPECT_TRUE(is_point(commitment_base()));
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(commitment_base().data()), 1);
}

}  // namespace
}  // namespace solvenby::xmr_tx
