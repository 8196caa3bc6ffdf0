// The sends' chain interface for their tests (and the staking tests, whose
// submits go through it too), which put a watching one in front of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/sends/sends.h"
#include "node_api/node_api.h"

namespace solvenby::app_core_testing {

struct SendsAccess {
  // Puts `api` in place of the service's chain interface; the one it had.
  // The caller keeps `api` alive while the service may use it.
  static NodeApi* swap_chain_api(app::Sends& sends, NodeApi* api) {
    std::swap(sends.chain_api_, api);
    return api;
  }
};

// The sends' chain interface with a watch on its submits: the bytes handed
// in, a step run inside each submit before the source is asked, a refusal
// given in place of the source's answer, and a step run once the source
// answered.
class WatchedSource final : public NodeApi {
 public:
  explicit WatchedSource(NodeApi* inner) : inner_(inner) {}
  Result<ChainTip, std::string> tip() override { return inner_->tip(); }
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t h) override {
    return inner_->block_id_at(h);
  }
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) override {
    return inner_->header(id);
  }
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256& id) override {
    return inner_->block_filter(id);
  }
  Result<std::optional<Block>, std::string> block(const Hash256& id) override {
    return inner_->block(id);
  }
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256& id) override {
    return inner_->block_transactions(id);
  }
  Result<CoinStatus, std::string> coin(const OutPoint& o) override { return inner_->coin(o); }
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256& id) override {
    return inner_->finality_keys_at(id);
  }
  Result<std::vector<Transaction>, std::string> pending_summaries() override {
    return inner_->pending_summaries();
  }
  Result<Hash256, std::string> submit_transaction(const Transaction& tx) override {
    submitted.push_back(tx.encode());
    if (during_submit) during_submit();
    if (refusal) return fail(*refusal);
    auto answer = inner_->submit_transaction(tx);
    if (after_submit) after_submit();
    return answer;
  }
  Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) override {
    return inner_->votes_on_block(id);
  }

  std::vector<Bytes> submitted;
  std::function<void()> during_submit;
  std::optional<std::string> refusal;
  std::function<void()> after_submit;

 private:
  NodeApi* inner_;
};

}  // namespace solvenby::app_core_testing
