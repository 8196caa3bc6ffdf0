#include "consensus/rules/genesis.h"

#include "consensus/block/block_filter.h"
#include "consensus/stake/stake_root.h"

namespace solvenby::genesis {

Block block(const NetworkParams& params) {
  Block b;
  Transaction coinbase;
  coinbase.version = 2;
  coinbase.lock_time = 0;
  b.transactions.push_back(std::move(coinbase));

  BlockHeader& h = b.header;
  h.version = 4;
  h.prev_id = Hash256{};
  h.reserved_root = Hash256{};
  h.extra = {};
  h.algo = 0;  // sha256d
  h.time = params.genesis_time;
  h.bits = params.genesis_bits;
  h.nonce = params.genesis_nonce;
  h.stake_root = stake_root::root_v3(stake_root::empty());

  // Proof, votes, extensions, attestations and evidence stay empty; the two
  // commitments are taken over the finished body.
  h.merkle_root = b.merkle_root();
  h.filter_root = filter::root(b, Hash256{});
  return b;
}

}  // namespace solvenby::genesis
