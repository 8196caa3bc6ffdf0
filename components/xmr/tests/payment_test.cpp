// Preparing, signing and handing out Monero payments without a daemon:
// spendability, the fee margin, the choice of up to 16 inputs, required
// inputs of given-up payments, the ring states with stored rings reused
// without a node request, the pending marks, the once-per-operator hand-out
// and the largest single payment. Wallet outputs are made with the wallet's
// own keys, so a plan here signs into a transaction the builder checks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "xmr/monero_keys.h"
#include "xmr/send/payment.h"
#include "xmr/send/pending.h"
#include "xmr/testing/node_stub.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::xmr::send {
namespace {

using xmr_tx::Key32;
using xmr_tx::testing::SeededRandom;
namespace group = xmr_tx::group;

// Three fixtures carry these tests. Chain makes outputs from the wallet's own keys and records
// their keys and commitments, ChainNode answers node requests from that record and counts them,
// and Stored adds outputs whose rings are already written so that input choice can be tested
// alone. A typical test sets up a ScanState, lets build_payment choose inputs and rings, then
// checks the plan, the marks left in the state and the request counters. A ChainNode keeps a
// reference to its Chain, so the Chain must outlive it. Keys, points and random sources come from
// fixed numbers, which makes a run repeatable.
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

// The key bytes run from 0x11 in steps of 3 up to 0x6e, so none wraps and each call gives the same
// wallet. The result is dereferenced unchecked, so a changed pattern must still be one that
// keys_from_bip32_key accepts.
MoneroKeys wallet_keys() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x11 + 3 * i);
  return *keys_from_bip32_key(Secret(ByteView(k)));
}

// Multiplying the base point gives a real curve point, which decoy keys and commitments must be to
// get through ring checks. The same index gives the same point, so two nodes agree on a decoy
// without sharing state.
Key32 point_of(std::uint64_t i) {
  group::Ops ops;
  return ops.mul_base(group::sc_of(i + 7777));
}

// Writes the lowest byte first, whatever the host's byte order: 258 becomes 02 01 followed by six
// zero bytes.
void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chain the wallet owns outputs on: every global index has a key and a
// commitment; the wallet's outputs are made with its keys.
struct Chain {
  MoneroKeys keys = wallet_keys();
  XmrViewPair pair = *view_pair_from_keys(keys);
  // Filled by output() and read by ChainNode::get_outs, so the node reports the wallet's outputs
  // with the same key and commitment that signing derives.
  std::map<std::uint64_t, monero_daemon_rpc::OutputKeys> ours;

  // Does what a sender does: a transaction secret r gives R = rG, the shared derivation gives a
  // scalar s, and the one-time key is sG plus the wallet's public spend key. r depends on the
  // global index alone, so repeating a call rebuilds the same output. Reusing an index with
  // another amount would replace the commitment in `ours`, so indexes should be distinct within a
  // test.
  Owned output(std::uint64_t amount, std::uint64_t global, std::uint64_t height = 100) {
    group::Ops ops;
    const Key32 r = group::sc_of(global * 31 + 5);
    const Key32 tx_public = ops.mul_base(r);
    const Key32 d = *xmr_tx::derivation(pair.view, tx_public);
    const Key32 s = xmr_tx::derivation_scalar(d, 0);
    Owned o;
    o.key = ops.add(ops.mul_base(s), pair.spend_public);
    o.amount = amount;
    o.global_index = global;
    o.height = height;
    // Two bytes of the index keep the made-up transaction ids distinct for indexes below 65,536.
    o.tx[0] = static_cast<std::uint8_t>(global);
    o.tx[1] = static_cast<std::uint8_t>(global >> 8);
    Key32 b{};
    std::memcpy(b.data(), keys.spend.data(), 32);
    // The output's secret is b + s, the private counterpart of the one-time key. The key image
    // must come from that same secret, because mark_pending finds outputs by it and a signed
    // payment reports it.
    o.key_image = *xmr_tx::key_image(Secret(ByteView(group::sc_add(b, s))), o.key);
    // The wallet record is 96 bytes: the transaction's public key, its id, then four 64-bit
    // numbers. The first number is the output index, 0 to match the index used for s above; the
    // global index and the amount follow and must equal the fields of `o`, or build_payment
    // reports a record mismatch.
    Bytes rec(tx_public.begin(), tx_public.end());
    rec.insert(rec.end(), o.tx.begin(), o.tx.end());
    put_u64(rec, 0);
    put_u64(rec, global);
    put_u64(rec, amount);
    put_u64(rec, 0);
    o.wallet_output = rec;
    const Key32 mask = xmr_tx::commitment_mask(s);
    // The commitment is mask·G + amount·H, with the mask derived from s. Signing derives the same
    // mask from the record, so a mask chosen freely here would not open the commitment.
    ours[global] = {o.key, ops.add(ops.mul_base(mask), ops.mul(group::sc_of(amount), xmr_tx::commitment_base()))};
    return o;
  }
};

