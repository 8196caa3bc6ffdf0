// Small blocks and parts shared by the block, Merkle and filter tests.
#pragma once

#include <cstdint>

#include "common/hashes.h"
#include "consensus/block/block.h"

namespace solvenby::block_fixtures {

// Every byte gets the same value, so different fills differ in every byte and a misplaced hash is
// easy to spot in a dump.
inline Hash256 h(std::uint8_t fill) {
  Hash256 out;
  out.bytes.fill(fill);
  return out;
}

inline Hash256 hash_of(std::string_view text) {
  return hashes::sha256(as_bytes(text));
}

inline TxOutput payment(std::uint64_t amount, const Hash256& lock) {
  return TxOutput{amount, lock, OutputKind::Payment{}};
}

// The one lock serves as both the output's lock and its reward_lock; a test that must tell them
// apart has to change one afterwards.
inline TxOutput stake(std::uint64_t amount, const Hash256& lock) {
  OutputKind::Stake s;
  s.voting_key[0] = 0x02;
  s.reward_lock = lock;
  return TxOutput{amount, lock, s};
}

inline TxOutput unbonding(std::uint64_t amount, const Hash256& lock) {
  return TxOutput{amount, lock, OutputKind::Unbonding{}};
}

inline TxInput input(const Hash256& txid, std::uint32_t index) {
  TxInput in;
  in.prevout = OutPoint{txid, index};
  return in;
}

// The height goes into lock_time, so coinbases of different heights differ although their single
// output is the same. The cast keeps only the low 32 bits.
inline Transaction coinbase(std::uint64_t height) {
  Transaction tx;
  tx.lock_time = static_cast<std::uint32_t>(height);
  tx.outputs.push_back(payment(50, h(0xC0)));
  return tx;
}

inline Transaction spend(std::vector<TxInput> ins, std::vector<TxOutput> outs) {
  Transaction tx;
  tx.inputs = std::move(ins);
  tx.outputs = std::move(outs);
  return tx;
}

// One fill drives every field: vote(1) has stake index 1, block_id h(2) and approve false, while
// vote(2) approves. At 255 the block_id wraps to h(0).
inline Vote vote(std::uint8_t fill) {
  Vote v;
  v.stake = OutPoint{h(fill), fill};
  v.block_id = h(static_cast<std::uint8_t>(fill + 1));
  v.approve = fill % 2 == 0;
  v.reserved = fill;
  v.signature.fill(fill);
  return v;
}

inline Attestation attestation(std::uint8_t fill) {
  Attestation a;
  a.committee_index = fill;
  a.data.slot = fill;
  a.data.source_block = h(fill);
  a.aggregation_bits = {fill, 1};
  a.signature.fill(fill);
  return a;
}

// Both votes and the proof carry the same key, and both votes target epoch 2.
inline Evidence evidence(std::uint8_t fill) {
  Evidence e;
  e.vote1.keys.push_back(FinalityKey{fill});
  e.vote1.data.target_epoch = 2;
  e.vote2.keys.push_back(FinalityKey{fill});
  e.vote2.data.target_epoch = 2;
  e.proofs.push_back(InlineProof{FinalityKey{fill}, BlsSignature{fill}});
  return e;
}

inline BlockHeader header() {
  BlockHeader hd;
  hd.version = 5;
  hd.prev_id = h(0x11);
  hd.merkle_root = h(0x22);
  hd.filter_root = h(0x33);
  hd.stake_root = h(0x44);
  hd.time = 1'700'000'000;
  hd.bits = 0x1d00ffff;
  hd.algo = 2;
  // Eight different bytes, so a wrong byte order changes the encoded nonce.
  hd.nonce = 0x0102030405060708;
  hd.extra.fill(0x55);
  return hd;
}

// A block with something in every list.
inline Block full_block() {
  Block b;
  // The roots keep header()'s fixed fills; they are not computed from the lists added below.
  b.header = header();
  b.transactions.push_back(coinbase(7));
  b.transactions.push_back(
      spend({input(h(0xA1), 0), input(h(0xA2), 3)}, {unbonding(10, h(0xB1)), stake(20, h(0xB2))}));
  Transaction v3 = spend({input(h(0xA3), 1)}, {payment(5, h(0xB3))});
  v3.version = 3;
  v3.extensions.push_back(ExtensionEntry{2, {1, 2, 3}});
  b.transactions.push_back(v3);
  b.votes = {vote(1), vote(2)};
  // The second entry has an empty payload, which covers the zero-length case.
  b.extensions = {ExtensionEntry{1, {9, 9}}, ExtensionEntry{7, {}}};
  b.attestations = {attestation(3)};
  b.evidence = {evidence(4)};
  return b;
}

}  // namespace solvenby::block_fixtures
