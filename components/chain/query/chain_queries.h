// ChainQueries: the chain state's read-only answers for the node and its
// peers, over the chain record and its finality: staking figures, coinbase
// rewards, coins of an address, the locator walk and the headers, proofs,
// summaries and pages served to peers. Reaches only the record, the store
// and the finality part.
#pragma once

#include "chain/finality/chain_finality.h"
#include "chain/state/chain_record.h"

namespace solvenby {

class ChainQueries {
 public:
  ChainQueries(const ChainRecord& record, const ChainFinality& finality)
      : rec_(record), fin_(finality) {}
  ChainQueries(const ChainQueries&) = delete;
  ChainQueries& operator=(const ChainQueries&) = delete;

  // What staking_info answers (ChainState::StakingInfo).
  struct StakingInfo {
    std::uint64_t rate_bp = 0;       // annual staking rate, basis points
    std::uint64_t total_weight = 0;  // of the snapshot governing votes on the tip
    bool operator==(const StakingInfo&) const = default;
  };

  // Each operation is the chain state's of the same name: chain_state.h says
  // what it answers, its errors and its lock rule, which the writing ones
  // carry here as well, naming the record's chain lock.
  Result<StakingInfo, ChainError> staking_info() const;
  Result<RewardLimits, ChainError> coinbase_rewards(std::span<const Vote> votes,
                                                    bool cancels_tip) const;
  Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> coins_of_address(
      const Hash256& lock) const;
  Result<bool, ChainError> votes_on_block(const Hash256& id) const;
  Result<std::optional<Bytes>, ChainError> read_block_bytes(const Hash256& id) const;
  const Hash256& tip_filter_root() const;
  bool reaches_checkpoint(const Hash256& id) const;
  std::vector<Hash256> ids_after_locator(std::span<const Hash256> locator, std::size_t limit) const;
  Result<std::vector<HeaderWithProof>, ChainError> headers_with_proofs_after(
      std::span<const Hash256> locator, std::size_t limit, std::size_t byte_budget) const;
  Result<std::optional<PowProof>, ChainError> stored_proof(const Hash256& id) const;
  Result<std::optional<ServeVotes>, ChainError> read_block_summary(const Hash256& id) const;
  Result<std::optional<TxPageRecord>, ChainError> tx_page(const Hash256& id,
                                                          std::uint32_t page) const;

 private:
  const ChainRecord& rec() const { return rec_; }
  const ChainRecord& rec_;
  const ChainFinality& fin_;
};

}  // namespace solvenby
