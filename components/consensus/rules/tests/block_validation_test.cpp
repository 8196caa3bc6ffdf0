/*
 * Exercises the consensus rules for one header, for block extensions, for a block's body and for
 * its coinbase, down to the exact error a broken rule must give. Fixtures build a valid subject;
 * the table tests copy it, break the copy and compare the result with the expected error. Where a
 * case breaks several rules at once, the error it expects pins the order in which they are judged.
 * Body checks run serially and again on worker pools of 1, 2 and 15 threads, and the pooled
 * verdict must match the serial one. A changed body has to be sealed again before its transactions
 * are judged, because stale roots are refused first.
 */
#include "consensus/rules/block_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/worker_pool.h"
#include "consensus/block/block_filter.h"
#include "consensus/pow/pow_check.h"
#include "consensus/testing/chain_fixture.h"

namespace solvenby {
namespace {

using chain_fixture::Chain;
using chain_fixture::NoEngines;

Hash256 filled(std::uint8_t v) {
  Hash256 h;
  h.bytes.fill(v);
  return h;
}

// ---------------------------------------------------------------- headers

class HeaderCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) chain.mine_and_add(chain.next());
  }

  // Reads `now` and the chain at the moment of the call, so a test that moves the clock must do so
  // before building the context. The state is a parameter so that a case can hand over an altered
  // copy while the chain keeps its own.
  HeaderContext ctx(const MultiState& state) const {
    return HeaderContext{
        chain.tip_id(), chain.recent(), state, chain.native_seed_for(chain.next_height()), now,
        chain.params};
  }

  Chain chain;
  std::uint64_t now = chain_fixture::kGenesisTime + 10'000;
};

TEST_F(HeaderCheck, ValidNextHeaderPassesOnEveryLane) {
  for (std::uint8_t lane = 0; lane < 4; ++lane) {
    BlockHeader h = chain.next(lane);
    EXPECT_TRUE(pow::check_header(h, ctx(chain.state))) << int(lane);
  }
}

struct HeaderCase {
  std::string name;
  // Takes the lane state as well as the header, because whether a merged seed is allowed depends
  // on the introductions recorded in the state.
  std::function<void(BlockHeader&, MultiState&)> mutate;
  BlockError want;
};

TEST_F(HeaderCheck, EachBrokenRuleGivesItsError) {
  // One median serves the whole table, since the loop below never adds a block to the chain.
  const std::uint64_t median = pow::median_time_past(chain.recent());
  const Hash256 other_seed = filled(0xAB);
  const std::vector<HeaderCase> cases = {
      {"wrong parent", [](BlockHeader& h, MultiState&) { h.prev_id.bytes[0] ^= 1; },
       BlockError::wrong_parent()},
      {"version 4 where 5 is due", [](BlockHeader& h, MultiState&) { h.version = 4; },
       BlockError::bad_version(4)},
      {"high bytes kept in the error", [](BlockHeader& h, MultiState&) { h.version = 0x104; },
       BlockError::bad_version(0x104)},
      // Lane 4 is refused before its bits are looked at.
      {"lane 4",
       [](BlockHeader& h, MultiState&) {
         h.algo = 4;
         h.bits = 0x1d00ffff;
       },
       BlockError::bad_algo(4)},
      {"sha256d extra nonzero", [](BlockHeader& h, MultiState&) { h.extra[31] = 1; },
       BlockError::bad_extra_field()},
      {"scrypt extra nonzero, bad bits too",
       [](BlockHeader& h, MultiState&) {
         // Both the extra field and the bits are wrong here, and the expected error shows that the
         // extra field is judged before the bits.
         h.algo = 1;
         h.extra[0] = 1;
         h.bits = 0x1d00ffff;
       },
       BlockError::bad_extra_field()},
      {"bits off the fixed limit", [](BlockHeader& h, MultiState&) { h.bits = 0x207ffffe; },
       BlockError::wrong_bits(0x207ffffe, 0x207fffff)},
      {"kawpow bits off the limit",
       [](BlockHeader& h, MultiState&) {
         h.algo = 3;
         h.bits = 0x1d00ffff;
       },
       BlockError::wrong_bits(0x1d00ffff, 0x207fffff)},
      {"time at the median", [median](BlockHeader& h, MultiState&) { h.time = median; },
       BlockError::time_too_old()},
      {"time past the drift",
       [this](BlockHeader& h, MultiState&) { h.time = now + chain.params.max_future_drift + 1; },
       BlockError::time_too_new()},
      {"merged seed during another's introduction",
       [&](BlockHeader& h, MultiState& s) {
         // The header carries seed 0xAB while 0xCD was introduced one block earlier, and that
         // introduction is what gets it refused: the same seed passes in LimitsThatPass, where the
         // state is left alone.
         h.algo = 2;
         h.extra = other_seed.bytes;
         s.seeds.introductions.push_back(SeedIntro{chain.next_height() - 1, filled(0xCD)});
       },
       BlockError::seed_not_allowed()},
  };
  for (const auto& c : cases) {
    BlockHeader h = chain.next();
    // A fresh copy for each case keeps the introduction pushed by the seed case out of the others.
    MultiState state = chain.state;
    c.mutate(h, state);
    // Taken after the mutation, so the comparison below catches changes made by check_header and
    // not those made by the case.
    const MultiState before = state;
    auto r = pow::check_header(h, ctx(state));
    // Has to be fatal, because the next line reads the error, which exists just when the check
    // failed.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().debug();
    EXPECT_EQ(state, before) << c.name;
  }
}

