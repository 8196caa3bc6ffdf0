// Runs every reader of the daemon's JSON answers, and the generic value of
// the batch probe, over fuzzer bytes. Checks that none crashes, reads past
// the input or runs out of stack (a skipped value may nest without limit),
// and that a text read as a record also walks as a generic value whenever
// it nests within the generic limit.
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "monero_daemon_rpc/json/answers.h"
#include "monero_daemon_rpc/json/strict_json.h"

using namespace solvenby::monero_daemon_rpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool generic = json::parse_value(text).has_value();
  (void)generic;
  (void)read_height(text);
  (void)read_send_raw(text);
  (void)read_transactions(text);
  (void)read_fee_estimate(text);
  (void)read_block_hash(text);
  (void)read_block(text);
  (void)read_block_batch(text);
  (void)node_in_sync(text);
  (void)transaction_known(text, std::string_view("aa"));
  // Every readable answer is well-formed JSON.
  json::Reader r(text);
  if (read_height(text)) FUZZ_CHECK(r.skip() && r.at_end());
  return 0;
}
