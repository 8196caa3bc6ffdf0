// A test's stand-in for one coin of an AppCore's coins: the coin counts as
// on (so the price feed prices it) and hands out the given receive address
// (none given: the coin's own receive command answers) until the wallet is
// locked; everything else is the coin's own service. For tests whose coin wallet could not hand out a
// chosen address; a test that can turns the coin on through its settings.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app_core/core/app_core.h"

namespace solvenby::app_core_testing {

class StandInCoin final : public app::CoinService {
 public:
  StandInCoin(AppCore& app, app::CoinService& real, std::string receive_address)
      : CoinService(app.session(), app.on_main_network()), real_(real), address_(std::move(receive_address)) {}

  const Profile& profile() const override { return real_.profile(); }
  MessageOr<void> availability() const override { return {}; }
  void open(std::optional<Clock::TimePoint> created) override { real_.open(created); }
  void close() override { real_.close(); }
  bool is_open() const override { return real_.is_open(); }
  MessageOr<app::ReceiveAddress> receive() override {
    if (address_.empty()) return real_.receive();
    return app::ReceiveAddress{address_, {}};
  }
  std::optional<CoinPrice> price() const override { return real_.price(); }
  void set_price(CoinPrice price) override { real_.set_price(price); }

 private:
  bool switched_on() const override { return true; }

  app::CoinService& real_;
  const std::string address_;
};

struct CoinStandIns {
  // Puts a stand-in for `coin` (Bitcoin, Litecoin, Monero, Solana or
  // Ethereum; any other slot: nothing) in place of the one before.
  static void put(AppCore& app, FeatureSlot coin, std::string receive_address = {}) {
    app::Coins& coins = app.coins();
    const auto i = static_cast<std::size_t>(coin);
    if (i >= app::Coins::kCoins || coins.coins_[i] == nullptr) return;
    auto stand_in = std::make_unique<StandInCoin>(app, *coins.coins_[i], std::move(receive_address));
    MutexLock lock(coins.stand_in_mu_);
    coins.standing_in_[i] = stand_in.get();
    coins.stand_ins_.push_back(std::move(stand_in));
  }
};

}  // namespace solvenby::app_core_testing
