// Runs the epee decoders over fuzzer bytes: the status check, the output
// indexes, the outputs (the count asked taken from the first byte), both
// passes of the distribution and the get_blocks.bin reader. Checks that
// none crashes or reads past the input, that the outputs decoder keeps the
// entries that were there, and that a decoded distribution has exactly the
// values asked for.
#include <cstdint>

#include "common/fuzz_check.h"
#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"

using namespace solvenby;
using namespace solvenby::monero_daemon_rpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t asked = data[0];
  const ByteView in(data + 1, size - 1);
  (void)epee::decode_status(in);
  (void)epee::decode_o_indexes(in);
  std::vector<epee::OutputEntry> outs(2);
  auto g = epee::decode_get_outs(in, asked, outs);
  FUZZ_CHECK(outs.size() >= 2);
  if (g) FUZZ_CHECK(outs.size() == 2 + asked);
  (void)epee::decode_output_distribution_entry(in);
  if (auto d = epee::decode_output_distribution(in, asked)) FUZZ_CHECK(d->size() == asked);
  if (auto b = epee::decode_get_blocks(in)) {
    if (auto* list = std::get_if<std::vector<ScanBlock>>(&*b)) {
      for (const ScanBlock& s : *list) FUZZ_CHECK(s.block.number().has_value());
    }
  }
  return 0;
}
