// Decoding a 16 MiB get_blocks.bin answer into blocks to scan, beside a
// bare walk of the same bytes by the epee reader alone (every field visited
// and skipped), in the same run so that the two compare as a ratio. The
// answer holds blocks of ten pruned RingCT transactions (two inputs of
// sixteen ring members, two tagged outputs) with their output indexes. The
// decoder is handed the answer as the client hands it over, shared and
// never copied, and the blocks borrow from it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"
#include "monero_daemon_rpc/testing/epee_writer.h"
#include "xmr_tx/testing/tx_writer.h"

namespace solvenby::monero_daemon_rpc {
namespace {

using namespace epee_testing;

const std::shared_ptr<const Bytes>& answer_16mib() {
  static const std::shared_ptr<const Bytes> a = std::make_shared<const Bytes>([] {
    constexpr std::size_t kTarget = 16u << 20;
    const Bytes tx = xmr_tx::testing::write_tx({.inputs = 2, .ring = 16, .outputs = 2, .rct_type = 6}).pruned();
    std::vector<Bytes> blocks, groups;
    std::size_t total = 0;
    std::uint64_t next_index = 0, height = 1;
    while (total < kTarget) {
      const Bytes miner = xmr_tx::testing::write_tx(
                              {.miner = true, .height = height++, .outputs = 1, .rct_type = 0})
                              .whole();
      const Bytes block = xmr_tx::testing::write_block(Bytes(32, 1), miner,
                                                       std::vector<Bytes>(10, Bytes(32, 2)));
      std::vector<Bytes> txs;
      std::vector<Bytes> lists{object({array_field("indices", 5, {le64(next_index++)})})};
      for (int i = 0; i < 10; ++i) {
        txs.push_back(object({bytes_field("blob", tx), bytes_field("prunable_hash", Bytes(32, 3))}));
        lists.push_back(object({array_field("indices", 5, {le64(next_index), le64(next_index + 1)})}));
        next_index += 2;
      }
      blocks.push_back(object({bytes_field("block", block), array_field("txs", 12, txs)}));
      groups.push_back(object({array_field("indices", 12, lists)}));
      total += blocks.back().size() + groups.back().size();
    }
    return answer({str_field("status", "OK"), array_field("blocks", 12, blocks),
                   array_field("output_indices", 12, groups)});
  }());
  return a;
}

void BM_DecodeGetBlocks(benchmark::State& state) {
  const std::shared_ptr<const Bytes>& a = answer_16mib();
  for (auto _ : state) {
    auto r = epee::decode_get_blocks(a);
    if (!r || !std::holds_alternative<std::vector<ScanBlock>>(*r)) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a->size()));
}
BENCHMARK(BM_DecodeGetBlocks)->Unit(benchmark::kMillisecond);

void BM_BareEpeeWalk(benchmark::State& state) {
  const Bytes& a = *answer_16mib();
  for (auto _ : state) {
    epee::Reader r(a);
    auto w = r.root([](epee::Field&) -> epee::Step { return epee::Next::Continue; });
    if (!w) std::abort();
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}
BENCHMARK(BM_BareEpeeWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
