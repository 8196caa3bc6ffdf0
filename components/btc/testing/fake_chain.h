// Blocks for wallet tests without a node: each block has a made-up hash of
// its height and branch, and its update carries the wallet's tip (so that
// it connects), the new checkpoint and the anchors of its transactions.
#pragma once

#include <cstdint>
#include <vector>

#include "btc/chain_data/update.h"
#include "btc/wallet/btc_wallet.h"

namespace solvenby::btc::test {

inline Hash256 block_hash(std::uint32_t height, std::uint8_t branch) {
  Hash256 h;
  h.bytes[0] = static_cast<std::uint8_t>(height);
  h.bytes[1] = static_cast<std::uint8_t>(height >> 8);
  h.bytes[2] = static_cast<std::uint8_t>(height >> 16);
  h.bytes[3] = branch;
  h.bytes[31] = 0x77;
  return h;
}

// An update mining one block at the wallet's tip + 1 holding `txs`.
inline ChainUpdate next_block(const BtcWallet& w, const std::vector<Transaction>& txs,
                              std::uint8_t branch = 0, std::uint64_t time = 1'700'000'000) {
  ChainUpdate u;
  const auto [tip, tip_hash] = w.checkpoint_at(w.tip_height());
  const std::uint32_t height = tip + 1;
  u.checkpoints[tip] = tip_hash;
  u.checkpoints[height] = block_hash(height, branch);
  for (const Transaction& tx : txs) {
    u.txs.push_back(tx);
    u.anchors.insert(Anchor{height, block_hash(height, branch), time + height, tx.txid()});
  }
  return u;
}

// An update of empty blocks up to `count` more.
inline ChainUpdate empty_blocks(const BtcWallet& w, std::uint32_t count, std::uint8_t branch = 0) {
  ChainUpdate u;
  const auto [tip, tip_hash] = w.checkpoint_at(w.tip_height());
  u.checkpoints[tip] = tip_hash;
  for (std::uint32_t i = 1; i <= count; ++i) u.checkpoints[tip + i] = block_hash(tip + i, branch);
  return u;
}

// A transaction paying `value` to `script` from a foreign outpoint.
inline Transaction foreign_payment(const Bytes& script, std::uint64_t value, std::uint8_t tag) {
  Transaction tx;
  TxIn in;
  in.prevout.txid.bytes.fill(tag);
  in.prevout.vout = tag;
  in.witness = {Bytes(71, 0x30), Bytes(33, 0x02)};
  tx.inputs = {in};
  tx.outputs = {{value, script}};
  return tx;
}

}  // namespace solvenby::btc::test
