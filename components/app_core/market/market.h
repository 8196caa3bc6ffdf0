// Market: the in-app test market, a slot behind its own lock. It is empty
// so far: the market answers as absent.
//
// Thread-safety: any thread may call any operation; the slot's lock is
// taken alone, after the session's wallet lock when that is held.
#pragma once

#include <memory>

#include "app_core/core/feature_slots.h"
#include "app_core/session/wallet_session.h"
#include "common/mutex.h"

namespace solvenby::app {

class Market {
 public:
  Market() = default;
  Market(const Market&) = delete;
  Market& operator=(const Market&) = delete;

  // Whether the market's state is set.
  bool filled() const EXCLUDES(market_mu_);

 private:
  mutable Mutex market_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<MarketSlot> market_ GUARDED_BY(market_mu_);
};

}  // namespace solvenby::app
