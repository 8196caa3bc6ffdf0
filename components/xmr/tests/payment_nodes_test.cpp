// The payment side of the node set over scripted nodes: the fee quote of
// the own node or two operators, the decoy data of nodes A and B (the
// range rule, equal answers, any difference, the locked guard of the first
// request, the attempt flag) and the worker each query runs on (a query
// that throws or whose thread can't start fails with its sentence, and the
// caller goes on).
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "xmr/send/decoy_source.h"
#include "xmr/send/fee_quote.h"
#include "xmr/send/send_error.h"
#include "xmr/testing/node_stub.h"

namespace solvenby::xmr::send {
namespace {

using monero_daemon_rpc::DaemonTransportError;
using monero_daemon_rpc::FeePriority;
using monero_daemon_rpc::HeightRange;
using monero_daemon_rpc::OutputKeys;
using Outs = std::vector<std::optional<OutputKeys>>;

// A node with scripted payment answers; nothing means the call fails.
struct PaymentNode final : testing::NodeStub {
  // The label stands for the operator. Tests give two nodes the same label to make them one
  // operator, so it needn't be unique in a set.
  PaymentNode(std::string l, bool own = false) : l(std::move(l)), own(own) {}
  std::string l;
  bool own;
  // Empty fails the request at each priority, whatever `floor` holds.
  std::optional<std::uint64_t> fee;
  // The rate at the lowest priority, when it is not `fee`; `floor_down`
  // fails that request alone.
  std::optional<std::uint64_t> floor;
  bool floor_down = false;
  // Empty makes the call fail as unreachable, while an empty vector would be an answer.
  std::optional<std::vector<std::uint64_t>> distribution;
  std::optional<Outs> outs;
  // Breaks the distribution and output calls by exception instead of by an error result;
  // `fee_estimate` doesn't look at it.
  bool throws = false;
  // What was asked, and on which thread.
  std::atomic<int> fee_asked{0};
  // A plain vector, like `evaluations` and `thread` below, though a worker thread may write it.
  // Reading it in a test is sound because the worker has been joined by the time the source's
  // query returns.
  std::vector<std::uint64_t> last_heights;
  std::vector<monero_daemon_rpc::UnlockEvaluation> evaluations;
  // Stays the default id, which belongs to no running thread, until a distribution or output call
  // arrives.
  std::thread::id thread;

