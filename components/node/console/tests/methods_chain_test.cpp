// The chain and block methods on a node over a real regtest chain.
#include <fmt/format.h>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "common/codec.h"
#include "common/hex.h"
#include "consensus/block/block_filter.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/stake_root.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"
#include "node/mempool/mempool_submit.h"
#include "node/net/chain_warnings.h"
#include "node/testing/console_chain.h"

namespace solvenby {
namespace {

using rpc::Json;

// googletest builds a new fixture object for each test, so blocks added and console callbacks
// replaced through `chain` end with the test that made them. blocks(), maker() and kBaseBlocks are
// static members of ConsoleChain and don't belong to one fixture object.
class ChainMethods : public ::testing::Test {
 protected:
  // Calls the method by name and expects success. The expectation is non-fatal: a failed call is
  // recorded, a default Json is returned and the test runs on, so one broken method can show up as
  // several failures.
  Json ok(std::string_view method, std::vector<Json> params = {}) {
    auto r = rpc::call(*chain.console, method, params);
    EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().message());
    return r ? *r : Json();
  }
  // The mirror of ok(): expects the call to fail and hands back its error. An unexpected success
  // is recorded and gives a default ConsoleError, which the caller's comparison then sees.
  ConsoleError error(std::string_view method, std::vector<Json> params = {}) {
    auto r = rpc::call(*chain.console, method, params);
    EXPECT_FALSE(r) << method;
    return r ? ConsoleError{} : r.error();
  }
  const std::vector<Block>& blocks() const { return node_testing::ConsoleChain::blocks(); }
  std::string hex_of(std::size_t height) const { return blocks()[height].id().hex(); }

  node_testing::ConsoleChain chain;
};

TEST_F(ChainMethods, TipHeightAndIds) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  EXPECT_EQ(ok("getblockcount"), Json(tip));
  EXPECT_EQ(ok("getbestblockhash"), Json(hex_of(tip)));
  EXPECT_EQ(ok("getblockhash", {Json(tip)}), Json(hex_of(tip)));
  EXPECT_EQ(ok("getblockhash", {Json(0u)}), Json(hex_of(0)));
  EXPECT_EQ(error("getblockhash", {Json(tip + 1)}),
            (ConsoleError{"height is beyond the chain tip", -1}));
  // The largest height guards against a bounds check that adds one: UINT64_MAX + 1 wraps to 0 and
  // would pass as below the tip.
  EXPECT_EQ(error("getblockhash", {Json(UINT64_MAX)}).message(), "height is beyond the chain tip");
  // Digits in a string aren't converted, so a JSON "5" is a type error (-32602), where a number
  // that is too high is a lookup error (-1).
  EXPECT_EQ(error("getblockhash", {Json("5")}),
            (ConsoleError{"parameter 0 (height) must be a number", -32602}));

  // rpc::call reaches every method by its exact name only.
  EXPECT_EQ(error("GetBlockCount"), (ConsoleError{"unknown method `GetBlockCount`", -32601}));
  // The trailing space counts as part of the name here. Trimming belongs to run_line, as the
  // padded line below shows.
  EXPECT_EQ(error("getblockcount "), (ConsoleError{"unknown method `getblockcount `", -32601}));

  // Through the front door: words and reply text.
  EXPECT_EQ(*console::run_line(*chain.console, " \tgetblockcount\u3000"), std::to_string(tip));
  // run_line replies with JSON text, so a string result keeps its quotation marks while the height
  // above is bare digits.
  EXPECT_EQ(*console::run_line(*chain.console, "getblockhash 0"), "\"" + hex_of(0) + "\"");
  EXPECT_EQ(console::run_line(*chain.console, "getblockhash \"5\"").error(),
            "parameter 0 (height) must be a number");
  // A height has to be a non-negative whole number; a minus sign or a fraction gets the same
  // answer as a string.
  EXPECT_EQ(console::run_line(*chain.console, "getblockhash -1").error(),
            "parameter 0 (height) must be a number");
  EXPECT_EQ(console::run_line(*chain.console, "getblockhash 1.5").error(),
            "parameter 0 (height) must be a number");
  // A bare 12 is read as a number and fails on type, while the bare word abc in the next check is
  // taken as a string and fails on length.
  EXPECT_EQ(console::run_line(*chain.console, "getblock 12").error(),
            "parameter 0 (block hash) must be a string");
  EXPECT_EQ(console::run_line(*chain.console, "getblock abc").error(),
            "parameter 0 (block hash) must be 64 hex characters");
  // Eight further words: answered, the extra ones ignored.
  EXPECT_TRUE(console::run_line(*chain.console, "getblock " + hex_of(3) + " 1 2 3 4 5 6 7"));
}

