// The stake, fund, balance and helper-node methods on a node over a real
// regtest chain, and the helper-node stake totals on made-up states.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "node/console/methods.h"
#include "node/testing/console_chain.h"

namespace solvenby {
namespace {

using node_testing::ConsoleChain;
using rpc::Json;

// Dereferences the result directly, so it is meant for locks that encode successfully under the
// test network's prefix.
std::string address_of(const Hash256& lock) {
  return *address::encode(ConsoleChain::params().address_prefix, lock);
}

class StakeMethods : public ::testing::Test {
 protected:
  Json ok(std::string_view method, std::vector<Json> params = {}) {
    auto r = rpc::call(*chain.console, method, params);
    EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().message());
    return r ? *r : Json();
  }
  // Expects failure and returns the error; an unexpected success is recorded and gives a default
  // ConsoleError instead of stopping the test.
  ConsoleError error(std::string_view method, std::vector<Json> params = {}) {
    auto r = rpc::call(*chain.console, method, params);
    EXPECT_FALSE(r) << method;
    return r ? ConsoleError{} : r.error();
  }

  ConsoleChain chain;
};

// The finder's unspent outputs as the blocks themselves say: (outpoint,
// amount, height, coinbase).
struct Output {
  std::uint64_t amount;
  std::uint64_t height;
  bool coinbase;
};
// Replays the blocks from height 0 upwards, dropping what each transaction spends and adding what
// it pays to the finder. What remains is the expected coin set, worked out without the node's own
// coin records.
std::map<OutPoint, Output> finder_outputs() {
  std::map<OutPoint, Output> out;
  const auto& blocks = ConsoleChain::blocks();
  for (std::uint64_t h = 0; h < blocks.size(); ++h) {
    for (std::size_t t = 0; t < blocks[h].transactions.size(); ++t) {
      const Transaction& tx = blocks[h].transactions[t];
      // Inputs are erased before the outputs are added, in block order, so an output made and
      // spent in one block goes too. Erasing an outpoint that isn't in the map, such as someone
      // else's coin, does nothing.
      for (const TxInput& in : tx.inputs) out.erase(in.prevout);
      for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
        if (tx.outputs[i].lock != ConsoleChain::finder().lock()) continue;
        out[OutPoint{tx.txid(), i}] = Output{tx.outputs[i].amount, h, t == 0};
      }
    }
  }
  return out;
}

TEST_F(StakeMethods, BalanceOfAnAddressFollowsCoinbaseMaturity) {
  // Heights start at 0, so the number of blocks is the tip height plus one, which is also the
  // height of the next block.
  const std::uint64_t blocks_in_chain = ConsoleChain::kBaseBlocks + 1;
  std::uint64_t total = 0, spendable = 0;
  const auto outputs = finder_outputs();
  for (const auto& [op, o] : outputs) {
    total += o.amount;
    // Only coinbase outputs have to wait. With 141 blocks, say, a coinbase at height 41 is
    // spendable (141 - 41 = 100) and one at height 42 is not.
    if (!o.coinbase || blocks_in_chain - o.height >= 100) spendable += o.amount;
  }
  // Together these two checks make sure the chain holds both spendable and immature coins;
  // otherwise the balance comparison couldn't tell the two sums apart.
  ASSERT_GT(spendable, 0u);
  ASSERT_LT(spendable, total);

  const std::string finder = address_of(ConsoleChain::finder().lock());
  const Json b = ok("getbalance", {Json(finder)});
  EXPECT_EQ(b["coins"], outputs.size());
  EXPECT_EQ(b["total_units"], total);
  EXPECT_EQ(b["spendable_units"], spendable);
  EXPECT_EQ(b["staked_units"], 0u);
  EXPECT_EQ(b["unlocking_units"], 0u);

  // The same coins, one row each; the coinbase 100 blocks deep is
  // spendable, the one 99 deep is not.
  const Json rows = ok("listunspent", {Json(finder)});
  ASSERT_EQ(rows.size(), outputs.size());
  // Keyed by height alone: several coinbase outputs in one block overwrite each other here, which
  // is harmless as they mature together.
  std::map<std::uint64_t, bool> coinbase_spendable;
  for (const Json& row : rows) {
    EXPECT_EQ(row["kind"], "pay");
    if (row["coinbase"] == true) coinbase_spendable[row["height"]] = row["spendable"];
    EXPECT_TRUE(outputs.contains(OutPoint{Hash256::from(*hex::decode(row["txid"].get<std::string>())),
                                          row["vout"].get<std::uint32_t>()}));
  }
  // The highest height that is already mature. One block higher has a depth of 99, so the pair
  // tests both sides of the limit.
  const std::uint64_t deepest_mature = blocks_in_chain - 100;
  ASSERT_TRUE(coinbase_spendable.contains(deepest_mature));
  ASSERT_TRUE(coinbase_spendable.contains(deepest_mature + 1));
  EXPECT_TRUE(coinbase_spendable[deepest_mature]);
  EXPECT_FALSE(coinbase_spendable[deepest_mature + 1]);
}