// The accepting side of the limits above: version 261 is 0x105 and passes where 0x104 fails,
// median + 1 passes where the median fails, and the full drift passes where one second more fails.
// The altered headers get no new nonce, as check_header judges the rules and leaves the work to
// check_block_proof.
TEST_F(HeaderCheck, LimitsThatPass) {
  const std::uint64_t median = pow::median_time_past(chain.recent());
  struct Case {
    std::string name;
    std::function<void(BlockHeader&)> mutate;
  };
  const std::vector<Case> cases = {
      {"version 261 has low byte 5", [](BlockHeader& h) { h.version = 261; }},
      {"one second past the median", [median](BlockHeader& h) { h.time = median + 1; }},
      {"exactly at the drift",
       [this](BlockHeader& h) { h.time = now + chain.params.max_future_drift; }},
      {"a new merged seed",
       [](BlockHeader& h) {
         h.algo = 2;
         h.extra = filled(0xAB).bytes;
       }},
  };
  for (const auto& c : cases) {
    BlockHeader h = chain.next();
    c.mutate(h);
    auto r = pow::check_header(h, ctx(chain.state));
    // The streamed message is evaluated just when the expectation fails, so error() is not called
    // on a passing result.
    EXPECT_TRUE(r) << c.name << ": " << r.error().debug();
  }
}

TEST_F(HeaderCheck, FutureDriftSaturates) {
  // A plain `now + max_future_drift` would wrap for a drift above 5. With a drift of 60, for
  // example, it would come to 54, and the header below would look far too new. The sum must stop
  // at the maximum instead, which equals the header's time and so passes.
  now = std::numeric_limits<std::uint64_t>::max() - 5;
  BlockHeader h = chain.next();
  h.time = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(pow::check_header(h, ctx(chain.state)));
}

TEST_F(HeaderCheck, VersionFourBeforeVersionFiveHeight) {
  // The context is built by hand because ctx() passes the chain's own parameters. It must refer to
  // this copy rather than hold another: the changes to version5_height further down are expected
  // to show through `c`, which is never rebuilt.
  NetworkParams params = chain.params;
  params.version5_height = 1'000;
  BlockHeader h = chain.next();
  HeaderContext c{
      chain.tip_id(), chain.recent(), chain.state, chain.native_seed_for(chain.next_height()), now,
      params};
  EXPECT_EQ(chain_fixture::error_of(pow::check_header(h, c)), BlockError::bad_version(5));
  h.version = 4;
  EXPECT_TRUE(pow::check_header(h, c));

  // Version 5 starts at exactly version5_height.
  params.version5_height = chain.next_height() + 1;
  EXPECT_TRUE(pow::check_header(h, c));
  params.version5_height = chain.next_height();
  // The same version 4 header passed a moment ago, when version 5 was due one block later. Moving
  // the start to this very height is the sole change.
  EXPECT_EQ(chain_fixture::error_of(pow::check_header(h, c)), BlockError::bad_version(4));
  h.version = 5;
  EXPECT_TRUE(pow::check_header(h, c));
}

// The cap is in force once three lanes hold ten of the last hundred blocks
// and the header's lane already holds forty of the last 99.
TEST_F(HeaderCheck, LaneCapHoldsBackABlockUntilTheLateDelay) {
  // The list comes to 10 + 10 + 40 + 40 = 100 entries. Lane 0 sits in the middle, so a window of
  // 99 keeps its forty blocks whichever end is dropped, while lane 2 with its ten stays far below
  // the cap.
  MultiState capped = chain.state;
  capped.recent_lanes.clear();
  for (int i = 0; i < 10; ++i) capped.recent_lanes.push_back(1);
  for (int i = 0; i < 10; ++i) capped.recent_lanes.push_back(2);
  for (int i = 0; i < 40; ++i) capped.recent_lanes.push_back(0);
  for (int i = 0; i < 40; ++i) capped.recent_lanes.push_back(3);
  // Checks the setup itself, so that a wrong lane list fails here and not as a puzzling header
  // error below.
  ASSERT_TRUE(multi::lane_cap_exceeded(0, capped));
  ASSERT_FALSE(multi::lane_cap_exceeded(2, capped));

  const std::uint64_t last = chain.tip().time;
  BlockHeader h = chain.next(0, 599);
  // Puts the clock beyond both header times tried here, 599 and 600 seconds after the tip, so that
  // a refusal cannot come from the future drift rule.
  now = last + 1'000;
  EXPECT_EQ(chain_fixture::error_of(pow::check_header(h, ctx(capped))),
            BlockError::cap_exceeded(0));
  h.time = last + 600;
  EXPECT_TRUE(pow::check_header(h, ctx(capped)));
  // Another lane is not held back.
  BlockHeader other = chain.next(2, 10);
  EXPECT_TRUE(pow::check_header(other, ctx(capped)));
}