// A daemon over the chain: 400 blocks of 10 outputs; counts its requests.
struct ChainNode : testing::NodeStub {
  // Takes the chain by reference: outputs added after the node is made are still known to it.
  ChainNode(const Chain& c, std::string label, bool own) : chain(c), label_(std::move(label)), own_(own) {}
  std::string label() const override { return label_; }
  bool is_own() const override { return own_; }
  Result<std::uint64_t, XmrNodeError> height() override {
    // node_height is unset by default, so most tests run with a failed height answer, which skips
    // the check for a scan that lags behind.
    if (!node_height) return std::unexpected(not_asked());
    return *node_height;
  }
  Result<std::uint64_t, XmrNodeError> fee_estimate(monero_daemon_rpc::FeePriority) override {
    ++fee_requests;
    if (!fee) return std::unexpected(not_asked());
    return *fee;
  }
  Result<std::vector<std::uint64_t>, XmrNodeError> output_distribution(std::uint64_t last) override {
    // Counted before the failure below, so a failed request shows in the counter too.
    ++distribution_requests;
    if (fail_distribution) return std::unexpected(XmrNodeError::unreachable("down"));
    std::vector<std::uint64_t> d;
    // The counts are cumulative: block 0 ends at 10 and block 399 at 4,000. With a last height of
    // 399 the decoys therefore come from global indexes 0 to 3,999.
    for (std::uint64_t b = 0; b <= last; ++b) d.push_back((b + 1) * 10);
    return d;
  }
  Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, XmrNodeError> get_outs(
      const std::vector<std::uint64_t>& indexes, monero_daemon_rpc::UnlockEvaluation) override {
    ++outs_requests;
    std::vector<std::optional<monero_daemon_rpc::OutputKeys>> out;
    for (std::uint64_t i : indexes) {
      auto it = chain.ours.find(i);
      // The wallet's own outputs are looked up first and stay available even with all_locked set,
      // so that flag makes decoys fail and not the output being spent.
      if (it != chain.ours.end()) out.push_back(it->second);
      else if (all_locked) out.push_back(std::nullopt);
      else out.push_back(monero_daemon_rpc::OutputKeys{point_of(i), point_of(i + 100'000)});
    }
    return out;
  }
  Result<void, XmrNodeError> send_raw_transaction(ByteView) override {
    // Counted before the refusal, so the tests can tell a node that refused from one that was not
    // asked.
    ++sends;
    if (refuse) return std::unexpected(XmrNodeError::refused("double spend"));
    return {};
  }
  const Chain& chain;
  std::string label_;
  bool own_;
  std::optional<std::uint64_t> node_height, fee = 20'000;
  bool fail_distribution = false, all_locked = false, refuse = false;
  int fee_requests = 0, distribution_requests = 0, outs_requests = 0, sends = 0;
};

// `next` is the first height not yet scanned, so state_at(500) has 499 as its last scanned height.
ScanState state_at(std::uint64_t next) {
  ScanState s = ScanState::fresh(0);
  s.next = next;
  return s;
}

XmrFeeQuote quote(std::uint64_t rate) { return {rate, kFeeMask, false}; }

// Each row edits one output at height 100 in a state whose next height is 200, which is spendable
// until edited.
TEST(Spendable, TheRulesOfAnOutputSpendableNow) {
  struct Row {
    const char* name;
    std::function<void(ScanState&, Owned&)> edit;
    bool spendable;
  };
  // Depth is next minus height: ten for an ordinary output, sixty for a miner output. A block lock
  // is open once `next` has reached it, so 200 passes and 201 does not. A time lock blocks the
  // output even with the long past time 1. In the last row the depth is only 2, but adding ten to
  // the height would wrap to 6 and make the output look old, so the sum has to saturate.
  const std::vector<Row> rows = {
      {"ten blocks deep", [](ScanState& s, Owned& o) { s.next = o.height + 10; }, true},
      {"nine blocks deep", [](ScanState& s, Owned& o) { s.next = o.height + 9; }, false},
      {"a miner output at 59", [](ScanState& s, Owned& o) { o.miner = true, s.next = o.height + 59; }, false},
      {"a miner output at 60", [](ScanState& s, Owned& o) { o.miner = true, s.next = o.height + 60; }, true},
      {"spent", [](ScanState&, Owned& o) { o.spent = SpentBy{}; }, false},
      {"pending", [](ScanState&, Owned& o) { o.pending = PendingMark{}; }, false},
      {"no wallet record", [](ScanState&, Owned& o) { o.wallet_output.clear(); }, false},
      {"a block lock reached", [](ScanState& s, Owned& o) { o.lock = {UnlockTime::Kind::Block, s.next}; }, true},
      {"a block lock ahead", [](ScanState& s, Owned& o) { o.lock = {UnlockTime::Kind::Block, s.next + 1}; }, false},
      {"a time lock", [](ScanState&, Owned& o) { o.lock = {UnlockTime::Kind::Time, 1}; }, false},
      {"not scanned", [](ScanState& s, Owned&) { s.start = s.next; }, false},
      {"a height near the top saturates", [](ScanState& s, Owned& o) { o.height = UINT64_MAX - 3, s.next = UINT64_MAX - 1; }, false},
  };
  Chain chain;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // State and output are made anew for each row, so one edit can't leak into the next.
    ScanState s = state_at(200);
    Owned o = chain.output(kXmr, 5);
    r.edit(s, o);
    EXPECT_EQ(is_spendable_now(s, o), r.spendable);
  }
}

TEST(FeeMargin, TwiceTheFeeOfTheWeightCappedAtTenXmrCents) {
  struct Row {
    std::uint64_t rate;
    std::size_t inputs;
    std::uint64_t margin;
  };
  // The numbers imply a weight of 4,500 for one input and 6,000 for two: 20,000 × 4,500 × 2 =
  // 180,000,000. At rate 1 the fee of 4,500 is first rounded up to 10,000 and then doubled to
  // 20,000. Sixteen inputs at a rate of 1,000,000 hit the cap of 10,000,000,000 piconero, which is
  // 0.01 XMR.
  for (const Row& r : {Row{20'000, 1, 180'000'000}, Row{1, 1, 20'000}, Row{1'000'000, 16, 10'000'000'000},
                       Row{20'000, 2, 240'000'000}, Row{1'000'000, 1, 9'000'000'000}})
    EXPECT_EQ(fee_margin(quote(r.rate), r.inputs), r.margin) << r.rate << " x " << r.inputs;
  // The sum stops at the largest value. Wrapped round, it would be a small number that nearly any
  // wallet could cover.
  EXPECT_EQ(amount_needed(UINT64_MAX - 5, quote(20'000), 1), UINT64_MAX);
}

// Outputs whose stored rings are their own one-member rings, so choosing
// inputs asks no node for ring members.
struct Stored {
  Chain chain;
  ScanState s = state_at(500);
  void add(std::uint64_t amount) {
    // The index comes from the list size before the push, giving 1000, 1001 and so on, each used
    // once. The output must be made before the ring, since this call also records the commitment
    // that the ring reads.
    Owned o = chain.output(amount, 1000 + s.outputs.size());
    // One member at its own global index, with the real place 0. It is too small for a real
    // payment but enough for choosing inputs.
    OutputWithDecoys ring{o.wallet_output, {o.global_index}, 0, {{o.key, chain.ours[o.global_index].commitment}}};
    o.ring = write_stored_ring(o, ring);
    s.outputs.push_back(o);
  }
};

TEST(InputChoice, LargestFirstUpToSixteen) {
  struct Row {
    const char* name;
    std::vector<std::uint64_t> amounts;  // in XMR hundredths
    std::uint64_t amount;                // piconero
    std::vector<std::size_t> chosen;
    std::optional<XmrSendError> error;
  };
  const std::uint64_t c = kXmr / 100;
  // Amounts are compared with the margin included: an output of 10 can't pay 10. With twenty
  // outputs of 10, the sixteen largest reach 160 and all of them 200, so a payment of 165 fails
  // for the number of inputs and not for lack of money. Three outputs of 10 can't reach 31 at all,
  // so that row reports the shortfall.
  const std::vector<Row> rows = {
      {"one covers", {10, 50, 30}, 40 * c, {1}, std::nullopt},
      {"two needed", {10, 50, 30}, 60 * c, {1, 2}, std::nullopt},
      {"equal amounts keep list order", {20, 20, 20}, 30 * c, {0, 1}, std::nullopt},
      {"the margin counts", {10}, 10 * c, {}, XmrSendError::not_enough(10 * c + 180'000'000, 10 * c)},
      {"sixteen allowed", std::vector<std::uint64_t>(16, 10), 159 * c, std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, std::nullopt},
      {"a seventeenth would cover", std::vector<std::uint64_t>(20, 10), 165 * c, {},
       XmrSendError::of(XmrSendError::Kind::TooManyInputs)},
      {"all together would not", std::vector<std::uint64_t>(3, 10), 31 * c, {},
       XmrSendError::not_enough(31 * c + 270'000'000, 30 * c)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Stored st;
    for (std::uint64_t a : r.amounts) st.add(a * c);
    auto own = std::make_shared<ChainNode>(st.chain, "own", true);
    SeededRandom rng(1);
    auto plan = build_payment(st.s, {own}, st.chain.pair, r.amount, quote(20'000), rng);
    if (r.error) {
      ASSERT_FALSE(plan);
      // A shortfall is checked in two parts: what is spendable against the row, and what is needed
      // through amount_needed for as many inputs as the row has outputs.
      if (r.error->kind == XmrSendError::Kind::NotEnough && plan.error().kind == XmrSendError::Kind::NotEnough) {
        // 16-input margins for the all-spendable case are checked by value.
        EXPECT_EQ(plan.error().spendable, r.error->spendable);
        EXPECT_EQ(plan.error().needed, amount_needed(r.amount, quote(20'000), std::max<std::size_t>(r.amounts.size(), 1)));
      } else {
        EXPECT_EQ(plan.error(), *r.error) << plan.error().message();
      }
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->input_indexes, r.chosen);
    EXPECT_EQ(own->outs_requests + own->distribution_requests, 0) << "stored rings ask no node";
  }
}

// Operators are told apart by label, so two nodes named "a" count as one. The wallet's own node
// suffices alone, but it can't be mixed with an operator's.
TEST(InputChoice, NodeRulesAndHeight) {
  Stored st;
  st.add(kXmr);
  SeededRandom rng(2);
  auto a = std::make_shared<ChainNode>(st.chain, "a", false);
  auto a2 = std::make_shared<ChainNode>(st.chain, "a", false);
  auto b = std::make_shared<ChainNode>(st.chain, "b", false);
  auto own = std::make_shared<ChainNode>(st.chain, "own", true);
  // Captures the state by reference and reads the nodes' heights at call time, so the edits below
  // take effect in the next run.
  auto run = [&](MoneroNodeSet nodes) { return build_payment(st.s, nodes, st.chain.pair, kXmr / 2, quote(20'000), rng); };
  EXPECT_EQ(run({}).error(), XmrSendError::nodes("none"));
  EXPECT_EQ(run({a, a2}).error(), XmrSendError::nodes("only one operator"));
  EXPECT_EQ(run({own, a}).error().kind, XmrSendError::Kind::Nodes);
  // The last scanned height is 499: 509 passes, 510 is behind.
  a->node_height = 509;
  b->node_height = 600;
  EXPECT_TRUE(run({a, b}));
  a->node_height = 510;
  b->node_height = 510;
  EXPECT_EQ(run({a, b}).error(), XmrSendError::of(XmrSendError::Kind::Behind));
  b->node_height.reset();  // a failed height answer skips the check
  EXPECT_TRUE(run({a, b}));
  // With nothing scanned there is no last height to choose rings against. That is reported ahead
  // of the missing money, though this state has no outputs either.
  ScanState fresh = ScanState::fresh(0);
  EXPECT_EQ(build_payment(fresh, {own}, st.chain.pair, 1, quote(1), rng).error(), XmrSendError::nodes("not scanned yet"));
  EXPECT_EQ(run({own}).has_value(), true);
  EXPECT_EQ(build_payment(st.s, {own}, st.chain.pair, 0, quote(1), rng).error(),
            XmrSendError::of(XmrSendError::Kind::ZeroAmount));
}

// A given-up transaction may still be mined later. Spending one of its inputs elsewhere uses up
// that key image, after which the network can't accept the old transaction too, so a new payment
// must include such an input.
TEST(RequiredInputs, GivenUpPaymentsMustBeNeutralised) {
  const Hash32 g1{1}, g2{2};
  struct Row {
    const char* name;
    std::vector<std::uint64_t> amounts;
    std::function<void(ScanState&)> edit;
    std::vector<std::size_t> required;
    std::optional<XmrSendError::Kind> error;
  };
  // For each given-up payment the largest spendable output carrying its id is required. With 5, 7
  // and 6 that is the 7; with equal amounts it is the earlier one. One output carrying two ids
  // settles both. Once an output of the payment is pending or spent elsewhere, the id demands
  // nothing more. Seventeen payments with an output each need seventeen inputs, one above the
  // limit.
  const std::vector<Row> rows = {
      {"none given up", {5, 6}, [](ScanState&) {}, {}, std::nullopt},
      {"the largest carrying it", {5, 7, 6},
       [&](ScanState& s) { s.outputs[0].given_up = s.outputs[1].given_up = s.outputs[2].given_up = {g1}; }, {1},
       std::nullopt},
      {"of equals the earlier", {5, 7, 7},
       [&](ScanState& s) { s.outputs[1].given_up = s.outputs[2].given_up = {g1}; }, {1}, std::nullopt},
      {"one input serves two payments", {5, 7},
       [&](ScanState& s) { s.outputs[0].given_up = {g1, g2}; }, {0}, std::nullopt},
      {"none of its outputs spendable", {5, 7},
       [&](ScanState& s) {
         s.outputs[0].given_up = {g1};
         s.outputs[0].lock = {UnlockTime::Kind::Time, 1};
       },
       {}, XmrSendError::Kind::GivenUpUnspendable},
      {"one of its outputs pending: no longer steering", {5, 7},
       [&](ScanState& s) {
         s.outputs[0].given_up = s.outputs[1].given_up = {g1};
         s.outputs[0].pending = PendingMark{};
       },
       {}, std::nullopt},
      {"one of its outputs spent", {5, 7},
       [&](ScanState& s) {
         s.outputs[0].given_up = s.outputs[1].given_up = {g1};
         s.outputs[1].spent = SpentBy{};
       },
       {}, std::nullopt},
      {"seventeen payments", std::vector<std::uint64_t>(17, 5),
       [&](ScanState& s) {
         for (std::size_t i = 0; i < 17; ++i) s.outputs[i].given_up = {Hash32{static_cast<std::uint8_t>(i + 10)}};
       },
       {}, XmrSendError::Kind::TooManyInputs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Stored st;
    for (std::uint64_t a : r.amounts) st.add(a * kXmr);
    r.edit(st.s);
    auto req = required_inputs(st.s);
    if (r.error) {
      ASSERT_FALSE(req);
      EXPECT_EQ(req.error().kind, *r.error);
      // When no valid set of required inputs exists, the largest payment is reported as zero,
      // whatever the outputs hold.
      EXPECT_EQ(max_single_payment(st.s), 0u);
    } else {
      ASSERT_TRUE(req);
      EXPECT_EQ(*req, r.required);
    }
  }
  // A given-up payment none of whose outputs is spendable blocks every
  // payment, even one the other outputs would cover.
  Stored st;
  st.add(kXmr);
  st.add(50 * kXmr);
  st.s.outputs[0].given_up = {g1};
  st.s.outputs[0].lock = {UnlockTime::Kind::Time, 1};
  auto own = std::make_shared<ChainNode>(st.chain, "own", true);
  SeededRandom rng(3);
  EXPECT_EQ(build_payment(st.s, {own}, st.chain.pair, kXmr, quote(20'000), rng).error().kind,
            XmrSendError::Kind::GivenUpUnspendable);
  // A required input comes first in the plan.
  st.s.outputs[0].lock = {};
  auto plan = build_payment(st.s, {own}, st.chain.pair, kXmr, quote(20'000), rng);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->input_indexes, (std::vector<std::size_t>{0, 1}));
}

TEST(RingStates, ChosenOnceStoredAndReused) {
  Chain chain;
  ScanState s = state_at(400);
  // The height of 300 makes the output old enough to spend when the next height is 400.
  s.outputs.push_back(chain.output(2 * kXmr, 1234, 300));
  auto a = std::make_shared<ChainNode>(chain, "a", false);
  auto b = std::make_shared<ChainNode>(chain, "b", false);
  SeededRandom rng(4);
  auto plan = build_payment(s, {a, b}, chain.pair, kXmr, quote(20'000), rng);
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->inputs.size(), 1u);
  EXPECT_EQ(plan->inputs[0].ring.size(), 16u);
  ASSERT_TRUE(s.outputs[0].ring);
  // The ring remembers the last scanned height it was chosen at, one below the state's `next`.
  EXPECT_EQ(s.outputs[0].ring_tip, 399u);
  // The try counted during the choice is cleared when the ring is stored, so a success leaves no
  // need for a go-ahead.
  EXPECT_EQ(s.outputs[0].ring_tries, 0);
  EXPECT_GT(a->outs_requests, 0);
  EXPECT_EQ(a->outs_requests, b->outs_requests) << "both operators answer every request";
  const int asked = a->outs_requests + a->distribution_requests + b->outs_requests + b->distribution_requests;
  // The stored ring is reused unchanged, without a node request.
  SeededRandom other(99);
  auto again = build_payment(s, {a, b}, chain.pair, kXmr, quote(20'000), other);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->inputs, plan->inputs);
  EXPECT_EQ(a->outs_requests + a->distribution_requests + b->outs_requests + b->distribution_requests, asked);

  // The plan signs, for the amount it was made for only.
  auto dest = parse_address(*primary_address_string(chain.pair, MoneroNetwork::Stagenet), MoneroNetwork::Stagenet);
  ASSERT_TRUE(dest);
  // sign_plan compares the plan's amount with the one it is asked to pay, so the amount and the
  // rate are set here before signing.
  plan->amount = kXmr;
  plan->fee_per_weight = 20'000;
  // sign_plan takes the plan by move, and the refused attempt must leave one for the real
  // signature.
  XmrPaymentPlan copy = *plan;
  EXPECT_EQ(sign_plan(chain.keys, std::move(copy), *dest, kXmr + 1, rng).error(),
            XmrSendError::build("planned for another amount"));
  auto signed_payment = sign_plan(chain.keys, std::move(*plan), *dest, kXmr, rng);
  ASSERT_TRUE(signed_payment) << signed_payment.error().message();
  EXPECT_EQ(signed_payment->key_images, std::vector<Key32>{s.outputs[0].key_image});
}

TEST(RingStates, TheSameStateNodesAndRandomSourceGiveTheSameRingsAndBytes) {
  Chain chain;
  auto dest = parse_address(*primary_address_string(chain.pair, MoneroNetwork::Stagenet), MoneroNetwork::Stagenet);
  ASSERT_TRUE(dest);
  // Each run gets its own state. With a shared one the second run would find stored rings, and the
  // seed would no longer matter. Paying 4 XMR from outputs of 2 and 3 takes both, so two rings are
  // compared.
  auto run = [&](std::uint64_t seed) {
    ScanState s = state_at(400);
    s.outputs.push_back(chain.output(2 * kXmr, 1234, 300));
    s.outputs.push_back(chain.output(3 * kXmr, 1300, 310));
    auto own = std::make_shared<ChainNode>(chain, "own", true);
    SeededRandom rng(seed);
    auto plan = build_payment(s, {own}, chain.pair, 4 * kXmr, quote(20'000), rng);
    EXPECT_TRUE(plan) << plan.error().message();
    plan->amount = 4 * kXmr;
    plan->fee_per_weight = 20'000;
    // Copied before the plan is moved into sign_plan.
    const auto inputs = plan->inputs;
    auto signed_payment = sign_plan(chain.keys, std::move(*plan), *dest, 4 * kXmr, rng);
    EXPECT_TRUE(signed_payment) << signed_payment.error().message();
    return std::make_pair(inputs, signed_payment->transaction);
  };
  const auto a = run(11), b = run(11), c = run(12);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_NE(a.first, c.first);
  EXPECT_NE(a.second, c.second);
}

// Asking for ring members shows a node which outputs interest the wallet, and repeated choices let
// it narrow down the real one. Hence a try is kept once members were asked for, and a further
// choice waits for the user.
TEST(RingStates, AFailedChoiceCountsOnlyOnceTheNodesWereAsked) {
  Chain chain;
  auto own = std::make_shared<ChainNode>(chain, "own", true);
  SeededRandom rng(5);
  // Before any ring member was asked: the try is taken back.
  ScanState s = state_at(400);
  s.outputs.push_back(chain.output(2 * kXmr, 1234, 300));
  own->fail_distribution = true;
  auto r = build_payment(s, {own}, chain.pair, kXmr, quote(20'000), rng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmrSendError::Kind::Nodes);
  EXPECT_EQ(s.outputs[0].ring_tries, 0);
  // After asking: the try stays, and the next payment needs the go-ahead
  // before any node is asked.
  own->fail_distribution = false;
  own->all_locked = true;
  r = build_payment(s, {own}, chain.pair, kXmr, quote(20'000), rng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmrSendError::Kind::NodesDisagree) << r.error().message();  // "too many outputs called locked"
  EXPECT_EQ(s.outputs[0].ring_tries, 1);
  // Kept so that the next call can be shown to stop at the go-ahead without sending another
  // request for members.
  const int asked = own->outs_requests;
  EXPECT_EQ(build_payment(s, {own}, chain.pair, kXmr, quote(20'000), rng).error(),
            XmrSendError::of(XmrSendError::Kind::RingRetryNeeded));
  EXPECT_EQ(own->outs_requests, asked);
  // Returns how many outputs were freed for another choice.
  EXPECT_EQ(allow_ring_retry(s), 1u);
  own->all_locked = false;
  EXPECT_TRUE(build_payment(s, {own}, chain.pair, kXmr, quote(20'000), rng));
  // An output with a stored ring is left alone by the go-ahead.
  s.outputs[0].ring_tries = 3;
  EXPECT_EQ(allow_ring_retry(s), 0u);
}

TEST(StoredRing, ReadsBackAndRefusesDamage) {
  Chain chain;
  Owned o = chain.output(kXmr, 42);
  // Offsets after the first are relative: 40, then 40 + 2 = 42, the output's own global index at
  // place 1. The first member only needs two valid points.
  OutputWithDecoys ring{o.wallet_output, {40, 2}, 1, {{point_of(40), point_of(41)}, {o.key, chain.ours[42].commitment}}};
  const Bytes rec = write_stored_ring(o, ring);
  auto back = read_stored_ring(rec);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->ring, ring);
  EXPECT_EQ(back->key, o.key);
  EXPECT_EQ(back->amount, kXmr);
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::string text;
  };
  // The record ends with the two members of 64 bytes each, a key followed by a commitment, and the
  // byte just before them is the real place. The damage cases below aim at these positions.
  const std::size_t members = rec.size() - 128;
  // For a ring of two, place 2 is out of range. Place 0 is in range but holds the decoy's key, so
  // it must be refused for not matching the output's key.
  const std::vector<Damage> cases = {
      {"cut", [](Bytes& b) { b.pop_back(); }, "truncated"},
      {"a trailing byte", [](Bytes& b) { b.push_back(0); }, "invalid Decoys"},
      {"a key that is no point", [&](Bytes& b) { std::memset(b.data() + members, 0xff, 32); }, "Decoys had invalid key in ring"},
      {"a commitment that is no point", [&](Bytes& b) { std::memset(b.data() + members + 32, 0xff, 32); },
       "Decoys had invalid commitment in ring"},
      {"the real place beyond the ring", [&](Bytes& b) { b[members - 1] = 2; }, "invalid Decoys"},
      {"the real place on another key", [&](Bytes& b) { b[members - 1] = 0; }, "invalid Decoys"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    Bytes bad = rec;
    d.edit(bad);
    auto r = read_stored_ring(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), d.text);
  }
  // A stored ring of another output is a record mismatch when building.
  ScanState s = state_at(500);
  s.outputs.push_back(o);
  s.outputs[0].ring = rec;
  // The stored record still reads back intact but names 1 XMR, so the output's changed amount has
  // to be caught by comparing the two.
  s.outputs[0].amount = 2 * kXmr;
  auto own = std::make_shared<ChainNode>(chain, "own", true);
  SeededRandom rng(6);
  EXPECT_EQ(build_payment(s, {own}, chain.pair, kXmr, quote(1), rng).error(),
            XmrSendError::of(XmrSendError::Kind::RecordMismatch));
}

// Without a stored ring, the wallet record must name the output itself: its
// global index, amount and one-time key. A record that doesn't is refused
// before any node is asked for ring members, and no try is counted.
TEST(StoredRing, AWalletRecordOfAnotherOutputIsRefusedBeforeAnyNodeIsAsked) {
  Chain chain;
  const Owned other = chain.output(kXmr, 43);
  struct Damage {
    const char* name;
    std::function<void(Owned&)> edit;
  };
  // Either side may be the wrong one: the first and last cases change the record, the middle two
  // the output it should describe.
  const std::vector<Damage> cases = {
      {"another output's record", [&](Owned& o) { o.wallet_output = other.wallet_output; }},
      {"another global index", [](Owned& o) { o.global_index += 1; }},
      {"another one-time key", [&](Owned& o) { o.key = other.key; }},
      {"a cut record", [](Owned& o) { o.wallet_output.pop_back(); }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    ScanState s = state_at(500);
    s.outputs.push_back(chain.output(kXmr, 42));
    d.edit(s.outputs[0]);
    auto own = std::make_shared<ChainNode>(chain, "own", true);
    SeededRandom rng(7);
    auto r = build_payment(s, {own}, chain.pair, kXmr / 2, quote(1), rng);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), XmrSendError::of(XmrSendError::Kind::RecordMismatch)) << r.error().message();
    // The distribution is counted too, so the refusal comes ahead of the first request of a ring
    // choice.
    EXPECT_EQ(own->distribution_requests + own->outs_requests, 0);
    EXPECT_EQ(s.outputs[0].ring_tries, 0);
  }
}

TEST(PendingMarks, MarkClearGiveUp) {
  Chain chain;
  ScanState s = state_at(500);
  for (std::uint64_t i = 0; i < 3; ++i) s.outputs.push_back(chain.output(kXmr, 50 + i));
  const Hash32 tx{9};
  SignedXmrPayment p;
  p.tx_id = tx;
  // Listed in reverse and leaving out the middle output: marks follow the key images, not the
  // order of the list.
  p.key_images = {s.outputs[2].key_image, s.outputs[0].key_image};
  ASSERT_TRUE(mark_pending(s, p, 1'700'000'000));
  EXPECT_EQ(s.outputs[0].pending, (PendingMark{tx, 1'700'000'000}));
  EXPECT_FALSE(s.outputs[1].pending);
  EXPECT_EQ(s.outputs[2].pending, (PendingMark{tx, 1'700'000'000}));
  // A key image that isn't ours marks nothing.
  ScanState t = state_at(500);
  t.outputs = {chain.output(kXmr, 60)};
  SignedXmrPayment foreign = p;
  // The wallet's own key image comes first, so marking one by one would have touched the output
  // before reaching the unknown image. The state must stay unmarked as a whole.
  foreign.key_images = {t.outputs[0].key_image, Key32{5}};
  EXPECT_EQ(mark_pending(t, foreign, 1).error(), XmrSendError::of(XmrSendError::Kind::RecordMismatch));
  EXPECT_FALSE(t.outputs[0].pending);
  // A clock before 1970 marks with 0.
  foreign.key_images = {t.outputs[0].key_image};
  ASSERT_TRUE(mark_pending(t, foreign, -5));
  // Converting -5 directly to an unsigned time would give a date far in the future.
  EXPECT_EQ(t.outputs[0].pending->time, 0u);

  // Clearing skips outputs already seen spent.
  ScanState u = s;
  u.outputs[2].spent = SpentBy{tx, 499};
  EXPECT_EQ(unmark_pending(u, tx), 1u);
  EXPECT_FALSE(u.outputs[0].pending);
  // The mark stays on the output seen spent, and the returned count of 1 leaves that output out.
  EXPECT_TRUE(u.outputs[2].pending);
  // Giving up twice records the id once.
  EXPECT_EQ(give_up_pending(s, tx), 2u);
  EXPECT_EQ(give_up_pending(s, tx), 0u);
  EXPECT_EQ(s.outputs[0].given_up, std::vector<Hash32>{tx});
  EXPECT_EQ(s.outputs[2].given_up, std::vector<Hash32>{tx});
  EXPECT_EQ(given_up_payments(s), std::vector<Hash32>{tx});
}

TEST(SubmitPayment, EachOperatorOnceAndOnlyWholeTransactions) {
  Chain chain;
  ScanState s = state_at(400);
  s.outputs.push_back(chain.output(2 * kXmr, 1234, 300));
  auto own = std::make_shared<ChainNode>(chain, "own", true);
  SeededRandom rng(7);
  auto plan = build_payment(s, {own}, chain.pair, kXmr, quote(20'000), rng);
  ASSERT_TRUE(plan);
  auto dest = parse_address(*primary_address_string(chain.pair, MoneroNetwork::Stagenet), MoneroNetwork::Stagenet);
  auto tx = sign_payment(chain.keys, plan->inputs, *dest, kXmr, 20'000, kFeeMask, rng);
  ASSERT_TRUE(tx) << tx.error().message();

  auto a1 = std::make_shared<ChainNode>(chain, "a", false);
  auto a2 = std::make_shared<ChainNode>(chain, "a", false);
  auto b = std::make_shared<ChainNode>(chain, "b", false);
  auto c = std::make_shared<ChainNode>(chain, "c", false);
  // The refusing node comes first among the two labelled "a", so the test would notice a retry at
  // the same operator.
  a1->refuse = true;
  b->refuse = false;
  auto r = submit_payment({a1, a2, b, c}, tx->transaction);
  ASSERT_TRUE(r);
  // Only the labels of nodes that took the transaction are returned, in the order they were asked.
  EXPECT_EQ(*r, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(a1->sends, 1);
  EXPECT_EQ(a2->sends, 0) << "a second node of an asked operator is skipped, even after a refusal";
  EXPECT_EQ(b->sends, 1);
  EXPECT_EQ(c->sends, 1) << "every operator is asked, even after one took it";
  EXPECT_EQ(*submit_payment({}, tx->transaction), std::vector<std::string>{});

  // One byte too many and one too few: the bytes must parse as a transaction and be used up
  // completely before a node gets them.
  Bytes longer = tx->transaction;
  longer.push_back(0);
  Bytes shorter = tx->transaction;
  shorter.pop_back();
  for (const Bytes* bad : {&longer, &shorter}) {
    EXPECT_EQ(submit_payment({c}, *bad).error(), XmrSendError::of(XmrSendError::Kind::RecordMismatch));
  }
  EXPECT_EQ(c->sends, 1) << "no node is asked for bytes that are not one transaction";
}

TEST(MaxSinglePayment, TheLargestSixteenWithTheRequiredOnes) {
  struct Row {
    const char* name;
    std::vector<std::uint64_t> amounts;  // XMR
    std::vector<std::size_t> given_up;   // outputs carrying one given-up payment
    std::uint64_t max;                   // XMR
  };
  // The result is the plain sum of the inputs, with no fee taken off: 5 + 4 + 3 + 2 = 14. Twenty
  // outputs of 1 give 16 because of the input limit. In the last row the required output of 1
  // takes one of the sixteen places, leaving fifteen for the nines: 1 + 135 = 136.
  const std::vector<Row> rows = {
      {"four outputs", {5, 4, 3, 2}, {}, 14},
      {"twenty of one", std::vector<std::uint64_t>(20, 1), {}, 16},
      {"a required small one", {1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {0}, 1 + 15 * 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Stored st;
    for (std::uint64_t a : r.amounts) st.add(a * kXmr);
    for (std::size_t i : r.given_up) st.s.outputs[i].given_up = {Hash32{3}};
    EXPECT_EQ(max_single_payment(st.s), r.max * kXmr);
  }
  // Equal to the margin of a single input at a rate of 20,000.
  EXPECT_EQ(fee_allowance(), 180'000'000u);
}

}  // namespace
}  // namespace solvenby::xmr::send
