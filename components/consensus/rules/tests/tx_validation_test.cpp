/*
 * Checks transaction validation at two levels: single transactions against the context-free and
 * contextual rules, and whole blocks through connect_block_coins with its fees, coin changes and
 * undo. The fixture holds a coin view, a height and network parameters; tests put coins in the
 * view, build a transaction on them, sign it, then break a rule and compare the exact error. A
 * signature covers the transaction id and the spent coin, so a change to inputs, outputs or lock
 * time must come before signing, and damage to a witness after it. The same input is often run
 * serially, with parsed keys, with deferred signatures and on worker pools, and the verdicts must
 * agree.
 */
#include "consensus/rules/tx_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>

#include "common/hashes.h"
#include "common/worker_pool.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/testing/schnorr_signer.h"

namespace solvenby {
namespace {

constexpr std::uint64_t kCoin = 100'000'000;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// A hash of one repeated byte serves as a genesis, a message, a made-up previous transaction id,
// or a lock that has no entry in the fixture's owners.
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A deterministic key pair: the same seed gives the same key, so Signer(99) can be rebuilt
// wherever it is needed. The witness names key 0 for its one signature, matching the one-element
// key list and threshold 1, and the lock is derived from the same public key, so the two fit
// together.
struct Signer : testing::SchnorrSigner {
  explicit Signer(std::uint8_t seed) : SchnorrSigner('t', seed) {}
  Hash256 lock() const { return SpendCondition::single(pub).lock_v0(); }
  // A plain one-key witness with a signature over `msg`.
  Witness witness(const Hash256& msg) const {
    Witness w;
    w.threshold = 1;
    w.keys = {pub};
    w.signatures = {SignatureEntry{0, sign(msg)}};
    return w;
  }
};

const bls::SecretKey& ffg_key(std::uint8_t n) {
  // Keys are made once per seed byte and kept for the whole test run. References into a std::map
  // stay valid when other keys are added, so a caller may hold one key while asking for another.
  static std::map<std::uint8_t, bls::SecretKey> keys;
  auto it = keys.find(n);
  if (it == keys.end()) it = keys.emplace(n, *bls::SecretKey::from_seed(Bytes(32, n))).first;
  return it->second;
}

TxOutput pay(std::uint64_t amount, const Hash256& lock) {
  return TxOutput{amount, lock, OutputKind::Payment{}};
}
TxOutput unbonding(std::uint64_t amount, const Hash256& lock) {
  return TxOutput{amount, lock, OutputKind::Unbonding{}};
}

// A stake output whose deposit is signed for `params` and `genesis`.
TxOutput stake_out(std::uint64_t amount, const Hash256& lock, const Signer& voter, std::uint8_t ffg,
                   const NetworkParams& params, const Hash256& genesis) {
  OutputKind::Stake s;
  s.voting_key = voter.pub;
  s.reward_lock = voter.lock();
  s.finality_key = ffg_key(ffg).public_key();
  TxOutput out{amount, lock, s};
  // The message is taken while the deposit signature is still unset, and the signature is stored
  // afterwards. It therefore has to be computed from the finished amount, lock and keys; a test
  // that edits the amount later gets a bad deposit.
  const auto msg = StakeDeposit::message(out);
  const Hash256 digest = ffg::message_hash(params, genesis, "deposit", *msg);
  std::get<OutputKind::Stake>(out.kind.value).deposit_signature = ffg_key(ffg).sign(digest.view());
  return out;
}

// A witness that passes every context-free rule but opens nothing.
Witness junk_witness() {
  Witness w = Signer(99).witness(fill(1));
  // Key, threshold and signature count keep their valid shape, and only the signature bytes are
  // overwritten. An empty witness would be stopped by the context-free check with bad_condition,
  // before the contextual rule under test could be reached.
  w.signatures[0].signature.fill(0x5a);
  return w;
}

// The fixture's defaults leave room on both sides: at height 1000 a coin from fund is 500 blocks
// old, past coinbase maturity, and the lock time 900 of valid_tx is final. Tests move height or
// params directly, since check and full read them at each call.
class TxValidation : public ::testing::Test {
 public:
  NetworkParams params = NetworkParams::of(Network::regtest);
  Hash256 genesis = fill(0x47);
  Signer alice{1}, bob{2}, carol{3};
  CoinView view;
  std::uint64_t height = 1000;
  // Counts the coins funded so far and doubles as the output index. The hash in fund takes just
  // the low byte of it, so after 256 coins the hashes repeat and the index alone keeps the
  // outpoints distinct.
  std::uint32_t next_coin = 0;
  // Who signs for a lock when the fixture re-signs a transaction.
  std::map<Hash256, const Signer*> owners;

  void SetUp() override {
    owners[alice.lock()] = &alice;
    owners[bob.lock()] = &bob;
    owners[carol.lock()] = &carol;
  }

  OutPoint fund(TxOutput out, std::uint64_t at = 500, bool coinbase = false) {
    const std::uint8_t b[2] = {'c', static_cast<std::uint8_t>(next_coin)};
    OutPoint op{hashes::sha256(ByteView(b, 2)), next_coin++};
    view.add(op, Coin{std::move(out), at, coinbase});
    return op;
  }

  // Plain one-key witnesses for every input whose coin has a known owner;
  // other inputs keep their witness.
  void sign(Transaction& tx) const {
    // The id is taken once, although the loop then replaces witnesses, because the id doesn't
    // depend on them. An input whose coin is missing or spent is skipped and keeps its old
    // witness, which lets a case such as "unknown coin" still have a good signature on input 0.
    const Hash256 id = tx.txid();
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
      auto coin = view.get(tx.inputs[i].prevout);
      if (!coin) continue;
      auto it = owners.find(coin->output.lock);
      if (it == owners.end()) continue;
      tx.inputs[i].witness = it->second->witness(
          Transaction::sighash_v1(params.magic, id, static_cast<std::uint32_t>(i), coin->output));
    }
  }

  // Two coins of alice paying bob, a memo and change: fee 0.1 coins.
  Transaction valid_tx() {
    Transaction tx;
    // Inputs are 3 + 2 = 5 coins and outputs 4 + 0.9 = 4.9 coins. Many cases rely on the
    // positions: output 0 is the payment, output 1 the memo, output 2 the change, and both inputs
    // belong to alice.
    const OutPoint a = fund(pay(3 * kCoin, alice.lock()));
    const OutPoint b = fund(pay(2 * kCoin, alice.lock()));
    tx.inputs = {TxInput{a, {}}, TxInput{b, {}}};
    tx.outputs = {pay(4 * kCoin, bob.lock()), *DataOutput::create(as_bytes("memo")),
                  pay(9 * kCoin / 10, alice.lock())};
    tx.lock_time = 900;
    sign(tx);
    return tx;
  }

  Result<std::uint64_t, TxError> check(const Transaction& tx) const {
    return validate::check_tx(tx, view, height, params, genesis);
  }
  // Both stages, as a node runs them. The same stages verifying under the
  // keys the context-free check parsed, at once and as deferred jobs, must
  // give the same verdict.
  Result<std::uint64_t, TxError> full(const Transaction& tx) const {
    // This verdict is the one returned; the two other runs are only compared with it. Comparing
    // the printed form covers the fee of a success and the details of an error in one expectation,
    // and a mismatch is recorded without stopping the test.
    const auto plain = [&]() -> Result<std::uint64_t, TxError> {
      SOLVENBY_TRY(validate::check_tx_context_free(tx));
      return check(tx);
    }();
    validate::ParsedTxKeys keys;
    const auto reused = [&]() -> Result<std::uint64_t, TxError> {
      SOLVENBY_TRY(validate::check_tx_context_free(tx, keys));
      return validate::check_tx_with_id(tx, tx.txid(), view, height, params, genesis,
                                        validate::SignatureOptions{&keys});
    }();
    EXPECT_EQ(show(reused), show(plain)) << "keys reused";
    const auto deferred = [&]() -> Result<std::uint64_t, TxError> {
      SOLVENBY_TRY(validate::check_tx_context_free(tx, keys));
      std::vector<signatures::SchnorrJob> jobs;
      auto r = validate::check_tx_with_id(tx, tx.txid(), view, height, params, genesis,
                                          validate::SignatureOptions{&keys, &jobs, 0});
      // Queued signatures are judged before r is looked at. With a bad signature on input 0 and a
      // missing coin at input 1, the check stops at input 1 while the job of input 0 is already
      // queued; its failure must win, as it does when signatures are verified on the spot.
      if (auto bad = signatures::first_failure(jobs, {}))
        return fail(TxError::bad_signature(jobs[*bad].input));
      return r;
    }();
    EXPECT_EQ(show(deferred), show(plain)) << "signatures deferred";
    return plain;
  }