TEST_F(ChainMethods, BlockObjects) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  // The expected values come from the block in memory, so the reply is checked against the source
  // rather than against another console method.
  const Block& b = blocks()[tip];
  const Json o = ok("getblock", {Json(hex_of(tip))});
  EXPECT_EQ(o["hash"], hex_of(tip));
  EXPECT_EQ(o["height"], tip);
  EXPECT_EQ(o["in_active_chain"], true);
  EXPECT_EQ(o["transactions_cancelled"], false);
  EXPECT_EQ(o["previous_block_hash"], hex_of(tip - 1));
  // The compact target is printed as eight lower-case hex digits with leading zeros kept:
  // 0x0f123456 would read "0f123456", not "f123456".
  EXPECT_EQ(o["bits"], fmt::format("{:08x}", b.header.bits));
  EXPECT_EQ(o["bits"].get<std::string>().size(), 8u);
  EXPECT_EQ(o["merkle_root"], b.header.merkle_root.hex());
  EXPECT_EQ(o["filter_root"], b.header.filter_root.hex());
  EXPECT_EQ(o["stake_root"], b.header.stake_root.hex());
  EXPECT_EQ(o["nonce"], b.header.nonce);
  EXPECT_EQ(o["version"], b.header.version);
  EXPECT_EQ(o["votes"], 0u);
  EXPECT_EQ(o["votes_rejecting_parent"], 0u);
  ASSERT_EQ(o["txids"].size(), b.transactions.size());
  ASSERT_GE(b.transactions.size(), 2u);  // the coinbase and a spend
  EXPECT_EQ(o["txids"][1], b.transactions[1].txid().hex());
  // Round trip: the hex field is turned back into a Block and must give the same id, so the raw
  // bytes and the named fields describe one block. decode_whole is given the full buffer.
  auto raw = hex::decode(o["hex"].get<std::string>());
  ASSERT_TRUE(raw);
  auto decoded = codec::decode_whole(*raw, [](codec::Reader& r) { return Block::decode(r); });
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id(), b.id());
  EXPECT_FALSE(o.contains("reserved_root"));

  // Sixty-four zeros are a well-formed hash, so the request passes the parameter check and fails
  // at the lookup, hence -1 rather than -32602.
  EXPECT_EQ(error("getblock", {Json(std::string(64, '0'))}), (ConsoleError{"block not found", -1}));
}

TEST_F(ChainMethods, StoredButUnindexedBlockHasNoHeight) {
  // Built on the block at height 100, so it competes with the base chain's block at height 101.
  const Block side = node_testing::ConsoleChain::maker().next(blocks()[100].id(), 7);
  // The encoded block is written straight into the Blocks column under its id, past block
  // acceptance, so no index entry is made for it. The ASSERT inside leaves only the lambda, not
  // the test.
  chain.node->with_chain([&](ChainState& cs) {
    StoreBatch batch;
    batch.put(ColumnFamily::Blocks, chain_testing::key_of(side.id()), side.encode());
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(cs).write(std::move(batch)));
  });
  // The lookup succeeds from the stored bytes alone. Height lives in the index entry, so it has to
  // come back as null instead of a made-up number.
  const Json o = ok("getblock", {Json(side.id().hex())});
  EXPECT_TRUE(o["height"].is_null());
  EXPECT_EQ(o["in_active_chain"], false);
  const Json f = ok("getblockfilter", {Json(side.id().hex())});
  EXPECT_TRUE(f["height"].is_null());
  // Its parent is indexed: the parent's filter root.
  EXPECT_EQ(f["parent_filter_root"], blocks()[100].header.filter_root.hex());
}

