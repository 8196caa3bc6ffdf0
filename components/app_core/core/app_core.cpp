#include "app_core/core/app_core.h"

#include <cassert>

#include "app_core/chat/contact_ops.h"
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
      inheritance_(std::make_unique<app::Inheritance>(*this)),
      session_(std::make_unique<app::WalletSession>(*this)),
      addresses_(std::make_unique<app::Addresses>(*this)),
      chat_(*this),
      channels_(context_.params().network,
                chat_sync::LookupSettings{context_.params().network == Network::regtest,
                                          context_.params().magic}),
      market_(context_.network() != 0, context_.wall_clock()),
      mining_(std::make_unique<app::Mining>(*this, std::move(parts.mining),
                                            std::move(parts.gpu_heat), context_.chain_source(),
                                            context_.machine_monitor_handle())),
      chain_sync_(std::make_unique<app::ChainSync>(
          context_, *session_,
          app::SyncHooks{.after_pass = [this](Wallet& w) { sends().tell_failed_sends(w); },
                         .cast_votes = [this]() -> Result<void, std::string> {
                           if (auto votes = staking().cast_block_votes(); !votes) return votes;
                           return staking().sign_finality_votes();
                         },
                         .miner_pause_state = [this] { return mining().miner_pause_state(); }})),
      status_(std::make_unique<app::Status>(
          context_, *session_, *chain_sync_,
          [this] {
            auto targets = chat().published_relay_targets();
            return targets && *targets ? std::move(**targets)
                                       : std::vector<std::pair<std::string, std::optional<Hash256>>>();
          })),
      activity_(std::make_unique<app::Activity>(*this, context_.chain_source())) {
  coins_.attach(*this,
                parts.xmr_node_source ? std::move(parts.xmr_node_source)
                                      : app::XmrNodeSource(app::public_xmr_nodes),
                std::move(parts.sol_transport),
                parts.eth_transport ? std::move(parts.eth_transport)
                                    : app::EthTransportMaker(app::http_eth_transport));
  swaps_.attach(*this);
  swaps_.set_coin_legs(std::make_shared<swaps::CoinLegsRunner>(*this));
  auto loaded = updates::load_state(context_.wallet_folder(), context_.params().network,
                                    context_.services(), context_.wall_clock().unix_seconds());
  settings_ = std::make_unique<app::Settings>(*this);
  sends_ = std::make_unique<app::Sends>(
      context_, *session_, *chain_sync_, *status_, *settings_,
      app::Sends::Above{
          .save_helper_file_of = [this](app::StakingPart& steps,
                                        const Hash256& txid) -> std::optional<std::string> {
            return staking().save_helper_file_of(steps, txid);
          },
          .record_delegation_change =
              [this](const Transaction& tx, const std::optional<PublicKey>& helper) {
                staking().record_delegation_change(tx, helper);
              },
          .with_coin_histories =
              [this](const std::function<void(std::span<const CoinHistory* const>)>& f) {
                coins().twins().with_coin_histories(f);
              },
          .chat_payment_requests =
              [this] {
                std::vector<std::string> texts;
                (void)chat().with_open([&](app::chat::ChatState& s) -> Result<void, std::string> {
                  auto listed = app::chat::payment_requests_for_send(s.store);
                  // A chat that cannot be read has no requests to compare.
                  if (listed) texts = std::move(*listed);
                  return {};
                });
                return texts;
              }});
  staking_ = std::make_unique<app::Staking>(context_, *session_, *sends_, *status_, *settings_,
                                            context_.chain().stake_chain);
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
