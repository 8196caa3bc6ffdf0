#include "app_core/coins/coins.h"

namespace solvenby::app {

void Coins::attach(AppCore& core, XmrNodeSource xmr_nodes, SolTransportMaker sol_transport,
                   EthTransportMaker eth_transports) {
  twins_ = std::make_unique<TwinWallets>(core);
  twin_commands_ = std::make_unique<TwinCommands>(core);
  monero_ = std::make_unique<Monero>(core, std::move(xmr_nodes));
  solana_ = std::make_unique<Solana>(core, std::move(sol_transport));
  ethereum_ = std::make_unique<Ethereum>(core, std::move(eth_transports));
  venpay_ = std::make_unique<VenPay>(core);
  payments_ = std::make_unique<TwinPayments>(core);
}

Coins::~Coins() {
  if (ethereum_) ethereum_->close();
  if (solana_) solana_->close();
  if (monero_) monero_->close();
  if (twins_) twins_->close();
}

bool Coins::on(FeatureSlot coin) const {
  switch (coin) {
    case FeatureSlot::bitcoin: {
      {
        MutexLock lock(btc_mu_);
        if (btc_ != nullptr) return true;
      }
      return twins_ && twins_->available(TwinCoin::bitcoin).has_value();
    }
    case FeatureSlot::litecoin: {
      {
        MutexLock lock(ltc_mu_);
        if (ltc_ != nullptr) return true;
      }
      return twins_ && twins_->available(TwinCoin::litecoin).has_value();
    }
    case FeatureSlot::monero: {
      {
        MutexLock lock(xmr_mu_);
        if (xmr_ != nullptr) return true;
      }
      return monero_ && monero_->availability().has_value();
    }
    case FeatureSlot::solana: {
      {
        MutexLock lock(sol_mu_);
        if (sol_ != nullptr) return true;
      }
      return solana_ && solana_->availability().has_value();
    }
    case FeatureSlot::ethereum: {
      {
        MutexLock lock(eth_mu_);
        if (eth_ != nullptr) return true;
      }
      return ethereum_ && ethereum_->availability().has_value();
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
  if (address.empty() && twins_ &&
      (coin == FeatureSlot::bitcoin || coin == FeatureSlot::litecoin)) {
    // The open coin wallet's receive address, as its receive command gives it.
    auto shown = twins_->receive(coin == FeatureSlot::bitcoin ? TwinCoin::bitcoin : TwinCoin::litecoin);
    if (shown) address = std::move(shown->address);
  }
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<CoinPrice> Coins::price(FeatureSlot coin) const {
  switch (coin) {
    case FeatureSlot::bitcoin:
    case FeatureSlot::litecoin: {
      MutexLock lock(twin_price_mu_);
      return twin_prices_[coin == FeatureSlot::bitcoin ? 0 : 1];
    }
    case FeatureSlot::monero: {
      MutexLock lock(twin_price_mu_);
      return twin_prices_[2];
    }
    case FeatureSlot::solana: {
      {
        MutexLock lock(sol_mu_);
        if (sol_) return sol_->price;
      }
      return solana_ ? solana_->price() : std::nullopt;
    }
    case FeatureSlot::ethereum: {
      {
        MutexLock lock(eth_mu_);
        if (eth_) return eth_->price;
      }
      return ethereum_ ? ethereum_->price() : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

void Coins::set_price(FeatureSlot coin, CoinPrice price) {
  switch (coin) {
    case FeatureSlot::bitcoin:
    case FeatureSlot::litecoin: {
      MutexLock lock(twin_price_mu_);
      twin_prices_[coin == FeatureSlot::bitcoin ? 0 : 1] = price;
      return;
    }
    case FeatureSlot::monero: {
      MutexLock lock(twin_price_mu_);
      twin_prices_[2] = price;
      return;
    }
    case FeatureSlot::solana: {
      {
        MutexLock lock(sol_mu_);
        if (sol_) sol_->price = price;
      }
      if (solana_) solana_->set_price(price);
      return;
    }
    case FeatureSlot::ethereum: {
      {
        MutexLock lock(eth_mu_);
        if (eth_) {
          eth_->price = price;
          return;
        }
      }
      if (ethereum_) ethereum_->set_price(price);
      return;
    }
    default:
      return;
  }
}

void Coins::close() {
  if (solana_) solana_->close();
  if (monero_) monero_->close();
  if (ethereum_) ethereum_->close();
  if (twins_) twins_->close();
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