TEST_F(ChainMethods, BlockFilters) {
  const Json g = ok("getblockfilter", {Json(hex_of(0))});
  // The first block has no parent to take a root from, so the field holds 64 zero digits and keeps
  // the type it has for other blocks.
  EXPECT_EQ(g["parent_filter_root"], std::string(64, '0'));
  EXPECT_EQ(g["height"], 0u);

  const Block& b = blocks()[5];
  const Json o = ok("getblockfilter", {Json(hex_of(5))});
  // The filter is recomputed from the block itself, and its bytes, id and item count are compared
  // with the reply.
  const BlockFilter f = filter::block_filter(b);
  EXPECT_EQ(o["block_hash"], hex_of(5));
  EXPECT_EQ(o["filter"], hex::encode(f.bytes));
  EXPECT_EQ(o["filter_hash"], f.id().hex());
  EXPECT_EQ(o["items"], f.n);
  EXPECT_EQ(o["in_active_chain"], true);
  // The shown roots chain: the block's root is made from its filter and
  // the parent's root.
  EXPECT_EQ(o["parent_filter_root"], blocks()[4].header.filter_root.hex());
  // The parent root is taken from the reply, not from the chain, to show that a caller can verify
  // the filter with what the reply holds.
  auto parent_root = Hash256::from(*hex::decode(o["parent_filter_root"].get<std::string>()));
  // For height 5 this is header(id of filter 5, root of block 4), the same rule that links each
  // filter root to the one before it.
  EXPECT_EQ(o["filter_root"], filter::header(f.id(), parent_root).hex());

  // A block flagged invalid.
  const Block side = node_testing::ConsoleChain::maker().next(blocks()[120].id(), 9);
  // This block goes through normal acceptance, unlike the one written directly to the store in the
  // test above, because mark_invalid needs a block the chain state knows.
  auto added = chain.add(side);
  ASSERT_TRUE(added) << added.error().message();
  chain.node->with_chain([&](ChainState& cs) {
    const Hash256 id = side.id();
    cs.chain_lock().assert_held();  // run by with_chain under the lock
    // mark_invalid takes a span of ids; the single local id is passed as a span of length one and
    // outlives the call.
    ASSERT_TRUE(cs.mark_invalid(std::span(&id, 1)));
  });
  // The block was accepted a moment ago, so the refusal comes from the invalid flag. The message
  // differs from the "block not found" given for an unknown hash.
  EXPECT_EQ(error("getblockfilter", {Json(side.id().hex())}), (ConsoleError{"block is invalid", -1}));
  EXPECT_EQ(error("getblockfilter", {Json(std::string(64, 'f'))}).message(), "block not found");
}

TEST_F(ChainMethods, UnspentOutputs) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  const Block& b = blocks()[tip];
  const std::string cb = b.transactions[0].txid().hex();
  // Output 2 of the tip's coinbase pays the finder, as the address check below confirms. It is
  // still unspent because no block follows the tip.
  const Json coin = ok("gettxout", {Json(cb), Json(2u)});
  EXPECT_EQ(coin["address"],
            *address::encode(node_testing::ConsoleChain::params().address_prefix, node_testing::ConsoleChain::finder().lock()));
  EXPECT_EQ(coin["amount_units"], b.transactions[0].outputs[2].amount);
  EXPECT_EQ(coin["coinbase"], true);
  EXPECT_EQ(coin["height"], tip);
  EXPECT_EQ(coin["kind"], "pay");

  // The tip's spend used an old finder output: spent gives null.
  const OutPoint spent = b.transactions[1].inputs[0].prevout;
  // A spent output is an ordinary answer, not an error: the call succeeds and returns null.
  EXPECT_TRUE(ok("gettxout", {Json(spent.txid.hex()), Json(spent.index)}).is_null());
  // UINT32_MAX is the last index that fits 32 bits, so it passes the range check and gives null as
  // there is no such output.
  EXPECT_TRUE(ok("gettxout", {Json(cb), Json(std::uint64_t{UINT32_MAX})}).is_null());
  // One more is 4294967296, which cut down to 32 bits would become 0 and quietly answer for output
  // 0. The range must be checked before narrowing.
  EXPECT_EQ(error("gettxout", {Json(cb), Json(std::uint64_t{UINT32_MAX} + 1)}),
            (ConsoleError{"output index out of range", -32602}));
  // A missing parameter is reported in the same words as one of the wrong type.
  EXPECT_EQ(error("gettxout", {Json(cb)}).message(),
            "parameter 1 (output index) must be a number");
}

