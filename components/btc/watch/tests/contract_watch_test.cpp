/*
 * Drives a contract watch set through its public calls with made-up block ids, transactions and
 * updates, so no peer or real block is involved. The helpers build an HTLC from fixed keys and a
 * fixed secret, funding transactions told apart by a tag, and updates that anchor transactions in
 * a block. The fixture creates its watch on first use and feeds it by descriptor id; the tests
 * then read back fundings, spends and the revealed secret. Updates from the helper list the same
 * genesis id the watch starts with, and that shared block is what lets them connect.
 */
#include "btc/watch/contract_watch.h"

#include <gtest/gtest.h>

#include "btc/primitives/script.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"

namespace solvenby::btc {
namespace {

using test::TestKeySigner;
using WKind = ContractWatchError::Kind;

// The height goes into the first two bytes, low byte first, and the branch into the third. Height
// 300 gives 0x2c, 0x01, and branch 9 at height 0 gives a genesis of another chain.
Hash256 block_id(std::uint32_t height, std::uint8_t branch = 0) {
  Hash256 h;
  h.bytes[0] = static_cast<std::uint8_t>(height);
  h.bytes[1] = static_cast<std::uint8_t>(height >> 8);
  h.bytes[2] = branch;
  h.bytes[31] = 0x77;
  return h;
}

const Hash256 kGenesis = block_id(0);

// Keys and secret are fixed, so htlc() called twice with the same arguments gives the same
// contract; the tests rely on this when they look one up with p.htlc(7).
struct Parties {
  TestKeySigner claim{0x11};
  TestKeySigner refund{0x22};
  Secret secret{Bytes(32, 0x5c)};

