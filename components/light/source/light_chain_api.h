// LightChainApi: the wallet's chain interface over the light client. It
// answers from the header store where it can and asks the configured nodes
// for what the store does not keep (blocks, filters, unconfirmed
// transactions), checking each answer against the stored headers. Every
// failure is the display text of the light client's error. The object
// keeps no state of its own; copies share the client.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "light/source/light_client.h"
#include "node_api/node_api.h"

namespace solvenby {

class LightChainApi final : public NodeApi {
 public:
  // The step that moves the active chain after a header sync: the period
  // sync (LightClient::sync_periods), which checks a heavier branch before
  // following it. Tests about the interface itself may put another in.
  using PeriodSync = std::function<LightResult<void>(LightClient&)>;

  explicit LightChainApi(std::shared_ptr<LightClient> client, PeriodSync period_sync = {});

  // Runs the header sync and the period sync when a node announced news or
  // the last header sync is 3 s old or more, then answers the active tip.
  Result<ChainTip, std::string> tip() override;
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t height) override;
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) override;
  // From the filter cache, which one download fills with the next 500
  // active blocks; none for a block off the active chain.
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256& id) override;
  // From one node, checked against the stored header; a node sending a
  // block that does not match is banned and the next one is asked.
  Result<std::optional<Block>, std::string> block(const Hash256& id) override;
  // Always empty: the light client keeps no slashing evidence.
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256& id) override;
  // Always Unknown: the light client keeps no coin set.
  Result<CoinStatus, std::string> coin(const OutPoint& outpoint) override;
  // The burned keys of the nearest stored period state at or below the
  // block's voter period; empty when none is stored.
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256& id) override;
  Result<std::vector<Transaction>, std::string> pending_summaries() override;
  // Sent to every open node; fails only when none took it.
  Result<Hash256, std::string> submit_transaction(const Transaction& tx) override;
  Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) override;

 private:
  std::shared_ptr<LightClient> client_;
  PeriodSync period_sync_;
};

namespace light_chain_api {
// Seconds between two header syncs the tip request runs without news.
inline constexpr std::int64_t kSyncSpacingSeconds = 3;
// How many voter periods back the burned-key lookup looks: enough to reach
// a stored state across the unlock delay.
std::uint64_t key_lookup_periods(const NetworkParams& params);
}  // namespace light_chain_api

// Chain views over a branch for the consensus finality rules: the block id
// (or draw seed) at a height, from the branch's own ids above its fork and
// from the active chain below. They take the store lock themselves, so the
// caller must not hold it. An error is never handed to the consensus code:
// the first one is kept in `error` and the view answers none.
struct BranchViews {
  LightClient* client = nullptr;
  const HeaderBranch* branch = nullptr;
  std::optional<LightError> error;

  std::optional<Hash256> hash_at(std::uint64_t height);
  std::optional<Hash256> seed_at(std::uint64_t height);

 private:
  void keep(LightError e);
};

}  // namespace solvenby
