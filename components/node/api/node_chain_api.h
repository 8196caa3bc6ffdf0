// NodeChainApi: the wallet's chain interface over the built-in node. Every
// answer comes from the node's chain state under its chain lock or from its
// mempool under the pool lock; an operation takes at most one of the two,
// for that one call, and none while a filter is built or a transaction is
// admitted (admission takes both itself, chain lock first). The object
// keeps no state between calls; copies share the node and the pool, and
// the operations may run on several threads at once.
//
// Every error text is the display text of the chain state's or the pool's
// own error; nothing here words a sentence of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "node/mempool/mempool_submit.h"
#include "node/mempool/work_service.h"
#include "node/net/node.h"
#include "node_api/node_api.h"

namespace solvenby {

class NodeChainApi final : public NodeApi {
 public:
  // Told of each transaction the pool admitted through submit_transaction,
  // with no lock held; the node hands it to its peers.
  using TxRelay = std::function<void(const Hash256& txid, const Transaction& tx)>;

  // Over the node, whose shared handle the object keeps.
  NodeChainApi(std::shared_ptr<Node> node, LockedMempool& pool, TxRelay relay = {});
  // Over any chain lock: `chain` runs its argument under it.
  NodeChainApi(ChainRunner chain, LockedMempool& pool, TxRelay relay = {});

  Result<ChainTip, std::string> tip() override;
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t height) override;
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) override;
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256& id) override;
  Result<std::optional<Block>, std::string> block(const Hash256& id) override;
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256& id) override;
  Result<CoinStatus, std::string> coin(const OutPoint& outpoint) override;
  // The burned keys as of the block, in the state's key order; empty for
  // a block off the active chain.
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256& id) override;
  Result<std::vector<Transaction>, std::string> pending_summaries() override;
  Result<Hash256, std::string> submit_transaction(const Transaction& tx) override;
  Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) override;

 private:
  // Runs f(ChainState&) under the chain lock and answers its result.
  template <class F>
  auto with_chain(F&& f) -> decltype(f(std::declval<ChainState&>())) {
    std::optional<decltype(f(std::declval<ChainState&>()))> out;
    chain_([&](ChainState& cs) { out.emplace(f(cs)); });
    return std::move(*out);
  }

  std::shared_ptr<Node> node_;  // kept alive; may be null over a bare chain lock
  ChainRunner chain_;
  LockedMempool* pool_;
  TxRelay relay_;
};

}  // namespace solvenby
