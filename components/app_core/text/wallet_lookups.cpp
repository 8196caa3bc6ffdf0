/*
 * Answers two questions for the app's commands: how long reward coins still wait, and which
 * transaction of a block has a given id. Both pass a failure on as text and keep no state.
 */
#include "app_core/text/wallet_lookups.h"

#include <algorithm>
#include <utility>

#include "common/checked_math.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby::app {

Result<std::map<Hash256, std::uint64_t>, std::string> reward_waits(const Wallet& w,
                                                                   std::uint64_t tip) {
  auto coins = wallet::reward_coins(w);
  if (!coins) return fail(coins.error().message());
  // Saturates because a plain addition at the largest tip would wrap to 0 and make long spendable
  // coins seem to wait.
  const std::uint64_t next = checked::sat_add(tip, 1);
  std::map<Hash256, std::uint64_t> waits;
  for (const RewardCoin& c : *coins) {
    // Compared before subtracting, since the unsigned difference would wrap for a coin already
    // spendable.
    const std::uint64_t wait =
        std::max<std::uint64_t>(c.spendable_at > next ? c.spendable_at - next : 0, 1);
    auto [it, added] = waits.emplace(c.txid, wait);
    if (!added) it->second = std::max(it->second, wait);
  }
  return waits;
}

Result<std::optional<Transaction>, std::string> find_block_transaction(
    std::uint64_t height, const Hash256& txid, const BlockIdAtHeight& block_id_at,
    const BlockById& block) {
  const std::optional<Hash256> id = SOLVENBY_TRY(block_id_at(height));
  if (!id) return std::optional<Transaction>{};
  std::optional<Block> found = SOLVENBY_TRY(block(*id));
  if (!found) return std::optional<Transaction>{};
  for (Transaction& tx : found->transactions)
    if (tx.txid() == txid) return std::optional<Transaction>{std::move(tx)};
  return std::optional<Transaction>{};
}

}  // namespace solvenby::app