TEST_F(StakeMethods, AddressesWithoutCoinsAndBadAddresses) {
  Hash256 nobody;
  nobody.bytes.fill(0x42);
  const Json b = ok("getbalance", {Json(address_of(nobody))});
  // A valid address that holds nothing is answered with zeros in all five fields, not with an
  // error. Comparing the whole object also catches an extra field.
  EXPECT_EQ(b, Json::object({{"coins", 0u},
                             {"spendable_units", 0u},
                             {"staked_units", 0u},
                             {"total_units", 0u},
                             {"unlocking_units", 0u}}));
  EXPECT_EQ(ok("listunspent", {Json(address_of(nobody))}), Json::array());

  for (const char* method : {"getbalance", "listunspent"}) {
    EXPECT_EQ(error(method, {Json(5u)}),
              (ConsoleError{"parameter 0 (address) must be a string", -32602}));
    // Leaving the address out gives the same error as passing a number.
    EXPECT_EQ(error(method), (ConsoleError{"parameter 0 (address) must be a string", -32602}));
    const ConsoleError bad = error(method, {Json("slvb1qqqq")});
    EXPECT_EQ(bad.code, -32602);
    // The console passes on the address decoder's own message, so the expected text is taken from
    // the decoder rather than copied here.
    EXPECT_EQ(bad.message(),
              address::decode(ConsoleChain::params().address_prefix, "slvb1qqqq").error().message());
  }
}

TEST_F(StakeMethods, FundsMatchTheChainsFundTotals) {
  const Json f = ok("getfundinfo");
  const NetworkParams& p = ConsoleChain::params();
  EXPECT_EQ(f["dev_fund"]["address"], address_of(p.dev_fund_lock));
  EXPECT_EQ(f["liquidity_pool"]["address"], address_of(p.lp_fund_lock));
  chain.node->with_chain([&](ChainState& cs) {
    EXPECT_EQ(f["dev_fund"]["total_units"], cs.fund_totals().dev_fund);
    EXPECT_EQ(f["liquidity_pool"]["total_units"], cs.fund_totals().liquidity_pool);
  });
  // Shows that the development fund was really paid on this chain, so its comparison isn't merely
  // of two empty totals.
  EXPECT_GT(f["dev_fund"]["coins"].get<std::uint64_t>(), 0u);
}

TEST_F(StakeMethods, StakeFiguresOnAChainWithoutStakes) {
  const NetworkParams& p = ConsoleChain::params();
  const Json s = ok("getstakeinfo");
  EXPECT_EQ(s["stakes"], 0u);
  EXPECT_EQ(s["staked_units"], 0u);
  EXPECT_EQ(s["eligible_stakes"], 0u);
  EXPECT_EQ(s["eligible_units"], 0u);
  EXPECT_EQ(s["voting_active"], false);
  // The epoch is that of the next block, kBaseBlocks + 1, by whole-number division; at an epoch
  // boundary this differs from the tip's own epoch.
  EXPECT_EQ(s["epoch"], (ConsoleChain::kBaseBlocks + 1) / p.stake_epoch);
  EXPECT_EQ(s["first_voting_height"], stake::first_voting_height(p));
  EXPECT_EQ(s["min_stake_units"], p.min_stake);
  EXPECT_EQ(s["stake_age_blocks"], p.stake_age);
  EXPECT_EQ(s["unlock_delay_blocks"], p.unlock_delay);
  EXPECT_EQ(s["voting_start_height"], p.voting_start);
  // Eleven fields are checked by value above. The count covers the other three, so adding or
  // removing a field fails here until the test is updated.
  EXPECT_EQ(s.size(), 14u);
}

