#include "app_core/core/app_core.h"

#include <cassert>

#include "app_core/core/gpu_heat.h"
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
      gpu_heat_(parts.gpu_heat ? std::move(parts.gpu_heat) : app::GpuHeat::for_this_machine()),
      update_config_(updates::config(params_->network, services_)),
      updates_path_(wallet_folder_ / updates::kUpdatesFile),
      approval_(*clock_, ApprovalGate::kDefaultBasePause),
      app_log_(*wall_),
      mining_doors_(std::move(parts.mining)),
      status_(std::make_unique<app::Status>(*this, chain_)),
      activity_(std::make_unique<app::Activity>(*this, chain_)) {
  assert(machine_monitor_ && clock_ && wall_);
  auto loaded = updates::load_state(wallet_folder_, params_->network, services_,
                                    wall_->unix_seconds());
  MutexLock lock(update_file_mu_);
  update_file_ = std::move(loaded.file);
}

std::optional<std::uint64_t> AppCore::mining_gpu_too_hot() const {
  return gpu_heat_->first_too_hot();
}

std::optional<std::uint64_t> AppCore::first_readable_gpu() const {
  return gpu_heat_->first_readable();
}

bool AppCore::wallet_open() const {
  MutexLock lock(wallet_mu_);
  return wallet_.has_value();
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

std::optional<std::int32_t> AppCore::utc_offset() const {
  const std::int32_t v = utc_offset_.load();
  if (v == kUtcOffsetUnset) return std::nullopt;
  return v;
}

void AppCore::set_utc_offset(std::int32_t minutes) {
  if (minutes < -kUtcOffsetLimit || minutes > kUtcOffsetLimit) return;
  utc_offset_.store(minutes);
}

}  // namespace solvenby
