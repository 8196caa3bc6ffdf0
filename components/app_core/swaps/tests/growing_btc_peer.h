// A scripted Bitcoin regtest peer whose chain grows as a test mines: each
// block mined takes the transactions the peer was handed since the last
// (of two spending the same coin, the later one). Kept in its own source
// so that a test of the own chain's node can use it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "btc/primitives/transaction.h"
#include "common/hash256.h"

namespace solvenby::swaps_testing {

class GrowingBtcPeer {
 public:
  // The chain up to `height`, with `txs` in the blocks of their heights.
  GrowingBtcPeer(std::map<std::uint32_t, std::vector<btc::Transaction>> txs, std::uint32_t height);
  ~GrowingBtcPeer();
  GrowingBtcPeer(const GrowingBtcPeer&) = delete;
  GrowingBtcPeer& operator=(const GrowingBtcPeer&) = delete;

  // "127.0.0.1:port"
  std::string address() const;
  std::uint32_t height() const;
  // `n` blocks more, the first holding what the peer was handed.
  void mine(std::uint32_t n = 1);
  // Whether a client handed the peer this transaction.
  bool handed(const Hash256& txid) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace solvenby::swaps_testing
