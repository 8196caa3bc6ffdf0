// ConsoleNode: what the console reaches of the built-in node, as references
// to its parts and the few settings and status sources the console reads.
//
// The node's chain state sits behind the Node's chain lock and the pool
// behind its own; a method needing both takes the chain lock first. The
// console keeps no state and no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/hash256.h"
#include "consensus/base/pow_algo.h"
#include "consensus/primitives/witness.h"
#include "node/mempool/mempool_submit.h"
#include "node/mempool/work_service.h"
#include "node/net/node.h"
#include "node/pools/finality_pools.h"

namespace solvenby {

// The merged-mining setting: the lane of getauxblock and the default lane
// of createauxblock, and getauxblock's payout when one is set.
struct AuxSetting {
  PowAlgo lane = PowAlgo::sha256d;
  std::optional<Hash256> payout;
};

// This node's helper-node status, read under the helper node's own locks.
struct HelperNodeStatus {
  PublicKey node_key{};
  std::uint64_t started_at = 0;  // Unix seconds
  std::uint64_t votes_signed = 0;
  std::uint64_t votes_carried = 0;
  std::uint64_t observed = 0;   // checks of the node's connection
  std::uint64_t connected = 0;  // of which found connected
};

struct ConsoleNode {
  ConsoleNode(Node& node, LockedMempool& mempool, FinalityPools& pools, WorkService* work = nullptr)
      : node(node),
        mempool(mempool),
        pools(pools),
        work(work),
        tip(node.read_chain([](const ChainView& c) { return c.tip_board(); })) {}

  Node& node;
  LockedMempool& mempool;
  FinalityPools& pools;
  // The block work; none where the node does no mining work.
  WorkService* work = nullptr;
  const WallClock* wall = &system_wall_clock();
  std::optional<AuxSetting> aux;

  // Status sources; an unset one answers "no" / none. Each may take node
  // locks of its own: the console asks them holding none.
  std::function<bool()> offline_too_long;
  // How far block times trail real time, in seconds; none for no lag.
  std::function<std::optional<std::uint64_t>()> clock_lag;
  // The warning about a recorded conflicting finalized branch, if any.
  std::function<std::optional<std::string>()> conflict_warning;
  // None when the node does not run as a helper node.
  std::function<std::optional<HelperNodeStatus>()> helper_status;

  const NetworkParams& params() const { return node.params(); }

  // ---- Over a running node (console_over_node) ----
  // How sendrawtransaction admits a transaction: the node's admission with
  // its relay to the peers. Unset: into `mempool` alone, for consoles over
  // parts of a node.
  std::function<Result<Hash256, MempoolError>(Transaction)> submit_transaction;

  // ---- The tip without the chain lock ----
  // The node's published tip record (chain/state/tip_board.h):
  // getblockcount, getbestblockhash and getblockchaininfo answer from it, so
  // a sync holding the chain lock does not hold them up.
  std::shared_ptr<const TipBoard> tip;
};

// The console over `node`'s own parts: its mempool, finality pools and
// block work, with transactions admitted and relayed as a peer's are and
// generated blocks accepted and announced by the node.
ConsoleNode console_over_node(Node& node);

}  // namespace solvenby
