/*
 * Covers the two steps that carry a block into the finality state: extracting stake changes from
 * its transactions, and applying them together with evidence and attestations to a parent state.
 * The first test compares the extracted changes as an exact ordered list. The second chains two
 * blocks by feeding the state, lists and burns of one result into the next call, then checks that
 * a broken rule fails the block.
 */
#include "consensus/finality/ffg_block.h"

#include <gtest/gtest.h>

#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using namespace ffg_test;

const NetworkParams& p() {
  return NetworkParams::of(Network::regtest);
}

// Answers with an id for any height but never with a draw seed.
class IdChain : public FfgChainView {
 public:
  std::optional<Hash256> block_id_at(std::uint64_t h) const override {
    return hash_of(static_cast<std::uint8_t>(h));
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t) const override { return std::nullopt; }
};

TxOutput out(std::uint64_t amount, OutputKind kind) {
  return TxOutput{amount, Hash256{}, kind};
}

TEST(FfgBlock, ChangesOfTransactions) {
  Transaction coinbase;
  OutputKind::Stake stake_kind;
  stake_kind.finality_key = key_of(1);
  coinbase.outputs = {out(5, stake_kind)};
  Transaction tx;
  tx.inputs = {TxInput{op(1), {}}, TxInput{op(2, 3), {}}};
  // The unbonding outputs at 1 and 3 surround the stake output at 2, yet they are expected in one
  // Unstake ahead of the Deposit.
  tx.outputs = {out(1, OutputKind::Payment{}), out(50, OutputKind::Unbonding{}),
                out(30, stake_kind), out(20, OutputKind::Unbonding{})};
  Transaction plain;
  plain.inputs = {TxInput{op(4), {}}};
  plain.outputs = {out(9, OutputKind::Payment{})};
  const std::vector<Transaction> txs = {coinbase, tx, plain};
  const Hash256 id = tx.txid();

  using C = ffg::FfgChange;
  const C unstake{C::Unstake{id, {op(1), op(2, 3)}, {{{id, 1}, 50}, {{id, 3}, 20}}}};
  const C deposit{C::Deposit{{id, 2}, 30, key_of(1)}};
  // The coinbase's stake output yields no deposit. With the flag set, a Spend per input precedes
  // the transaction's other changes; without it the spends are left out, and plain adds nothing.
  EXPECT_EQ(ffg::changes_of_block(txs, true),
            (std::vector<C>{
                {C::Spend{op(1)}}, {C::Spend{op(2, 3)}}, unstake, deposit, {C::Spend{op(4)}}}));
  EXPECT_EQ(ffg::changes_of_block(txs, false), (std::vector<C>{unstake, deposit}));
}

// Both votes share source and target epoch 2 and differ only in the target block, which makes them
// a double vote.
Evidence double_vote(const FinalityKey& k) {
  Evidence e;
  e.vote1.keys = {k};
  e.vote1.data.target_epoch = 2;
  e.vote2 = e.vote1;
  e.vote2.data.target_block = hash_of(1);
  return e;
}

TEST(FfgBlock, StepsRunInBlockOrder) {
  FfgState parent;
  parent.finality_on = true;
  parent.first_on_epoch = 1;
  parent.justification_bits = 0x01;
  add_active_stake(parent, op(1), key_of(1), 100);
  const FfgState before = parent;
  const IdChain chain;
  const CommitteeTable none;

  // A deposit and evidence against its key in the same block: the deposit
  // is recorded first, then burned with the same-block flag.
  const std::vector<ffg::FfgChange> changes = {deposit(op(3), 40, key_of(3))};
  // Key 3 has no stake in the parent, so a burn can only come from the deposit above.
  const std::vector<Evidence> evidence = {double_vote(key_of(3))};
  ffg::BlockFinalityInput block{10, false, {}, changes, evidence};
  auto r = ffg::apply_block(parent, {}, {}, p(), Hash256{}, block, chain, none, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->burns, (std::vector<BurnRecord>{{op(3), 40, true}}));
  // Regtest epochs are five blocks long, so 10 starts epoch 2 and the bits shift left from 0x01.
  EXPECT_EQ(r->state.justification_bits, 0x02);  // height 10 is a boundary
  EXPECT_EQ(parent, before);

  // The next block cancels it: the deposit is undone and its burn taken back.
  ffg::BlockFinalityInput next{11, true, {}, {}, {}};
  auto n = ffg::apply_block(r->state, r->lists, r->burns, p(), Hash256{}, next, chain, none, false);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->state.burned_total, 0u);
  EXPECT_FALSE(n->state.stakes.contains(op(3)));
  EXPECT_EQ(n->state.justification_bits, 0x02);  // not a boundary

  // Any broken rule fails the block.
  const std::vector<Attestation> bad = {Attestation{}};
  // A default attestation targets epoch 0, while height 12 lies in epoch 2.
  ffg::BlockFinalityInput with_attestation{12, false, bad, {}, {}};
  auto f = ffg::apply_block(parent, {}, {}, p(), Hash256{}, with_attestation, chain, none, false);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "attestation for another epoch");
}

}  // namespace
}  // namespace solvenby