TEST_F(StakeMethods, StakeRootOfAHeightsPeriod) {
  // Height 25 falls in the period that starts at 20, so that period's record is the expected one,
  // while the reply still shows the height asked for.
  const StakeRootRecord r = ConsoleChain::period_record(20);
  const Json o = ok("getstakeroot", {Json(25u)});
  EXPECT_EQ(o["height"], 25u);
  EXPECT_EQ(o["total_units"], r.voting_total);
  EXPECT_EQ(o["count"], r.voting_count);
  EXPECT_EQ(o["rest"], r.rest_root.hex());
  EXPECT_EQ(o["rest_count"], 1u);
  EXPECT_EQ(o["top"], r.voting_root.hex());
  EXPECT_EQ(o["root"], stake_root::root_v3(r).hex());
  EXPECT_EQ(o["active"], false);
  EXPECT_EQ(error("getstakeroot", {Json(ConsoleChain::kBaseBlocks + 1)}),
            (ConsoleError{"height is beyond the chain tip", -1}));
  EXPECT_EQ(error("getstakeroot").message(), "parameter 0 (height) must be a number");
}

TEST_F(StakeMethods, HelperNodeStatus) {
  EXPECT_EQ(error("getserviceinfo"), (ConsoleError{"this node isn't running as a helper node", -1}));
  // A status source that returns nothing gives the same error as the console's initial state in
  // the check above.
  chain.console->helper_status = [] { return std::optional<HelperNodeStatus>(); };
  EXPECT_EQ(error("getserviceinfo").message(), "this node isn't running as a helper node");

  // A status to report and the three figures derived from it: two shares in basis points and the
  // uptime in seconds.
  struct Case {
    const char* name;
    HelperNodeStatus status;
    std::uint64_t carried_bp, connected_bp, uptime;
  };
  // Taken from the chain's own clock so that the expected uptimes are exact.
  const std::uint64_t now = chain.clock.unix_seconds();
  // A share is part * 10000 / whole, rounded down: 2 of 3 gives 6666 and 3 of 4 gives 7500. A
  // whole of 0 gives 0, and a start in the future gives uptime 0 instead of wrapping. With
  // UINT64_MAX of UINT64_MAX the product saturates at UINT64_MAX, so the quotient is 1.
  const Case cases[] = {
      {"no votes signed, never observed", {{}, now - 50, 0, 0, 0, 0}, 0, 0, 50},
      {"started in the future", {{}, now + 50, 3, 2, 4, 3}, 6666, 7500, 0},
      {"products that saturate", {{}, now, UINT64_MAX, UINT64_MAX, 2, 1}, 1, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperNodeStatus st = c.status;
    st.node_key.fill(0xAB);
    // Captured by value because the callback stays installed in the console after this loop pass,
    // when st no longer exists.
    chain.console->helper_status = [st] { return std::optional<HelperNodeStatus>(st); };
    const Json o = ok("getserviceinfo");
    EXPECT_EQ(o["carried_bp"], c.carried_bp);
    EXPECT_EQ(o["connected_bp"], c.connected_bp);
    EXPECT_EQ(o["uptime_secs"], c.uptime);
    EXPECT_EQ(o["started_at"], st.started_at);
    EXPECT_EQ(o["votes_signed"], st.votes_signed);
    EXPECT_EQ(o["votes_carried"], st.votes_carried);
    std::string key;
    // The key's 33 bytes of 0xAB print as 66 hex digits.
    for (int i = 0; i < 33; ++i) key += "ab";
    EXPECT_EQ(o["node_key"], key);
  }
}

TEST_F(StakeMethods, HelperNodesOfAChainWithoutRegistrations) {
  const Json o = ok("getservicenodes");
  EXPECT_EQ(o["nodes"], Json::array());
  EXPECT_EQ(o["height"], ConsoleChain::kBaseBlocks);
  EXPECT_EQ(o["active_count"], 0u);
  // With nothing registered, the minimum is the one a default DelegationTotals holds.
  EXPECT_EQ(o["min_self_stake_units"], DelegationTotals{}.min_self_stake);
}

PublicKey key_of(std::uint8_t b) {
  PublicKey k{};
  k.fill(b);
  return k;
}

// The byte n fills the transaction id and is what ties a stake to the delegation entry made with
// the same n in the test below.
StakeEntry stake_of(std::uint8_t n, std::uint64_t amount, const PublicKey& own) {
  StakeEntry s;
  s.outpoint.txid.bytes.fill(n);
  s.amount = amount;
  s.voting_key = own;
  return s;
}

TEST(ServiceStakeRows, EachStakeCreditsTheNodesItNames) {
  const PublicKey a = key_of(0xA1), b = key_of(0xB2), plain = key_of(0xC3);
  DelegationState d;
  d.put_node(a, ServiceNodeRecord{});
  d.put_node(b, ServiceNodeRecord{});
  // Records where a stake is delegated now and where it is moving. No target for the move means a
  // withdrawal, not the absence of a change.
  const auto entry = [&](std::uint8_t n, std::optional<PublicKey> current, std::optional<PublicKey> to) {
    DelegationRecord r;
    r.current_node = current;
    r.pending = to ? PendingChange::to(*to) : PendingChange::withdraw();
    OutPoint op;
    op.txid.bytes.fill(n);
    d.upsert(op, r);
  };
  entry(1, a, b);                // delegated to a, moving to b
  entry(2, a, a);                // delegated to a, "moving" to a: no pending credit
  entry(3, std::nullopt, b);     // own stake of registered a, moving to b
  entry(4, std::nullopt, std::nullopt);  // a withdrawal names no node
  entry(6, std::nullopt, a);     // an unregistered node's stake moving to a
  // Each amount is double the one before, so any sum shows exactly which stakes went into it.
  // Neither 80 nor 640 may appear in a row.
  const std::vector<StakeEntry> stakes = {
      stake_of(1, 10, plain), stake_of(2, 20, plain), stake_of(3, 40, a),
      stake_of(4, 80, plain), stake_of(5, 160, b),  // no entry: b's own stake
      stake_of(6, 320, plain), stake_of(7, 640, plain),  // no entry, unregistered: nowhere
  };
  const auto rows = rpc::service_stake_rows(d, stakes);
  EXPECT_EQ(rows.size(), 2u);
  // The row reads own stake, total, delegated stakes, pending stakes. For a: 40 of its own, 390 in
  // total, stakes 1 and 2 delegated, and stake 6 pending.
  EXPECT_EQ(rows.at(a), (rpc::ServiceStakeRow{40, 10 + 20 + 40 + 320, 2, 1}));
  // For b the total is 210, with stakes 1 and 3 pending. Stake 1 counts in full for both nodes
  // while it moves, so totals can't be added across rows.
  EXPECT_EQ(rows.at(b), (rpc::ServiceStakeRow{160, 10 + 40 + 160, 0, 2}));

  // Sums saturate instead of wrapping.
  const std::vector<StakeEntry> huge = {stake_of(5, UINT64_MAX, b), stake_of(5, 5, b)};
  // Both stakes count as b's own, having no delegation entry. Wrapping would give UINT64_MAX + 5 =
  // 4, making a huge stake look tiny.
  EXPECT_EQ(rpc::service_stake_rows(d, huge).at(b), (rpc::ServiceStakeRow{UINT64_MAX, UINT64_MAX, 0, 0}));
}

}  // namespace
}  // namespace solvenby
