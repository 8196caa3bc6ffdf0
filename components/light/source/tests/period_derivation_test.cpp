// Period derivation on regtest (periods of 10): the window must be present
// in the store, a window with proven faults gets its verdict, and a stake
// diff a node serves is checked entry by entry against the proven tails
// before anything is derived from it.
#include <gtest/gtest.h>

#include <atomic>

#include "consensus/testing/block_fixtures.h"
#include "light/branch/branch_walk.h"
#include "light/testing/client_fixture.h"
#include "light/testing/served_chain.h"

namespace solvenby {
namespace {

using block_fixtures::h;
using light_testing::ServedChain;
using test::NodeSession;
using test::ScriptedNode;

// A stake deposit whose signature is never checked here: the stake diff is
// checked against what the block's proven changes name, not against the
// stake rules.
Transaction stake_tx(std::uint8_t n) {
  Transaction t;
  t.inputs.push_back(TxInput{OutPoint{h(n), 0}, {}});
  OutputKind::Stake s;
  s.finality_key[0] = n;
  t.outputs.push_back(TxOutput{1'000'000, h(0x33), s});
  return t;
}

Transaction payment_tx(std::uint8_t n) {
  Transaction t;
  t.inputs.push_back(TxInput{OutPoint{h(n), 0}, {}});
  t.outputs.push_back(TxOutput{5, h(0x34), OutputKind::Payment{}});
  return t;
}

class PeriodDerivationTest : public light_testing::ClientTest {
 protected:
  // Blocks 1 to 12; blocks 4 and 6 carry a stake deposit, block 5 two
  // (unless `deposits` is cleared first).
  void SetUp() override {
    blocks.push_back(served.genesis());
    for (std::uint64_t k = 1; k <= 12; ++k) {
      std::vector<Transaction> txs;
      if (deposits && k == 4) txs = {stake_tx(0x51)};
      if (deposits && k == 5) txs = {stake_tx(0x61), stake_tx(0x62)};
      if (deposits && k == 6) txs = {stake_tx(0x63)};
      blocks.push_back(served.append(std::move(txs)));
    }
  }

  // A node that serves the chain's headers and `pages` as the stake diff
  // of every period start.
  ScriptedNode::Handler serving(std::vector<Message::TxPage> pages, std::atomic<int>* asked) {
    auto chain = served.handler();
    return [chain, pages, asked](const Message& m, NodeSession& s) {
      if (auto* g = m.get<Message::GetTxPage>()) {
        if (asked) ++*asked;
        if (g->page < pages.size()) {
          Message::TxPage p = pages[g->page];
          p.block_id = g->block_id;
          p.page = g->page;
          s.send(p);
        }
        return;
      }
      chain(m, s);
    };
  }

  // A client that synced the headers from `nodes` (the first must serve
  // them), with every window tail and vote check of the period from 10.
  std::unique_ptr<LightClient> prepared(const std::vector<const ScriptedNode*>& nodes) {
    auto client = client_for(nodes);
    EXPECT_TRUE(client->sync_headers());
    client->with_store([&](HeaderStore& s) {
      for (std::uint64_t k = 0; k <= 10; ++k) {
        const Block& b = blocks[k];
        ASSERT_TRUE(s.save_tail(b.id(), k, BlockTail{b.votes, b.merkle_proofs()}));
        if (k > 0) {
          ASSERT_TRUE(s.save_vote_check(b.id(), k, 0));
        }
      }
    });
    return client;
  }
  HeaderBranch branch_of(LightClient& c) {
    return c.with_store(
        [&](HeaderStore& s) { return *branch::walk_to_active(s, blocks.back().id()).value(); });
  }
  std::optional<DerivationVerdict> verdict(LightClient& c) {
    return c.with_store([&](HeaderStore& s) { return s.derivation(blocks[10].id()).value(); });
  }
  TxEntry entry_of(std::uint64_t height, std::size_t index) const {
    const Block& b = blocks[height];
    return TxEntry{height, b.transactions[index], static_cast<std::uint32_t>(index),
                   b.tx_proof(index)->branch};
  }
  static Message::TxPage page(std::vector<TxEntry> entries, bool last = true,
                              Hash256 root = h(0xa1)) {
    Message::TxPage p;
    p.last = last;
    p.root = root;
    p.entries = std::move(entries);
    return p;
  }