TEST_F(HeaderCheck, BlockProofChecksTheHeaderFirstThenTheWork) {
  NoEngines hooks;
  BlockHeader h = chain.next();
  // The target behind bits 0x207fffff covers about half of the possible hashes, so a fitting nonce
  // turns up after a few tries. The search for a missing nonce further down ends as quickly.
  ASSERT_TRUE(pow::grind_nonce(h, chain.params, 1'000'000));
  auto ok = pow::check_block_proof(h, PowProof{}, ctx(chain.state), hooks);
  ASSERT_TRUE(ok) << ok.error().debug();
  ASSERT_TRUE(ok->has_value());
  // There are two layers to open: the Result says whether the proof passed, and the optional
  // inside holds the proof hash when one was computed. For this lane 0 header it is the header's
  // own hash.
  EXPECT_EQ(**ok, h.hash());

  // A mined header with a broken header rule fails on that rule.
  BlockHeader late = h;
  // The new time changes the hash too, so the mined nonce may no longer meet the target. Expecting
  // the time error shows that the header rules are judged before the work.
  late.time = 0;
  EXPECT_EQ(
      chain_fixture::error_of(pow::check_block_proof(late, PowProof{}, ctx(chain.state), hooks)),
      BlockError::time_too_old());

  // A nonce whose hash misses the target.
  BlockHeader weak = chain.next();
  while (pow::check_hash_bits(weak.hash(), weak.bits, chain.params)) ++weak.nonce;
  EXPECT_EQ(
      chain_fixture::error_of(pow::check_block_proof(weak, PowProof{}, ctx(chain.state), hooks)),
      BlockError::insufficient_work());
}

// --------------------------------------------------------------- extensions

