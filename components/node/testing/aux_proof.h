// A merged-mining proof for tests: one parent coinbase committing to a
// single chain's header hash, and a parent header ground until its lane
// hash (SHA-256d or scrypt, little-endian) meets the target.
#pragma once

#include <algorithm>

#include "common/hashes.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"

namespace solvenby::node_testing {

inline AuxPow aux_proof_for(const Hash256& header_hash, std::uint8_t lane, const U256& target) {
  AuxPow p;
  p.chain_index = auxpow::expected_slot(0, auxpow::kSlvbChainId, 0);
  Hash256 root = auxpow::chain_root(header_hash, {}, p.chain_index);
  std::reverse(root.bytes.begin(), root.bytes.end());
  codec::Writer script;
  script.put(Bytes{0x03, 0x01, 0x02, 0x03});
  script.put(ByteView(auxpow::kMergedMiningMarker.data(), 4));
  script.put(root.view());
  codec::write_u32(script, 1);
  codec::write_u32(script, 0);
  const Bytes s = script.take();
  codec::Writer w;
  codec::write_u32(w, 1);
  auxpow::write_compact_size(w, 1);
  w.put(Bytes(32, 0));
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, s.size());
  w.put(s);
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, 1);
  codec::write_u64(w, 5'000'000'000ULL);
  auxpow::write_compact_size(w, 1);
  w.put_byte(0x51);
  codec::write_u32(w, 0);
  p.coinbase = w.take();
  const Hash256 txid = hashes::sha256d(p.coinbase);
  std::copy(txid.bytes.begin(), txid.bytes.end(), p.parent_header.begin() + 36);
  for (std::uint32_t n = 0;; ++n) {
    for (int i = 0; i < 4; ++i) p.parent_header[76 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    const ByteView header(p.parent_header.data(), p.parent_header.size());
    const Hash256 h = lane == 0 ? hashes::sha256d(header) : *pow::scrypt_pow_hash(header);
    if (pow::meets_target(h, true, target)) break;
  }
  return p;
}

// The Bitcoin form that merged-mining software submits.
inline Bytes bitcoin_form(const AuxPow& p) {
  codec::Writer w;
  p.encode_bitcoin(w);
  return w.take();
}

}  // namespace solvenby::node_testing
