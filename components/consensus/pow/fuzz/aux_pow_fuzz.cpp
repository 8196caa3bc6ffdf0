// Feeds arbitrary bytes to the merged-mining proof decoders (both AuxPow forms
// and the MoneroProof codec form) and to the Monero format parsers. Whatever
// decodes must re-encode to exactly the bytes it was read from, and every
// check must end in a value or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/hashes.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/monero_proof.h"

using namespace solvenby;

namespace {

void same_or_abort(ByteView consumed, const Bytes& written) {
  if (!std::equal(consumed.begin(), consumed.end(), written.begin(), written.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  const Hash256 header_hash = hashes::sha256(in.first(std::min<std::size_t>(size, 8)));
  const std::uint8_t lane = size ? in[0] % 3 : 0;

  {
    codec::Reader r(in);
    auto p = AuxPow::decode(r);
    if (p) {
      codec::Writer w;
      p->encode_bitcoin(w);
      same_or_abort(in.first(r.position()), w.bytes());
      if (!AuxPow::check_size(*p)) std::abort();
      (void)AuxPow::check(*p, header_hash, auxpow::kSlvbChainId, lane, U256::max());
    }
  }
  {
    codec::Reader r(in);
    auto p = AuxPow::decode_codec(r);
    if (p) {
      codec::Writer w;
      p->encode(w);
      same_or_abort(in.first(r.position()), w.bytes());
      if (w.size() != p->encoded_size()) std::abort();
      (void)AuxPow::check(*p, header_hash, auxpow::kSlvbChainId, lane, U256::max());
    }
  }
  {
    codec::Reader r(in);
    auto p = MoneroProof::decode(r);
    if (p) {
      codec::Writer w;
      p->encode(w);
      same_or_abort(in.first(r.position()), w.bytes());
      if (MoneroProof::encoded_len(*p) != w.size() + 1) std::abort();
      (void)MoneroProof::check(*p, header_hash, monero::chain_id(0x52564C53));
    }
  }
  {
    auto tx = monero::parse_miner_tx(in);
    if (tx && (tx->length > size || tx->prefix_len >= tx->length)) std::abort();
    (void)monero::parse_tx_extra(in);
    codec::Reader r(in);
    auto v = monero::read_varint(r);
    if (v) {
      codec::Writer w;
      monero::write_varint(w, *v);
      same_or_abort(in.first(r.position()), w.bytes());
    }
  }
  return 0;
}