TEST(CheckExtensions, CountTotalAndOrder) {
  // Turns {type, length} pairs into entries. The content is one repeated byte, since the cases
  // differ just in types, lengths and count.
  auto entries = [](std::vector<std::pair<std::uint32_t, std::size_t>> spec) {
    std::vector<ExtensionEntry> out;
    for (auto [type, len] : spec) out.push_back(ExtensionEntry{type, Bytes(len, 0x5A)});
    return out;
  };
  const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::string name;
    std::vector<ExtensionEntry> ext;
    bool ok;
  };
  // The accepted and refused neighbours mark the limits: eight entries pass and nine fail, 30,000
  // + 30,000 + 5,536 = 65,536 data bytes pass and one more fails, and types must strictly ascend.
  // The descending pair has no data, so order alone can fail it. Types 0 and 2^32 - 1 are both
  // allowed.
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"type 0 alone", entries({{0, 3}}), true},
      {"1, 5, 9 with 65,536 bytes", entries({{1, 30'000}, {5, 30'000}, {9, 5'536}}), true},
      {"65,537 bytes", entries({{1, 30'000}, {5, 30'000}, {9, 5'537}}), false},
      {"repeated type", entries({{1, 1}, {1, 1}}), false},
      {"descending", entries({{5, 0}, {1, 0}}), false},
      {"top type last", entries({{0, 0}, {top, 0}}), true},
      {"eight entries", entries({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}),
       true},
      {"nine entries",
       entries({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}), false},
  };
  for (const auto& c : cases) {
    auto r = block::check_extensions(c.ext);
    EXPECT_EQ(bool(r), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), BlockError::bad_extensions()) << c.name;
    }
  }
}

// --------------------------------------------------------------- block body

TxOutput payment(std::uint64_t amount, const Hash256& lock) {
  return TxOutput{amount, lock, OutputKind::Payment{}};
}

// The secp256k1 generator, compressed: a key that every key check accepts.
PublicKey generator_key() {
  PublicKey k{};
  const auto bytes =
      *hex::decode("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  std::copy(bytes.begin(), bytes.end(), k.begin());
  return k;
}

// The fill byte goes into both the spent outpoint and the output locks, so different fills give
// transactions that spend different outputs. Amounts run 1, 2, 3 and so on, because a zero output
// is refused. The signature has no bytes, which the context-free checks run here accept.
Transaction spend_of(std::uint8_t fill, std::size_t outputs) {
  Transaction tx;
  TxInput in;
  in.prevout = OutPoint{filled(fill), 0};
  in.witness.threshold = 1;
  in.witness.keys.push_back(generator_key());
  in.witness.signatures.push_back(SignatureEntry{0, {}});
  tx.inputs.push_back(in);
  for (std::size_t i = 0; i < outputs; ++i) tx.outputs.push_back(payment(1 + i, filled(fill)));
  return tx;
}

class BodyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    block.header.prev_id = filled(0x10);
    // A coinbase is recognised by having no inputs, so none are added. The table below removes
    // this transaction to get missing_coinbase.
    Transaction cb;
    cb.lock_time = 7;
    cb.outputs.push_back(payment(50, filled(0xC0)));
    block.transactions.push_back(cb);
    block.transactions.push_back(spend_of(0x21, 2));
    block.transactions.push_back(spend_of(0x22, 1));
    seal(block);
  }

  // Brings both roots in line with the body and must follow any change to it, or the block fails
  // on a root before its transactions are looked at. The filter root also depends on prev_id, so
  // changing the parent id alone makes it stale while the Merkle root still matches.
  void seal(Block& b) const {
    b.header.merkle_root = b.merkle_root();
    b.header.filter_root = filter::root(b, parent_filter);
  }

  // Goes through the recording hook below. Tests that want the real transaction rules call
  // check_context_free without it.
  Result<void, BlockError> check(const Block& b) {
    return block::check_context_free(b, parent_filter, tx_check);
  }

  Hash256 parent_filter = filled(0xF1);
  Block block;
  // Never cleared, so a test that reads it should do so after a single call of check().
  std::vector<Hash256> checked;  // txids the transaction hook saw, in order
  // Refuses a transaction with lock time 999 as not final.
  block::TxContextFreeCheck tx_check = [this](const Transaction& tx) -> Result<void, TxError> {
    // Recorded before the verdict, so a refused transaction shows up in the list as well.
    checked.push_back(tx.txid());
    if (tx.lock_time == 999) return fail(TxError::not_final());
    return {};
  };
};

TEST_F(BodyCheck, SealedBlockPassesAndEveryTransactionIsChecked) {
  ASSERT_TRUE(check(block));
  ASSERT_EQ(checked.size(), 3u);
  EXPECT_EQ(checked[0], block.transactions[0].txid());
}

struct BodyCase {
  std::string name;
  std::function<void(Block&)> mutate;
  // True where the case aims at a rule judged after the roots. False where a root itself is to
  // stay wrong, since sealing would repair it.
  bool reseal;
  // A function and not a value, because some errors carry a txid that is known just once the block
  // has been changed.
  std::function<BlockError(const Block&)> want;
};

TEST_F(BodyCheck, EachBrokenRuleGivesItsError) {
  auto is = [](BlockError e) { return [e](const Block&) { return e; }; };
  const std::vector<BodyCase> cases = {
      {"no transactions", [](Block& b) { b.transactions.clear(); }, true, is(BlockError::empty())},
      {"merkle root off", [](Block& b) { b.header.merkle_root.bytes[3] ^= 1; }, false,
       is(BlockError::bad_merkle_root())},
      // The Merkle root is checked before the filter root.
      {"both roots off",
       [](Block& b) {
         b.header.merkle_root.bytes[3] ^= 1;
         b.header.filter_root.bytes[3] ^= 1;
       },
       false, is(BlockError::bad_merkle_root())},
      {"body changed after sealing", [](Block& b) { b.transactions[1].outputs[0].amount += 1; },
       false, is(BlockError::bad_merkle_root())},
      // ... and before the transactions' own checks, by the hook and by the
      // transaction rules.
      {"failing transactions under a stale root",
       [](Block& b) {
         b.transactions[1].outputs[0].amount = 0;
         b.transactions[2].lock_time = 999;
       },
       false, is(BlockError::bad_merkle_root())},
      {"extension types 1, 1",
       [](Block& b) {
         b.extensions = {ExtensionEntry{1, {1}}, ExtensionEntry{1, {2}}};
       },
       true, is(BlockError::bad_extensions())},
      {"filter root off", [](Block& b) { b.header.filter_root.bytes[0] ^= 1; }, false,
       is(BlockError::bad_filter_root())},
      {"filter keyed by another parent", [](Block& b) { b.header.prev_id.bytes[0] ^= 1; }, false,
       is(BlockError::bad_filter_root())},
      // The filter root is checked before the transactions' own failures,
      // though on a pool it is built beside their checks.
      {"filter root off and a failing transaction",
       [](Block& b) {
         b.transactions[1].outputs[0].amount = 0;  // refused by the transaction rules
         b.transactions[2].lock_time = 999;        // and by the hook
         // Done by hand in place of a reseal, which would also repair the filter root. With the
         // Merkle root right, the filter root is the first rule left to fail.
         b.header.merkle_root = b.merkle_root();
         b.header.filter_root.bytes[0] ^= 1;
       },
       false, is(BlockError::bad_filter_root())},
      {"first transaction has inputs",
       [](Block& b) { b.transactions.erase(b.transactions.begin()); }, true,
       is(BlockError::missing_coinbase())},
      {"a coinbase in second place",
       [](Block& b) {
         // The hook would accept this transaction, as its lock time is not 999, so the refusal
         // must come from the block check itself. Inserted at index 1, it is reported with that
         // index.
         Transaction cb2;
         cb2.lock_time = 8;
         cb2.outputs.push_back(payment(1, filled(0xC1)));
         b.transactions.insert(b.transactions.begin() + 1, cb2);
       },
       true,
       [](const Block& b) {
         return BlockError::tx(1, b.transactions[1].txid(), TxError::unexpected_coinbase());
       }},
      {"transaction check fails at index 2", [](Block& b) { b.transactions[2].lock_time = 999; },
       true,
       [](const Block& b) {
         return BlockError::tx(2, b.transactions[2].txid(), TxError::not_final());
       }},
      {"the coinbase goes through the transaction check",
       [](Block& b) { b.transactions[0].lock_time = 999; }, true,
       [](const Block& b) {
         return BlockError::tx(0, b.transactions[0].txid(), TxError::not_final());
       }},
  };
  for (const auto& c : cases) {
    Block b = block;
    c.mutate(b);
    if (c.reseal) seal(b);
    // Copied after mutating and sealing, so that a difference below can come just from the check.
    const Block before = b;
    auto r = check(b);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want(b)) << c.name << ": " << r.error().debug();
    EXPECT_EQ(b, before) << c.name;
    // With the transaction rules' own check, giving the parsed keys and
    // spread over pools, the verdict is the plain check's.
    const auto plain = block::check_context_free(b, parent_filter);
    // The pooled runs are compared with `plain` and not with the case's expected error: neither
    // uses the fixture's hook, so a case that relies on lock time 999 need not fail in them.
    for (std::size_t threads : {1u, 2u, 15u}) {
      WorkerPool pool(threads, "test");
      std::vector<validate::ParsedTxKeys> keys;
      const auto pooled = block::check_context_free(
          b, parent_filter, keys, [&](std::size_t n, const std::function<void(std::size_t)>& f) {
            pool.parallel_for(n, f);
          });
      // Fatal, so that the errors are compared just when both runs failed.
      ASSERT_EQ(pooled.has_value(), plain.has_value()) << c.name << " on " << threads;
      if (!plain) {
        EXPECT_EQ(pooled.error(), plain.error()) << c.name << " on " << threads;
      }
    }
  }
}

// A block whose Merkle root is wrong is refused for it before any
// transaction goes through its checks, even one that would fail them:
// serially no transaction reaches the hook, and on pools no entry of parsed
// keys is filled.
TEST_F(BodyCheck, WrongMerkleRootIsRefusedBeforeTheTransactionChecks) {
  Block b = block;
  b.transactions[2].outputs[0].amount = 0;  // fails the transaction rules
  b.transactions[1].lock_time = 999;        // fails the hook
  // Sealing after the two transactions are broken leaves the filter root right, and the bit
  // flipped next makes the Merkle root the one stale root. The block then holds three faults, of
  // which the root must be reported.
  seal(b);
  b.header.merkle_root.bytes[3] ^= 1;

  EXPECT_EQ(chain_fixture::error_of(check(b)), BlockError::bad_merkle_root());
  EXPECT_TRUE(checked.empty());
  EXPECT_EQ(chain_fixture::error_of(block::check_context_free(b, parent_filter)),
            BlockError::bad_merkle_root());
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    const signatures::ParallelFor loop =
        [&](std::size_t n, const std::function<void(std::size_t)>& f) { pool.parallel_for(n, f); };
    std::vector<validate::ParsedTxKeys> keys;
    EXPECT_EQ(chain_fixture::error_of(block::check_context_free(b, parent_filter, keys, loop)),
              BlockError::bad_merkle_root())
        << threads;
    // Accepts both an empty vector and one that was sized but not filled. Index 0 is skipped
    // because the coinbase has no inputs and would have no keys in any case.
    for (std::size_t t = 1; t < keys.size(); ++t)
      EXPECT_TRUE(keys[t].of_input(0).empty()) << t << " on " << threads;
  }
}

// Transactions checked on a pool: the first failing one in block order is
// reported whichever finishes first, and a passing block gives one entry of
// parsed keys per transaction, carrying its txid (which a transaction's own
// context-free check, reusing the entry, drops).
TEST_F(BodyCheck, PooledTransactionChecksReportTheFirstFailure) {
  Block b = block;
  // Adds 0x50 - 0x30 = 32 transactions to the three of the fixture, so indices run from 0 to 34.
  // The fills differ from 0x21 and 0x22, so no outpoint is spent twice.
  for (std::uint8_t f = 0x30; f < 0x50; ++f) b.transactions.push_back(spend_of(f, 1));
  seal(b);
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    const signatures::ParallelFor loop =
        [&](std::size_t n, const std::function<void(std::size_t)>& f) { pool.parallel_for(n, f); };
    std::vector<validate::ParsedTxKeys> keys;
    ASSERT_TRUE(block::check_context_free(b, parent_filter, keys, loop));
    ASSERT_EQ(keys.size(), b.transactions.size());
    EXPECT_TRUE(keys[0].of_input(0).empty());  // the coinbase has no inputs
    // Each spend_of transaction has one input with one key, hence one parsed key.
    for (std::size_t t = 1; t < keys.size(); ++t) EXPECT_EQ(keys[t].of_input(0).size(), 1u) << t;
    for (std::size_t t = 0; t < keys.size(); ++t)
      EXPECT_EQ(keys[t].txid, b.transactions[t].txid()) << t;
    ASSERT_TRUE(validate::check_tx_context_free(b.transactions[1], keys[1]));
    EXPECT_FALSE(keys[1].txid);

    // Covers the first spend, one in the middle, the last at index 34, and a pair. For {25, 9} the
    // answer must be 9, even if a worker reaches 25 earlier.
    for (const std::vector<std::size_t>& bad :
         {std::vector<std::size_t>{1}, {17}, {b.transactions.size() - 1}, {25, 9}}) {
      Block c = b;
      for (std::size_t t : bad) c.transactions[t].outputs[0].amount = 0;
      seal(c);
      const std::size_t first = *std::min_element(bad.begin(), bad.end());
      // `keys` still holds the entries of the passing block, so this also shows that results left
      // from an earlier call do not sway the verdict.
      EXPECT_EQ(chain_fixture::error_of(block::check_context_free(c, parent_filter, keys, loop)),
                BlockError::tx(first, c.transactions[first].txid(), TxError::zero_output()))
          << threads << " threads, first bad " << first;
    }
  }
}

