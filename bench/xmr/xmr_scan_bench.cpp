// Outputs scanned per second by the scan step over recorded blocks with
// many outputs (two per transaction, a few of them ours), served by an
// in-memory node, beside a bare loop of the same per-output work on
// libsodium in the same run: the derivation 8aR of each transaction key,
// the view tag of each output and, where the tag matches, Hs, the point
// subtraction and the table lookup. The counter "outputs_per_s" of each is
// the figure; the goal is the scan step at 0.8 of the bare loop or better.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>
#include <unordered_map>

#include "bench_smoke.h"
#include "xmr/scan/block_scan.h"
#include "xmr/testing/node_stub.h"
#include "xmr_tx/testing/fake_payment.h"

namespace {

using namespace solvenby;
using monero_daemon_rpc::ScanBlock;
namespace fake = xmr_tx::testing;

// Both benchmarks work on one recorded set, built on first use and not changed afterwards: a key
// pair, linked blocks in which a few payments go to those keys and the rest to a stranger, and the
// total number of outputs. BM_ScanStep gets the blocks through MemoryNode, which answers from that
// set, while BM_BareLoop walks them directly. Each turns the same output total into its rate, and
// each reports an error when it finds nothing, so a run that matches no output gives no figure.
struct Recorded {
  xmr::MoneroKeys keys;
  std::vector<ScanBlock> blocks;
  std::size_t outputs = 0;
};

const Recorded& recorded() {
  static const Recorded r = [] {
    Recorded rec;
    rec.keys.spend = fake::small_scalar(31337);
    // The view key is a hash of the spend key, so the whole key pair follows from one fixed scalar
    // and is the same in every run.
    auto h = xmr_tx::hash_to_scalar(rec.keys.spend.view());
    rec.keys.view = Secret(ByteView(h));
    auto pair = *xmr::view_pair_from_keys(rec.keys);
    const fake::Recipient ours{pair.spend_public, *xmr_tx::public_key_of(pair.view), 5, false};
    const fake::Recipient stranger{fake::point_of(fake::small_scalar(5)), fake::point_of(fake::small_scalar(6)), 7, false};
    const std::size_t blocks = bench::sized<std::size_t>(20, 1), txs_per_block = bench::sized<std::size_t>(100, 2);
    std::uint64_t index = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      xmr_tx::Block block;
      block.miner_tx = fake::pay({stranger}, {.seed = 100000 + b, .miner = true});
      block.miner_tx.prefix.inputs = {xmr_tx::InputGen{b}};
      block.miner_tx.blob = {static_cast<std::uint8_t>(b)};
      block.miner_tx.prefix_len = 1;
      block.header_blob = {static_cast<std::uint8_t>(b), 1};
      // Links each block to the hash of the one before it; the first has no predecessor and keeps
      // the default prev_id.
      if (!rec.blocks.empty()) block.header.prev_id = xmr_tx::block_hash(rec.blocks.back().block);
      std::vector<monero_daemon_rpc::PrunedTx> txs;
      // Starts at 1 for the miner's output. With 100 transactions of two outputs a block holds
      // 201, so the blocks start at index 0, 201, 402 and 20 blocks give 4,020.
      std::size_t outputs = 1;
      for (std::size_t t = 0; t < txs_per_block; ++t) {
        // Transactions 0, 25, 50 and 75 of 100 pay our keys. Number 0 always does, so even the
        // short run has something to find.
        txs.push_back({fake::pay({t % 25 == 0 ? ours : stranger, stranger}, {.seed = b * 1000 + t + 1}), {}});
        xmr_tx::Hash32 id{};
        id[0] = static_cast<std::uint8_t>(b);
        id[1] = static_cast<std::uint8_t>(t);
        id[2] = static_cast<std::uint8_t>(t >> 8);
        block.tx_hashes.push_back(id);
        outputs += 2;
      }
      ScanBlock sb = monero_daemon_rpc::scan_block_of(std::move(block), std::move(txs), index);
      index += outputs;
      rec.outputs += outputs;
      rec.blocks.push_back(std::move(sb));
    }
    return rec;
  }();
  return r;
}

