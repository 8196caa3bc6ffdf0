// A full block as peers send it (header, counted transactions, nothing
// after them), read with bounds the input can back, and the checks that tie
// it to the header a light client trusts: its hash, its merkle root (a
// mutated tree with two equal sibling hashes is refused) and its BIP-141
// witness commitment (a block with no witness data needs none).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "btc/primitives/transaction.h"
#include "btc_sync/headers/block_header.h"
#include "common/codec.h"
#include "common/hash256.h"

namespace solvenby {

struct BtcBlock {
  BtcBlockHeader header;
  std::vector<btc::Transaction> txs;
  std::vector<Hash256> txids;   // digest order, one per transaction
  std::vector<Hash256> wtxids;  // the serialization with witnesses hashed

  Hash256 hash() const { return header.hash(); }
  Bytes serialize() const;
  // One block, the whole input: refuses a count the bytes cannot hold, any
  // undecodable transaction and trailing bytes.
  static Decoded<BtcBlock> decode(ByteView data);

  bool operator==(const BtcBlock&) const = default;
};

// The first block of Bitcoin and of its offspring: one coinbase whose
// script pushes 0x1d00ffff, 4 and `text`, paying 50 coins to the output
// script `script_hex`, as version 1 under a version-1 header with the given
// time, bits and nonce.
BtcBlock genesis_block_of(std::string_view text, std::string_view script_hex, std::uint32_t time,
                       std::uint32_t bits, std::uint32_t nonce);

namespace block_check {

// The merkle root of ids (Bitcoin's tree, an odd last hash paired with
// itself); `mutated` is set when two sibling hashes of a level are equal.
Hash256 merkle_root(std::vector<Hash256> ids, bool* mutated = nullptr);
// The header's merkle root matches the transactions and the tree is not
// mutated; a block without transactions fails.
bool merkle_ok(const BtcBlock& block);
// BIP-141: without witness data anywhere, true; otherwise the coinbase's
// last commitment output must equal SHA-256d(witness root || its one
// 32-byte witness item).
bool witness_commitment_ok(const BtcBlock& block);

}  // namespace block_check
}  // namespace solvenby
