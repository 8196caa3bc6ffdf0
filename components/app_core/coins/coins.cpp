#include "app_core/coins/coins.h"

namespace solvenby::app {

bool Coins::on(FeatureSlot coin) const {
  switch (coin) {
    case FeatureSlot::bitcoin: {
      MutexLock lock(btc_mu_);
      return btc_ != nullptr;
    }
    case FeatureSlot::litecoin: {
      MutexLock lock(ltc_mu_);
      return ltc_ != nullptr;
    }
    case FeatureSlot::monero: {
      MutexLock lock(xmr_mu_);
      return xmr_ != nullptr;
    }
    case FeatureSlot::solana: {
      MutexLock lock(sol_mu_);
      return sol_ != nullptr;
    }
    case FeatureSlot::ethereum: {
      MutexLock lock(eth_mu_);
      return eth_ != nullptr;
    }
    default:
      return false;
  }
}

std::optional<std::string> Coins::receive_address(FeatureSlot coin) const {
  std::string address;
  if (coin == FeatureSlot::bitcoin) {
    MutexLock lock(btc_mu_);
    if (btc_) address = btc_->receive_address;
  } else if (coin == FeatureSlot::litecoin) {
    MutexLock lock(ltc_mu_);
    if (ltc_) address = ltc_->receive_address;
  }
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<CoinPrice> Coins::price(FeatureSlot coin) const {
  switch (coin) {
    case FeatureSlot::bitcoin: {
      MutexLock lock(btc_mu_);
      return btc_ ? btc_->price : std::nullopt;
    }
    case FeatureSlot::litecoin: {
      MutexLock lock(ltc_mu_);
      return ltc_ ? ltc_->price : std::nullopt;
    }
    case FeatureSlot::monero: {
      MutexLock lock(xmr_mu_);
      return xmr_ ? xmr_->price : std::nullopt;
    }
    case FeatureSlot::solana: {
      MutexLock lock(sol_mu_);
      return sol_ ? sol_->price : std::nullopt;
    }
    case FeatureSlot::ethereum: {
      MutexLock lock(eth_mu_);
      return eth_ ? eth_->price : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

void Coins::set_price(FeatureSlot coin, CoinPrice price) {
  switch (coin) {
    case FeatureSlot::bitcoin: {
      MutexLock lock(btc_mu_);
      if (btc_) btc_->price = price;
      return;
    }
    case FeatureSlot::litecoin: {
      MutexLock lock(ltc_mu_);
      if (ltc_) ltc_->price = price;
      return;
    }
    case FeatureSlot::monero: {
      MutexLock lock(xmr_mu_);
      if (xmr_) xmr_->price = price;
      return;
    }
    case FeatureSlot::solana: {
      MutexLock lock(sol_mu_);
      if (sol_) sol_->price = price;
      return;
    }
    case FeatureSlot::ethereum: {
      MutexLock lock(eth_mu_);
      if (eth_) eth_->price = price;
      return;
    }
    default:
      return;
  }
}

void Coins::close() {
  {
    MutexLock lock(btc_mu_);
    btc_.reset();
  }
  {
    MutexLock lock(ltc_mu_);
    ltc_.reset();
  }
  {
    MutexLock lock(sol_mu_);
    sol_.reset();
  }
  {
    MutexLock lock(eth_mu_);
    eth_.reset();
  }
}

}  // namespace solvenby::app
