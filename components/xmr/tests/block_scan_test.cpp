// The scan step over small chains served by fake nodes: batches and the
// agreed tip, operators that lie (another block, too few blocks, output
// numbering missing, extra or broken, a wrong block number), reorganisations
// in own mode, heavy blocks held and let through, the owned-output limit,
// and that a failed batch leaves the state exactly as it was.
#include "xmr/scan/block_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "xmr_tx/testing/fake_payment.h"
#include "xmr/testing/node_stub.h"

namespace solvenby::xmr {
namespace {

using monero_daemon_rpc::ScanBlock;
using scan::ScanProgress;
namespace fake = xmr_tx::testing;

MoneroKeys wallet_keys() {
  MoneroKeys k;
  k.spend = fake::small_scalar(424242);
  auto h = xmr_tx::hash_to_scalar(k.spend.view());
  k.view = Secret(ByteView(h));
  return k;
}

// What a block of the fake chain holds.
struct BlockPlan {
  std::vector<fake::Recipient> miner_pays;  // the miner transaction's outputs
  std::vector<xmr_tx::Transaction> txs;
  std::size_t extra_keys = 0;  // padding keys in the miner's extra (work)
};

// Blocks 0..n-1 linked by hash; `branch` makes another chain's blocks.
std::vector<ScanBlock> make_chain(const std::vector<BlockPlan>& plans, std::uint8_t branch = 0,
                                  std::vector<ScanBlock> base = {}) {
  std::vector<ScanBlock> chain = std::move(base);
  std::uint64_t index = 1000;
  if (!chain.empty()) index = *chain.back().first_rct_output_index + 1 + 2 * chain.back().transactions.size();
  for (std::size_t h = chain.size(); h < plans.size(); ++h) {
    const BlockPlan& p = plans[h];
    xmr_tx::Block block;
    std::vector<fake::Recipient> pays = p.miner_pays;
    if (pays.empty()) pays.push_back({fake::point_of(fake::small_scalar(9)), fake::point_of(fake::small_scalar(8)), 1, false});
    block.miner_tx = fake::pay(pays, {.seed = h * 10 + branch, .miner = true});
    block.miner_tx.prefix.inputs = {xmr_tx::InputGen{h}};
    for (std::size_t k = 0; k < p.extra_keys; ++k) {
      block.miner_tx.prefix.extra.push_back(0x01);
      block.miner_tx.prefix.extra.resize(block.miner_tx.prefix.extra.size() + 32, 0x33);
    }
    block.miner_tx.blob = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), branch};
    block.miner_tx.prefix_len = block.miner_tx.blob.size();
    block.header.prev_id = chain.empty() ? xmr_tx::Hash32{} : xmr_tx::block_hash(chain.back().block);
    block.header.timestamp = 1'700'000'000 + 120 * h;
    block.header_blob = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), branch, 0x55};
    std::uint64_t outputs = block.miner_tx.prefix.outputs.size();
    std::vector<monero_daemon_rpc::PrunedTx> txs;
    for (std::size_t t = 0; t < p.txs.size(); ++t) {
      txs.push_back({p.txs[t], xmr_tx::Hash32{}});
      xmr_tx::Hash32 id{};
      id[0] = static_cast<std::uint8_t>(h);
      id[1] = static_cast<std::uint8_t>(t + 1);
      id[2] = branch;
      block.tx_hashes.push_back(id);
      outputs += p.txs[t].prefix.outputs.size();
    }
    chain.push_back(monero_daemon_rpc::scan_block_of(std::move(block), std::move(txs), index));
    index += outputs;
  }
  return chain;
}