  std::string label() const override { return l; }
  bool is_own() const override { return own; }
  Result<std::uint64_t, XmrNodeError> fee_estimate(FeePriority p) override {
    // Counted before the failure check, so a node that is down still shows that it was asked.
    ++fee_asked;
    const bool lowest = p.kind == FeePriority::Kind::Unimportant;
    if (!fee || (lowest && floor_down)) return std::unexpected(XmrNodeError::unreachable("down"));
    // With a fee of 2'000'000 and a floor of 20'000, the lowest priority gets 20'000 and the
    // others 2'000'000. Without a floor each priority gets `fee`.
    return lowest && floor ? *floor : *fee;
  }
  Result<std::vector<std::uint64_t>, XmrNodeError> output_distribution(std::uint64_t last) override {
    // Thread and height are recorded before the node may throw or fail, so tests can tell a
    // request that failed from one that was never made.
    thread = std::this_thread::get_id();
    last_heights.push_back(last);
    if (throws) throw std::runtime_error("broken");
    if (!distribution) return std::unexpected(XmrNodeError::unreachable("down"));
    return *distribution;
  }
  Result<Outs, XmrNodeError> get_outs(const std::vector<std::uint64_t>&,
                                      monero_daemon_rpc::UnlockEvaluation eval) override {
    thread = std::this_thread::get_id();
    evaluations.push_back(eval);
    // A different exception type from the one above, so catching `std::runtime_error` alone would
    // not pass the worker test.
    if (throws) throw std::bad_alloc();
    if (!outs) return std::unexpected(XmrNodeError::unreachable("down"));
    return *outs;
  }
};

std::shared_ptr<PaymentNode> node(std::string label, std::optional<std::uint64_t> fee, bool own = false) {
  auto n = std::make_shared<PaymentNode>(std::move(label), own);
  n->fee = fee;
  return n;
}

// A missing floor has to set `floor_down`. An empty `floor` by itself would make `fee_estimate`
// fall back to `fee` and answer the floor request with the full rate.
std::shared_ptr<PaymentNode> floored(std::string label, std::uint64_t fee, std::optional<std::uint64_t> floor,
                                     bool own = false) {
  auto n = node(std::move(label), fee, own);
  n->floor = floor;
  n->floor_down = !floor;
  return n;
}

// Folds a quote or its refusal into one string, so a single comparison checks the rate, the cap
// mark, the mask and the error sentence.
std::string quote_text(const Result<XmrFeeQuote, XmrSendError>& q) {
  if (!q) return q.error().message();
  return std::to_string(q->fee_per_weight) + (q->fee_capped ? " capped" : "") + " mask " +
         std::to_string(q->fee_mask);
}

TEST(FeeQuote, OwnNodeOrTwoOperators) {
  const std::string own_beside =
      "not enough Monero nodes answered (the Monero node couldn't be reached or answered badly (your own Monero "
      "node is used alone, never beside public nodes)); try again in a moment";
  const std::string too_few = "not enough Monero nodes answered (fee); try again in a moment";
  const std::string disagree = "Monero nodes disagree about what a payment needs, so nothing was signed";
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<PaymentNode>> nodes;
    std::string want;
    // Runs parallel to `nodes` and needs one entry for each. A 2 means the node was asked again
    // for the floor; a 0 means the query was settled or refused without it.
    std::vector<int> asked;  // fee requests per node
    FeePriority priority = {};
  };
  constexpr FeePriority kLowest{FeePriority::Kind::Unimportant, 0};
  // Two rates agree when the higher is at most twice the lower, with 0 raised to 1 first: 100 and
  // 200 pass, 100 and 201 don't, 0 and 3 compare as 1 and 3. Doubling 2^63 wraps to 0 in 64 bits,
  // hence the row with that low. Above the cap of 1'000'000 the result is the larger of the cap
  // and the agreed floor: floors of 20'000 and 30'000 give 1'000'000, floors of 1'200'000 and
  // 1'100'000 give 1'200'000. A floor equal to the rate cuts nothing, so that quote isn't marked
  // capped.
  const std::vector<Case> cases = {
      {"100 and 200 agree on the higher", {node("a", 100), node("b", 200)}, "200 mask 10000", {1, 1}},
      {"100 and 201 disagree", {node("a", 100), node("b", 201)}, disagree, {1, 1}},
      {"0 counts as 1 beside 1", {node("a", 0), node("b", 1)}, "1 mask 10000", {1, 1}},
      {"two answers of 0 give 1", {node("a", 0), node("b", 0)}, "1 mask 10000", {1, 1}},
      {"0 and 3 disagree", {node("a", 0), node("b", 3)}, disagree, {1, 1}},
      // Above the cap, the same nodes are asked for the network's floor.
      {"above the cap", {floored("a", 2'000'000, 20'000), floored("b", 2'000'000, 30'000)},
       "1000000 capped mask 10000", {2, 2}},
      {"at the cap", {node("a", 1'000'000), node("b", 600'000)}, "1000000 mask 10000", {1, 1}},
      {"a low of 2^63 always agrees", {floored("a", 1ull << 63, 20'000), floored("b", ~0ull, 20'000)},
       "1000000 capped mask 10000", {2, 2}},
      {"a floor above the cap is paid", {floored("a", 19'000'000, 1'200'000), floored("b", 18'000'000, 1'100'000)},
       "1200000 capped mask 10000", {2, 2}},
      {"a floor at the priority's own rate is no cap", {floored("a", 1'500'000, 1'500'000), floored("b", 1'400'000, 900'000)},
       "1500000 mask 10000", {2, 2}},
      {"floors that disagree", {floored("a", 19'000'000, 1'200'000), floored("b", 19'000'000, 3'000'000)}, disagree,
       {2, 2}},
      {"a floor not given", {floored("a", 19'000'000, 1'200'000), floored("b", 19'000'000, std::nullopt)}, too_few,
       {2, 2}},
      {"the own node's floor", {floored("own", 19'000'000, 1'200'000, true)}, "1200000 capped mask 10000", {2}},
      // The lowest priority's rate is itself the floor: never cut below it.
      {"the lowest priority above the cap", {node("a", 1'200'000), node("b", 1'100'000)}, "1200000 mask 10000",
       {1, 1}, kLowest},
      {"the lowest priority within the cap", {node("a", 20'000), node("b", 20'000)}, "20000 mask 10000", {1, 1},
       kLowest},
      {"one operator twice", {node("a", 100), node("a", 100)}, too_few, {1, 0}},
      {"a failing node is passed over and its label stays free",
       {node("a", std::nullopt), node("a", 150), node("b", 100)}, "150 mask 10000", {1, 1, 1}},
      {"only the needed nodes are asked", {node("a", 100), node("b", 100), node("c", 100)}, "100 mask 10000",
       {1, 1, 0}},
      {"one answer of three", {node("a", std::nullopt), node("b", 100), node("c", std::nullopt)}, too_few,
       {1, 1, 1}},
      {"the own node alone", {node("own", 7, true)}, "7 mask 10000", {1}},
      {"the own node beside a public one", {node("own", 7, true), node("b", 7)}, own_beside, {0, 0}},
      {"two own nodes", {node("own", 7, true), node("own2", 7, true)}, own_beside, {0, 0}},
      {"no nodes", {}, too_few, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set shares the nodes with the row, so their counters can still be read after the query.
    // Each row builds its own nodes, which keeps the counts from adding up across rows.
    MoneroNodeSet set(c.nodes.begin(), c.nodes.end());
    EXPECT_EQ(quote_text(query_nodes(set, c.priority)), c.want);
    for (std::size_t i = 0; i < c.nodes.size(); ++i) EXPECT_EQ(c.nodes[i]->fee_asked, c.asked[i]) << i;
  }
}

// Fills every byte of each field with one value, so two outputs are equal exactly when both
// arguments match, and a test can change the key or the commitment alone.
OutputKeys keys(std::uint8_t k, std::uint8_t c) {
  OutputKeys o;
  o.key.fill(k);
  o.commitment.fill(c);
  return o;
}

// The displayed text starts with the kind of error, such as "invalid node", so comparing it checks
// the kind as well as the reason.
std::string text_of(const DaemonTransportError& e) { return e.display(); }

TEST(DecoySource, DistributionOfTheBlocksBelowAHeight) {
  // Five entries, for blocks 0 to 4, to match `HeightRange::below(5)`.
  const std::vector<std::uint64_t> honest = {1, 2, 4, 7, 9};
  struct Case {
    const char* name;
    HeightRange range;
    std::optional<std::vector<std::uint64_t>> a, b;  // b absent with own_mode
    // Needed beside `b`, because an empty `b` also scripts a second node that is down.
    bool own_mode;
    std::string want;  // "ok" or the failure's display
    // The range's end is excluded while the node is asked for an included last height, so below 5
    // becomes 4. Below 0 there is no last height, and 0 - 1 would wrap. An empty list means the
    // range was refused before A was asked.
    std::vector<std::uint64_t> asked;  // the last heights A was asked for
  };
  auto changed = honest;
  // Turns 4 into 5, which still fits between 2 and 7. The changed list looks plausible on its own
  // and is caught by comparing it with the other operator's.
  changed[2] += 1;
  auto shorter = honest;
  // The remaining entries all match, so a comparison of just the common prefix would miss the
  // difference.
  shorter.pop_back();
  const std::vector<Case> cases = {
      {"own mode: A's word", HeightRange::below(5), honest, std::nullopt, true, "ok", {4}},
      {"two equal answers", HeightRange::below(5), honest, honest, false, "ok", {4}},
      {"one entry changed", HeightRange::below(5), honest, changed, false,
       "invalid node (the operators' output distributions differ)", {4}},
      {"one entry fewer", HeightRange::below(5), honest, shorter, false,
       "invalid node (the operators' output distributions differ)", {4}},
      {"B down", HeightRange::below(5), honest, std::nullopt, false,
       "interface error (the Monero node couldn't be reached or answered badly (down))", {4}},
      {"A down", HeightRange::below(5), std::nullopt, honest, false,
       "interface error (the Monero node couldn't be reached or answered badly (down))", {4}},
      {"an included end", HeightRange{0, 5, true}, honest, honest, false, "invalid node (range)", {}},
      {"no end", HeightRange{0, std::nullopt, false}, honest, honest, false, "invalid node (range)", {}},
      {"a later start", HeightRange{2, 5, false}, honest, honest, false, "invalid node (range)", {}},
      {"nothing below 0", HeightRange::below(0), honest, honest, false, "invalid node (range)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_shared<PaymentNode>("a");
    auto b = std::make_shared<PaymentNode>("b");
    a->distribution = c.a;
    b->distribution = c.b;
    // A null second node selects own mode; A's own `is_own()` is false here and the answer is
    // still taken alone.
    XmrDecoySource source(a, c.own_mode ? nullptr : b, 40);
    auto d = source.output_distribution(c.range);
    EXPECT_EQ(d ? std::string("ok") : text_of(d.error()), c.want);
    if (d) {
      EXPECT_EQ(*d, honest);
    }
    EXPECT_EQ(a->last_heights, c.asked);
    // The height given at construction is reported unchanged, after a refused or failed query too.
    EXPECT_EQ(source.block_number(), 40u);
  }
}

TEST(DecoySource, OutputsMustMatchAndTheFirstRequestMayNotCallManyLocked) {
  // An empty entry is an output the node calls locked. Two of five are locked here, the most these
  // rows let pass on a first request.
  const Outs honest = {keys(1, 2), std::nullopt, keys(3, 4), std::nullopt, keys(5, 6)};
  const Outs three_locked = {keys(1, 2), std::nullopt, std::nullopt, std::nullopt, keys(5, 6)};
  // Works on a copy, so each row differs from `honest` in one entry and rows can't affect each
  // other.
  auto with = [&](std::size_t i, std::optional<OutputKeys> v) {
    Outs o = honest;
    o[i] = v;
    return o;
  };
  const std::string differ = "invalid node (the operators' outputs differ)";
  struct Case {
    const char* name;
    Outs a;
    // Since an empty value drops B altogether, this table can't script a B that fails.
    std::optional<Outs> b;  // nothing: own mode
    bool first;
    std::string want;
  };
  // The rows that differ are later requests, which keeps the locked guard out of them. With output
  // 4 locked on one side, B has three locked outputs, and on a first request the guard could be
  // what refuses it.
  const std::vector<Case> cases = {
      {"equal answers", honest, honest, true, "ok"},
      {"own mode", honest, std::nullopt, true, "ok"},
      {"another commitment", honest, with(2, keys(3, 9)), false, differ},
      {"another key", honest, with(0, keys(8, 2)), false, differ},
      {"locked on one side only", honest, with(4, std::nullopt), false, differ},
      {"present on one side only", honest, with(1, keys(7, 7)), false, differ},
      {"one output fewer", honest, Outs(honest.begin(), honest.end() - 1), false, differ},
      {"three locked on the first request", three_locked, three_locked, true,
       "invalid node (too many outputs called locked)"},
      {"three locked in own mode", three_locked, std::nullopt, true,
       "invalid node (too many outputs called locked)"},
      {"three locked on a later request", three_locked, three_locked, false, "ok"},
      {"two locked on the first request", honest, honest, true, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_shared<PaymentNode>("a");
    auto b = std::make_shared<PaymentNode>("b");
    a->outs = c.a;
    b->outs = c.b;
    XmrDecoySource source(a, c.b ? b : nullptr, 40);
    // Five indexes for the five scripted outputs. The stub ignores the indexes themselves.
    auto o = source.unlocked_outputs({10, 11, 12, 13, 14}, c.first);
    EXPECT_EQ(o ? std::string("ok") : text_of(o.error()), c.want);
    if (o) {
      // Locked outputs stay in the result as empty entries, so each position still matches the
      // index that was asked for.
      EXPECT_EQ(*o, c.a);
    }
    // The daemon's own flag is what counts, on both sides.
    ASSERT_EQ(a->evaluations.size(), 1u);
    EXPECT_FALSE(a->evaluations[0].deterministic);
    if (c.b) {
      // Also shows that B was asked exactly once, and stops the test before the next line could
      // read an empty vector.
      ASSERT_EQ(b->evaluations.size(), 1u);
      EXPECT_FALSE(b->evaluations[0].deterministic);
    }
  }
}

// Once the distribution is served, a locked output counts against the
// node only where no miner's lock can still hold it: on a young chain most
// recent outputs are a miner's, locked for 60 blocks, and a node that says
// so tells the truth.
TEST(DecoySource, LockedOutputsOfRecentBlocksMayBeAMinersLock) {
  // One output a block: output i is in block i; the source serves height 100.
  std::vector<std::uint64_t> one_a_block(100);
  // Entries are running totals, and an output lies in the first block whose total exceeds its
  // index. For output 41, block 40 has total 41, which is not above it, and block 41 has 42, so it
  // is in block 41.
  for (std::uint64_t h = 0; h < one_a_block.size(); ++h) one_a_block[h] = h + 1;
  const Outs three_locked = {keys(1, 2), std::nullopt, std::nullopt, std::nullopt, keys(5, 6)};
  const std::string refused = "invalid node (too many outputs called locked)";
  struct Case {
    const char* name;
    std::vector<std::uint64_t> indexes;  // the middle three are the locked ones
    bool distribution_first;
    std::string want;
  };
  // From height 100, 60 blocks down is block 40. Of outputs 20, 40 and 41, the depths are 80, 60
  // and 59, so two count and the answer passes; 20, 30 and 40 all count and are refused. Outputs
  // 150 to 152 lie past the last total of 100, so they have no known block and don't count.
  // Without a distribution no depth is known and each locked output counts.
  const std::vector<Case> cases = {
      {"in blocks a miner's lock still holds", {30, 41, 50, 59, 80}, true, "ok"},
      {"two 60 blocks down or more, one 59", {10, 20, 40, 41, 80}, true, "ok"},
      {"all three 60 blocks down or more", {10, 20, 30, 40, 80}, true, refused},
      {"beyond the distribution", {30, 150, 151, 152, 160}, true, "ok"},
      {"no distribution asked yet", {30, 41, 50, 59, 80}, false, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_shared<PaymentNode>("a", true);
    a->distribution = one_a_block;
    a->outs = three_locked;
    XmrDecoySource source(a, nullptr, 100);
    if (c.distribution_first) {
      // Must come before the output request, since the source learns from this answer which block
      // an output is in. A failure here has to stop the test, or the row would exercise the case
      // without a distribution.
      ASSERT_TRUE(source.output_distribution(HeightRange::below(100)));
    }
    // Passed as a first request, because the guard doesn't apply to later ones.
    auto o = source.unlocked_outputs(c.indexes, true);
    EXPECT_EQ(o ? std::string("ok") : text_of(o.error()), c.want);
  }
}

TEST(DecoySource, NodesAAndB) {
  const std::string own_beside =
      "not enough Monero nodes answered (the Monero node couldn't be reached or answered badly (your own Monero "
      "node is used alone, never beside public nodes)); try again in a moment";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> nodes;  // label, own
    std::string want;  // "A+B" by labels and places, or the refusal
  };
  // A second node with the first one's label is skipped, so x, x, y, z gives places 0 and 2, and z
  // isn't needed. An own node beside others is refused even when it isn't first in the set.
  const std::vector<Case> cases = {
      {"the own node alone", {{"own", true}}, "0"},
      {"two operators", {{"x", false}, {"y", false}}, "0+1"},
      {"the first other operator", {{"x", false}, {"x", false}, {"y", false}, {"z", false}}, "0+2"},
      {"one operator", {{"x", false}, {"x", false}},
       "not enough Monero nodes answered (only one operator); try again in a moment"},
      {"no nodes", {}, "not enough Monero nodes answered (none); try again in a moment"},
      {"the own node beside a public one", {{"x", false}, {"own", true}}, own_beside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoneroNodeSet set;
    for (const auto& [label, own] : c.nodes) set.push_back(std::make_shared<PaymentNode>(label, own));
    // Finds the node by pointer, not by label, so two nodes of the same operator can be told
    // apart.
    auto place = [&](const std::shared_ptr<MoneroNode>& n) {
      return std::to_string(std::find(set.begin(), set.end(), n) - set.begin());
    };
    auto chosen = choose_decoy_nodes(set);
    // A missing `b` prints as a single place, which is how the own node alone shows up.
    EXPECT_EQ(chosen ? place(chosen->a) + (chosen->b ? "+" + place(chosen->b) : "") : chosen.error().message(),
              c.want);
  }
}

TEST(DecoySource, TheAttemptFlagIsTakenOnce) {
  auto a = std::make_shared<PaymentNode>("a");
  XmrDecoySource source(a, nullptr, 40);
  EXPECT_FALSE(source.take_first_request());
  // `attempt()` gives access to the flag itself, so the caller arms it by assignment.
  source.attempt() = true;
  EXPECT_TRUE(source.take_first_request());
  // Taking the flag also clears it. If it stayed set, later requests would count as first ones and
  // fall under the locked guard again.
  EXPECT_FALSE(source.take_first_request());
  EXPECT_FALSE(source.attempt());
}

// Takes the place of `run_joined` and returns false without calling the work, which reports that
// no thread was started.
bool cannot_start(const std::function<void()>&) { return false; }

TEST(DecoySource, EachQueryRunsOnAJoinedWorkerOfItsOwn) {
  const std::string failed = "invalid node (a node request failed)";
  struct Case {
    const char* name;
    bool throws;
    RunJoined run;
    std::string want;
  };
  // Both failures give the same sentence, and the exception's own text isn't passed on. An
  // exception that escaped a `std::thread` would end the whole process, so it has to be caught on
  // the worker.
  const Case cases[] = {
      {"honest", false, run_joined, "ok"},
      {"the node's call throws", true, run_joined, failed},
      {"no thread can be started", false, cannot_start, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_shared<PaymentNode>("a");
    a->distribution = std::vector<std::uint64_t>{1, 2, 3};
    a->outs = Outs{keys(1, 1)};
    a->throws = c.throws;
    XmrDecoySource source(a, nullptr, 40, c.run);
    auto d = source.output_distribution(HeightRange::below(3));
    EXPECT_EQ(d ? std::string("ok") : text_of(d.error()), c.want);
    if (c.run == run_joined) {
      // The stub notes its thread before it throws, so this holds for the throwing row too: the
      // call did run, and not on the test's thread.
      EXPECT_NE(a->thread, std::thread::id());
      EXPECT_NE(a->thread, std::this_thread::get_id());
    } else {
      EXPECT_EQ(a->thread, std::thread::id());  // nothing ran
    }
    a->thread = {};
    // In the throwing row this call raises `std::bad_alloc` where the first raised
    // `std::runtime_error`, and the same sentence is expected.
    auto o = source.unlocked_outputs({5}, false);
    EXPECT_EQ(o ? std::string("ok") : text_of(o.error()), c.want);
  }
}

TEST(SendError, DecoyFailuresAsThePaymentReportsThem) {
  struct Case {
    DaemonTransportError e;
    std::string want;
  };
  // The kind decides the sentence. An invalid node is reported as a disagreement and its detail
  // dropped, even when a request failed and nothing was compared. Interface and internal errors
  // become too few answers, with the full display text kept in the brackets.
  const Case cases[] = {
      {DaemonTransportError::invalid_node("the operators' outputs differ"),
       "Monero nodes disagree about what a payment needs, so nothing was signed"},
      {DaemonTransportError::invalid_node("a node request failed"),
       "Monero nodes disagree about what a payment needs, so nothing was signed"},
      {DaemonTransportError::interface("the Monero node couldn't be reached or answered badly (down)"),
       "not enough Monero nodes answered (interface error (the Monero node couldn't be reached or answered "
       "badly (down))); try again in a moment"},
      {DaemonTransportError::internal("not enough blocks to select decoys"),
       "not enough Monero nodes answered (internal error (not enough blocks to select decoys)); try again in a "
       "moment"},
  };
  for (const Case& c : cases) EXPECT_EQ(send_error_of_decoys(c.e).message(), c.want) << c.e.display();
}

TEST(SendError, SentencesWithTheirNumbers) {
  struct Case {
    XmrSendError e;
    std::string want;
  };
  // Amounts are in XMR's smallest unit, 10^-12, and are printed with all twelve decimals:
  // 180'000'001 gives 0.000180000001 and 5 gives 0.000000000005. The non-zero last digits would
  // expose any rounding or lost padding.
  const Case cases[] = {
      {XmrSendError::not_enough(180'000'001, 5),
       "not enough XMR can be spent now: 0.000180000001 XMR needed with the fee, 0.000000000005 XMR spendable"},
      {XmrSendError::fee_too_high(10'000'000'001),
       "the network fee would be 0.010000000001 XMR, more than any payment should cost; nothing was signed"},
      {XmrSendError::build("planned for another amount"),
       "the payment couldn't be built (planned for another amount); nothing was signed"},
      {XmrSendError::of(XmrSendError::Kind::TooManyInputs),
       "this amount needs more than 16 of this wallet's coins in one payment; send less, or send it in parts"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.message(), c.want);
}

}  // namespace
}  // namespace solvenby::xmr::send
