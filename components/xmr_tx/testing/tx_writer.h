// Monero transactions and blocks written byte by byte for the readers'
// tests: a miner transaction, a spend with RingCT proofs of a chosen type
// (filled with patterned bytes, never valid proofs) and a block around
// them. The layout follows Monero's published serialization, written here
// apart from the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace solvenby::xmr_tx::testing {

inline void varint(Bytes& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}

inline void fill(Bytes& b, std::size_t n, std::uint8_t seed) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(seed + i * 7));
}

struct Spec {
  std::uint64_t version = 2;
  std::uint64_t unlock_time = 0;
  bool miner = false;              // one generating input
  std::uint64_t height = 0;        // the miner input's height
  std::size_t inputs = 1;          // spends, when not a miner transaction
  std::size_t ring = 16;           // ring members per spend
  std::size_t outputs = 2;
  bool tagged = true;              // outputs with view tags
  std::uint8_t rct_type = 6;       // 0 for none (and for version 1)
  std::size_t extra = 33;
};

// Parts of a written transaction, for the hash checks.
struct Written {
  Bytes prefix, base, prunable;
  Bytes whole() const {
    Bytes w = prefix;
    w.insert(w.end(), base.begin(), base.end());
    w.insert(w.end(), prunable.begin(), prunable.end());
    return w;
  }
  Bytes pruned() const {
    Bytes w = prefix;
    w.insert(w.end(), base.begin(), base.end());
    return w;
  }
};

inline Written write_tx(const Spec& s) {
  Written w;
  Bytes& p = w.prefix;
  varint(p, s.version);
  varint(p, s.unlock_time);
  const std::size_t n_in = s.miner ? 1 : s.inputs;
  varint(p, n_in);
  for (std::size_t i = 0; i < n_in; ++i) {
    if (s.miner) {
      p.push_back(0xFF);
      varint(p, s.height);
    } else {
      p.push_back(0x02);
      varint(p, s.version == 1 ? 1000 : 0);
      varint(p, s.ring);
      for (std::size_t k = 0; k < s.ring; ++k) varint(p, 1000 + k * 300);
      fill(p, 32, static_cast<std::uint8_t>(i));
    }
  }
  varint(p, s.outputs);
  for (std::size_t o = 0; o < s.outputs; ++o) {
    varint(p, s.version == 1 || s.miner ? 5000 + o : 0);
    p.push_back(s.tagged ? 0x03 : 0x02);
    fill(p, 32, static_cast<std::uint8_t>(0x40 + o));
    if (s.tagged) p.push_back(static_cast<std::uint8_t>(o));
  }
  varint(p, s.extra);
  fill(p, s.extra, 1);
  if (s.version == 1) {
    if (!s.miner) fill(w.prunable, n_in * s.ring * 64, 9);
    return w;
  }
  Bytes& b = w.base;
  b.push_back(s.rct_type);
  if (s.rct_type == 0) return w;
  varint(b, 30000);
  if (s.rct_type == 2) fill(b, 32 * n_in, 2);
  fill(b, s.outputs * (s.rct_type >= 4 ? 8 : 64), 3);
  fill(b, s.outputs * 32, 4);
  Bytes& r = w.prunable;
  if (s.rct_type == 6) {
    varint(r, 1);
    fill(r, 6 * 32, 5);
    varint(r, 7);
    fill(r, 7 * 32, 6);
    varint(r, 7);
    fill(r, 7 * 32, 7);
  } else if (s.rct_type >= 3) {
    if (s.rct_type == 3) {
      r.insert(r.end(), {1, 0, 0, 0});
    } else {
      varint(r, 1);
    }
    fill(r, 6 * 32, 5);
    varint(r, 7);
    fill(r, 7 * 32, 6);
    varint(r, 7);
    fill(r, 7 * 32, 7);
    fill(r, 3 * 32, 8);
  } else {
    fill(r, s.outputs * (64 * 3 + 1) * 32, 5);
  }
  if (s.rct_type == 5 || s.rct_type == 6) {
    fill(r, n_in * (s.ring + 2) * 32, 9);
  } else if (s.rct_type == 1) {
    fill(r, s.ring * (n_in + 1) * 32 + 32, 9);
  } else {
    fill(r, n_in * (s.ring * 2 + 1) * 32, 9);
  }
  if (s.rct_type >= 3) fill(r, n_in * 32, 10);
  return w;
}

// A block: header (versions, timestamp, previous id, nonce), the miner
// transaction and the hashes of the other transactions.
inline Bytes write_block(const Bytes& prev_id, const Bytes& miner_tx,
                         const std::vector<Bytes>& tx_hashes, std::uint64_t timestamp = 1700000000) {
  Bytes b;
  varint(b, 16);
  varint(b, 16);
  varint(b, timestamp);
  b.insert(b.end(), prev_id.begin(), prev_id.end());
  b.insert(b.end(), {0x2a, 0, 0, 0});
  b.insert(b.end(), miner_tx.begin(), miner_tx.end());
  varint(b, tx_hashes.size());
  for (const Bytes& h : tx_hashes) b.insert(b.end(), h.begin(), h.end());
  return b;
}

}  // namespace solvenby::xmr_tx::testing
