// The status service's construction and its entries: reachability, the
// polled status, the console entry and the data folder.
#include "app_core/status/status_entries.h"
#include "app_core/status/status.h"

#include <cstdint>

#include "app_core/settings/connection_settings.h"
#include "app_core/text/error_text.h"
#include "wallet_core/db/wallet.h"

namespace solvenby {

namespace app {

std::string network_name(std::uint8_t network) {
  switch (network) {
    case 0:
      return "mainnet";
    case 1:
      return "testnet";
    default:
      return "regtest";
  }
}

Status::Status(AppContext& context, WalletSession& session, const ChainSync& sync,
               RelayKeys relay_keys)
    : context_(context),
      session_(session),
      sync_(sync),
      relay_keys_(std::move(relay_keys)),
      chain_(context.chain_source()) {}

}  // namespace app

app::Reachability app::Status::reachability() const {
  app::Reachability r;
  r.port = context_.params().p2p_port;
  if (!chain_.keeps_peer_table()) return r;
  const app::ConnectionSettings settings = app::ConnectionSettings::load(data_dir());
  r.accepting = settings.accept_connections && context_.params().network != Network::regtest;
  if (r.accepting && chain_.ports.reads) r.reachable = chain_.ports.reads->reachable();
  return r;
}

void app::Status::recheck_reachability() const {
  if (chain_.keeps_peer_table() && chain_.ports.reads)
    chain_.ports.reads->recheck_reachability();
}

MessageOr<app::AppStatus> app::Status::app_status() const {
  app::AppStatus s;
  s.network = app::network_name(context_.network());
  s.wallet_exists = Wallet::exists_in(context_.wallet_folder());
  // Read under one hold of the wallet lock; a locked wallet is no failure.
  bool open = false;
  auto confirmed = session_.with_open([&](Wallet& w) -> MessageOr<bool> {
    open = true;
    auto flag = w.meta().backup_confirmed();
    if (!flag) return fail(app::wallet_error_text(std::move(flag).error()));
    return *flag;
  });
  s.unlocked = open;
  if (open) {
    if (!confirmed) return fail(std::move(confirmed).error());
    s.backup_confirmed = *confirmed;
  }
  s.preferences = app::Preferences::load(context_.wallet_folder());
  s.family_available = !context_.on_main_network();
  s.mode = chain_.kind_text();
  // Swaps run where the chain takes hash locks at all.
  s.swaps_live = context_.params().hashlock_height != UINT64_MAX;
  s.market_open = false;
  return s;
}

MessageOr<std::string> app::Status::rpc_console(std::string_view line) {
  // The console never touches the wallet, but it is for an unlocked one.
  if (!session_.wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  ports::ConsolePort* console = chain_.console();
  if (console == nullptr) return fail(contract::Message(kNeedsFullNodeSaid));
  auto reply = console->run_line(line);
  if (auto method = console->front_door_method(line))
    context_.app_log().push("Console: " + *method);
  // The console's refusal or the node's answer, as its words are.
  if (!reply) return fail(contract::Message(std::move(reply).error()));
  return std::move(*reply);
}

std::filesystem::path app::Status::data_dir() const {
  if (!context_.wallet_folder().has_parent_path()) return context_.wallet_folder();
  return context_.wallet_folder().parent_path();
}

}  // namespace solvenby
