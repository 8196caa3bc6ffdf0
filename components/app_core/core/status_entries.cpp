// The status entries: reachability, the polled status, the console entry
// and the data folder.
#include "app_core/core/status_entries.h"

#include "app_core/core/app_core.h"
#include "app_core/mining/mining_reads.h"
#include "app_core/text/error_text.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"
#include "wallet_core/db/wallet.h"

namespace solvenby {

namespace app {

// Only 0 and 1 have names of their own; any other number, 7 for instance, reads as regtest.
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

}  // namespace app

app::Reachability AppCore::reachability() const {
  app::Reachability r;
  r.port = params_->p2p_port;
  // In light mode only the port is filled in, and the other fields keep their initial values.
  if (mode_ != AppMode::full_node) return r;
  const app::ConnectionSettings settings = app::ConnectionSettings::load(data_dir());
  // The user's setting alone isn't enough: on regtest the node is never shown as accepting, and
  // its reachability isn't asked for.
  r.accepting = settings.accept_connections && params_->network != Network::regtest;
  if (r.accepting && chain_.node) r.reachable = app_core_detail::node_reachable(*chain_.node);
  return r;
}

void AppCore::recheck_reachability() const {
  if (mode_ == AppMode::full_node && chain_.node)
    app_core_detail::node_recheck_reachability(*chain_.node);
}

Result<app::AppStatus, std::string> AppCore::app_status() const {
  app::AppStatus s;
  s.network = app::network_name(network_);
  s.wallet_exists = Wallet::exists_in(wallet_folder_);
  std::optional<std::string> unreadable;
  (void)session_->with_wallet([&](OpenWallet& o) {
    s.unlocked = true;
    auto confirmed = o.wallet.meta().backup_confirmed();
    if (!confirmed) {
      // The lambda's return only leaves the lambda, so the error is carried out in this variable
      // and turned into a failure below.
      unreadable = app::wallet_error_text(std::move(confirmed).error());
      return;
    }
    s.backup_confirmed = *confirmed;
  });
  if (unreadable) return fail(std::move(*unreadable));
  s.preferences = app::Preferences::load(wallet_folder_);
  s.family_available = !on_main_network();
  s.mode = mode_ == AppMode::full_node ? "full" : "light";
  s.swaps_live = false;
  s.market_open = false;
  return s;
}

Result<std::string, std::string> AppCore::rpc_console(std::string_view line) {
  // The console never touches the wallet, but it is for an unlocked one.
  if (!wallet_open()) return fail(std::string(kWalletLocked));
  if (mode_ != AppMode::full_node || chain_.ports.console == nullptr)
    return fail(std::string(kNeedsFullNode));
  auto reply = chain_.ports.console->run_line(line);
  const std::vector<std::string_view> words = console::split_words(line);
  if (!words.empty()) {
    const rpc::MethodEntry* method = rpc::find_method(words.front());
    // Only the method's name is logged, never its arguments, and only for a known method that is
    // allowed. The line has already run by then, so the entry is made whether or not it succeeded.
    if (method != nullptr && method->allowed) app_log_.push("Console: " + std::string(words.front()));
  }
  return reply;
}

std::filesystem::path AppCore::data_dir() const {
  // The data folder is the one above the wallet's: /data/wallet gives /data. A bare name such as
  // wallet has no parent, so it is used itself instead of an empty path.
  if (!wallet_folder_.has_parent_path()) return wallet_folder_;
  return wallet_folder_.parent_path();
}

}  // namespace solvenby