TEST_F(ChainMethods, BlockSummaries) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  const ConsoleError count_error{"parameter 1 (count) must be 1 to 200", -32602};
  // 0 and 201 are the values just outside the accepted counts; 1 and 200 are both used
  // successfully below.
  EXPECT_EQ(error("getblocksummaries", {Json(0u), Json(0u)}), count_error);
  EXPECT_EQ(error("getblocksummaries", {Json(0u), Json(201u)}), count_error);
  // A start above the tip gives an empty list, unlike getblockhash, which reports an error for the
  // same height.
  EXPECT_EQ(ok("getblocksummaries", {Json(tip + 1), Json(5u)}), Json::array());
  // Start plus count would overflow here: UINT64_MAX + 200 wraps to 199, and the next case wraps
  // to 198. Neither may bring back rows from the bottom of the chain.
  EXPECT_EQ(ok("getblocksummaries", {Json(UINT64_MAX), Json(200u)}), Json::array());
  EXPECT_EQ(ok("getblocksummaries", {Json(UINT64_MAX - 1), Json(200u)}), Json::array());

  // Two hundred rows are asked for but only tip - 2, tip - 1 and tip exist, so the range is cut at
  // the tip. Rows come in ascending height.
  const Json rows = ok("getblocksummaries", {Json(tip - 2), Json(200u)});
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t h = tip - 2 + i;
    const Block& b = blocks()[h];
    EXPECT_EQ(rows[i]["height"], h);
    EXPECT_EQ(rows[i]["hash"], hex_of(h));
    EXPECT_EQ(rows[i]["time"], b.header.time);
    EXPECT_EQ(rows[i]["tx_count"], b.transactions.size());
    EXPECT_EQ(rows[i]["votes"], 0u);
    EXPECT_EQ(rows[i]["algo"], 0u);
  }
  EXPECT_EQ(ok("getblocksummaries", {Json(7u), Json(1u)}).size(), 1u);
  chain.node->with_chain([&](ChainState& cs) {
    // block_summaries takes a first and a last height, both included, where the console method
    // takes a start and a count: 5 to 5 is one row and 5 to 4 is none.
    EXPECT_EQ(rpc::block_summaries(cs, 5, 5).size(), 1u);
    EXPECT_EQ(rpc::block_summaries(cs, 5, 4).size(), 0u);
    // The last height has to be clamped to the tip. A loop running while h <= UINT64_MAX would not
    // end by itself.
    EXPECT_EQ(rpc::block_summaries(cs, tip, UINT64_MAX).size(), 1u);
    EXPECT_EQ(rpc::block_summaries(cs, tip + 1, UINT64_MAX).size(), 0u);
  });
}

TEST_F(ChainMethods, ChainInfoAndItsWarnings) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  Json o = ok("getblockchaininfo");
  EXPECT_EQ(o["best_block_hash"], hex_of(tip));
  EXPECT_EQ(o["height"], tip);
  EXPECT_EQ(o["network"], "regtest");
  EXPECT_EQ(o["max_supply_units"], 2'100'000'000'000'000u);
  EXPECT_EQ(o["mempool_transactions"], 0u);
  EXPECT_EQ(o["warnings"], Json::array());
  // Null stands for no measured lag, which a caller can tell apart from a lag of 0 seconds.
  EXPECT_TRUE(o["clock_lag_secs"].is_null());
  // Chain work is a 512-bit number printed at full width: 512 / 4 = 128 hex digits, leading zeros
  // included.
  EXPECT_EQ(o["chain_work"].get<std::string>().size(), 128u);
  // The reply was made before this lock is taken. The comparison holds because nothing changes the
  // chain in between.
  chain.node->with_chain([&](ChainState& cs) {
    EXPECT_EQ(o["chain_work"], cs.index_entry(cs.tip())->chain_work.hex());
    EXPECT_EQ(o["minted_units"], cs.totals().issued);
    EXPECT_EQ(o["staking_reserve_units"], cs.totals().reserve);
    auto fh = cs.final_height();
    EXPECT_EQ(o["final_height"], fh ? Json(*fh) : Json(nullptr));
  });

  // The console's status sources are replaceable callbacks, read when the method is called, so the
  // second reply sees all three without any change to the chain.
  chain.console->clock_lag = [] { return std::optional<std::uint64_t>(179); };
  chain.console->offline_too_long = [] { return true; };
  chain.console->conflict_warning = [] { return std::optional<std::string>("conflict"); };
  o = ok("getblockchaininfo");
  EXPECT_EQ(o["clock_lag_secs"], 179u);
  ASSERT_EQ(o["warnings"].size(), 3u);
  // The minutes are rounded down, 179 / 60 = 2, while clock_lag_secs keeps the exact 179. The
  // array order is clock, offline, conflict.
  EXPECT_EQ(o["warnings"][0],
            "block times trail real time by 2 minutes: someone may be stamping blocks early to "
            "hold the chain's clock back (ADR 0070)");
  EXPECT_EQ(o["warnings"][1],
            "This wallet was offline a long time: make sure you're on the real Solvenby network. "
            "A newer release carries a recent checkpoint that settles it.");
  EXPECT_EQ(o["warnings"][2], "conflict");
}

