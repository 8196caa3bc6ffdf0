#include "app_core/core/app_core.h"

#include <cassert>

#include "http/http_client.h"

namespace solvenby {

std::shared_ptr<AppCore> AppCore::create(AppCoreParts parts) {
  return std::make_shared<AppCore>(Tag{}, std::move(parts));
}

AppCore::AppCore(Tag, AppCoreParts parts)
    : mode_(parts.mode),
      chain_(std::move(parts.chain)),
      params_(parts.params),
      network_(static_cast<std::uint8_t>(parts.params->network)),
      wallet_folder_(std::move(parts.wallet_folder)),
      kdf_(parts.kdf),
      machine_monitor_(std::move(parts.machine_monitor)),
      services_(std::move(parts.services)),
      http_(parts.http ? std::move(parts.http)
                       : std::make_shared<const http::HttpClient>(services_.ca_file)),
      coin_checks_(std::move(parts.coin_checks)),
      clock_(parts.clocks.clock),
      wall_(parts.clocks.wall),
      sends_(std::make_unique<app::Sends>(*this)),
      inheritance_(std::make_unique<app::Inheritance>(*this)),
      session_(std::make_unique<app::WalletSession>(*this)),
      wallet_mu_(session_->wallet_lock()),
      addresses_(std::make_unique<app::Addresses>(*this)),
      approval_(*clock_, ApprovalGate::kDefaultBasePause),
      app_log_(*wall_),
      mining_(std::make_unique<app::Mining>(*this, std::move(parts.mining),
                                            std::move(parts.gpu_heat), chain_, machine_monitor_)),
      chain_sync_(std::make_unique<app::ChainSync>(*this, chain_, stop_signal_)),
      status_(std::make_unique<app::Status>(*this, chain_)),
      activity_(std::make_unique<app::Activity>(*this, chain_)) {
  assert(machine_monitor_ && clock_ && wall_);
  staking_ = std::make_unique<app::Staking>(*this, chain_.node.get());
  auto loaded = updates::load_state(wallet_folder_, params_->network, services_,
                                    wall_->unix_seconds());
  settings_ = std::make_unique<app::Settings>(*this);
  prices_ = std::make_unique<app::PricesAndPools>(*this);
  updates_ = std::make_unique<app::Updates>(*this, std::move(loaded.file));
}

void AppCore::drop_chat_slot() {
  std::unique_ptr<ChatSlot> chat;
  {
    MutexLock lock(chat_mu_);
    chat = std::move(chat_);
  }
  // With a chat, its store's closing mark would be saved with the safety
  // state here, before the wallet closes; the chat slot is still empty.
  chat.reset();
}

void AppCore::empty_session_slots() {
  chat_flag_.store(false);
  settings().clear_notices();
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
  {
    MutexLock lock(swap_book_mu_);
    swap_book_.reset();
  }
  swaps_checked_.store(false);
}

bool AppCore::slot_filled(FeatureSlot slot) const {
  switch (slot) {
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
    case FeatureSlot::chat: {
      MutexLock lock(chat_mu_);
      return chat_ != nullptr;
    }
    case FeatureSlot::swap_book: {
      MutexLock lock(swap_book_mu_);
      return swap_book_ != nullptr;
    }
    case FeatureSlot::board: {
      MutexLock lock(board_mu_);
      return board_ != nullptr;
    }
    case FeatureSlot::market: {
      MutexLock lock(market_mu_);
      return market_ != nullptr;
    }
  }
  return false;
}

std::optional<std::string> AppCore::coin_receive_address(FeatureSlot coin) const {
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

std::optional<CoinPrice> AppCore::coin_slot_price(FeatureSlot coin) const {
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

void AppCore::set_coin_slot_price(FeatureSlot coin, CoinPrice price) {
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

}  // namespace solvenby