  Htlc htlc(std::uint32_t lock = 100, BtcNetwork net = BtcNetwork::Regtest) const {
    // The terms carry the SHA-256 of the secret, not the secret. The lock height is part of them
    // too, so each lock gives a contract with another output script.
    HtlcTerms t{HtlcTimelock::after(lock), hashes::sha256(secret.view()), claim.public_key(),
                refund.public_key()};
    return *Htlc::make(t, net);
  }
};

// A transaction paying `value` to each script, told apart by `tag`.
Transaction paying(const std::vector<std::pair<Bytes, std::uint64_t>>& outs, std::uint8_t tag) {
  Transaction tx;
  TxIn in;
  // The tag fills the previous txid, so two transactions with equal outputs still get different
  // txids.
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  for (const auto& [s, v] : outs) tx.outputs.push_back(TxOut{v, s});
  return tx;
}

HtlcFunding funding_in(const Transaction& tx, const Htlc& c) {
  // The first output that pays the contract is taken; a transaction without one gives a default
  // funding.
  for (std::uint32_t i = 0; i < tx.outputs.size(); ++i)
    if (tx.outputs[i].script == c.script_pubkey())
      return HtlcFunding{c.script_pubkey(), tx.outputs[i].value, OutPoint{tx.txid(), i}};
  return {};
}

// An update confirming the transactions in the block at `height`.
ChainUpdate confirm(std::uint32_t height, const std::vector<Transaction>& txs) {
  ChainUpdate u;
  // Genesis is the block the watch already holds. Listing it lets the new block connect although
  // the heights between the two are left out.
  u.checkpoints = {{0, kGenesis}, {height, block_id(height)}};
  for (const Transaction& tx : txs) {
    u.txs.push_back(tx);
    // The anchor ties the transaction to the block, so its id must equal the checkpoint's: both
    // come from block_id(height) on branch 0.
    u.anchors.insert(Anchor{height, block_id(height), 1'700'000'000 + height, tx.txid()});
  }
  return u;
}

class WatchTest : public ::testing::Test {
 protected:
  Parties p;
  Htlc contract = p.htlc();
  ContractWatchSet set{BtcNetwork::Regtest, kGenesis};
  const Bytes dest = script::p2wpkh(Hash160{});

  // Created on demand rather than in the fixture's setup, so a test can still expect an empty set.
  // The start holds genesis alone, which puts the watch's tip at 0.
  const ContractWatch& watch() {
    if (set.find(contract) == nullptr) {
      EXPECT_TRUE(set.watch(contract, {{0, kGenesis}}));
    }
    return *set.find(contract);
  }
  void apply(const ChainUpdate& u) {
    // ASSERT_TRUE needs a void function; when it fails it ends this helper, and the calling test
    // goes on.
    ASSERT_TRUE(set.apply_update(watch().descriptor_id(), u));
  }
};

TEST_F(WatchTest, FundingPrefersTheConfirmedLowestValidOne) {
  const Bytes s = contract.script_pubkey();
  const Transaction at150 = paying({{s, 50'000}}, 1);
  // The contract is paid by output 1 here, so the match has to look past the first output.
  const Transaction at120 = paying({{dest, 7}, {s, 50'000}}, 2);
  const Transaction wrong_at100 = paying({{s, 49'999}}, 3);
  // Two outputs of the agreed amount in one transaction are refused as FundedTwice instead of one
  // being picked.
  const Transaction twice = paying({{s, 50'000}, {s, 50'000}}, 4);
  const Transaction unconfirmed = paying({{s, 50'000}}, 5);

  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, Transaction>> confirmed;
    std::vector<Transaction> unconfirmed;
    std::optional<std::pair<Hash256, std::uint32_t>> found;  // txid, height (0: unconfirmed)
    std::optional<HtlcError::Kind> error;
  };
  const Case cases[] = {
      {"nothing pays", {}, {}, std::nullopt, std::nullopt},
      {"lower height wins", {{150, at150}, {120, at120}}, {}, {{at120.txid(), 120}}, {}},
      {"valid unconfirmed over a confirmed wrong amount",
       {{100, wrong_at100}},
       {unconfirmed},
       {{unconfirmed.txid(), 0}},
       {}},
      {"wrong amount alone", {{100, wrong_at100}}, {}, std::nullopt, HtlcError::Kind::WrongAmount},
      {"funded twice alone", {{110, twice}}, {}, std::nullopt, HtlcError::Kind::FundedTwice},
      {"confirmed refusal ranks before an unconfirmed one",
       {{110, wrong_at100}},
       {twice},
       std::nullopt,
       HtlcError::Kind::WrongAmount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A set for each case keeps the fundings of one row out of the ranking of the next.
    ContractWatchSet fresh{BtcNetwork::Regtest, kGenesis};
    ASSERT_TRUE(fresh.watch(contract, {{0, kGenesis}}));
    const Hash256 id = fresh.find(contract)->descriptor_id();
    // Updates go in as listed: in the second case the block at 150 comes before the one at 120, so
    // the expected winner is not the first one seen.
    for (const auto& [height, tx] : c.confirmed) ASSERT_TRUE(fresh.apply_update(id, confirm(height, {tx})));
    for (const Transaction& tx : c.unconfirmed) fresh.add_unconfirmed(tx, 1'700'000'500);
    auto r = fresh.find(contract)->find_funding(50'000);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
      continue;
    }
    ASSERT_TRUE(r);
    if (!c.found) {
      EXPECT_FALSE(r->has_value());
      continue;
    }
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->funding.outpoint.txid, c.found->first);
    // Height 0 in the table marks an unconfirmed funding, and its found height stays 0 as well, so
    // one number checks both fields.
    EXPECT_EQ((*r)->confirmed, c.found->second != 0);
    EXPECT_EQ((*r)->height, c.found->second);
    EXPECT_EQ((*r)->funding.value, 50'000u);
  }
}

TEST_F(WatchTest, SpendsSortByHeightThenUnconfirmedAndTheClaimRevealsTheSecret) {
  const Bytes s = contract.script_pubkey();
  const Transaction fund_a = paying({{s, 60'000}}, 1);
  const Transaction fund_b = paying({{s, 60'000}}, 2);
  const Transaction fund_c = paying({{s, 60'000}}, 3);
  apply(confirm(110, {fund_a, fund_b, fund_c}));

  const Transaction refund_b = *contract.refund_tx(funding_in(fund_b, contract), dest, 1000, p.refund);
  const Transaction claim_a =
      *contract.claim_tx(funding_in(fund_a, contract), dest, 1000, p.secret, p.claim);
  const Transaction claim_c =
      *contract.claim_tx(funding_in(fund_c, contract), dest, 2000, p.secret, p.claim);
  // Heights 150 then 130 arrive in that order; the unconfirmed claim last.
  apply(confirm(150, {refund_b}));
  EXPECT_FALSE(watch().find_revealed_secret()) << "a refund reveals nothing";
  // Block 130 arrives after block 150, so sorting by arrival would give the wrong order.
  apply(confirm(130, {claim_a}));
  set.add_unconfirmed(claim_c, 1'700'000'900);
  // Unrelated transactions recorded in the watch are no spends.
  set.add_unconfirmed(paying({{dest, 5}}, 9), 1'700'000'901);

  const auto spends = watch().contract_spends();
  // The refund and two claims count. The payment to `dest` neither pays nor spends the contract
  // and stays out.
  ASSERT_EQ(spends.size(), 3u);
  EXPECT_EQ(spends[0].tx->txid(), claim_a.txid());
  EXPECT_TRUE(spends[0].confirmed);
  EXPECT_EQ(spends[0].height, 130u);
  EXPECT_EQ(spends[1].tx->txid(), refund_b.txid());
  EXPECT_EQ(spends[1].height, 150u);
  EXPECT_EQ(spends[2].tx->txid(), claim_c.txid());
  EXPECT_FALSE(spends[2].confirmed);

  auto secret = watch().find_revealed_secret();
  ASSERT_TRUE(secret);
  EXPECT_EQ(Bytes(secret->view().begin(), secret->view().end()), Bytes(32, 0x5c));
}

TEST_F(WatchTest, WatchingChecksNetworkLimitAndStart) {
  // Another network's contract, and a start from another chain.
  auto other = set.watch(p.htlc(100, BtcNetwork::Signet), {{0, kGenesis}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, WKind::WrongNetwork);
  EXPECT_EQ(other.error().message(), "this contract is for another Bitcoin network");
  // This start differs from kGenesis in the branch byte alone, so its bottom block belongs to
  // another chain.
  auto foreign = set.watch(contract, {{0, block_id(0, 9)}, {40, block_id(40, 9)}});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind, WKind::StartRefused);
  EXPECT_EQ(foreign.error().message(), "the start block is not on this network's chain");
  EXPECT_TRUE(set.empty());

  // Locks 1 to 256 give 256 different scripts and fill the set exactly. Each start has its tip at
  // its own lock height, which the check on contract 7 below uses.
  for (std::uint32_t i = 1; i <= 256; ++i)
    ASSERT_TRUE(set.watch(p.htlc(i), {{0, kGenesis}, {i, block_id(i)}})) << i;
  auto full = set.watch(p.htlc(257), {{0, kGenesis}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, WKind::SetFull);
  EXPECT_EQ(full.error().message(), "at most 256 swap contracts can be watched at once");

  // Watching one of them again succeeds and keeps its own start.
  ASSERT_TRUE(set.watch(p.htlc(7), {{0, kGenesis}, {90, block_id(90)}}));
  // The repeated watch passes although the set is full, and it adds nothing. Contract 7 keeps tip
  // 7, not the 90 of the second start.
  EXPECT_EQ(set.size(), 256u);
  EXPECT_EQ(set.find(p.htlc(7))->local_chain().tip_height(), 7u);
  EXPECT_EQ(set.find(p.htlc(7))->descriptor_id(), hashes::sha256(p.htlc(7).script_pubkey()));

  // The first call frees a place and the second finds nothing to remove; contract 257, refused
  // above, then fits.
  EXPECT_TRUE(set.unwatch(p.htlc(7)));
  EXPECT_FALSE(set.unwatch(p.htlc(7)));
  EXPECT_TRUE(set.watch(p.htlc(257), {{0, kGenesis}}));
}

TEST_F(WatchTest, UpdatesConnectOrLeaveTheWatchAsItWas) {
  const Bytes s = contract.script_pubkey();
  const Transaction fund = paying({{s, 60'000}}, 1);
  // An id no watch has: dropped without error.
  Hash256 nobody;
  nobody.bytes.fill(0xee);
  watch();
  EXPECT_TRUE(set.apply_update(nobody, confirm(5, {fund})));
  // The outer star opens the result, which leaves the optional: no error, and no funding known.
  EXPECT_TRUE(*watch().find_funding(60'000) == std::nullopt);

  ChainUpdate stray = confirm(5, {fund});
  // The watch holds only genesis, and neither of these blocks is genesis, so nothing joins the
  // update to its chain.
  stray.checkpoints = {{3, block_id(3, 4)}, {5, block_id(5)}};
  auto refused = set.apply_update(watch().descriptor_id(), stray);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, WKind::UpdateRefused);
  EXPECT_EQ(refused.error().message(),
            "the update does not connect to the watched contract's chain");
  // The refused update carried a transaction and a higher block; neither may be left behind in the
  // graph or the chain.
  EXPECT_EQ(watch().graph().size(), 0u);
  EXPECT_EQ(watch().local_chain().tip_height(), 0u);

  apply(confirm(5, {fund}));
  auto found = *watch().find_funding(60'000);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->height, 5u);
}

TEST(CheckpointsThrough, TakesTheChainUpToTheHeight) {
  const LocalChain chain({{0, kGenesis}, {10, block_id(10)}, {20, block_id(20)}});
  // Height 15 falls between the checkpoints 10 and 20, so the result ends at 10. The bound is
  // inclusive: asking for 20 takes all three.
  EXPECT_EQ(checkpoints_through(chain, 15),
            (std::map<std::uint32_t, Hash256>{{0, kGenesis}, {10, block_id(10)}}));
  EXPECT_EQ(checkpoints_through(chain, 20).size(), 3u);
}

}  // namespace
}  // namespace solvenby::btc