// A daemon serving a chain, honest unless told to lie.
struct FakeNode final : testing::NodeStub {
  enum class Lie { None, ShortBatch, DropIndex, ExtraIndex, ShiftIndex, WrongNumber, Down };
  FakeNode(std::string l, bool own, std::vector<ScanBlock> c, Lie lie = Lie::None)
      : label_(std::move(l)), own_(own), chain(std::move(c)), lie(lie) {}
  std::string label() const override { return label_; }
  bool is_own() const override { return own_; }
  Result<std::uint64_t, XmrNodeError> height() override {
    if (lie == Lie::Down) return std::unexpected(XmrNodeError::unreachable("down"));
    return chain.size() - 1;
  }
  Result<xmr_tx::Hash32, XmrNodeError> block_hash(std::uint64_t h) override {
    if (h >= chain.size()) return std::unexpected(XmrNodeError::unreachable("no such block"));
    return xmr_tx::block_hash(chain[h].block);
  }
  Result<std::vector<ScanBlock>, XmrNodeError> scannable_blocks(std::uint64_t first, std::uint64_t last) override {
    ++fetches;
    if (last >= chain.size()) return std::unexpected(XmrNodeError::unreachable("no such block"));
    std::vector<ScanBlock> out(chain.begin() + first, chain.begin() + last + 1);
    const bool batch = last > first;  // single-block witness questions stay honest
    if (batch) {
      switch (lie) {
        case Lie::ShortBatch: out.pop_back(); break;
        case Lie::DropIndex: out.back().first_rct_output_index.reset(); break;
        case Lie::ExtraIndex:
          out.back().block.miner_tx.prefix.outputs = {};
          out.back().transactions = {};
          out.back().block.tx_hashes = {};
          break;
        case Lie::ShiftIndex: *out.back().first_rct_output_index += 1; break;
        case Lie::WrongNumber: {
          static const xmr_tx::InputView kWrong = [] {
            xmr_tx::InputView in;
            in.generating = true;
            in.height = 9999;
            return in;
          }();
          out.back().block.miner_tx.prefix.inputs = std::span(&kWrong, 1);
          break;
        }
        default: break;
      }
    }
    return out;
  }
  Result<bool, XmrNodeError> get_transactions(const xmr_tx::Hash32&) override {
    return std::unexpected(XmrNodeError::unreachable("not asked here"));
  }
  Result<bool, XmrNodeError> get_info() override { return true; }
  std::string label_;
  bool own_;
  std::vector<ScanBlock> chain;
  Lie lie;
  int fetches = 0;
};

class BlockScan : public ::testing::Test {
 protected:
  MoneroKeys keys = wallet_keys();
  XmrViewPair pair = *view_pair_from_keys(keys);
  fake::Recipient primary(std::uint64_t amount) const {
    return {pair.spend_public, *xmr_tx::public_key_of(pair.view), amount, false};
  }
  fake::Recipient sub(std::uint32_t i, std::uint64_t amount) const {
    auto k = *xmr_tx::subaddress_keys(pair.view, pair.spend_public, 0, i);
    return {k.spend_public, k.view_public, amount, true};
  }
  // 45 blocks: miner pays at 2 and 30, a subaddress payment at 25.
  std::vector<BlockPlan> plans() const {
    std::vector<BlockPlan> p(45);
    p[2].miner_pays = {primary(50)};
    p[30].miner_pays = {primary(70)};
    p[25].txs = {fake::pay({sub(4, 9), primary(11)}, {.seed = 25, .additional_keys = true})};
    return p;
  }
  std::shared_ptr<FakeNode> node(std::string label, bool own, std::vector<ScanBlock> c,
                                 FakeNode::Lie lie = FakeNode::Lie::None) {
    return std::make_shared<FakeNode>(std::move(label), own, std::move(c), lie);
  }
  Result<ScanProgress, XmrScanError> step(ScanState& s, const MoneroNodeSet& nodes) {
    return scan::scan_blocks(s, keys, nodes, &cache);
  }
  void scan_to_tip(ScanState& s, const MoneroNodeSet& nodes) {
    for (int i = 0; i < 100; ++i) {
      auto r = step(s, nodes);
      ASSERT_TRUE(r) << r.error().message();
      if (r->kind == ScanProgress::Kind::UpToDate) return;
    }
    FAIL() << "no end";
  }
  scan::ScannerCache cache;
};

TEST_F(BlockScan, OwnNodeScansInBatchesOfTwentyAndFindsTheOutputs) {
  ScanState s = ScanState::fresh(0);
  MoneroNodeSet nodes{node("own", true, make_chain(plans()))};
  std::vector<ScanProgress> want = {{ScanProgress::Kind::Scanned, 0, 19, 0},
                                    {ScanProgress::Kind::Scanned, 20, 39, 0},
                                    {ScanProgress::Kind::Scanned, 40, 44, 0},
                                    {ScanProgress::Kind::UpToDate, 0, 0, 44}};
  for (const ScanProgress& w : want) {
    auto r = step(s, nodes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, w);
  }
  EXPECT_TRUE(s.caught_up);
  EXPECT_EQ(s.next, 45u);
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>> by_height_amount;
  for (const Owned& o : s.outputs) by_height_amount[o.amount] = {o.height, o.minor};
  EXPECT_EQ(by_height_amount, (std::map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>>{
                                  {50, {2, 0}}, {70, {30, 0}}, {9, {25, 4}}, {11, {25, 0}}}));
  EXPECT_EQ(s.recent.size(), 3u);
  EXPECT_EQ(s.recent.back().hash, xmr_tx::block_hash(make_chain(plans())[44].block));
  // next == tip + 1: nothing is fetched.
  const auto* own = static_cast<FakeNode*>(nodes[0].get());
  const int fetched = own->fetches;
  ASSERT_TRUE(step(s, nodes));
  EXPECT_EQ(own->fetches, fetched);
}