// getblockchaininfo's reply as it was built under the chain and pool locks
// from the chain state itself, before the published tip record; the
// console's own status sources left out but the conflict warning.
Json chain_info_under_the_locks(node_testing::ConsoleChain& chain) {
  // Both locks are held for the whole build, so the chain fields and the pool size belong to one
  // moment. The pool is locked inside the chain lock; taking them the other way round elsewhere
  // could deadlock.
  return chain.node->with_chain([&](ChainState& cs) {
    return chain.pool.with_pool([&](Mempool& pool) {
      // The entry is used without a null check, which relies on the tip being in the index.
      const IndexEntry* entry = cs.index_entry(cs.tip());
      Json warnings = Json::array();
      // Upgrade warnings go before the conflict warning. JSON arrays compare element by element,
      // so the order must match the console's.
      for (std::string& w : rpc::upgrade_warnings(cs.upgrade_signals())) warnings.push_back(w);
      if (cs.finality_conflict())
        warnings.push_back(node::conflict_warning_text(*cs.finality_conflict()));
      const auto final_height = cs.final_height();
      Json o = Json::object();
      o["best_block_hash"] = cs.tip().hex();
      o["chain_work"] = entry->chain_work.hex();
      // Fixed at null, so the comparison works only while the test leaves the console's clock_lag
      // source alone.
      o["clock_lag_secs"] = nullptr;
      o["final_height"] = final_height ? Json(*final_height) : Json(nullptr);
      o["height"] = cs.tip_height();
      o["max_supply_units"] = 2'100'000'000'000'000u;
      o["mempool_transactions"] = pool.size();
      o["minimum_chain_work_reached"] =
          entry->chain_work >= U512::from_le_bytes(cs.params().min_chain_work);
      o["minted_units"] = cs.totals().issued;
      o["network"] = "regtest";
      o["staking_reserve_units"] = cs.totals().reserve;
      o["warnings"] = std::move(warnings);
      return o;
    });
  });
}

