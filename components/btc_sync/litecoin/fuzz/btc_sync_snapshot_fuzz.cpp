// Arbitrary bytes through both snapshot readers: no crash and no allocation
// beyond what the bytes can hold. When the first byte is odd the rest goes
// behind a valid prefix of the kind it picks, so the fuzzer reaches the
// records, counts and headers quickly; whatever a header window reads back
// as writes out again as a window that reads back to the same chain.
#include <cstddef>
#include <cstdint>

#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/litecoin/snapshot.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  static const LtcCheckpoint builtin = ltc_chain::checkpoints(LtcNetwork::Regtest);
  const bool window = (data[0] & 2) != 0;
  Bytes input;
  if (data[0] & 1)
    input = window ? ltc_store::write_prefix(params.network, builtin)
                   : ltc_store::write_state_prefix(params.network, builtin, builtin);
  input.insert(input.end(), data + 1, data + size);

  auto chain = ltc_store::apply_header_window(input, params, builtin, 2'000'000'000);
  if (chain) {
    FilterHeaderList list(chain->first_height(), chain->checkpoint().filter_header);
    auto again = ltc_store::write_header_window(*chain, list, builtin);
    FUZZ_CHECK(again.has_value());
    auto back = ltc_store::apply_header_window(*again, params, builtin, 2'000'000'000);
    FUZZ_CHECK(back && back->tip().hash == chain->tip().hash &&
               back->tip_height() == chain->tip_height());
  }
  (void)ltc_store::read_snapshot(input, params, builtin, builtin, 0, std::nullopt);
  return 0;
}
