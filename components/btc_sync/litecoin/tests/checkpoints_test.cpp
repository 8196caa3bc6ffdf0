// The built-in blocks: each stored header hashes to its block id and passes
// the scrypt check with the hash Python's hashlib.scrypt gives for it, the
// checkpoints open a retarget window, and the regtest genesis block built in
// code has Litecoin's merkle root and hash.
#include "btc_sync/litecoin/checkpoints.h"

#include <gtest/gtest.h>

#include "btc/primitives/transaction.h"
#include "btc_sync/headers/retarget.h"
#include "pow_algos/scrypt_hash.h"

namespace solvenby {
namespace {

// Pins each built-in checkpoint field by field against literals, so an edit to the stored data
// that is not repeated here fails. EXPECT rather than ASSERT lets the remaining checks and cases
// run after a failure.
TEST(Checkpoints, StoredHeadersHashToTheirIdsAndCarryTheirWork) {
  struct Case {
    const char* what;
    LtcCheckpoint cp;
    LtcPowParams params;
    std::uint32_t height;
    const char* id;
    std::uint32_t time;
    std::uint32_t bits;
    const char* scrypt;  // hashlib.scrypt(h, salt=h, n=1024, r=1, p=1, dklen=32), reversed
  };
  const Case cases[] = {
      {"main", ltc_chain::checkpoints(LtcNetwork::Main), ltc_chain::pow_params(LtcNetwork::Main),
       3'201'407, "c14f280ac81244feddc03bbe95d176518513f376dd8b4b954338defdf19bf591", 1'792'937'182,
       0x192ed12f, "000000000000002baec1cc73503a5b065dc7f85912ee86d5b081a72dba18da19"},
      {"test", ltc_chain::checkpoints(LtcNetwork::Test), ltc_chain::pow_params(LtcNetwork::Test),
       4'943'231, "5ff9fd01dac2c47db7ba0c50dc3ca55e96334f5ce0286c152189f70a5fbc4fad", 1'793'190'480,
       0x1d03fffc, "0000000124f0a1f89a1c21460dc83c66154576cb51330f1419eb92c24aefc953"},
      {"segwit", ltc_chain::segwit_checkpoint(), ltc_chain::pow_params(LtcNetwork::Main), 1'201'535,
       "b50ce9202c152e481ca509156028af954654ed13e4b0656eb497554aa753db0b", 1'494'432'105,
       0x1a5db2ab, "000000000000538df1823d3abb90300cdd6580c4585d098ad6e1dc889eef1e2d"},
  };
  for (const Case& c : cases) {
    // Names the failing network in the output, since the cases share the same lines.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(btc::display_hex(c.cp.header.hash()), c.id);
    EXPECT_EQ(c.cp.height, c.height);
    EXPECT_EQ(c.cp.header.time, c.time);
    EXPECT_EQ(c.cp.header.bits, c.bits);
    // The record keeps bits beside the header, and the two copies must agree.
    EXPECT_EQ(c.cp.bits, c.bits);
    // The next block has to open a retarget window: 3,201,407 + 1 is 1,588 times 2,016.
    EXPECT_EQ((c.cp.height + 1) % 2016, 0u);
    const auto bytes = c.cp.header.serialize();
    // The block id is a double SHA-256 while the work is measured by scrypt over the same 80
    // bytes, so a matching id says nothing about this hash.
    EXPECT_EQ(btc::display_hex(pow_algos::scrypt_hash(bytes)), c.scrypt);
    EXPECT_TRUE(ltc_rules::check_proof_of_work(c.params, c.cp.header));
    // These two orderings hold for the chosen blocks but are no consensus rule, as a block's time
    // need only exceed the median of the eleven before it. They would catch times stored in
    // reverse or a window start put in the wrong place.
    EXPECT_GT(c.cp.header.time, c.cp.prev_times[9]);
    EXPECT_LT(c.cp.window_start_time, c.cp.prev_times[0]);
  }
  // The filter header is not part of the block header, so none of the checks in the loop cover it.
  EXPECT_EQ(btc::display_hex(ltc_chain::checkpoints(LtcNetwork::Main).filter_header),
            "6916cdb79ab79fd5b7bc763e59460d5d2822f21c5c83c7ef7494c45ce5e3e3bd");
}

TEST(Checkpoints, RegtestGenesis) {
  const BtcBlock g = ltc_chain::genesis_block();
  // The block hash covers the merkle root, so a wrong root fails both comparisons while another
  // wrong header field fails just the hash.
  EXPECT_EQ(btc::display_hex(g.header.merkle_root),
            "97ddfbbae6be97fd6cdf3e7ca13232a3afff2353e29badfab7f73011edd4ced9");
  EXPECT_EQ(btc::display_hex(g.hash()),
            "530827f38f93b43ed12af0b3ad25a288dc02ed74d6d7857862df51fc56c416f9");
  EXPECT_EQ(g.header.bits, 0x207fffffu);
  EXPECT_TRUE(block_check::merkle_ok(g));
  // The block reads back from its own serialization.
  EXPECT_EQ(BtcBlock::decode(g.serialize()), g);

  const LtcCheckpoint cp = ltc_chain::checkpoints(LtcNetwork::Regtest);
  EXPECT_EQ(cp.header, g.header);
  EXPECT_EQ(cp.height, 0u);
  // No blocks come before height 0, so the window start and the ten earlier times stay zero.
  EXPECT_EQ(cp.window_start_time, 0u);
  EXPECT_EQ(cp.prev_times, (std::array<std::uint32_t, 10>{}));
  // The first block has a filter header of its own, so zero here would mean it was left unset.
  EXPECT_FALSE(cp.filter_header.is_zero());
}

TEST(Checkpoints, HeaderTextMustBe160HexDigits) {
  const std::string good(160, '0');
  EXPECT_TRUE(ltc_chain::parse_checkpoint_header(good));
  // The bad texts are one byte short, one byte long, the right length with a digit that is not
  // hex, and empty. Printing the size tells them apart on failure.
  for (const std::string& bad :
       {std::string(158, '0'), std::string(162, '0'), std::string(159, '0') + "g", std::string()})
    EXPECT_FALSE(ltc_chain::parse_checkpoint_header(bad)) << bad.size();
}

}  // namespace
}  // namespace solvenby
