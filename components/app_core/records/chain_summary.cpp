/*
 * Copies a chain source's stake figures into the summary by position, so the initializer must
 * follow the struct's declaration order.
 */
#include "app_core/records/chain_summary.h"

namespace solvenby {

StakeSummary StakeSummary::of(const ports::StakeFigures& f) {
  return StakeSummary{f.tip,         f.height,       f.dev_fund, f.liquidity_pool, f.apr_bp,
                      f.voting_stake, f.rewards_live, f.issued,   f.staked,         f.verified};
}

}  // namespace solvenby