// The reply, answered without the chain lock, is the one the chain state
// gives under its locks after each change of what it reports.
TEST_F(ChainMethods, ChainInfoIsTheChainStateUnderItsLocks) {
  // The conflict text must reach the reply from the node itself, since the expected object builds
  // the same text from the chain state.
  chain.console->conflict_warning = [&] { return chain.node->conflict_warning(); };
  const std::uint64_t base = node_testing::ConsoleChain::kBaseBlocks;
  auto& maker = node_testing::ConsoleChain::maker();
  // One change and its name for the failure trace. The steps run in order on the same chain and
  // build on each other, so they can't be reordered freely.
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"the base chain", [] {}},
      {"a transaction pending",
       [&] {
         // The spend the next block would carry, to the pool instead.
         const Block next = maker.next(blocks().back().id(), 5);
         // Index 0 is the coinbase, which can't be submitted to a pool; a second transaction must
         // exist before index 1 is used.
         ASSERT_GE(next.transactions.size(), 2u);
         auto id = submit_transaction(*chain.node, chain.pool, next.transactions[1]);
         ASSERT_TRUE(id) << id.error().message();
       }},
      {"a longer branch taken",
       [&] {
         // Eight blocks on top of height base - 5 reach base + 3, replacing the five highest base
         // blocks.
         for (const Block& b : maker.branch(blocks()[base - 5].id(), 8, 6)) {
           auto r = chain.add(b);
           ASSERT_TRUE(r) << r.error().message();
         }
         ASSERT_EQ(ok("getblockcount"), Json(base + 3));
       }},
      {"a final epoch floor and a conflicting final branch recorded",
       [&] {
         // The state is set directly instead of through votes. No block arrives in this step, so
         // the reply matches only if the published record also follows a change made through
         // with_chain.
         chain.node->with_chain([&](ChainState& cs) {
           // Epoch 26 comes out as final height 130 below, the height whose active block is
           // recorded as our checkpoint.
           chain_testing::ChainStateAccess::final_epoch_floor(cs) = 26;
           FinalityConflict c;
           c.our_epoch = 26;
           c.our_checkpoint = cs.active_id_at(130);
           c.their_epoch = 27;
           c.their_checkpoint = blocks()[100].id();
           c.branch_tip = blocks()[129].id();
           c.fork_height = 99;
           chain_testing::ChainStateAccess::finality_conflict(cs) = c;
         });
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An ASSERT that fails inside a change returns from that lambda only; the comparison still
    // runs and the loop goes on.
    step.change();
    EXPECT_EQ(ok("getblockchaininfo"), chain_info_under_the_locks(chain));
  }
  const Json last = ok("getblockchaininfo");
  // Fixed values at the end show that the steps took effect; two replies that both missed a change
  // would still have compared equal. The pending transaction has also survived the switch of
  // branch.
  EXPECT_EQ(last["mempool_transactions"], 1u);
  EXPECT_EQ(last["final_height"], 130u);
  EXPECT_EQ(last["warnings"].size(), 1u);
}

TEST_F(ChainMethods, ReleaseCheckpoints) {
  const std::uint64_t tip = node_testing::ConsoleChain::kBaseBlocks;
  const Json picked = ok("getreleasecheckpoint");
  // An explicit null means the same as leaving the height out: the method picks one itself.
  EXPECT_EQ(ok("getreleasecheckpoint", {Json(nullptr)}), picked);
  const std::uint64_t h = picked["height"].get<std::uint64_t>();
  ASSERT_GT(h, 0u);
  // Checkpoints sit at the start of a voter period, every 10 blocks on this network, and height 0
  // is excluded.
  EXPECT_EQ(h % 10, 0u);
  EXPECT_EQ(picked["depth"], tip - h);
  EXPECT_EQ(picked["tip_height"], tip);
  EXPECT_EQ(picked["hash"], hex_of(h));
  EXPECT_EQ(picked["network"], "regtest");
  // The stake root belongs to the period before: a checkpoint at height 20 carries the root of
  // height 10.
  EXPECT_EQ(picked["stake_root"]["root_height"], h - 10);
  // The record of the period before the checkpoint's.
  const StakeRootRecord before = node_testing::ConsoleChain::period_record(h - 10);
  EXPECT_EQ(picked["stake_root"]["total_units"], before.voting_total);
  EXPECT_EQ(picked["stake_root"]["minted_units"], before.registry.minted_total);
  EXPECT_EQ(picked["stake_root"]["root"], stake_root::root_v3(before).hex());
  const std::string snippet = picked["source_snippet"].get<std::string>();
  // rfind with position 0 can match only at the very start, so this checks that the snippet begins
  // with the comment line.
  EXPECT_EQ(snippet.rfind(fmt::format("    // regtest release checkpoint: height {}", h), 0), 0u)
      << snippet;
  EXPECT_NE(snippet.find("Hash256(hex32(\"" + hex_of(h) + "\"))"), std::string::npos);

  const Json asked = ok("getreleasecheckpoint", {Json(20u)});
  EXPECT_EQ(asked["height"], 20u);
  EXPECT_EQ(asked["depth"], tip - 20);
  // 25 lies inside the period that starts at 20. It is refused rather than rounded down, with the
  // rule spelled out in the message.
  const ConsoleError off = error("getreleasecheckpoint", {Json(25u)});
  EXPECT_EQ(off.code, -1);
  EXPECT_EQ(off.message(), "height 25 isn't at a voter period's start (a multiple of 10 above 0)");
  EXPECT_EQ(error("getreleasecheckpoint", {Json("20")}).message(),
            "parameter 0 (height) must be a number");
}

