/*
 * Reports, under the slot's lock, whether a market is held.
 */
#include "app_core/market/market.h"

namespace solvenby::app {

bool Market::filled() const {
  MutexLock lock(market_mu_);
  return market_ != nullptr;
}

}  // namespace solvenby::app