TEST_F(BlockScan, TheTipNeedsTwoOperatorsAndTheOwnNodeStandsAlone) {
  const auto chain = make_chain(plans());
  auto shorter = chain;
  shorter.resize(30);
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, bool, std::size_t, bool>> nodes;  // label, own, length, down
    std::optional<std::uint64_t> tip;
    XmrScanError::Kind error = XmrScanError::Kind::Disagree;
    std::uint64_t answered = 0;
  };
  const std::vector<Case> cases = {
      {"two operators: the lower of the two", {{"a", false, 45, false}, {"b", false, 30, false}}, 29},
      {"three operators: the second highest", {{"a", false, 30, false}, {"b", false, 45, false}, {"c", false, 40, false}}, 39},
      {"own node alone", {{"own", true, 30, false}}, 29},
      {"one label twice is one operator", {{"a", false, 45, false}, {"a", false, 45, false}}, {}, XmrScanError::Kind::NotEnoughNodes, 1},
      {"a failing node leaves its label to the next",
       {{"a", false, 45, true}, {"a", false, 45, false}, {"b", false, 45, false}}, 44},
      {"own beside public", {{"own", true, 45, false}, {"b", false, 45, false}}, {}, XmrScanError::Kind::Node},
      {"two own nodes", {{"own", true, 45, false}, {"own2", true, 45, false}}, {}, XmrScanError::Kind::Node},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoneroNodeSet nodes;
    for (const auto& [label, own, length, down] : c.nodes) {
      auto ch = chain;
      ch.resize(length);
      nodes.push_back(node(label, own, ch, down ? FakeNode::Lie::Down : FakeNode::Lie::None));
    }
    auto t = agreed_tip(nodes);
    if (c.tip) {
      ASSERT_TRUE(t) << t.error().message();
      EXPECT_EQ(t->tip, *c.tip);
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().kind, c.error);
      if (c.error == XmrScanError::Kind::NotEnoughNodes) {
        EXPECT_EQ(t.error().message(), "not enough Monero nodes answered (1 of 2 needed)");
      } else {
        EXPECT_EQ(t.error().message(),
                  "the Monero node couldn't be reached or answered badly (your own Monero node is "
                  "used alone, never beside public nodes)");
      }
    }
  }
}

TEST_F(BlockScan, ALyingOperatorIsPassedOverAndAloneItChangesNothing) {
  const auto chain = make_chain(plans());
  ScanState honest = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(honest, {node("b", false, chain), node("c", false, chain)}));
  struct Case {
    const char* name;
    FakeNode::Lie lie;
    bool other_chain;
    std::string alone_error;
  };
  const std::vector<Case> cases = {
      {"another chain", FakeNode::Lie::None, true, "Monero nodes disagree about the chain, so nothing new is shown"},
      {"19 blocks for 20", FakeNode::Lie::ShortBatch, false, "not the blocks asked for"},
      {"an output index missing", FakeNode::Lie::DropIndex, false, "output indexes missing or extra"},
      {"an output index extra", FakeNode::Lie::ExtraIndex, false, "output indexes missing or extra"},
      {"indexes that don't follow on", FakeNode::Lie::ShiftIndex, false, "output indexes don't follow on"},
      {"a block with the wrong number", FakeNode::Lie::WrongNumber, false, "a block with the wrong number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto liar_chain = c.other_chain ? make_chain(plans(), 7) : chain;
    // With two honest operators beside it the scan ends as an honest one.
    ScanState s = ScanState::fresh(0);
    ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, {node("liar", false, liar_chain, c.lie), node("b", false, chain),
                                            node("c", false, chain)}));
    EXPECT_EQ(s, honest);
    // Beside one honest operator the step fails and the state stays as it was.
    ScanState t = ScanState::fresh(0);
    ASSERT_TRUE(step(t, {node("b", false, chain), node("c", false, chain)}));  // one batch in
    const ScanState before = t;
    auto r = step(t, {node("liar", false, liar_chain, c.lie), node("b", false, chain)});
    if (c.other_chain) {
      // Its blocks are never confirmed, and it never confirms the honest end.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, XmrScanError::Kind::Disagree);
      EXPECT_EQ(t, before);
      continue;
    }
    // The liar is passed over as a source; the honest node serves the batch.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->kind, ScanProgress::Kind::Scanned);
    // The liar as the only source in own mode shows its fault.
    ScanState u = ScanState::fresh(0);
    ASSERT_TRUE(step(u, {node("own", true, chain)}));
    const ScanState before_own = u;
    auto own = step(u, {node("own", true, liar_chain, c.lie)});
    ASSERT_FALSE(own);
    EXPECT_NE(own.error().message().find(c.alone_error), std::string::npos) << own.error().message();
    EXPECT_EQ(u, before_own);
  }
}