struct MemoryNode final : xmr::testing::NodeStub {
  std::string label() const override { return "own"; }
  bool is_own() const override { return true; }
  Result<std::uint64_t, xmr::XmrNodeError> height() override { return recorded().blocks.size() - 1; }
  Result<xmr_tx::Hash32, xmr::XmrNodeError> block_hash(std::uint64_t h) override {
    return xmr_tx::block_hash(recorded().blocks[h].block);
  }
  Result<bool, xmr::XmrNodeError> get_transactions(const xmr_tx::Hash32&) override { return false; }
  Result<bool, xmr::XmrNodeError> get_info() override { return true; }
  Result<std::vector<ScanBlock>, xmr::XmrNodeError> scannable_blocks(std::uint64_t first, std::uint64_t last) override {
    // `last` is inclusive, hence the + 1. The range is not checked here: both ends must lie within
    // the recorded blocks, with `first` not above `last`.
    return std::vector<ScanBlock>(recorded().blocks.begin() + first, recorded().blocks.begin() + last + 1);
  }
};

void BM_ScanStep(benchmark::State& state) {
  const Recorded& rec = recorded();
  xmr::MoneroNodeSet nodes{std::make_shared<MemoryNode>()};
  xmr::scan::ScannerCache cache;
  for (auto _ : state) {
    // A new state for each iteration makes the scan start over; the cache above it is kept from
    // one iteration to the next.
    xmr::ScanState s = xmr::ScanState::fresh(0);
    auto r = xmr::scan::scan_blocks(s, rec.keys, nodes, &cache);
    if (!r || s.outputs.empty()) {
      state.SkipWithError("the scan step failed");
      return;
    }
    benchmark::DoNotOptimize(s);
  }
  // The library multiplies the total by the iterations before dividing by time: 4,020 outputs in
  // 10 ms each round is 402,000 per second.
  state.counters["outputs_per_s"] =
      benchmark::Counter(static_cast<double>(rec.outputs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanStep)->Unit(benchmark::kMillisecond);

void BM_BareLoop(benchmark::State& state) {
  const Recorded& rec = recorded();
  auto pair = *xmr::view_pair_from_keys(rec.keys);
  std::unordered_map<std::uint64_t, std::uint32_t> table;  // first 8 bytes of each watched key
  auto key8 = [](const xmr_tx::Key32& k) {
    std::uint64_t v;
    std::memcpy(&v, k.data(), 8);
    return v;
  };
  // Entry 0 is the main spend key and 1 to 200 are subaddresses, all entered before the timed
  // loop.
  table[key8(pair.spend_public)] = 0;
  for (std::uint32_t i = 1; i <= 200; ++i)
    table[key8(xmr_tx::subaddress_keys(pair.view, pair.spend_public, 0, i)->spend_public)] = i;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const ScanBlock& b : rec.blocks) {
      auto one = [&](const xmr_tx::TxView& tx) {
        const auto keys = xmr_tx::extra_keys(tx.prefix.extra);
        xmr_tx::Key32 d{};
        // The scalar is used unclamped because clamping would change it and so give another point
        // than the sender's.
        if (crypto_scalarmult_ed25519_noclamp(d.data(), pair.view.data(), keys.main->data()) != 0) return;
        // Three doublings turn aR into 2aR, 4aR and 8aR.
        for (int k = 0; k < 3; ++k) {
          xmr_tx::Key32 q{};
          if (crypto_core_ed25519_add(q.data(), d.data(), d.data()) != 0) return;
          d = q;
        }
        for (std::size_t i = 0; i < tx.prefix.outputs.size(); ++i) {
          // The tag is one byte, so about 255 in 256 of the stranger's outputs stop here, before
          // the costly point arithmetic.
          if (xmr_tx::view_tag(d, i) != tx.prefix.outputs[i].view_tag) continue;
          const auto s = xmr_tx::derivation_scalar(d, i);
          xmr_tx::Key32 sg{}, spend{};
          if (crypto_scalarmult_ed25519_base_noclamp(sg.data(), s.data()) != 0 ||
              crypto_core_ed25519_sub(spend.data(), tx.prefix.outputs[i].key.data(), sg.data()) != 0)
            continue;
          // Taking Hs·G from the output key leaves the spend key that was paid, which is in the
          // table only if it is ours.
          found += table.count(key8(spend));
        }
      };
      one(b.block.miner_tx);
      for (const auto& t : b.transactions) one(t.tx);
    }
    if (found == 0) {
      state.SkipWithError("the bare loop found nothing");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["outputs_per_s"] =
      benchmark::Counter(static_cast<double>(rec.outputs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

}  // namespace
