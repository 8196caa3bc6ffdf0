/*
 * Turns the chain source's verdict on a block into a yes or no, asking at most twice with a
 * download of the block in between.
 */
#include "wallet_core/db/block_votes.h"

#include <string>
#include <utility>

namespace solvenby::wallet {

Result<bool, WalletError> rejected_by_votes(NodeApi& source, const Hash256& id,
                                            std::optional<Block>& fetched) {
  auto asked = [&]() -> Result<VoteVerdict, WalletError> {
    auto verdict = source.votes_on_block(id);
    if (!verdict) return fail(WalletError::network(std::move(verdict).error()));
    return *verdict;
  };
  VoteVerdict verdict = SOLVENBY_TRY(asked());
  if (verdict == VoteVerdict::Unknown) {
    auto block = source.block(id);
    if (!block) return fail(WalletError::network(std::move(block).error()));
    if (!*block) return fail(WalletError::network("the network did not return a block"));
    // Handed over before the second question, so the caller has the block even if that fails; a
    // verdict known at once leaves `fetched` untouched.
    fetched = std::move(**block);
    verdict = SOLVENBY_TRY(asked());
  }
  if (verdict == VoteVerdict::Unknown)
    return fail(WalletError::network("no node could say yet whether a block was cancelled"));
  return verdict == VoteVerdict::Rejected;
}

}  // namespace solvenby::wallet
