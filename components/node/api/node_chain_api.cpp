/*
 * Answers each chain query by running a lambda on the chain state through the stored runner and
 * carrying its result out of the lock. Chain errors stay typed inside the lambda and become text
 * only after the lock is released. A block that is not found is a successful empty answer, not an
 * error. Submission goes through admission first and reaches the relay hook only on success.
 */
#include "node/api/node_chain_api.h"

#include <utility>

namespace solvenby {

namespace {

// Captures a plain pointer, so the runner is valid only while something else keeps the node alive;
// in NodeChainApi that is node_.
ChainRunner runner_of(const std::shared_ptr<Node>& node) {
  Node* n = node.get();
  return [n](const std::function<void(ChainState&)>& f) { n->with_chain(f); };
}

// The chain lock host that the admission steps expect.
struct RunnerHost {
  // Held by reference: the host must not outlive the runner it was built from.
  const ChainRunner& run;
  template <class F>
  auto with_chain(F&& f) -> decltype(f(std::declval<ChainState&>())) {
    // The runner's callback returns nothing, so the result leaves through this optional, which
    // also spares its type a default constructor. The runner must have called the callback by the
    // time it returns, or the dereference below would read an empty optional.
    std::optional<decltype(f(std::declval<ChainState&>()))> out;
    run([&](ChainState& cs) { out.emplace(f(cs)); });
    return std::move(*out);
  }
};

}  // namespace

// node_ is declared before chain_ and so is initialised first; runner_of must read the member,
// because the parameter has been moved from by then.
NodeChainApi::NodeChainApi(std::shared_ptr<Node> node, LockedMempool& pool, TxRelay relay)
    : node_(std::move(node)), chain_(runner_of(node_)), pool_(&pool), relay_(std::move(relay)) {}

// node_ stays null here, which sends submit_transaction down the generic admission path.
NodeChainApi::NodeChainApi(ChainRunner chain, LockedMempool& pool, TxRelay relay)
    : chain_(std::move(chain)), pool_(&pool), relay_(std::move(relay)) {}

Result<ChainTip, std::string> NodeChainApi::tip() {
  return with_chain([](ChainState& cs) { return ChainTip{cs.tip_height(), cs.tip()}; });
}

Result<std::optional<Hash256>, std::string> NodeChainApi::block_id_at(std::uint64_t height) {
  return with_chain([height](ChainState& cs) -> std::optional<Hash256> {
    // Heights count from 0: with five active ids, 4 is the last one answered and 5 gives nullopt.
    if (height >= cs.active_ids().size()) return std::nullopt;
    return cs.active_id_at(height);
  });
}

Result<std::optional<HeaderWithProofHash>, std::string> NodeChainApi::header(const Hash256& id) {
  return with_chain([&id](ChainState& cs) -> std::optional<HeaderWithProofHash> {
    // Found by id in the block index, with no check that the block is on the active chain.
    auto it = cs.block_index().find(id);
    if (it == cs.block_index().end()) return std::nullopt;
    HeaderWithProofHash h;
    h.header = it->second.header;
    h.proof_hash = it->second.proof_hash;
    return h;
  });
}

Result<std::optional<BlockFilter>, std::string> NodeChainApi::block_filter(const Hash256& id) {
  // The chain lock is held only inside block(); the filter is then built from the returned copy.
  auto b = SOLVENBY_TRY(block(id));
  if (!b) return std::optional<BlockFilter>{};
  return std::optional<BlockFilter>{filter::block_filter(*b)};
}

Result<std::optional<Block>, std::string> NodeChainApi::block(const Hash256& id) {
  auto read = with_chain([&id](ChainState& cs) { return cs.read_block(id); });
  if (!read) return fail(read.error().message());
  return std::move(*read);
}

// Answers the key lists of both votes for each piece of evidence in the block, not its
// transactions. A block that is not found gives the same empty list as one without evidence.
Result<std::vector<EvidenceKeys>, std::string> NodeChainApi::block_transactions(const Hash256& id) {
  auto evidence = with_chain([&id](ChainState& cs) -> Result<std::vector<Evidence>, ChainError> {
    auto b = SOLVENBY_TRY(cs.read_block(id));
    if (!b) return std::vector<Evidence>{};
    return std::move(b->evidence);
  });
  if (!evidence) return fail(evidence.error().message());
  std::vector<EvidenceKeys> out;
  out.reserve(evidence->size());
  for (auto& e : *evidence) out.push_back({std::move(e.vote1.keys), std::move(e.vote2.keys)});
  return out;
}

Result<CoinStatus, std::string> NodeChainApi::coin(const OutPoint& outpoint) {
  // The coin and the finality state are read under one hold of the lock, so both belong to the
  // same tip. A missing coin is answered before the state is copied.
  auto status = with_chain([&outpoint](ChainState& cs) -> Result<CoinStatus, ChainError> {
    auto c = SOLVENBY_TRY(cs.read_coin(outpoint));
    if (!c) return CoinStatus{CoinStatus::Kind::NotUnspent, 0};
    const FfgState state = SOLVENBY_TRY(cs.tip_finality_state_copy());
    const ffg::UnbondingEntry* entry = state.unbonding.find(outpoint);
    if (!entry) return CoinStatus{CoinStatus::Kind::NotUnbonding, 0};
    // kNoEpoch is a marker, so it is tested before the field is passed on as a real epoch.
    if (entry->withdrawable_epoch == ffg::kNoEpoch)
      return CoinStatus{CoinStatus::Kind::NoEpochYet, 0};
    return CoinStatus{CoinStatus::Kind::Withdrawable, entry->withdrawable_epoch};
  });
  if (!status) return fail(status.error().message());
  return *status;
}

Result<std::vector<FinalityKey>, std::string> NodeChainApi::finality_keys_at(const Hash256& id) {
  auto keys = with_chain([&id](ChainState& cs) -> Result<std::vector<FinalityKey>, ChainError> {
    // Checked first, so the finality state is looked up only for blocks on the active chain.
    if (!cs.in_active_chain(id)) return std::vector<FinalityKey>{};
    const FfgState state = SOLVENBY_TRY(cs.finality_state_copy_at(id));
    std::vector<FinalityKey> out;
    out.reserve(state.banned_keys.size());
    state.banned_keys.for_each(
        [&out](const FinalityKey& k, const ffg::Unit&) { out.push_back(k); });
    return out;
  });
  if (!keys) return fail(keys.error().message());
  return std::move(*keys);
}

Result<std::vector<Transaction>, std::string> NodeChainApi::pending_summaries() {
  return pool_->with_pool([](Mempool& pool) { return pool.pending_transactions(); });
}

Result<Hash256, std::string> NodeChainApi::submit_transaction(const Transaction& tx) {
  RunnerHost host{chain_};
  // The node's own admission is used only when pool_ is that node's mempool; a different pool or a
  // null node takes the free function, with this object's runner and pool. The qualifier is needed
  // because the member of the same name hides that function.
  auto admitted = node_ && pool_ == &node_->mempool() ? node_->admit_transaction(tx)
                                                      : solvenby::submit_transaction(host, *pool_, tx);
  if (!admitted) return fail(admitted.error().message());
  // The hook is optional, and calling an empty std::function would throw.
  if (relay_) relay_(*admitted, tx);
  return *admitted;
}

Result<VoteVerdict, std::string> NodeChainApi::votes_on_block(const Hash256& id) {
  auto verdict = with_chain([&id](ChainState& cs) { return cs.votes_on_block(id); });
  if (!verdict) return fail(verdict.error().message());
  // True from the chain state means that the votes rejected the block.
  return *verdict ? VoteVerdict::Rejected : VoteVerdict::NotRejected;
}

}  // namespace solvenby