  static std::string show(const Result<std::uint64_t, TxError>& r) {
    return r ? "fee " + std::to_string(*r) : r.error().debug();
  }
};

// The error of a result that must have failed; a failure of the test (and a
// default value) when it passed.
template <class T, class E>
E error_of(const Result<T, E>& r) {
  if (r) {
    ADD_FAILURE() << "expected an error";
    return E{};
  }
  return r.error();
}

// ---- the valid transaction and one broken rule at a time

TEST_F(TxValidation, ValidTransactionPaysItsFee) {
  const Transaction tx = valid_tx();
  ASSERT_TRUE(validate::check_tx_context_free(tx));
  auto fee = check(tx);
  ASSERT_TRUE(fee) << show(fee);
  EXPECT_EQ(*fee, kCoin / 10);
}

// One row of the table: change edits a fresh valid transaction, and resign tells whether to sign
// it again afterwards. It must be false where the witness itself was edited, because sign would
// overwrite the damage, and where a stale signature is the point of the case.
struct Mutation {
  const char* name;
  std::function<void(TxValidation&, Transaction&)> change;
  bool resign;
  TxError expected;
};

TEST_F(TxValidation, EachBrokenRuleGivesItsError) {
  using T = TxValidation;
  using Tx = Transaction;
  const Mutation cases[] = {
      // Context-free rules.
      {"version 4", [](T&, Tx& t) { t.version = 4; }, true, TxError::bad_version(4)},
      {"version 1", [](T&, Tx& t) { t.version = 1; }, true, TxError::bad_version(1)},
      {"v2 with an extension",
       [](T&, Tx& t) {
         t.extensions = {ExtensionEntry{7, {}}};
       },
       true, TxError::bad_extensions()},
      {"undecodable record",
       [](T&, Tx& t) {
         // Version 3 is needed to get past the rule that version 2 carries no extensions. The type
         // is one the check decodes, and three bytes are no valid delegation list, so the error
         // comes from the decoder.
         t.version = 3;
         t.extensions = {ExtensionEntry{delegation::kDelegationListType, Bytes{1, 2, 3}}};
       },
       true, TxError::record(RecordError::Malformed)},
      {"2001 inputs",
       [](T&, Tx& t) {
         // The transaction already has 2 inputs, so the loop adds 1,999 with indexes 0 to 1998 and
         // stops at 2,001, one over the cap. They have no witnesses, yet the count is reported
         // first.
         for (std::uint32_t i = 0; t.inputs.size() < 2001; ++i)
           t.inputs.push_back(TxInput{OutPoint{fill(9), i}, {}});
       },
       false, TxError::too_many_items()},
      {"2001 outputs", [](T& f, Tx& t) { t.outputs.assign(2001, pay(1, f.bob.lock())); }, true,
       TxError::too_many_items()},
      {"output total over 21M coins",
       [](T& f, Tx& t) { t.outputs[0] = pay(tx_rules::kMaxOutputTotal, f.bob.lock()); }, true,
       TxError::output_overflow()},
      {"output total wraps", [](T& f, Tx& t) { t.outputs[0] = pay(kU64Max, f.bob.lock()); }, true,
       TxError::output_overflow()},
      {"no outputs", [](T&, Tx& t) { t.outputs.clear(); }, true, TxError::no_outputs()},
      {"two data outputs",
       [](T&, Tx& t) { t.outputs.push_back(*DataOutput::create(as_bytes("x"))); }, true,
       TxError::bad_data_output()},
      {"data output with an amount", [](T&, Tx& t) { t.outputs[1].amount = 1; }, true,
       TxError::bad_data_output()},
      {"data output with a lock", [](T&, Tx& t) { t.outputs[1].lock = fill(1); }, true,
       TxError::bad_data_output()},
      {"data payload over 80 bytes",
       [](T&, Tx& t) { std::get<OutputKind::Data>(t.outputs[1].kind.value).payload.assign(81, 0); },
       true, TxError::bad_data_output()},
      {"zero payment", [](T&, Tx& t) { t.outputs[0].amount = 0; }, true, TxError::zero_output()},
      {"stake with a bad voting key",
       [](T& f, Tx& t) {
         t.outputs.push_back(
             stake_out(f.params.min_stake, f.alice.lock(), f.alice, 1, f.params, f.genesis));
         // The key is spoiled after the deposit was signed, so the deposit no longer fits either.
         // The key error is still the one expected, as it belongs to the context-free check that
         // runs first.
         std::get<OutputKind::Stake>(t.outputs.back().kind.value).voting_key[0] = 0x04;
       },
       true, TxError::bad_vote_key()},
      {"stake with a bad finality key",
       [](T& f, Tx& t) {
         t.outputs.push_back(
             stake_out(f.params.min_stake, f.alice.lock(), f.alice, 1, f.params, f.genesis));
         std::get<OutputKind::Stake>(t.outputs.back().kind.value).finality_key.fill(0);
       },
       true, TxError::bad_ffg_key()},
      {"duplicate input", [](T&, Tx& t) { t.inputs[1] = t.inputs[0]; }, false,
       TxError::duplicate_input()},
      {"branch witness in v2",
       [](T&, Tx& t) {
         t.inputs[1].witness.extension = Witness::Branch{0, 0, {}};
       },
       false, TxError::bad_witness()},
      {"threshold 0", [](T&, Tx& t) { t.inputs[0].witness.threshold = 0; }, false,
       TxError::bad_condition()},
      {"missing signature", [](T&, Tx& t) { t.inputs[0].witness.signatures.clear(); }, false,
       TxError::bad_signature_list()},
      // Contextual rules.
      {"lock time above the height",
       [](T& f, Tx& t) { t.lock_time = static_cast<std::uint32_t>(f.height + 1); }, true,
       TxError::not_final()},
      {"unknown coin", [](T&, Tx& t) { t.inputs[1].prevout.index = 77; }, true,
       TxError::missing_input(1)},
      {"spent coin", [](T& f, Tx& t) { f.view.mark_spent(t.inputs[1].prevout); }, false,
       TxError::missing_input(1)},
      {"immature coinbase",
       [](T& f, Tx& t) {
         // A coinbase coin made at height 901 is 99 blocks old at height 1000, one short of the
         // 100 it needs.
         t.inputs[1].prevout = f.fund(pay(2 * kCoin, f.alice.lock()), f.height - 99, true);
       },
       true, TxError::immature_coinbase(1)},
      {"spends a data output",
       [](T& f, Tx& t) {
         // The added input is the third, hence index 2 in the error. Its witness has to be well
         // formed although it opens nothing, or the context-free check would refuse the
         // transaction first.
         t.inputs.push_back(TxInput{f.fund(*DataOutput::create(as_bytes("d"))), junk_witness()});
       },
       true, TxError::spends_data(2)},
      {"still unbonding",
       [](T& f, Tx& t) {
         // The coin's age is unlock_delay - 1, the last height at which it must still be refused.
         t.inputs[0].prevout =
             f.fund(unbonding(3 * kCoin, f.alice.lock()), f.height - f.params.unlock_delay + 1);
       },
       true, TxError::still_unbonding(0)},
      {"someone else's coin",
       [](T& f, Tx& t) {
         t.inputs[1].prevout = f.fund(pay(2 * kCoin, f.bob.lock()));
         // Both inputs are first signed for the new id, then input 1 gets alice's witness for
         // bob's coin. That witness also signs an unrelated message, so the expected
         // wrong_condition shows that the lock is compared before the signature is judged.
         f.sign(t);
         t.inputs[1].witness = f.alice.witness(fill(3));
       },
       false, TxError::wrong_condition(1)},
      {"signature over another transaction", [](T&, Tx& t) { t.lock_time = 901; }, false,
       TxError::bad_signature(0)},
      {"input total wraps",
       [](T& f, Tx& t) { t.inputs[0].prevout = f.fund(pay(kU64Max, f.alice.lock())); }, true,
       TxError::input_overflow()},
      {"overspend", [](T&, Tx& t) { t.outputs[0].amount = 5 * kCoin; }, true, TxError::overspend()},
      {"unbonding output without a stake",
       [](T& f, Tx& t) { t.outputs[0] = unbonding(4 * kCoin, f.bob.lock()); }, true,
       TxError::unexpected_unbonding()},
      {"stake below the minimum",
       [](T& f, Tx& t) {
         // Only the stake is one unit short here. The extra 20 coins bring the inputs to 25
         // against about 14.9 coins of outputs, so the amounts balance and the size of the stake
         // is the one broken rule.
         t.inputs.push_back(TxInput{f.fund(pay(20 * kCoin, f.alice.lock())), {}});
         t.outputs.push_back(
             stake_out(f.params.min_stake - 1, f.alice.lock(), f.alice, 1, f.params, f.genesis));
       },
       true, TxError::stake_too_small()},
      {"deposit signed for another genesis",
       [](T& f, Tx& t) {
         // The extra coin matters for the deposit cases: without it 5 coins would face 14.9 coins
         // of outputs and overspend would be reported first, as a later case in this table shows.
         // The fixture's genesis is filled with 0x47, so a deposit over 0x48 can't match.
         t.inputs.push_back(TxInput{f.fund(pay(20 * kCoin, f.alice.lock())), {}});
         t.outputs.push_back(
             stake_out(f.params.min_stake, f.alice.lock(), f.alice, 1, f.params, fill(0x48)));
       },
       true, TxError::bad_deposit_signature()},
      {"deposit signed for another amount",
       [](T& f, Tx& t) {
         t.inputs.push_back(TxInput{f.fund(pay(20 * kCoin, f.alice.lock())), {}});
         t.outputs.push_back(
             stake_out(f.params.min_stake, f.alice.lock(), f.alice, 1, f.params, f.genesis));
         // Raising the amount by one unit after stake_out has signed leaves a deposit over the old
         // amount. The transaction itself is signed again, so its input signatures are good.
         t.outputs.back().amount += 1;
       },
       true, TxError::bad_deposit_signature()},
      // Two rules broken: the earlier one is reported.
      {"bad version and too many outputs",
       [](T& f, Tx& t) {
         t.version = 9;
         t.outputs.assign(2001, pay(1, f.bob.lock()));
       },
       true, TxError::bad_version(9)},
      {"zero output before a duplicate input",
       [](T&, Tx& t) {
         t.outputs[2].amount = 0;
         t.inputs[1] = t.inputs[0];
       },
       false, TxError::zero_output()},
      {"zero payment before a bad data output",
       [](T&, Tx& t) {
         t.outputs[1].amount = 1;
         t.outputs[0].amount = 0;
       },
       true, TxError::zero_output()},
      {"bad witness of input 0 before a duplicate later",
       [](T&, Tx& t) {
         // The copy of input 1 becomes input 2, so the duplicate sits behind the broken witness of
         // input 0. The expected error fixes that inputs are gone through in order, witness and
         // duplicate rule together, instead of looking for duplicates over the whole list first.
         t.inputs.push_back(t.inputs[1]);
         t.inputs[0].witness.threshold = 0;
       },
       false, TxError::bad_condition()},
      {"not final before a missing coin",
       [](T& f, Tx& t) {
         t.lock_time = static_cast<std::uint32_t>(f.height + 5);
         t.inputs[0].prevout.index = 99;
       },
       true, TxError::not_final()},
      {"bad signature of input 0 before a missing input 1",
       [](T&, Tx& t) {
         // Re-signing is off because sign would replace the damaged witness of input 0. The
         // expected error shows that input 0 is completely checked, signature included, before the
         // coin of input 1 is looked up.
         t.inputs[0].witness.signatures[0].signature[5] ^= 1;
         t.inputs[1].prevout.index = 99;
       },
       false, TxError::bad_signature(0)},
      {"stake too small before overspend",
       [](T& f, Tx& t) {
         // No coin is added this time, so 5 coins of inputs face almost 15 of outputs and the
         // stake is also one unit short. Stake size is judged before the balance of amounts.
         t.outputs.push_back(
             stake_out(f.params.min_stake - 1, f.alice.lock(), f.alice, 1, f.params, f.genesis));
       },
       true, TxError::stake_too_small()},
      {"overspend before a bad deposit",
       [](T& f, Tx& t) {
         t.outputs.push_back(
             stake_out(f.params.min_stake, f.alice.lock(), f.alice, 1, f.params, fill(9)));
       },
       true, TxError::overspend()},
  };
  for (const Mutation& m : cases) {
    // Each case funds its own two coins, so a case that marks a coin spent or damages a
    // transaction can't influence the next one. Coins of earlier cases simply stay in the view.
    Transaction tx = valid_tx();
    m.change(*this, tx);
    if (m.resign) sign(tx);
    auto r = full(tx);
    ASSERT_FALSE(r) << m.name << ": passed with " << show(r);
    EXPECT_EQ(r.error(), m.expected) << m.name << ": got " << r.error().debug();
  }
}

TEST_F(TxValidation, ErrorsKeepTheirFixedSentences) {
  Transaction tx = valid_tx();
  tx.version = 4;
  auto r = validate::check_tx_context_free(tx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported transaction version 4");
}

// ---- context-free limits at their edges

TEST_F(TxValidation, ItemCountCapIsInclusive) {
  Transaction outs = valid_tx();
  outs.outputs.assign(2000, pay(1, bob.lock()));
  sign(outs);
  auto r = validate::check_tx_context_free(outs);
  // The streamed r.error() is evaluated just when the expectation fails, so it isn't called on a
  // successful result. The same pattern is used throughout these tests.
  EXPECT_TRUE(r) << r.error().debug();
  // 2,000 inputs pass the count rule; the first empty witness then fails.
  Transaction ins = valid_tx();
  for (std::uint32_t i = 0; ins.inputs.size() < 2000; ++i)
    ins.inputs.push_back(TxInput{OutPoint{fill(9), i}, {}});
  EXPECT_EQ(error_of(validate::check_tx_context_free(ins)), TxError::bad_condition());
}

TEST_F(TxValidation, InputsEqualToOutputsPayNoFee) {
  Transaction tx = valid_tx();
  // Moving the 0.1 coin fee into the change makes both sides 5 coins. Equality must pass as a fee
  // of 0; overspend starts one unit later.
  tx.outputs[2].amount += kCoin / 10;
  sign(tx);
  auto fee = full(tx);
  ASSERT_TRUE(fee) << show(fee);
  EXPECT_EQ(*fee, 0u);
}

TEST_F(TxValidation, OutputTotalCapIsInclusive) {
  Transaction tx = valid_tx();
  // The two halves add up to the cap exactly, and one more unit crosses it. The outputs change
  // without a new signing, which is fine here because the context-free check doesn't verify
  // signatures.
  tx.outputs = {pay(tx_rules::kMaxOutputTotal / 2, bob.lock()),
                pay(tx_rules::kMaxOutputTotal / 2, bob.lock())};
  EXPECT_TRUE(validate::check_tx_context_free(tx));
  tx.outputs[1].amount += 1;
  EXPECT_EQ(error_of(validate::check_tx_context_free(tx)), TxError::output_overflow());
}

TEST_F(TxValidation, SizeCapIsInclusive) {
  // Version-3 inputs with program witnesses: their item bytes tune the size.
  Transaction tx;
  tx.version = 3;
  tx.outputs = {pay(kCoin, bob.lock())};
  auto input = [](std::uint32_t n, std::size_t item) {
    Witness w;
    w.extension = Witness::Program{2, Bytes(8, 1), {Bytes(item, 2)}};
    return TxInput{OutPoint{fill(5), n}, w};
  };
  tx.inputs.push_back(input(0, 0));
  // Two sizes are measured instead of being assumed: the transaction with one input whose item is
  // empty, and how much a second such input adds. The probe input is then removed, and the filling
  // below counts on a longer item adding just its own bytes, which the assertion on the final size
  // confirms.
  const std::size_t base = tx.encoded_size();
  tx.inputs.push_back(input(1, 0));
  const std::size_t per_input = tx.encoded_size() - base;
  tx.inputs.pop_back();
  std::uint32_t n = 1;
  // Inputs with 3,000-byte items are added while at least 2 * per_input + 4096 bytes remain. The
  // last round thus leaves at least per_input + 1096 bytes, so the unsigned subtraction that gives
  // left can't wrap.
  while (tx_rules::kMaxTxSize - tx.encoded_size() >= 2 * per_input + 4096)
    tx.inputs.push_back(input(n++, 3000));
  std::size_t left = tx_rules::kMaxTxSize - tx.encoded_size() - per_input;
  // At this point left is below per_input + 4096. If it exceeds 4096, one input with a 2,000-byte
  // item takes up per_input + 2000 of it, so the last item stays within 4096 bytes and the total
  // lands exactly on the cap.
  if (left > 4096) {
    tx.inputs.push_back(input(n++, 2000));
    left -= 2000 + per_input;
  }
  tx.inputs.push_back(input(n++, left));
  ASSERT_EQ(tx.encoded_size(), tx_rules::kMaxTxSize);
  EXPECT_TRUE(validate::check_tx_context_free(tx));
  std::get<Witness::Program>(tx.inputs.back().witness.extension).items[0].push_back(0);
  ASSERT_EQ(tx.encoded_size(), tx_rules::kMaxTxSize + 1);
  EXPECT_EQ(error_of(validate::check_tx_context_free(tx)), TxError::too_large());
}

TEST_F(TxValidation, ExtensionRules) {
  Transaction tx = valid_tx();
  tx.version = 3;
  struct Case {
    const char* name;
    std::vector<ExtensionEntry> ext;
    bool ok;
  };
  // The rows pin three limits: types must strictly ascend, the data of the entries together may
  // reach 1,024 bytes, and there may be 8 entries. For the byte limit 600 + 424 = 1,024 passes and
  // 600 + 425 fails, so it counts the sum and not each entry alone.
  const Case cases[] = {
      {"none", {}, true},
      {"ascending 5, 9", {{5, Bytes(10)}, {9, {}}}, true},
      {"repeated 5, 5", {{5, {}}, {5, {}}}, false},
      {"descending 9, 5", {{9, {}}, {5, {}}}, false},
      {"1,024 bytes", {{5, Bytes(600)}, {6, Bytes(424)}}, true},
      {"1,025 bytes", {{5, Bytes(600)}, {6, Bytes(425)}}, false},
      {"one entry of 1,025 bytes", {{5, Bytes(1025)}}, false},
      {"8 entries",
       {{4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {9, {}}, {10, {}}, {11, {}}},
       true},
      {"9 entries",
       {{4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {9, {}}, {10, {}}, {11, {}}, {12, {}}},
       false},
  };
  for (const Case& c : cases) {
    tx.extensions = c.ext;
    auto r = validate::check_tx_context_free(tx);
    if (c.ok)
      EXPECT_TRUE(r) << c.name << ": " << r.error().debug();
    else
      EXPECT_EQ(error_of(r), TxError::bad_extensions()) << c.name;
  }
}

// ---- coinbase

TEST_F(TxValidation, CoinbaseIsLeftToTheBlockRules) {
  // A transaction without inputs is what the checks take for a coinbase. The context-free check
  // lets it through early, even with zero or no outputs, while the contextual check for ordinary
  // transactions refuses it outright.
  Transaction cb;
  cb.lock_time = 1000;
  // Outputs the non-coinbase rules would refuse: the coinbase rules judge them.
  cb.outputs = {pay(0, fill(1)), TxOutput{0, fill(2), OutputKind::Stake{}}};
  EXPECT_TRUE(validate::check_tx_context_free(cb));
  cb.outputs.clear();
  EXPECT_TRUE(validate::check_tx_context_free(cb));
  EXPECT_EQ(error_of(check(cb)), TxError::unexpected_coinbase());

  // The caps before the coinbase shortcut still hold.
  cb.outputs = {pay(tx_rules::kMaxOutputTotal + 1, fill(1))};
  EXPECT_EQ(error_of(validate::check_tx_context_free(cb)), TxError::output_overflow());

  // Delegation records are refused in a coinbase once they decode.
  DelegationItem item;
  // The record is a properly encoded list, unlike the three stray bytes used earlier, so decoding
  // succeeds and the refusal comes from its place in a coinbase. The two errors, Malformed and
  // InCoinbase, keep that order apart.
  item.stake = OutPoint{fill(3), 0};
  item.node_key = alice.pub;
  item.sequence = 1;
  cb.version = 3;
  cb.outputs.clear();
  cb.extensions = {
      ExtensionEntry{delegation::kDelegationListType, DelegationList{{item}}.encode()}};
  EXPECT_EQ(error_of(validate::check_tx_context_free(cb)),
            TxError::record(RecordError::InCoinbase));
}

// ---- heights and ages at their edges

TEST_F(TxValidation, LockTimeEqualToTheHeightIsFinal) {
  Transaction tx = valid_tx();
  // The lock time is part of what is signed, so the transaction is signed again, while height
  // isn't and can move freely afterwards. At 499 the lock time of 500 lies ahead; at 500 it is
  // reached.
  tx.lock_time = 500;
  sign(tx);
  height = 499;
  EXPECT_EQ(error_of(check(tx)), TxError::not_final());
  height = 500;
  EXPECT_TRUE(check(tx)) << show(check(tx));
}

TEST_F(TxValidation, CoinbaseMaturesAtExactly100Blocks) {
  Transaction tx = valid_tx();
  // With the coin made at height 900, height 999 gives age 99 and height 1000 gives age 100, the
  // first one accepted.
  tx.inputs[0].prevout = fund(pay(3 * kCoin, alice.lock()), 900, true);
  sign(tx);
  height = 999;
  EXPECT_EQ(error_of(check(tx)), TxError::immature_coinbase(0));
  height = 1000;
  EXPECT_TRUE(check(tx)) << show(check(tx));
  // A coin from a later height than the check's counts as age 0.
  view.add(tx.inputs[0].prevout, Coin{pay(3 * kCoin, alice.lock()), 2000, true});
  EXPECT_EQ(error_of(check(tx)), TxError::immature_coinbase(0));
}

TEST_F(TxValidation, UnbondingCoinSpendableAfterTheUnlockDelay) {
  Transaction tx = valid_tx();
  // The coin's age equals unlock_delay here, then goes to one more and finally to one less. Just
  // the last is refused, so the delay itself is the first spendable age.
  tx.inputs[0].prevout = fund(unbonding(3 * kCoin, alice.lock()), height - params.unlock_delay);
  sign(tx);
  EXPECT_TRUE(check(tx)) << show(check(tx));
  ++height;
  EXPECT_TRUE(check(tx));
  height -= 2;
  EXPECT_EQ(error_of(check(tx)), TxError::still_unbonding(0));
}

TEST_F(TxValidation, ExtensionKindCoinOpensWithoutWitnessCheck) {
  Transaction tx = valid_tx();
  tx.inputs[1].prevout = fund(TxOutput{2 * kCoin, bob.lock(), OutputKind::Extension{9, {}}});
  sign(tx);
  // Swapping this witness after signing leaves the signature of input 0 valid, since the id
  // doesn't cover witnesses. An output of an extension kind is spent without comparing its lock,
  // which names bob here, to the witness.
  tx.inputs[1].witness = junk_witness();  // neither bob's key nor a valid signature
  auto r = full(tx);
  EXPECT_TRUE(r) << show(r);
  // The context-free witness rules still apply to it.
  tx.inputs[1].witness.signatures.clear();
  EXPECT_EQ(error_of(full(tx)), TxError::bad_signature_list());
}

// ---- policies with waits

struct PolicyCoin {
  Policy policy;
  Hash256 lock;
};

// Branch 0 opens for waiting after wait blocks and branch 1 for other at once; callers pass these
// positions to sign_branch. The lock is derived from the finished policy, so the two must not be
// edited apart.
PolicyCoin two_branch_policy(const Signer& waiting, std::uint32_t wait, const Signer& other) {
  PolicyCoin p;
  p.policy.branches = {PolicyBranch{SpendCondition::single(waiting.pub), wait},
                       PolicyBranch{SpendCondition::single(other.pub), 0}};
  p.lock = SpendCondition::lock_v1_of(p.policy);
  return p;
}

// Signs input i through branch `index` of the policy.
void sign_branch(Transaction& tx, std::size_t i, const PolicyCoin& p, std::size_t index,
                 const Signer& s, const TxOutput& spent, std::uint32_t magic) {
  // The proof is dereferenced unchecked, so index must name a branch of the policy. It supplies
  // what the witness has to reveal about the branch, and the index also goes into the signed
  // message. Call this after the inputs and outputs are final, because the id is taken here.
  auto proof = SpendCondition::branch_proof(p.policy, index);
  Witness w;
  w.threshold = 1;
  w.keys = {s.pub};
  w.extension = proof->extension;
  w.signatures = {SignatureEntry{
      0, s.sign(Transaction::sighash_v2(magic, tx.txid(), static_cast<std::uint32_t>(i), spent,
                                        static_cast<std::uint8_t>(index)))}};
  tx.inputs[i].witness = w;
}

TEST_F(TxValidation, BranchWaitIsTheCoinsAge) {
  const PolicyCoin p = two_branch_policy(alice, 10, bob);
  const TxOutput coin = pay(3 * kCoin, p.lock);
  Transaction tx;
  tx.version = 3;
  // A coin made at height 990 is 10 blocks old at height 1000, which equals the wait and passes.
  // One block lower its age is 9 and the branch is too early.
  tx.inputs = {TxInput{fund(coin, height - 10), {}}};
  tx.outputs = {pay(2 * kCoin, carol.lock())};
  sign_branch(tx, 0, p, 0, alice, coin, params.magic);
  EXPECT_TRUE(full(tx)) << show(full(tx));
  --height;
  EXPECT_EQ(error_of(full(tx)), TxError::too_soon(0));
  // The other branch has no wait.
  sign_branch(tx, 0, p, 1, bob, coin, params.magic);
  EXPECT_TRUE(full(tx)) << show(full(tx));
  // A witness that claims a shorter wait reveals another lock.
  sign_branch(tx, 0, p, 0, alice, coin, params.magic);
  // The wait in the witness is part of what hashes to the lock. Claiming 0 instead of 10 therefore
  // can't shorten the wait: the check finds a different lock and reports that, though the coin is
  // only 9 blocks old.
  std::get<Witness::Branch>(tx.inputs[0].witness.extension).wait = 0;
  EXPECT_EQ(error_of(full(tx)), TxError::wrong_condition(0));
}

// ---- staking and unstaking

class Unstaking : public TxValidation {
 public:
  // A stake coin of `amount` locked to `lock` with finality key `ffg`.
  OutPoint stake_coin(std::uint64_t amount, const Hash256& lock, std::uint8_t ffg = 1) {
    // Stakes are placed at height 100, which makes them 900 blocks old at the default height and
    // satisfies the 10-block waits used in later tests.
    return fund(stake_out(amount, lock, alice, ffg, params, genesis), 100);
  }
  Transaction unstake(std::vector<OutPoint> stakes, std::vector<TxOutput> outs) {
    Transaction tx;
    // Inputs start with empty witnesses, and sign fills them for coins locked to alice, bob or
    // carol. A stake under a policy or hash lock has to be built another way.
    for (const OutPoint& op : stakes) tx.inputs.push_back(TxInput{op, {}});
    tx.outputs = std::move(outs);
    sign(tx);
    return tx;
  }
};

TEST_F(Unstaking, CreatingAStakeVerifiesItsDeposit) {
  Transaction tx;
  // Inputs of 20 coins cover the 15-coin stake and 4 coins of change, which leaves a fee of
  // exactly one coin.
  tx.inputs = {TxInput{fund(pay(20 * kCoin, alice.lock())), {}}};
  tx.outputs = {stake_out(15 * kCoin, alice.lock(), alice, 1, params, genesis),
                pay(4 * kCoin, alice.lock())};
  sign(tx);
  auto r = full(tx);
  ASSERT_TRUE(r) << show(r);
  EXPECT_EQ(*r, kCoin);
  // A deposit signed by another finality key than the one it names.
  std::get<OutputKind::Stake>(tx.outputs[0].kind.value).deposit_signature =
      std::get<OutputKind::Stake>(
          stake_out(15 * kCoin, alice.lock(), alice, 2, params, genesis).kind.value)
          .deposit_signature;
  // The changed transaction is signed again so that its input signature is valid and the deposit
  // alone is wrong. Only the signature was copied from the stake of finality key 2; the output
  // still names key 1.
  sign(tx);
  EXPECT_EQ(error_of(full(tx)), TxError::bad_deposit_signature());
  // The deposit is bound to the network: a testnet deposit fails on regtest.
  tx.outputs[0] =
      stake_out(15 * kCoin, alice.lock(), alice, 1, NetworkParams::of(Network::testnet), genesis);
  sign(tx);
  EXPECT_EQ(error_of(full(tx)), TxError::bad_deposit_signature());
}

TEST_F(Unstaking, StakeMinimumIsInclusive) {
  Transaction tx;
  tx.inputs = {TxInput{fund(pay(20 * kCoin, alice.lock())), {}}};
  // The minimum is 10 coins, so 10 of the 20 coins go to the fee. That passes because the tight
  // fee cap applies to unstaking, not to creating a stake.
  tx.outputs = {stake_out(params.min_stake, alice.lock(), alice, 1, params, genesis)};
  sign(tx);
  EXPECT_TRUE(full(tx)) << show(full(tx));
  EXPECT_EQ(params.min_stake, 1'000'000'000u);
}

TEST_F(Unstaking, ShapeRules) {
  const OutPoint s1 = stake_coin(20 * kCoin, alice.lock(), 1);
  const OutPoint s2 = stake_coin(20 * kCoin, alice.lock(), 1);
  const OutPoint other_key = stake_coin(20 * kCoin, alice.lock(), 2);
  const OutPoint payment = fund(pay(kCoin, alice.lock()));
  // Two stakes of 20 coins unbond to one output with a fee of 100,000 units, below the cap of
  // 250,000 per stake and 1,000 per encoded byte. The refused shapes below differ from this one in
  // an input or an output.
  const TxOutput back = unbonding(40 * kCoin - 100'000, alice.lock());

  EXPECT_TRUE(full(unstake({s1, s2}, {back}))) << show(full(unstake({s1, s2}, {back})));
  EXPECT_EQ(error_of(full(unstake({s1, other_key}, {back}))), TxError::stakes_of_several_keys());
  EXPECT_EQ(error_of(full(unstake({s1, payment}, {unbonding(20 * kCoin, alice.lock())}))),
            TxError::bad_unstake());
  EXPECT_EQ(error_of(full(unstake({payment, s1}, {unbonding(20 * kCoin, alice.lock())}))),
            TxError::bad_unstake());
  EXPECT_EQ(error_of(full(unstake({s1, s2}, {back, pay(1000, bob.lock())}))),
            TxError::bad_unstake());
  // An unbonding coin is not a stake: it cannot join an unstaking.
  const OutPoint old_unbonding = fund(unbonding(kCoin, alice.lock()), 1);
  EXPECT_EQ(error_of(full(unstake({s1, old_unbonding}, {back}))), TxError::bad_unstake());
  // Moving a stake straight into a new stake is not an unstaking either.
  EXPECT_EQ(error_of(full(
                unstake({s1}, {stake_out(19 * kCoin, alice.lock(), alice, 1, params, genesis)}))),
            TxError::bad_unstake());
}

TEST_F(Unstaking, FeeCap) {
  // The cap is the smaller of 1,000 per byte and 250,000 per stake. Size 300 with one stake gives
  // min(300,000, 250,000) = 250,000; size 400 with two gives min(400,000, 500,000) = 400,000.
  EXPECT_EQ(validate::unstake_fee_cap(300, 1), 250'000u);
  EXPECT_EQ(validate::unstake_fee_cap(400, 2), 400'000u);
  EXPECT_EQ(validate::unstake_fee_cap(0, 5), 0u);
  EXPECT_EQ(validate::unstake_fee_cap(kU64Max, 1), 250'000u);
  EXPECT_EQ(validate::unstake_fee_cap(kU64Max, kU64Max), kU64Max);  // both saturate
  // Here the size term overflows and saturates, while the stake term is the largest multiple of
  // 250,000 that fits in 64 bits. A wrapped product would be far smaller and wrongly become the
  // minimum. The next line has it the other way round.
  EXPECT_EQ(validate::unstake_fee_cap(kU64Max / 1000 + 1, kU64Max / 250'000),
            kU64Max / 250'000 * 250'000);
  EXPECT_EQ(validate::unstake_fee_cap(10, kU64Max / 250'000 + 1), 10'000u);

  const OutPoint s = stake_coin(20 * kCoin, alice.lock());
  // The cap depends on the encoded size, so a transaction of the same shape is built first just to
  // be measured. The amount of 1 does no harm, as the value of an amount doesn't change the size.
  // A fee equal to the cap then passes and one unit more is refused.
  Transaction probe = unstake({s}, {unbonding(1, alice.lock())});
  const std::uint64_t cap = validate::unstake_fee_cap(probe.encoded_size(), 1);
  ASSERT_EQ(cap, probe.encoded_size() * 1000);  // small: the size term binds
  Transaction tx = unstake({s}, {unbonding(20 * kCoin - cap, alice.lock())});
  auto r = full(tx);
  ASSERT_TRUE(r) << show(r);
  EXPECT_EQ(*r, cap);
  tx = unstake({s}, {unbonding(20 * kCoin - cap - 1, alice.lock())});
  EXPECT_EQ(error_of(full(tx)), TxError::unstake_fee_too_high());
}

TEST_F(Unstaking, WaitingBranchKeepsTheLock) {
  // Both policies are spent through alice's branch 0, and only the wait differs. With a wait of 10
  // the unbonding output must carry the stake's own lock, so unstaking can't be used to leave the
  // policy; with a wait of 0 it may pay to carol's lock.
  const PolicyCoin wait10 = two_branch_policy(alice, 10, bob);
  const PolicyCoin wait0 = two_branch_policy(alice, 0, bob);
  for (const PolicyCoin* p : {&wait10, &wait0}) {
    const TxOutput coin = stake_out(20 * kCoin, p->lock, alice, 1, params, genesis);
    const OutPoint op = fund(coin, 100);
    auto build = [&](const Hash256& to) {
      Transaction tx;
      tx.version = 3;
      tx.inputs = {TxInput{op, {}}};
      tx.outputs = {unbonding(20 * kCoin - 100'000, to)};
      sign_branch(tx, 0, *p, 0, alice, coin, params.magic);
      return tx;
    };
    EXPECT_TRUE(full(build(p->lock))) << show(full(build(p->lock)));
    if (p == &wait10)
      EXPECT_EQ(error_of(full(build(carol.lock()))), TxError::unstake_leaves_policy(0));
    else
      EXPECT_TRUE(full(build(carol.lock()))) << show(full(build(carol.lock())));
  }
}

// ---- hash locks per network

class HashLocks : public TxValidation {
 public:
  std::array<std::uint8_t, 32> secret{};
  HashLockCondition hl;

  void SetUp() override {
    // The base setup has to run as well, since it fills the owners that sign relies on.
    TxValidation::SetUp();
    secret.fill(0x33);
    hl.hash = hashes::sha256(secret);
    // Bob claims with the secret whose SHA-256 is stored, while alice gets a refund after 10
    // blocks. These fields determine lock_id, so a coin must be funded after they are set and
    // again after one changes.
    hl.claim_keys = {bob.pub};
    hl.refund_wait = 10;
    hl.refund_keys = {alice.pub};
  }

  // A version-3 spend of a hash-locked coin through the claim path with
  // `claimed` as the secret, or through the refund path.
  Transaction spend(const OutPoint& op, const TxOutput& coin, bool refund,
                    const std::array<std::uint8_t, 32>& claimed, const TxOutput& out,
                    const NetworkParams& p) {
    Transaction tx;
    tx.version = 3;
    tx.inputs = {TxInput{op, {}}};
    tx.outputs = {out};
    // The message needs the finished outputs, because it contains the transaction id, and it also
    // covers the path: 0 for a claim, 1 for a refund. The network magic comes from p, which must
    // match the parameters used for the check. In a refund, claimed is ignored.
    const Hash256 msg = Transaction::sighash_v3(p.magic, tx.txid(), 0, coin, refund ? 1 : 0);
    tx.inputs[0].witness = refund ? hl.refund_witness({SignatureEntry{0, alice.sign(msg)}})
                                  : hl.claim_witness(claimed, {SignatureEntry{0, bob.sign(msg)}});
    return tx;
  }
};

TEST_F(HashLocks, ActivationPerNetwork) {
  std::array<std::uint8_t, 32> wrong{};
  wrong.fill(0x34);
  const TxOutput coin = pay(3 * kCoin, hl.lock_id());
  const OutPoint op = fund(coin, 500);
  const TxOutput out = pay(2 * kCoin, carol.lock());
  struct Case {
    Network net;
    bool enforced;
  };
  for (Case c : {Case{Network::mainnet, false}, Case{Network::testnet, true},
                 Case{Network::regtest, true}}) {
    // The fixture's parameters are replaced because full checks under them, and each spend is
    // signed anew with the magic of that network. The coin itself stays the same, as its lock
    // doesn't depend on the network.
    params = NetworkParams::of(c.net);
    const char* name = network_name(c.net).data();
    EXPECT_TRUE(full(spend(op, coin, false, secret, out, params))) << name;
    auto wrong_secret = full(spend(op, coin, false, wrong, out, params));
    if (c.enforced)
      EXPECT_EQ(error_of(wrong_secret), TxError::wrong_secret(0)) << name;
    else
      EXPECT_TRUE(wrong_secret) << name << ": below activation the lock id is all that counts";
  }
  EXPECT_EQ(NetworkParams::of(Network::mainnet).hashlock_height, kU64Max);

  // At an activation height of its own the rule starts exactly there.
  params = NetworkParams::of(Network::regtest);
  // The activation height is moved to 1000 and the same signed transaction is judged on both sides
  // of it. At 999 the wrong secret isn't looked at; at 1000 it is, so the activation height itself
  // is the first enforced one.
  params.hashlock_height = 1000;
  const Transaction bad = spend(op, coin, false, wrong, out, params);
  height = 999;
  EXPECT_TRUE(full(bad));
  height = 1000;
  EXPECT_EQ(error_of(full(bad)), TxError::wrong_secret(0));
}

TEST_F(HashLocks, RefundWaitsAndKeepsAStakesLock) {
  const TxOutput coin = pay(3 * kCoin, hl.lock_id());
  // Made at height 991, the coin is 9 blocks old and its refund needs 10, so the first check is
  // one block early and the next height is enough.
  const OutPoint op = fund(coin, height - 9);
  const TxOutput out = pay(2 * kCoin, alice.lock());
  EXPECT_EQ(error_of(full(spend(op, coin, true, {}, out, params))), TxError::too_soon(0));
  ++height;
  EXPECT_TRUE(full(spend(op, coin, true, {}, out, params)));

  // A staked hash-lock coin refunded after its wait must unbond to itself.
  const TxOutput stake = stake_out(20 * kCoin, hl.lock_id(), alice, 1, params, genesis);
  // The stake is already in the view, so its deposit isn't judged when it is spent. That is why
  // the mainnet check further down passes with a deposit signed for regtest.
  const OutPoint sop = fund(stake, 100);
  const Transaction away =
      spend(sop, stake, true, {}, unbonding(20 * kCoin - 100'000, carol.lock()), params);
  EXPECT_EQ(error_of(full(away)), TxError::unstake_leaves_policy(0));
  EXPECT_TRUE(
      full(spend(sop, stake, true, {}, unbonding(20 * kCoin - 100'000, hl.lock_id()), params)));
  // On mainnet the hash lock is not interpreted, so there is no kept lock.
  params = NetworkParams::of(Network::mainnet);
  EXPECT_TRUE(
      full(spend(sop, stake, true, {}, unbonding(20 * kCoin - 100'000, carol.lock()), params)));
  // A refund path without a wait keeps no lock.
  params = NetworkParams::of(Network::regtest);
  // A different wait gives a different lock_id, so the earlier stake can't be reused and a new one
  // is made under the new lock. Its refund may then unbond to carol.
  hl.refund_wait = 0;
  const TxOutput free_stake = stake_out(20 * kCoin, hl.lock_id(), alice, 1, params, genesis);
  const OutPoint fop = fund(free_stake, 100);
  const Transaction moved =
      spend(fop, free_stake, true, {}, unbonding(20 * kCoin - 100'000, carol.lock()), params);
  EXPECT_TRUE(full(moved)) << show(full(moved));
}

TEST_F(HashLocks, MalformedConditionIsRefusedWhereActive) {
  Witness w;
  // Three bytes don't form a hash lock, but the coin's lock is computed from this very witness, so
  // comparing locks succeeds. The error must therefore come from interpreting the program, which
  // happens on regtest and not on mainnet.
  w.extension = Witness::Program{2, Bytes{1, 2, 3}, {Bytes{0}}};
  const TxOutput coin = pay(3 * kCoin, *SpendCondition::lock_id(w));
  Transaction tx;
  tx.version = 3;
  tx.inputs = {TxInput{fund(coin), w}};
  tx.outputs = {pay(2 * kCoin, carol.lock())};
  EXPECT_EQ(error_of(full(tx)), TxError::bad_hash_lock());
  params = NetworkParams::of(Network::mainnet);
  EXPECT_TRUE(full(tx)) << show(full(tx));
}

TEST_F(HashLocks, OtherProgramVersionsOnlyMatchTheirLock) {
  Witness w;
  // Version 7 isn't interpreted even on regtest, so matching the lock is enough. Appending a byte
  // to the program changes the lock it reveals, and the match fails.
  w.extension = Witness::Program{7, Bytes{1, 2, 3}, {Bytes{9}}};
  const TxOutput coin = pay(3 * kCoin, *SpendCondition::lock_id(w));
  Transaction tx;
  tx.version = 3;
  tx.inputs = {TxInput{fund(coin), w}};
  tx.outputs = {pay(2 * kCoin, carol.lock())};
  EXPECT_TRUE(full(tx)) << show(full(tx));
  std::get<Witness::Program>(tx.inputs[0].witness.extension).program.push_back(4);
  EXPECT_EQ(error_of(full(tx)), TxError::wrong_condition(0));
}

// ---- a block's coin changes and their undo

TEST_F(TxValidation, BlockCoinsConnectAndUndo) {
  const Transaction t1 = valid_tx();
  Transaction t2;
  t2.inputs = {TxInput{OutPoint{t1.txid(), 0}, {}}};  // bob's output of t1
  t2.outputs = {pay(3 * kCoin, carol.lock())};
  // t1's output is not in the view yet: sign against the coin it will be.
  CoinView pre = view;
  // The coin is placed in the view just so that sign can find its owner, bob, and the output to
  // sign over. The view is then put back, because the block itself has to create this coin when t1
  // is connected.
  view.add(t2.inputs[0].prevout, Coin{t1.outputs[0], height, false});
  sign(t2);
  view = pre;

  Transaction cb;
  cb.lock_time = static_cast<std::uint32_t>(height);
  cb.outputs = {pay(5 * kCoin, fill(0xd1)), pay(0, fill(0xd2))};

  const std::vector<Transaction> block = {cb, t1, t2};
  const CoinView before = view;
  // Through a pool, under the parsed keys, the same coins move (t2 spending
  // t1's output included).
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    // Keys are matched to transactions by position, so there is one entry for each, the coinbase
    // included. The pooled and the serial run each work on their own copy of the view, which
    // leaves the original untouched for the next thread count.
    std::vector<validate::ParsedTxKeys> keys(block.size());
    for (std::size_t t = 0; t < block.size(); ++t)
      ASSERT_TRUE(validate::check_tx_context_free(block[t], keys[t]));
    CoinView pooled = view;
    auto got = validate::connect_block_coins(
        block, height, pooled, params, genesis, keys,
        [&](std::size_t n, const std::function<void(std::size_t)>& body) {
          pool.parallel_for(n, body);
        });
    CoinView serial = view;
    auto want = validate::connect_block_coins(block, height, serial, params, genesis);
    ASSERT_TRUE(got && want) << threads;
    EXPECT_EQ(got->fees, want->fees);
    EXPECT_EQ(got->spent, want->spent);
    EXPECT_EQ(got->undo.entries(), want->undo.entries());
    EXPECT_EQ(pooled.entries(), serial.entries());
  }
  auto changes = validate::connect_block_coins(block, height, view, params, genesis);
  ASSERT_TRUE(changes) << changes.error().debug();
  // The fee of t1 is 0.1 coins, and t2 turns 4 coins into 3, which adds one. The coinbase pays 5
  // coins, far more than these fees, and isn't compared with them here. Spent coins are listed in
  // block order: two of t1, then the one of t2.
  EXPECT_EQ(changes->fees, kCoin / 10 + kCoin);
  ASSERT_EQ(changes->spent.size(), 3u);
  EXPECT_EQ(changes->spent[2].first, t2.inputs[0].prevout);

  for (const TxInput& in : t1.inputs) EXPECT_FALSE(view.get(in.prevout));
  EXPECT_FALSE(view.get(OutPoint{t1.txid(), 0}));  // created and spent in the block
  EXPECT_FALSE(view.get(OutPoint{t1.txid(), 1}));  // the memo never becomes a coin
  EXPECT_EQ(view.get(OutPoint{t1.txid(), 2}), (Coin{t1.outputs[2], height, false}));
  EXPECT_EQ(view.get(OutPoint{t2.txid(), 0}), (Coin{t2.outputs[0], height, false}));
  EXPECT_EQ(view.get(OutPoint{cb.txid(), 0}), (Coin{cb.outputs[0], height, true}));
  EXPECT_FALSE(view.get(OutPoint{cb.txid(), 1}));  // zero amount

  // The intermediate coin ends as a spent mark in the undo view.
  auto mark = changes->undo.entries().find(OutPoint{t1.txid(), 0});
  ASSERT_NE(mark, changes->undo.entries().end());
  EXPECT_FALSE(mark->second.has_value());

  view.apply(changes->undo);
  EXPECT_EQ(view.entries(), before.entries());
}

TEST_F(TxValidation, RefusedBlockLeavesTheViewAsItWas) {
  const Transaction t1 = valid_tx();
  Transaction t2 = t1;  // spends the same coins again
  // One unit less gives t2 an id of its own, and signing again makes its signatures valid. The
  // refusal can then only come from t1 having spent the coins earlier in the block.
  t2.outputs[0].amount -= 1;
  sign(t2);
  Transaction cb;
  cb.outputs = {pay(kCoin, fill(0xd1))};
  // A coin replaced by t1's output, and a spent mark: both must come back.
  view.add(OutPoint{t1.txid(), 2}, Coin{pay(7, fill(0xee)), 3, false});
  view.mark_spent(OutPoint{t1.txid(), 0});
  const CoinView before = view;

  const std::vector<Transaction> block = {cb, t1, t2};
  auto r = validate::connect_block_coins(block, height, view, params, genesis);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BlockError::tx(2, t2.txid(), TxError::missing_input(0)));
  EXPECT_EQ(view.entries(), before.entries());

  // A transaction that skipped the context-free check and names one coin
  // twice is refused without a half-spent view.
  Transaction dup = valid_tx();
  dup.inputs[1] = dup.inputs[0];
  dup.outputs = {pay(kCoin, bob.lock())};
  sign(dup);
  // A new snapshot is needed because valid_tx has funded two more coins since the first one. Both
  // inputs of dup are validly signed, so the failure comes from spending the coin a second time,
  // at input 1.
  const CoinView before_dup = view;
  const std::vector<Transaction> block2 = {cb, dup};
  r = validate::connect_block_coins(block2, height, view, params, genesis);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BlockError::tx(1, dup.txid(), TxError::missing_input(1)));
  EXPECT_EQ(view.entries(), before_dup.entries());
}

// ---- a block's signatures on worker pools

// A coinbase and 20 transactions, each spending two coins of alice's (in a
// large block every even one spends 17, so that its signatures run as
// separate jobs); the block is refused the same way, first broken rule in
// block order, whether its signatures run in order or on pools of 1, 2 or
// 15 threads.
class BlockSignatures : public TxValidation {
 public:
  // The coinbase takes position 0, so b[t] is the t-th spending transaction and b[kTxs] the last
  // one.
  static constexpr std::size_t kTxs = 20;
  bool large = false;

  std::vector<Transaction> make_block() {
    std::vector<Transaction> b;
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(height);
    cb.outputs = {pay(kCoin, fill(0xd1))};
    b.push_back(cb);
    for (std::size_t t = 1; t <= kTxs; ++t) {
      Transaction tx;
      tx.inputs = {TxInput{fund(pay(3 * kCoin, alice.lock())), {}},
                   TxInput{fund(pay(2 * kCoin, alice.lock())), {}}};
      // A large block pads each even transaction with 15 coins of one unit, up to 17 inputs. The
      // transactions must be signed after this, since the extra inputs change the id.
      if (large && t % 2 == 0)
        while (tx.inputs.size() < 17) tx.inputs.push_back(TxInput{fund(pay(1, alice.lock())), {}});
      tx.outputs = {pay(4 * kCoin + t, bob.lock())};
      sign(tx);
      b.push_back(std::move(tx));
    }
    return b;
  }

  // Flips one bit and leaves the transaction id alone, so the expected error can still name it.
  // Corrupt after the last signing: sign would write a good signature over the damage, which is
  // why the cases below call unfund or sign first.
  static void corrupt(Transaction& tx, std::size_t input) {
    tx.inputs[input].witness.signatures[0].signature[7] ^= 1;
  }
  // Points an input at a coin that does not exist; the other input is
  // signed again for the new txid.
  void unfund(Transaction& tx, std::size_t input) {
    tx.inputs[input].prevout.index = 999;
    sign(tx);
  }

  // Each way of running the block: the error, the view left as it was.
  void expect_refused(const std::vector<Transaction>& b, const BlockError& want,
                      const std::string& name) {
    std::vector<validate::ParsedTxKeys> keys(b.size());
    for (std::size_t t = 0; t < b.size(); ++t)
      if (!validate::check_tx_context_free(b[t], keys[t])) keys[t] = {};
    const CoinView before = view;
    // A fatal assertion inside this lambda ends only the lambda, so the remaining ways of running
    // the block are still tried. The view is compared after each, since they all work on the same
    // one.
    auto expect = [&](const Result<validate::BlockCoinChanges, BlockError>& r,
                      const std::string& how) {
      ASSERT_FALSE(r) << name << " " << how << ": passed";
      EXPECT_EQ(r.error(), want) << name << " " << how << ": " << r.error().debug();
      EXPECT_EQ(view.entries(), before.entries()) << name << " " << how;
    };
    expect(validate::connect_block_coins(b, height, view, params, genesis), "serial");
    expect(validate::connect_block_coins(b, height, view, params, genesis, keys, {}),
           "serial with keys");
    for (WorkerPool* pool : {&one_, &two_, &fifteen_})
      expect(validate::connect_block_coins(
                 b, height, view, params, genesis, keys,
                 [pool](std::size_t n, const std::function<void(std::size_t)>& body) {
                   pool->parallel_for(n, body);
                 }),
             "pool of " + std::to_string(pool->size()));
  }

 private:
  // The pools are created once per test and reused for the cases in it, so a refused block must
  // leave them able to run the next one.
  WorkerPool one_{1, "test"}, two_{2, "test"}, fifteen_{15, "test"};
};

TEST_F(BlockSignatures, FirstBrokenRuleInBlockOrderWhateverThePool) {
  using B = std::vector<Transaction>;
  using F = BlockSignatures;
  // Builds a function instead of a ready error because the error contains the transaction id, and
  // several changes alter that id. It must be called on the block after the change.
  auto at = [](std::size_t t, TxError e) {
    return [t, e](const B& b) { return BlockError::tx(t, b[t].txid(), e); };
  };
  struct Case {
    const char* name;
    std::function<void(F&, B&)> change;
    std::function<BlockError(const B&)> want;
  };
  const Case cases[] = {
      {"bad signature in the first transaction", [](F&, B& b) { corrupt(b[1], 0); },
       at(1, TxError::bad_signature(0))},
      {"bad signature in the middle", [](F&, B& b) { corrupt(b[10], 1); },
       at(10, TxError::bad_signature(1))},
      {"bad signature in the last transaction", [](F&, B& b) { corrupt(b[kTxs], 0); },
       at(kTxs, TxError::bad_signature(0))},
      {"two bad signatures: the earlier",
       [](F&, B& b) {
         // The later transaction is damaged first, so the order in which a test causes the faults
         // can't be mistaken for the order in which they must be reported.
         corrupt(b[15], 0);
         corrupt(b[6], 1);
       },
       at(6, TxError::bad_signature(1))},
      {"two bad signatures in one transaction",
       [](F&, B& b) {
         corrupt(b[8], 1);
         corrupt(b[8], 0);
       },
       at(8, TxError::bad_signature(0))},
      {"bad signature before a later missing coin",
       [](F& f, B& b) {
         f.unfund(b[9], 0);
         corrupt(b[4], 0);
       },
       at(4, TxError::bad_signature(0))},
      {"missing coin before a later bad signature",
       [](F& f, B& b) {
         f.unfund(b[4], 1);
         corrupt(b[9], 0);
       },
       at(4, TxError::missing_input(1))},
      {"bad signature of input 0 before its missing input 1",
       [](F& f, B& b) {
         f.unfund(b[7], 1);
         corrupt(b[7], 0);
       },
       at(7, TxError::bad_signature(0))},
      {"not final before a later bad signature",
       [](F& f, B& b) {
         // The lock time is one above the height, and the transaction is signed again so that not
         // being final is its only fault.
         b[3].lock_time = static_cast<std::uint32_t>(f.height + 1);
         f.sign(b[3]);
         corrupt(b[12], 0);
       },
       at(3, TxError::not_final())},
      {"bad signature before a later not-final transaction",
       [](F& f, B& b) {
         b[12].lock_time = static_cast<std::uint32_t>(f.height + 1);
         f.sign(b[12]);
         corrupt(b[3], 1);
       },
       at(3, TxError::bad_signature(1))},
      // A repeated input (the context-free check skipped) fails only once
      // its transaction's own check, signatures included, has passed.
      {"repeated input before a later bad signature",
       [](F& f, B& b) {
         b[5].inputs[1] = b[5].inputs[0];
         f.sign(b[5]);
         corrupt(b[11], 0);
       },
       at(5, TxError::missing_input(1))},
      {"bad signature before a later repeated input",
       [](F& f, B& b) {
         b[5].inputs[1] = b[5].inputs[0];
         f.sign(b[5]);
         corrupt(b[3], 0);
       },
       at(3, TxError::bad_signature(0))},
      {"overspend after a bad signature of the same transaction",
       [](F& f, B& b) {
         // An output of 6 coins exceeds the inputs of about 5, and the signature of input 1 is
         // spoiled after signing. The balance is judged after the inputs, so the signature error
         // comes first.
         b[6].outputs[0].amount = 6 * kCoin;
         f.sign(b[6]);
         corrupt(b[6], 1);
       },
       at(6, TxError::bad_signature(1))},
  };
  for (bool with_large : {false, true}) {
    large = with_large;
    for (const Case& c : cases) {
      // Each case gets a newly funded and signed block. The flag large is read while the block is
      // built, so it has to be set before this call.
      B b = make_block();
      c.change(*this, b);
      expect_refused(b, c.want(b), std::string(c.name) + (large ? " (large block)" : ""));
    }
  }
}

TEST_F(BlockSignatures, ValidBlockConnectsTheSameOnEveryPool) {
  large = true;
  const std::vector<Transaction> b = make_block();
  CoinView serial = view;
  auto want = validate::connect_block_coins(b, height, serial, params, genesis);
  ASSERT_TRUE(want) << want.error().debug();
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    CoinView pooled = view;
    // No parsed keys are passed here although the signatures run on a pool, which covers the
    // combination that expect_refused leaves out. Each run starts from the same view and must end
    // with the same coins, fees and undo as the serial one.
    auto got = validate::connect_block_coins(
        b, height, pooled, params, genesis, {},
        [&](std::size_t n, const std::function<void(std::size_t)>& body) {
          pool.parallel_for(n, body);
        });
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(got->fees, want->fees);
    EXPECT_EQ(got->spent, want->spent);
    EXPECT_EQ(got->undo.entries(), want->undo.entries());
    EXPECT_EQ(pooled.entries(), serial.entries());
  }
}

TEST_F(TxValidation, BlockCoinsNeedACoinbaseFirst) {
  const std::vector<Transaction> none;
  EXPECT_EQ(error_of(validate::connect_block_coins(none, height, view, params, genesis)),
            BlockError::empty());
  // The first transaction has inputs, so it isn't a coinbase, and the block is refused even though
  // the transaction is valid on its own. An empty block has an error of its own.
  const std::vector<Transaction> no_cb = {valid_tx()};
  EXPECT_EQ(error_of(validate::connect_block_coins(no_cb, height, view, params, genesis)),
            BlockError::missing_coinbase());
}

}  // namespace
}  // namespace solvenby