// Without a hook of its own the block check runs the transaction rules'
// context-free check on every transaction.
TEST_F(BodyCheck, DefaultTransactionCheckIsTheTransactionRules) {
  auto ok = block::check_context_free(block, parent_filter);
  ASSERT_TRUE(ok) << ok.error().debug();

  Block b = block;
  b.transactions[2].outputs[0].amount = 0;
  seal(b);
  EXPECT_EQ(chain_fixture::error_of(block::check_context_free(b, parent_filter)),
            BlockError::tx(2, b.transactions[2].txid(), TxError::zero_output()));
  // An empty hook object must mean the same as no hook at all: the transaction rules run and give
  // the same error.
  EXPECT_EQ(chain_fixture::error_of(
                block::check_context_free(b, parent_filter, block::TxContextFreeCheck{})),
            BlockError::tx(2, b.transactions[2].txid(), TxError::zero_output()));

  // The coinbase goes through it too: outputs summing past 64 bits are
  // refused there (its amounts are otherwise the coinbase rules' concern).
  Block c = block;
  // The coinbase already pays 50, so the true sum is 2^64 + 49. In 64 bits it would wrap to 49 and
  // look harmless.
  c.transactions[0].outputs.push_back(
      payment(std::numeric_limits<std::uint64_t>::max(), filled(0xC2)));
  seal(c);
  EXPECT_EQ(chain_fixture::error_of(block::check_context_free(c, parent_filter)),
            BlockError::tx(0, c.transactions[0].txid(), TxError::output_overflow()));
}

