// A coin chain client for tests that is always synced and never brings
// anything new: the coin wallet it serves catches up at its first sync
// step and keeps what it has. Its mempool sources are the ones given.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"

namespace solvenby::app_core_testing {

class QuietChain : public app::CoinChain {
 public:
  explicit QuietChain(app::TwinCoin coin, std::vector<std::shared_ptr<btc::MempoolSource>> sources = {})
      : coin_(coin), sources_(std::move(sources)) {}
  app::TwinCoin coin() const override { return coin_; }
  MessageOr<bool> start(const btc::BtcWallet&, const btc::ContractWatchSet&, app::CoinStart) override {
    return false;
  }
  MessageOr<app::PendingUpdate> next_update(std::chrono::nanoseconds) override {
    return app::PendingUpdate(std::make_unique<app::PendingChainUpdate>());
  }
  MessageOr<std::uint8_t> apply(btc::BtcWallet&, btc::ContractWatchSet&,
                                          const app::PendingChainUpdate&) override {
    return static_cast<std::uint8_t>(0);
  }
  MessageOr<app::BroadcastOutcome> broadcast(const btc::Transaction&) override {
    return app::BroadcastOutcome::taken;
  }
  void broadcast_later(const btc::Transaction&) override {}
  void set_snapshot_file(std::optional<SealedFile>) override {}
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    return std::pair<std::uint64_t, std::uint32_t>{250, 0};
  }
  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override { return sources_; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override { return std::nullopt; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override { return std::nullopt; }
  bool clock_looks_wrong() override { return false; }

 private:
  app::TwinCoin coin_;
  std::vector<std::shared_ptr<btc::MempoolSource>> sources_;
};

}  // namespace solvenby::app_core_testing
