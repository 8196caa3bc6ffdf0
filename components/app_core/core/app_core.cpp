#include "app_core/core/app_core.h"

#include <cassert>

#include "http/http_client.h"
#include "sol/transfer.h"

namespace solvenby {

namespace {
// The checks the core was given, with the coins' own defaults where none
// was given: the Solana signature-text check from the Solana client, and
// the Ethereum lookup asking the Ethereum state's servers (none while it is
// closed).
app::CoinChecks with_coin_defaults(app::CoinChecks checks, AppCore& core) {
  if (!checks.sol_signature_text)
    checks.sol_signature_text = [](std::string_view t) { return sol::is_signature_text(t); };
  if (!checks.eth_transaction_known) {
    checks.eth_transaction_known = [&core](const Hash256& hash) {
      return core.coins().ethereum().transaction_known(hash.bytes);
    };
  }
  return checks;
}

// The source with its kind as the opener published it.
ChainSource published(ChainSource chain, AppMode kind) {
  chain.kind = kind;
  return chain;
}
}  // namespace

std::shared_ptr<AppCore> AppCore::create(AppCoreParts parts) {
  return std::make_shared<AppCore>(Tag{}, std::move(parts));
}

AppCore::AppCore(Tag, AppCoreParts parts)
    : chain_(published(std::move(parts.chain), parts.mode)),
      params_(parts.params),
      network_(static_cast<std::uint8_t>(parts.params->network)),
      wallet_folder_(std::move(parts.wallet_folder)),
      kdf_(parts.kdf),
      machine_monitor_(std::move(parts.machine_monitor)),
      services_(std::move(parts.services)),
      http_(parts.http ? std::move(parts.http)
                       : std::make_shared<const http::HttpClient>(services_.ca_file)),
      coin_checks_(with_coin_defaults(std::move(parts.coin_checks), *this)),
      clock_(parts.clocks.clock),
      wall_(parts.clocks.wall),
      sends_(std::make_unique<app::Sends>(*this)),
      inheritance_(std::make_unique<app::Inheritance>(*this)),
      session_(std::make_unique<app::WalletSession>(*this)),
      addresses_(std::make_unique<app::Addresses>(*this)),
      chat_(*this, *session_, *addresses_),
      channels_(*session_, chat_, *wall_, params_->network,
                chat_sync::LookupSettings{params_->network == Network::regtest, params_->magic}),
      market_(network_ != 0, *wall_),
      approval_(*clock_, ApprovalGate::kDefaultBasePause),
      app_log_(*wall_),
      mining_(std::make_unique<app::Mining>(*this, std::move(parts.mining),
                                            std::move(parts.gpu_heat), chain_, machine_monitor_)),
      chain_sync_(std::make_unique<app::ChainSync>(*this, chain_, stop_signal_)),
      status_(std::make_unique<app::Status>(*this, chain_)),
      activity_(std::make_unique<app::Activity>(*this, chain_)) {
  assert(machine_monitor_ && clock_ && wall_);
  coins_.attach(*this, parts.xmr_node_source ? std::move(parts.xmr_node_source)
                                              : app::XmrNodeSource(app::public_xmr_nodes),
                 std::move(parts.sol_transport),
                 parts.eth_transport ? std::move(parts.eth_transport)
                                     : app::EthTransportMaker(app::http_eth_transport));
  swaps_.attach(*this);
  swaps_.set_coin_legs(std::make_shared<swaps::CoinLegsRunner>(*this));
  staking_ = std::make_unique<app::Staking>(*this, chain_.ports.stake_chain);
  auto loaded = updates::load_state(wallet_folder_, params_->network, services_,
                                    wall_->unix_seconds());
  settings_ = std::make_unique<app::Settings>(*this);
  prices_ = std::make_unique<app::PricesAndPools>(*this);
  updates_ = std::make_unique<app::Updates>(*this, std::move(loaded.file));
}

bool AppCore::slot_filled(FeatureSlot slot) const {
  switch (slot) {
    case FeatureSlot::chat:
      return chat_.filled();
    case FeatureSlot::swap_book:
      return swaps_.book_filled();
    case FeatureSlot::board:
      return swaps_.board_filled();
    case FeatureSlot::market:
      return market_.filled();
    default:
      return coins_.on(slot);
  }
}

}  // namespace solvenby
