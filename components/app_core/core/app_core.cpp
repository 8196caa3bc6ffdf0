#include "app_core/core/app_core.h"

#include <cassert>

#include "app_core/core/service_links.h"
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
    : context_(
          AppContext::Parts{.chain = published(std::move(parts.chain), parts.mode),
                            .params = parts.params,
                            .wallet_folder = std::move(parts.wallet_folder),
                            .kdf = parts.kdf,
                            .machine_monitor = std::move(parts.machine_monitor),
                            .services = std::move(parts.services),
                            .http = std::move(parts.http),
                            .coin_checks = with_coin_defaults(std::move(parts.coin_checks), *this),
                            .clocks = parts.clocks}),
      sends_(std::make_unique<app::Sends>(*this)),
      session_(std::make_unique<app::WalletSession>(*this)),
      inheritance_(std::make_unique<app::Inheritance>(context_, *session_, *sends_)),
      activity_(std::make_unique<app::Activity>(context_, *session_,
                                                app_core_links::activity_peers(*this))),
      addresses_(std::make_unique<app::Addresses>(context_, *session_, *activity_)),
      chat_(*this),
      channels_(context_.params().network,
                chat_sync::LookupSettings{context_.params().network == Network::regtest,
                                          context_.params().magic}),
      market_(context_.network() != 0, context_.wall_clock()),
      mining_(std::make_unique<app::Mining>(context_, *session_,
                                            app_core_links::mining_peers(*this),
                                            std::move(parts.mining), std::move(parts.gpu_heat))),
      chain_sync_(
          std::make_unique<app::ChainSync>(*this, context_.chain_source(), context_.stop_signal())),
      status_(std::make_unique<app::Status>(*this, context_.chain_source())) {
  coins_.attach(*this,
                parts.xmr_node_source ? std::move(parts.xmr_node_source)
                                      : app::XmrNodeSource(app::public_xmr_nodes),
                std::move(parts.sol_transport),
                parts.eth_transport ? std::move(parts.eth_transport)
                                    : app::EthTransportMaker(app::http_eth_transport));
  swaps_.attach(*this);
  swaps_.set_coin_legs(std::make_shared<swaps::CoinLegsRunner>(*this));
  staking_ = std::make_unique<app::Staking>(*this, context_.chain().stake_chain);
  auto loaded = updates::load_state(context_.wallet_folder(), context_.params().network,
                                    context_.services(), context_.wall_clock().unix_seconds());
  settings_ =
      std::make_unique<app::Settings>(context_, *session_, app_core_links::settings_peers(*this));
  prices_ = std::make_unique<app::PricesAndPools>(context_, *session_,
                                                  app_core_links::prices_peers(*this));
  updates_ =
      std::make_unique<app::Updates>(context_, *session_, *settings_,
                                     app_core_links::updates_peers(*this), std::move(loaded.file));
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
