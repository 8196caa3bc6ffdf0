// Feeds arbitrary bytes to the merged-mining proof decoders (both AuxPow forms
// and the MoneroProof codec form) and to the Monero format parsers. Whatever
// decodes must re-encode to exactly the bytes it was read from, and every
// check must end in a value or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "common/hashes.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/monero_proof.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  const Hash256 header_hash = hashes::sha256(in.first(std::min<std::size_t>(size, 8)));
  const std::uint8_t lane = size ? in[0] % 3 : 0;

  if (auto p = fuzz::check_round_trip(
          in, AuxPow::decode, [](const AuxPow& p, codec::Writer& w) { p.encode_bitcoin(w); })) {
    FUZZ_CHECK(AuxPow::check_size(*p));
    (void)AuxPow::check(*p, header_hash, auxpow::kSlvbChainId, lane, U256::max());
  }
  if (auto p =
          fuzz::check_round_trip(in, AuxPow::decode_codec, [](const AuxPow& p, codec::Writer& w) {
            p.encode(w);
            FUZZ_CHECK(w.size() == p.encoded_size());
          })) {
    (void)AuxPow::check(*p, header_hash, auxpow::kSlvbChainId, lane, U256::max());
  }
  if (auto p = fuzz::check_round_trip(in, MoneroProof::decode,
                                      [](const MoneroProof& p, codec::Writer& w) {
                                        p.encode(w);
                                        FUZZ_CHECK(MoneroProof::encoded_len(p) == w.size() + 1);
                                      })) {
    (void)MoneroProof::check(*p, header_hash, monero::chain_id(0x52564C53));
  }
  auto tx = monero::parse_miner_tx(in);
  FUZZ_CHECK(!tx || (tx->length <= size && tx->prefix_len < tx->length));
  (void)monero::parse_tx_extra(in);
  fuzz::check_round_trip(in, monero::read_varint,
                         [](std::uint64_t v, codec::Writer& w) { monero::write_varint(w, v); });
  return 0;
}