TEST_F(BlockScan, AReorganisationStepsBackAndTheNewBranchReplacesTheOld) {
  auto p = plans();
  const auto old_chain = make_chain(p);
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, {node("own", true, old_chain)}));
  // Spend the output of block 2 in block 41 of the old chain.
  const Owned first = *std::find_if(s.outputs.begin(), s.outputs.end(), [](const Owned& o) { return o.height == 2; });
  // A new branch from block 35: the spend and the block-30 payment stay, a new payment at 38.
  p.resize(50);
  p[38].miner_pays = {sub(6, 123)};
  xmr_tx::Transaction spend;
  spend.prefix.version = 2;
  spend.prefix.inputs = {xmr_tx::InputToKey{0, {1}, first.key_image}};
  p[36].txs = {spend};
  std::vector<ScanBlock> base(old_chain.begin(), old_chain.begin() + 35);
  const auto new_chain = make_chain(p, 1, base);
  std::vector<ScanProgress> seen;
  MoneroNodeSet nodes{node("own", true, new_chain)};
  for (int i = 0; i < 20; ++i) {
    auto r = step(s, nodes);
    ASSERT_TRUE(r) << r.error().message();
    seen.push_back(*r);
    if (r->kind == ScanProgress::Kind::UpToDate) break;
  }
  // The fork at 35 lies in the second batch: both newer batches are undone
  // one step at a time, then the new branch is scanned.
  const std::vector<ScanProgress> want = {{ScanProgress::Kind::SteppedBack, 0, 40, 0},
                                          {ScanProgress::Kind::SteppedBack, 0, 20, 0},
                                          {ScanProgress::Kind::Scanned, 20, 39, 0},
                                          {ScanProgress::Kind::Scanned, 40, 49, 0},
                                          {ScanProgress::Kind::UpToDate, 0, 0, 49}};
  EXPECT_EQ(seen, want);
  ScanState fresh = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(fresh, nodes));
  EXPECT_EQ(s.outputs, fresh.outputs);
  EXPECT_EQ(s.next_ringct, fresh.next_ringct);
  EXPECT_EQ(s.recent.back(), fresh.recent.back());
  auto spent = std::find_if(s.outputs.begin(), s.outputs.end(), [&](const Owned& o) { return o.key == first.key; });
  ASSERT_TRUE(spent->spent);
  EXPECT_EQ(spent->spent->height, 36u);
  EXPECT_TRUE(std::any_of(s.outputs.begin(), s.outputs.end(), [](const Owned& o) { return o.minor == 6 && o.amount == 123; }));
}

TEST_F(BlockScan, PopBlockUndoesTheNewestBatchAndReportsDeepReorgWhenNothingIsLeft) {
  auto p = plans();
  xmr_tx::Transaction spend;
  spend.prefix.version = 2;
  ScanState probe = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(probe, {node("own", true, make_chain(p))}));
  const Owned first = *std::find_if(probe.outputs.begin(), probe.outputs.end(), [](const Owned& o) { return o.height == 2; });
  spend.prefix.inputs = {xmr_tx::InputToKey{0, {1}, first.key_image}};
  p[41].txs = {spend};
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, {node("own", true, make_chain(p))}));
  auto spent = std::find_if(s.outputs.begin(), s.outputs.end(), [&](const Owned& o) { return o.key == first.key; });
  ASSERT_TRUE(spent->spent);
  EXPECT_EQ(spent->spent->height, 41u);
  auto back = scan::pop_block(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to, 40u);
  EXPECT_EQ(s.next, 40u);
  EXPECT_FALSE(s.next_ringct);
  spent = std::find_if(s.outputs.begin(), s.outputs.end(), [&](const Owned& o) { return o.key == first.key; });
  EXPECT_FALSE(spent->spent);
  ASSERT_TRUE(spent->pending);
  EXPECT_EQ(spent->pending->tx, make_chain(p)[41].block.tx_hashes[0]);
  // Rewinding for a node change keeps the oldest batch.
  EXPECT_EQ(s.rewind_for_node_change(), std::optional<std::uint64_t>(20));
  EXPECT_EQ(s.rewind_for_node_change(), std::nullopt);
  ASSERT_TRUE(scan::pop_block(s));
  auto deep = scan::pop_block(s);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, XmrScanError::Kind::DeepReorg);
  // Nothing remembered above the start: a scan step cannot link.
  s.next = 5;
  auto r = step(s, {node("own", true, make_chain(p))});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmrScanError::Kind::DeepReorg);
}

