#include "app_core/coins/coins.h"

#include <utility>
#include <vector>

#include "app_core/core/app_core.h"

namespace solvenby::app {

namespace {

// A coin's notices, kept as security notices in the settings (built after
// the coins, reached only when a notice comes).
RecordCoinNotices security_notices(AppCore& core) {
  return [&core](std::vector<CoinNotice> notices) {
    std::vector<NewNotice> news;
    news.reserve(notices.size());
    for (auto& n : notices) news.push_back(NewNotice{std::move(n.title), NoticeKind::security, std::move(n.body)});
    (void)core.settings().record_notices(std::move(news));
  };
}

}  // namespace

void Coins::attach(AppCore& core, XmrNodeSource xmr_nodes, SolTransportMaker sol_transport,
                   EthTransportMaker eth_transports) {
  twins_ = std::make_unique<TwinWallets>(core);
  twin_commands_ = std::make_unique<TwinCommands>(core);
  monero_ = std::make_unique<Monero>(core, std::move(xmr_nodes));
  solana_ = std::make_unique<Solana>(
      core.context(), core.session(), *twins_,
      [&core](std::vector<CoinNotice> notices) {
        std::vector<NewNotice> news;
        news.reserve(notices.size());
        for (auto& n : notices) news.push_back(NewNotice{std::move(n.title), NoticeKind::security, std::move(n.body)});
        (void)core.settings().record_notices(std::move(news));
      },
      std::move(sol_transport));
  ethereum_ = std::make_unique<Ethereum>(core.context(), core.session(), *twins_, security_notices(core),
                                         std::move(eth_transports));
  venpay_ = std::make_unique<VenPay>(core.context(), core.session(), *twins_,
                                     [this](FeatureSlot coin) { return price(coin); });
  payments_ = std::make_unique<TwinPayments>(core);
  coins_ = {&twins_->service(TwinCoin::bitcoin), &twins_->service(TwinCoin::litecoin), monero_.get(),
            solana_.get(), ethereum_.get()};
}

Coins::~Coins() {
  if (ethereum_) ethereum_->close();
  if (solana_) solana_->close();
  if (monero_) monero_->close();
  if (twins_) twins_->close();
}

CoinService* Coins::service(FeatureSlot coin) const {
  const auto i = static_cast<std::size_t>(coin);
  if (i >= kCoins) return nullptr;
  {
    MutexLock lock(stand_in_mu_);
    if (standing_in_[i] != nullptr) return standing_in_[i];
  }
  return coins_[i];
}

bool Coins::on(FeatureSlot coin) const {
  CoinService* c = service(coin);
  return c != nullptr && c->availability().has_value();
}

std::optional<std::string> Coins::receive_address(FeatureSlot coin) const {
  CoinService* c = service(coin);
  if (c == nullptr) return std::nullopt;
  auto shown = c->receive();
  if (!shown || shown->address.empty()) return std::nullopt;
  return std::move(shown->address);
}

std::optional<CoinPrice> Coins::price(FeatureSlot coin) const {
  CoinService* c = service(coin);
  return c != nullptr ? c->price() : std::nullopt;
}

void Coins::set_price(FeatureSlot coin, CoinPrice price) {
  if (CoinService* c = service(coin)) c->set_price(price);
}

void Coins::close_all() {
  if (solana_) solana_->close();
  if (monero_) monero_->close();
  if (ethereum_) ethereum_->close();
  // Both twin coin wallets leave their slots before either is dropped.
  if (twins_) twins_->close();
  // A test's stand-in lasts until the wallet is locked (kept, not dropped).
  MutexLock lock(stand_in_mu_);
  standing_in_.fill(nullptr);
}

}  // namespace solvenby::app