// The tip methods answer from the published tip: after each block, on the
// active chain or on a side branch that takes over, they say what the
// chain lock's view says.
TEST_F(ChainMethods, TipMethodsFollowAReorganisation) {
  chain_testing::AcceptChain& maker = node_testing::ConsoleChain::maker();
  const std::uint64_t base = node_testing::ConsoleChain::kBaseBlocks;
  // Height and id are read in one with_chain call so that they form a pair, then compared with the
  // two methods' separate answers.
  const auto agree = [&] {
    const auto [height, id] = chain.node->with_chain(
        [](ChainState& cs) { return std::pair{cs.tip_height(), cs.tip()}; });
    EXPECT_EQ(ok("getblockcount"), Json(height));
    EXPECT_EQ(ok("getbestblockhash"), Json(id.hex()));
  };
  const Block top = maker.next(blocks().back().id(), 1);
  ASSERT_TRUE(chain.add(top));
  agree();
  EXPECT_EQ(ok("getblockcount"), Json(base + 1));
  // A branch from below the old tip: stored twice, then taking over.
  const std::vector<Block> side = maker.branch(blocks()[base - 1].id(), 3, 9);
  for (const Block& b : side) {
    ASSERT_TRUE(chain.add(b));
    agree();
  }
  EXPECT_EQ(ok("getbestblockhash"), Json(side.back().id().hex()));
  EXPECT_EQ(ok("getblockcount"), Json(base + 2));
}

TEST_F(ChainMethods, ChooseFinal) {
  EXPECT_EQ(error("choosefinal", {Json("xyz")}), (ConsoleError{"block hash must be 64 hex digits", -32602}));
  // Sixty-three valid digits fail like non-hex text does: length and alphabet share one message.
  EXPECT_EQ(error("choosefinal", {Json(std::string(63, 'a'))}).message(),
            "block hash must be 64 hex digits");
  EXPECT_EQ(error("choosefinal", {Json(5u)}),
            (ConsoleError{"parameter 0 (block hash) must be a string", -32602}));
  // A real, well-formed block id gets past parsing and is refused because no conflict has been
  // recorded, so the code is -1.
  EXPECT_EQ(error("choosefinal", {Json(hex_of(3))}),
            (ConsoleError{"there is no conflicting final checkpoint to choose", -1}));
}

// Lines answered on several workers at once while the chain grows: each
// reply is a consistent picture of one moment (its tip id matches its
// height), and the chain-then-pool lock order holds without deadlock.
TEST_F(ChainMethods, LinesAnsweredWhileTheChainMoves) {
  // The blocks are made before any worker starts, each on the id of the one before although none
  // has been added yet. The threads then run against chain.add alone.
  std::vector<Block> more;
  Hash256 prev = blocks().back().id();
  for (int i = 0; i < 4; ++i) {
    more.push_back(node_testing::ConsoleChain::maker().next(prev));
    prev = more.back().id();
  }
  // Both atomics are declared before the workers, so they are destroyed after the threads that use
  // them have been joined.
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::jthread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (!done.load()) {
        auto info = rpc::call(*chain.console, "getblockchaininfo", {});
        if (!info) {
          ++bad;
          continue;
        }
        // The height from the first reply is fed into a second, separate call, so the chain may
        // have grown between the two.
        const std::vector<Json> at{(*info)["height"]};
        auto id = rpc::call(*chain.console, "getblockhash", at);
        // The chain only grows, so the height's block is still the same.
        if (!id || *id != (*info)["best_block_hash"]) {
          ++bad;
          continue;
        }
        if (!console::run_line(*chain.console, "getblock " + id->get<std::string>())) ++bad;
      }
    });
  }
  for (const Block& b : more) {
    auto r = chain.add(b);
    // This must stay an EXPECT. An ASSERT would leave the test before `done` is set, and the
    // jthread destructors would then wait forever on workers that look only at `done`.
    EXPECT_TRUE(r) << r.error().message();
  }
  done = true;
  // Destroying the jthreads joins them, so `bad` has its final value when it is read below. It has
  // to come after `done` is set.
  workers.clear();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(ok("getblockcount"), Json(node_testing::ConsoleChain::kBaseBlocks + 4));
}

}  // namespace
}  // namespace solvenby
