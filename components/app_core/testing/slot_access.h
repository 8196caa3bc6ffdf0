// Fills the coin slots of an AppCore's coins service for tests, standing in for the coin
// features that are not built yet: a filled slot counts as that coin being
// on (the price feed prices it), and the Bitcoin and Litecoin slots carry
// the receive address their wallet would hand out.
#pragma once

#include <memory>
#include <string>

#include "app_core/core/app_core.h"

namespace solvenby::app_core_testing {

struct SlotAccess {
  static void fill(AppCore& app, FeatureSlot slot, std::string receive_address = {}) {
    app::Coins& core = app.coins();
    switch (slot) {
      case FeatureSlot::bitcoin: {
        MutexLock lock(core.btc_mu_);
        core.btc_ = std::make_unique<BitcoinSlot>();
        core.btc_->receive_address = std::move(receive_address);
        break;
      }
      case FeatureSlot::litecoin: {
        MutexLock lock(core.ltc_mu_);
        core.ltc_ = std::make_unique<LitecoinSlot>();
        core.ltc_->receive_address = std::move(receive_address);
        break;
      }
      case FeatureSlot::monero: {
        MutexLock lock(core.xmr_mu_);
        core.xmr_ = std::make_unique<MoneroSlot>();
        break;
      }
      case FeatureSlot::solana: {
        MutexLock lock(core.sol_mu_);
        core.sol_ = std::make_unique<SolanaSlot>();
        break;
      }
      case FeatureSlot::ethereum: {
        MutexLock lock(core.eth_mu_);
        core.eth_ = std::make_unique<EthereumSlot>();
        break;
      }
      default:
        break;
    }
  }
};

}  // namespace solvenby::app_core_testing
