// The search for the coins of an inheritance claim: walks the chain from a
// position to a height, checking headers and filters like the sync, fetches
// only the blocks whose filter matches the claim lock or a tracked
// outpoint, and collects the transactions that pay the lock or spend those
// outpoints. Writes nothing; the record holds all results and is resumable
// after a failure (it stays at the last block it completed).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet_error.h"
#include "node_api/node_api.h"

namespace solvenby {

struct ClaimSearchHit {
  std::vector<OutPoint> spends;                          // tracked outpoints it spends
  std::vector<std::pair<std::uint32_t, TxOutput>> pays;  // outputs paying the lock
  Hash256 txid{};
  std::uint64_t height = 0;
  std::uint64_t time = 0;
  bool coinbase = false;
};

struct ClaimSearch {
  std::vector<Bytes> items;  // the lock, then the tracked outpoints (36 bytes)
  std::vector<ClaimSearchHit> hits;
  Hash256 checked_block{};
  std::uint64_t checked_height = 0;
  std::uint8_t checked_verdict = 2;  // 0 accepted, 1 rejected, 2 none yet
  Hash256 lock{};
  std::uint64_t height = 0;
  std::uint64_t target = 0;
  std::set<OutPoint> tracked;
  bool started = false;
  Hash256 last_id{};
  Hash256 last_filter_root{};

  // A new search for `lock` from 1,000 blocks before `code_height`.
  static ClaimSearch start(const Hash256& lock, std::uint64_t code_height, std::uint64_t target);
};

namespace wallet {

// Advances `search` to `up_to`; for matching blocks below `vote_limit` the
// child's votes are asked first and a rejected block is passed over.
Result<void, WalletError> advance_claim_search(ClaimSearch& search, std::uint64_t up_to,
                                               std::uint64_t vote_limit, NodeApi& source);

}  // namespace wallet
}  // namespace solvenby
