// Arbitrary headers, in batches of the input's choosing, into a regtest
// chain: no crash, a refused batch leaves the chain as it was, and the
// chain's views stay consistent (every entry found at its height by hash,
// the tip's work the largest).
#include <cstddef>
#include <cstdint>

#include "btc_sync/headers/header_chain.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HeaderChain chain = HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                                   ltc_chain::checkpoints(LtcNetwork::Regtest));
  codec::Reader r(ByteView(data, size));
  while (!r.at_end()) {
    auto n = codec::read_u8(r);
    if (!n) break;
    std::vector<BtcBlockHeader> batch;
    for (int i = 0; i < (*n % 8) + 1; ++i) {
      auto h = BtcBlockHeader::read(r);
      if (!h) break;
      // Link each header to the chain's tip or to the one before it, so
      // that the rules past the link are reached.
      if (h->version & 1) h->prev_hash = batch.empty() ? chain.tip().hash : batch.back().hash();
      batch.push_back(*h);
    }
    const Hash256 tip = chain.tip().hash;
    const std::uint32_t height = chain.tip_height();
    auto got = chain.connect_headers(batch, 1'700'000'000);
    if (!got) FUZZ_CHECK(chain.tip().hash == tip && chain.tip_height() == height);
  }
  for (std::uint64_t at = chain.first_height(); at <= chain.tip_height(); ++at) {
    const auto h = static_cast<std::uint32_t>(at);
    FUZZ_CHECK(chain.height_of(chain.entry_at(h)->hash) == h);
    FUZZ_CHECK(chain.entry_at(h)->work <= chain.tip().work);
  }
  return 0;
}