// Pads the block with a block extension so that Block::size is `target`.
void pad_to(Block& b, std::uint64_t target) {
  // The empty entry goes in first so that `base` already counts its overhead, and the missing
  // bytes are then all data. The closing assertion catches an encoding whose overhead grows with
  // the data. A fatal assertion here leaves this helper but not the test that called it.
  b.extensions.push_back(ExtensionEntry{1, {}});
  const std::uint64_t base = b.size();
  ASSERT_LE(base, target);
  b.extensions.back().data.assign(target - base, 0x77);
  ASSERT_EQ(b.size(), target);
}

TEST_F(BodyCheck, SizeLimitIsOneMillionBytesWithoutTheProof) {
  Block big = block;
  // Stopping at 940,000 or more leaves at most 60,001 bytes to pad, which fits within the 65,536
  // bytes that extensions may hold. Starting further down could make the padding itself fail the
  // extension rule.
  while (big.size() < 940'000)
    big.transactions.push_back(spend_of(static_cast<std::uint8_t>(big.transactions.size()), 2'000));
  Block exact = big;
  pad_to(exact, 1'000'000);
  // A proof does not count towards the limit.
  exact.proof.value = AuxPow{};
  // Must come after the padding, and the proof was set after it too, so the block without its
  // proof is exactly 1,000,000 bytes.
  seal(exact);
  auto ok = check(exact);
  EXPECT_TRUE(ok) << ok.error().debug();

  Block over = big;
  pad_to(over, 1'000'001);
  seal(over);
  EXPECT_EQ(chain_fixture::error_of(check(over)), BlockError::too_large());

  // The transactions' sizes summed on pools give the same limit, and the
  // filter built in rounds of its own there (a block this large) is
  // compared as the small block's is.
  Block bad_filter = exact;
  // Flipped on a block that is already sealed and of allowed size, so the filter root is the one
  // thing wrong with it.
  bad_filter.header.filter_root.bytes[0] ^= 1;
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    const signatures::ParallelFor loop =
        [&](std::size_t n, const std::function<void(std::size_t)>& f) { pool.parallel_for(n, f); };
    std::vector<validate::ParsedTxKeys> keys;
    auto pooled = block::check_context_free(exact, parent_filter, keys, loop);
    EXPECT_TRUE(pooled) << threads << ": " << pooled.error().debug();
    EXPECT_EQ(chain_fixture::error_of(block::check_context_free(over, parent_filter, keys, loop)),
              BlockError::too_large())
        << threads;
    EXPECT_EQ(
        chain_fixture::error_of(block::check_context_free(bad_filter, parent_filter, keys, loop)),
        BlockError::bad_filter_root())
        << threads;
  }
}

// ------------------------------------------------------------------ coinbase

class CoinbaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two voters earn 10,000,000 each and give 50,000 to each of the two funds, leaving 9,900,000
    // net. The commission is in hundredths of a percent: 500 is 5 %, so voter 2's node gets
    // 495,000 and the voter keeps 9,405,000.
    limits.active = true;
    limits.votes = 2;
    limits.expected = 2;
    limits.payouts = {PayoutEntry{filled(0x51), 0, filled(0x52)},
                      PayoutEntry{filled(0x61), 500, filled(0x62)}};
    limits.per_voter = 10'000'000;
    limits.per_voter_cut = 50'000;
    limits.per_voter_net = limits.per_voter - 2 * limits.per_voter_cut;

    // The coinbase must name its own height in the lock time. The outputs that follow have a fixed
    // order, which the cases below rely on by index: development fund, pool fund, voters with
    // their nodes, then finders.
    cb.lock_time = static_cast<std::uint32_t>(height);
    // a = 1,234,567,891: each fund cut is floor(a * 5 / 1000) = 6,172,839.
    cb.outputs.push_back(payment(6'172'839 + 100'000, params.dev_fund_lock));
    // The same amount as the output before it: the fund's cut of `a` plus 50,000 from each of the
    // two voters.
    cb.outputs.push_back(payment(6'172'839 + 100'000, params.lp_fund_lock));
    // Voter 1 without commission, voter 2 with 5 % to its node.
    cb.outputs.push_back(payment(9'900'000, filled(0x51)));
    // A voter with a commission takes two outputs, its own and then its node's. Voter 1 has none
    // and takes one, as a zero commission adds no output.
    cb.outputs.push_back(payment(9'405'000, filled(0x61)));
    cb.outputs.push_back(payment(495'000, filled(0x62)));
    // Finders: a - both cuts = 1,222,222,213.
    cb.outputs.push_back(payment(1'000'000'000, filled(0x71)));
    cb.outputs.push_back(payment(222'222'213, filled(0x72)));
  }

  Result<void, BlockError> check(const Transaction& tx, const RewardLimits& l) const {
    return reward::check_coinbase(tx, height, a, params, l);
  }

  const NetworkParams& params = NetworkParams::of(Network::regtest);
  std::uint64_t height = 42;
  std::uint64_t a = 1'234'567'891;
  RewardLimits limits;
  Transaction cb;
};

TEST_F(CoinbaseCheck, RightCoinbasePasses) {
  auto r = check(cb, limits);
  EXPECT_TRUE(r) << r.error().debug();
}

TEST_F(CoinbaseCheck, EachBrokenRuleGivesItsError) {
  struct Case {
    std::string name;
    std::function<void(Transaction&, RewardLimits&)> mutate;
    BlockError want;
  };
  const auto stake_kind = [] {
    OutputKind::Stake s;
    s.voting_key[0] = 2;
    return OutputKind(s);
  };
  // The two overflow cases on voter cuts sit on either side of the limit. With two votes, max / 2
  // + 1 is 2^63 and doubles to 2^64, which no longer fits. max / 2 doubles to 2^64 - 2, which does
  // fit, but adding the fund's 6,172,839 overflows.
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The swapped fund outputs hold equal amounts, so the lock alone tells them apart. Cutting the
  // list to three outputs leaves the funds and voter 1, and cutting it to five leaves the funds
  // and the voters without a finder.
  const std::vector<Case> cases = {
      {"lock time is not the height", [](Transaction& t, RewardLimits&) { t.lock_time = 41; },
       BlockError::bad_coinbase_height()},
      {"one output", [](Transaction& t, RewardLimits&) { t.outputs.resize(1); },
       BlockError::missing_fund_outputs()},
      {"voter cuts overflow", [](Transaction&, RewardLimits& l) { l.per_voter_cut = max / 2 + 1; },
       BlockError::reward_overflow()},
      {"dev cut plus voter cuts overflow",
       [](Transaction&, RewardLimits& l) { l.per_voter_cut = max / 2; },
       BlockError::reward_overflow()},
      {"dev fund amount off", [](Transaction& t, RewardLimits&) { t.outputs[0].amount -= 1; },
       BlockError::bad_dev_fund_output()},
      {"dev fund lock off", [](Transaction& t, RewardLimits&) { t.outputs[0].lock.bytes[0] ^= 1; },
       BlockError::bad_dev_fund_output()},
      {"fund outputs swapped",
       [](Transaction& t, RewardLimits&) { std::swap(t.outputs[0], t.outputs[1]); },
       BlockError::bad_dev_fund_output()},
      {"pool amount off", [](Transaction& t, RewardLimits&) { t.outputs[1].amount += 1; },
       BlockError::bad_lp_output()},
      {"voter amount off", [](Transaction& t, RewardLimits&) { t.outputs[3].amount += 1; },
       BlockError::bad_staking_outputs()},
      {"node commission output missing",
       [](Transaction& t, RewardLimits&) { t.outputs.erase(t.outputs.begin() + 4); },
       BlockError::bad_staking_outputs()},
      {"too few outputs for the voters", [](Transaction& t, RewardLimits&) { t.outputs.resize(3); },
       BlockError::bad_staking_outputs()},
      {"stake among the finder outputs",
       [stake_kind](Transaction& t, RewardLimits&) { t.outputs[6].kind = stake_kind(); },
       BlockError::bad_coinbase_output_kind()},
      {"fund output as stake",
       [stake_kind](Transaction& t, RewardLimits&) { t.outputs[0].kind = stake_kind(); },
       BlockError::bad_coinbase_output_kind()},
      {"zero finder output with the right sum",
       [](Transaction& t, RewardLimits&) {
         t.outputs.push_back(TxOutput{0, filled(0x73), OutputKind::Payment{}});
       },
       BlockError::bad_finder_outputs()},
      {"finder sum short", [](Transaction& t, RewardLimits&) { t.outputs[6].amount -= 1; },
       BlockError::bad_finder_outputs()},
      {"no finder outputs", [](Transaction& t, RewardLimits&) { t.outputs.resize(5); },
       BlockError::bad_finder_outputs()},
      {"finder sum overflows",
       [](Transaction& t, RewardLimits&) {
         // Added in 64 bits these would wrap to 0, so the sum must be refused as an overflow and
         // not compared as a wrong total.
         t.outputs[5].amount = max;
         t.outputs[6].amount = 1;
       },
       BlockError::reward_overflow()},
  };
  for (const auto& c : cases) {
    // The limits are copied along with the transaction, because some cases change them and leave
    // the outputs alone.
    Transaction t = cb;
    RewardLimits l = limits;
    c.mutate(t, l);
    auto r = check(t, l);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().debug();
  }
}

TEST_F(CoinbaseCheck, SmallAmountsAndNoVoters) {
  // Default limits stand for a block without voter payouts, so the finder outputs follow straight
  // after the two funds.
  RewardLimits none;
  struct Case {
    std::uint64_t a;
    std::uint64_t cut;
  };
  // floor(a * 5 / 1000): 199 gives no cut, 200 gives 1.
  for (const Case c : {Case{0, 0}, Case{199, 0}, Case{200, 1}, Case{1'000'000, 5'000}}) {
    Transaction t;
    t.lock_time = static_cast<std::uint32_t>(height);
    // Both fund outputs are required even when the cut rounds down to 0, so amounts of 0 and 199
    // still give two outputs of zero.
    t.outputs.push_back(payment(c.cut, params.dev_fund_lock));
    t.outputs.push_back(payment(c.cut, params.lp_fund_lock));
    // A zero finder output is refused, so an amount of 0 must have none. For 200 the finder gets
    // 200 - 2 * 1 = 198. The subtraction cannot wrap, as the two cuts together are about 1 % of
    // the amount.
    if (c.a - 2 * c.cut > 0) t.outputs.push_back(payment(c.a - 2 * c.cut, filled(0x71)));
    auto r = reward::check_coinbase(t, height, c.a, params, none);
    EXPECT_TRUE(r) << c.a << ": " << r.error().debug();
  }
}

}  // namespace
}  // namespace solvenby