  bool deposits = true;
  ServedChain served;
  std::vector<Block> blocks;  // by height
};

// A window without stake changes, whose headers keep the genesis stake
// root: the coins the blocks mint make the derived root another.
class PlainWindowTest : public PeriodDerivationTest {
 protected:
  PlainWindowTest() { deposits = false; }
};

TEST_F(PlainWindowTest, ARootThatDiffersIsAVerdictNotRetriedWithFinalityState) {
  std::atomic<int> asked{0};
  ScriptedNode node(serving({page({})}, &asked), on_network());
  auto client = prepared({&node});
  const HeaderBranch b = branch_of(*client);
  EXPECT_FALSE(client->derive_period(b, 10).value());
  const std::optional<DerivationVerdict> v = verdict(*client);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, 3);
  EXPECT_TRUE(v->detail.starts_with("derived root ")) << v->detail;
  EXPECT_TRUE(v->detail.ends_with(" differs from the header's")) << v->detail;
  EXPECT_EQ(v->detail.size(), std::string("derived root  differs from the header's").size() + 64);
  EXPECT_EQ(asked.load(), 1);
  // The previous period holds finality state: no other root is tried, and
  // the nodes are not asked for one.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{10}}));
  EXPECT_EQ(asked.load(), 1);
}

TEST_F(PeriodDerivationTest, TheWholeWindowMustBePresentAndItsProvenFaultsGiveAVerdict) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> refused_children;  // vote-check outcome 3
    std::uint64_t crowded = 0;                    // a tail with 513 new stakes; 0: none
    std::uint64_t missing_tail = 0;               // 0: none
    std::optional<std::string> detail;
  };
  const Case cases[] = {
      {"all present, no fault", {}, 0, 0, std::nullopt},
      {"invalid votes", {7}, 0, 0, "block 7 carries invalid votes"},
      {"the lower of two is named", {8, 3}, 0, 0, "block 3 carries invalid votes"},
      {"too many new stakes", {}, 5, 0, "block 5 breaks the finality data rules"},
      {"one block's child votes before its stakes", {6}, 5, 0, "block 6 carries invalid votes"},
      {"in height order", {9}, 5, 0, "block 5 breaks the finality data rules"},
      {"a fault with a tail missing", {7}, 0, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> asked{0};
    ScriptedNode node(serving({}, &asked), on_network());
    auto client = prepared({&node});
    client->with_store([&](HeaderStore& s) {
      for (std::uint64_t k : c.refused_children) {
        ASSERT_TRUE(s.save_vote_check(blocks[k].id(), k, 3));
      }
      if (c.crowded != 0) {
        BlockTail t{{}, blocks[c.crowded].merkle_proofs()};
        for (std::uint32_t i = 0; i < 513; ++i) t.summary.stake_changes.staked.push_back({h(9), i});
        ASSERT_TRUE(s.save_tail(blocks[c.crowded].id(), c.crowded, t));
      }
      if (c.missing_tail != 0) {
        light_testing::sql_run(
            s.raw_db(), "DELETE FROM tails WHERE height = " + std::to_string(c.missing_tail));
      }
    });
    EXPECT_FALSE(client->derive_period(branch_of(*client), 10).value());
    const std::optional<DerivationVerdict> v = verdict(*client);
    if (c.detail) {
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, (DerivationVerdict{2, *c.detail}));
    } else {
      EXPECT_EQ(v, std::nullopt);
    }
    // Only a window that is present and free of proven faults is worth a
    // stake diff.
    EXPECT_EQ(asked.load(), !c.detail && c.missing_tail == 0 ? 1 : 0);
  }
}

TEST_F(PeriodDerivationTest, AStakeDiffThatDoesNotMatchTheProvenTailsIsRefused) {
  const TxEntry deposit = entry_of(4, 1);
  TxEntry same_tx_again = deposit;
  same_tx_again.index = 2;
  TxEntry outside = deposit;
  outside.position = 10;
  TxEntry unnamed = deposit;
  unnamed.tx = stake_tx(0x52);
  TxEntry not_stake = deposit;
  not_stake.tx = payment_tx(0x53);
  TxEntry unproven = deposit;
  unproven.branch.clear();
  std::vector<Message::TxPage> endless(70, page({}, false));

  struct Case {
    const char* name;
    std::vector<Message::TxPage> pages;
    bool banned;
  };
  const Case cases[] = {
      {"pages that disagree", {page({}, false, h(0xa1)), page({deposit}, true, h(0xa2))}, true},
      {"out of order", {page({deposit, deposit})}, true},
      {"a transaction twice in a block", {page({deposit, same_tx_again})}, true},
      {"outside the window", {page({outside})}, true},
      {"a deposit the block does not name", {page({unnamed})}, true},
      {"a transaction without stake changes", {page({not_stake})}, true},
      {"more pages than the window could hold", endless, true},
      {"a branch that proves nothing, no fresh tail", {page({unproven})}, false},
      {"a deposit left out", {page({deposit, entry_of(5, 1), entry_of(6, 1)})}, false},
      {"no diff", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faulty node is asked first; the second has no diff.
    std::atomic<int> second_asked{0};
    ScriptedNode faulty(serving(c.pages, nullptr), on_network());
    ScriptedNode empty(serving({}, &second_asked), on_network());
    auto client = prepared({&faulty, &empty});
    EXPECT_FALSE(client->derive_period(branch_of(*client), 10).value());
    EXPECT_EQ(verdict(*client), std::nullopt);
    const std::vector<NodeEndpoint> banned = client->banned_addresses();
    EXPECT_EQ(banned, c.banned ? std::vector<NodeEndpoint>{faulty.endpoint()}
                               : std::vector<NodeEndpoint>{});
    EXPECT_EQ(second_asked.load(), 1);
  }
}

TEST_F(PeriodDerivationTest, EntriesOrderByHeightThenIndex) {
  // (5, 1), (5, 2), (6, 1) is in order; (5, 2) before (5, 1) is not.
  // In order, the diff is complete.
  const TxEntry first = entry_of(4, 1);
  const Message::TxPage in_order = page({first, entry_of(5, 1), entry_of(5, 2), entry_of(6, 1)});
  const Message::TxPage swapped = page({first, entry_of(5, 2), entry_of(5, 1), entry_of(6, 1)});
  for (const auto& [served_page, banned] : {std::pair{swapped, true}, std::pair{in_order, false}}) {
    SCOPED_TRACE(banned);
    ScriptedNode node(serving({served_page}, nullptr), on_network());
    auto client = prepared({&node});
    EXPECT_FALSE(client->derive_period(branch_of(*client), 10).value());
    EXPECT_EQ(client->banned_addresses().size(), banned ? 1u : 0u);
    // The complete diff reaches the derivation, whose broken rule is the
    // verdict: these deposits carry no valid signature.
    if (banned) {
      EXPECT_EQ(verdict(*client), std::nullopt);
    } else {
      EXPECT_EQ(verdict(*client),
                (DerivationVerdict{2, "block 4 creates a stake that breaks the rules"}));
    }
  }
}

}  // namespace
}  // namespace solvenby
