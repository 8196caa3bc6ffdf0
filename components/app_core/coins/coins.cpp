#include "app_core/coins/coins.h"

#include <utility>
#include <vector>

namespace solvenby::app {

Coins::Coins(AppContext& context, WalletSession& session, RecordCoinNotices record_notices,
             XmrNodeSource xmr_nodes, SolTransportMaker sol_transport, EthTransportMaker eth_transports) {
  // The hooks reach payments_ through this, and it is still null here: none may run before the
  // constructor has made it below. TwinPayments itself needs the twins, so the two can't be made
  // in the other order.
  twins_ = std::make_unique<TwinWallets>(
      context, session,
      TwinPaymentHooks{[this](TwinCoin coin) { payments_->cancel_send(coin); },
                       [this](TwinCoin coin) { payments_->retry_unrecorded(coin); },
                       [this](TwinCoin coin, Wallet& w, CoinWallet& cw) {
                         payments_->settle_refused(coin, w, cw);
                       }});
  twin_commands_ = std::make_unique<TwinCommands>(context, session, *twins_,
                                                  [this](FeatureSlot coin) { return price(coin); });
  monero_ = std::make_unique<Monero>(context, session, *twins_, record_notices, std::move(xmr_nodes));
  solana_ = std::make_unique<Solana>(context, session, *twins_, record_notices, std::move(sol_transport));
  ethereum_ =
      std::make_unique<Ethereum>(context, session, *twins_, record_notices, std::move(eth_transports));
  venpay_ = std::make_unique<VenPay>(context, session, *twins_,
                                     [this](FeatureSlot coin) { return price(coin); });
  payments_ = std::make_unique<TwinPayments>(context, session, *twins_, std::move(record_notices));
  // Plain pointers into the members, placed by FeatureSlot number, since service() uses the slot
  // as the index.
  coins_ = {&twins_->service(TwinCoin::bitcoin), &twins_->service(TwinCoin::litecoin), monero_.get(),
            solana_.get(), ethereum_.get()};
}

// Closes while all the members still exist. They then go in reverse order of declaration, so the
// twins outlive the services that were given them.
Coins::~Coins() {
  if (ethereum_) ethereum_->close();
  if (solana_) solana_->close();
  if (monero_) monero_->close();
  if (twins_) twins_->close();
}

CoinService* Coins::service(FeatureSlot coin) const {
  // The slot's number is the index: 0 to 4 are coins, and 5 or more gives null.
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
  // A refusal and an empty address both become none, so the caller doesn't learn the reason.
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