TEST_F(BlockScan, HeavyBlocksAreHeldBackUntilAllowed) {
  auto p = plans();
  p.resize(30);
  // One output and its own key in every miner transaction: block 2 with
  // 99,998 more keys is 1 * (1 + 99,999) = 100,000 units, just within the
  // limit; block 4 with one more is held back; block 5 is 100,000 again.
  p[2].extra_keys = 99'998;
  p[4].extra_keys = 99'999;
  p[5].extra_keys = 99'998;
  const auto chain = make_chain(p);
  ScanState s = ScanState::fresh(0);
  MoneroNodeSet nodes{node("own", true, chain)};
  auto r = step(s, nodes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (ScanProgress{ScanProgress::Kind::Scanned, 0, 3, 0}));
  const ScanState held = s;
  r = step(s, nodes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Monero block 4 asks for far more work to scan than usual, so scanning stopped there; you "
            "can let it scan that block anyway (it may take a while)");
  EXPECT_EQ(s, held);
  s.allow_heavy = 4;
  r = step(s, nodes);
  ASSERT_TRUE(r) << r.error().message();
  // The allowed block (100,001) and block 5 (100,000) exceed the batch
  // total together: the batch is cut after its first block, which is never
  // cut for the total.
  EXPECT_EQ(*r, (ScanProgress{ScanProgress::Kind::Scanned, 4, 4, 0}));
}

TEST_F(BlockScan, TheOwnedOutputLimitRefusesTheBatch) {
  ScanState s = ScanState::fresh(0);
  for (std::size_t i = 0; i < kMaxOwnedOutputs; ++i) {
    Owned o;
    o.tx[0] = 0xee;
    o.index = i;
    o.key[0] = static_cast<std::uint8_t>(i);
    o.key[1] = static_cast<std::uint8_t>(i >> 8);
    o.key[31] = 0x77;
    o.major = 1;
    s.outputs.push_back(o);
  }
  const ScanState before = s;
  auto r = step(s, {node("own", true, make_chain(plans()))});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmrScanError::Kind::TooManyOutputs);
  EXPECT_EQ(s, before);
}

TEST_F(BlockScan, TheLookaheadGrowsWithinABatchAndTheTableIsKept) {
  // A payment to minor 150 (inside the first lookahead of 200) and, later in
  // the same batch, one to minor 300, inside only the grown lookahead (350).
  auto p = plans();
  p[5].miner_pays = {sub(150, 15)};
  p[9].miner_pays = {sub(300, 30)};
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, {node("own", true, make_chain(p))}));
  auto has = [&](std::uint32_t minor) {
    return std::any_of(s.outputs.begin(), s.outputs.end(), [&](const Owned& o) { return o.minor == minor; });
  };
  EXPECT_TRUE(has(150));
  EXPECT_TRUE(has(300));
  // The table now watches 300 + 200 subaddresses and the primary address;
  // it is grown in place, never made again, and never shrinks.
  const xmr_tx::OutputScanner* grown = cache.scanner_for(pair, 200);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->watched(), 501u);
  EXPECT_EQ(cache.scanner_for(pair, 600), grown);
  EXPECT_EQ(grown->watched(), 601u);
}

TEST(BlockWork, CountsOutputsTimesKeysAndSaturates) {
  Bytes two_keys{0x01};
  two_keys.resize(33, 1);
  two_keys.push_back(0x01);
  two_keys.resize(66, 2);
  EXPECT_EQ(scan::block_work(3, two_keys), 9u);
  EXPECT_EQ(scan::block_work(3, Bytes{0x09}), 3u);  // an extra that doesn't parse: no keys
  EXPECT_EQ(scan::block_work(~0ull, two_keys), ~0ull);
  EXPECT_EQ(scan::rescan_start(100, 6000), 100u);
  EXPECT_EQ(scan::rescan_start(5000, 6000), 960u);
  EXPECT_EQ(scan::rescan_start(5000, 100), 0u);
}

}  // namespace
}  // namespace solvenby::xmr
