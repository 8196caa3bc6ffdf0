// The staking service's helper node: whether helper nodes are open on this
// chain, and the sync loop's tick that runs the built-in node's helper
// runtime exactly while "helper.json" names this computer, its key is on the
// chain and is the key the open wallet holds.
#include <fmt/format.h>

#include <utility>

#include "app_core/session/wallet_session.h"
#include "app_core/settings/helper_file.h"
#include "app_core/staking/staking.h"
#include "app_core/votes/wallet_helper_key.h"
#include "common/hex.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

// The main network's opening height while it has none.
constexpr std::uint64_t kMainnetHelperHeight = 20'160;
constexpr std::uint64_t kNever = UINT64_MAX;

contract::Message opens_at_text(std::uint64_t height) {
  return contract::Message::of("refusals.helpersOpenAt",
                               {contract::count_part(height)});
}

}  // namespace

app::Staking::HelpersOpen app::Staking::helpers_open() const {
  if (!chain_) return HelpersOpen{HelpersOpen::Kind::refused, kHelperNeedsNodeSaid, 0};
  const std::uint64_t length = chain_->tip_height() + 1;
  const std::uint64_t at = context_.params().delegation_height;
  if (at == kNever) {
    if (!context_.on_main_network())
      return HelpersOpen{HelpersOpen::Kind::refused, kHelpersClosedSaid, 0};
    return HelpersOpen{HelpersOpen::Kind::opens_at, opens_at_text(kMainnetHelperHeight),
                       kMainnetHelperHeight};
  }
  if (length >= at) return HelpersOpen{HelpersOpen::Kind::open, {}, 0};
  return HelpersOpen{HelpersOpen::Kind::opens_at, opens_at_text(at), at};
}

bool app::Staking::helper_node_running() const {
  if (context_.chain().votes == nullptr) return false;
  return context_.chain().votes->helper_status().has_value();
}

std::unique_ptr<ports::HelperSigner> app::Staking::wanted_helper_signer() {
  if (helpers_open().kind != HelpersOpen::Kind::open) return nullptr;
  const auto file = app::HelperFile::load(context_.wallet_folder());
  if (!file || file->runs_on != app::RunsOn::this_computer) return nullptr;
  std::array<std::uint8_t, 33> key{};
  if (file->node_key.size() != 2 * key.size() || !hex::decode_into(file->node_key, key))
    return nullptr;
  if (!chain_->helper_key_on_chain(key)) return nullptr;
  auto pair = session_.with_open([](Wallet& w) -> std::optional<HelperKeyPair> {
    auto k = wallet::helper_node_key(w);
    if (!k || !*k) return std::nullopt;
    return std::move(**k);
  });
  if (!pair || !*pair) return nullptr;
  auto signer = std::make_unique<app::WalletHelperKey>(std::move(**pair));
  // The file may have changed meanwhile; its key must be the wallet's, in
  // lower-case hex.
  const auto again = app::HelperFile::load(context_.wallet_folder());
  if (!again || again->runs_on != app::RunsOn::this_computer ||
      again->node_key != hex::encode(ByteView(signer->public_key().data(), 33)))
    return nullptr;  // the signer wipes its secret as it goes
  return signer;
}

void app::Staking::helper_tick() {
  retry_helper_file_save();
  if (context_.chain().votes == nullptr || !chain_) return;
  ports::VotePort& votes = *context_.chain().votes;
  std::unique_ptr<ports::HelperSigner> signer = wanted_helper_signer();
  if (signer) {
    if (votes.helper_status()) {
      signer->wipe();
      return;
    }
    if (votes.start_helper(std::move(signer)))
      context_.app_log().push("Helper node started on this computer");
    return;
  }
  if (!votes.helper_status()) return;
  votes.stop_helper();
  context_.app_log().push("Helper node stopped on this computer");
}

}  // namespace solvenby
