// AppCore's staking commands: preparing a stake or an unstake for the user
// to confirm, dropping it, naming a stake, and moving the finality signing
// history in and out through the wallet's interchange text.
#include <fmt/format.h>

#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/core/source_reads.h"
#include "app_core/text/error_text.h"
#include "app_core/text/rows.h"
#include "common/amount.h"
#include "common/files.h"
#include "common/utf8.h"
#include "wallet_core/stake/slashing_protection.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

// The largest signing history file read back.
constexpr std::size_t kMaxSigningHistoryBytes = 16 * 1024 * 1024;

// Holds `staking` as an ordinary staking action in place of any held one.
void hold_staking(OpenWallet& o, PreparedStaking staking) {
  o.prepared_stake = PreparedStakeSlot{std::move(staking), false};
  // Details left from an earlier action would otherwise be paired with the new one, so both are
  // always changed together.
  o.stake_confirm_details.reset();
}

}  // namespace

Result<app::StakingPreview, std::string> AppCore::prepare_stake(std::string_view amount_text) {
  // The amount is parsed before anything else, so a mistyped one is reported as such even in light
  // mode.
  const auto units = amount::parse_amount(amount_text);
  if (!units) return fail(std::string(kStakeAmountText));
  if (mode_ == AppMode::light) return fail(std::string(kFullNodeOnlyText));
  SOLVENBY_TRY(send_readiness());
  // Preparing only fills the slot in the open wallet; the action waits there for a later
  // confirmation, and preparing again replaces it.
  return with_wallet([&](OpenWallet& o) -> Result<app::StakingPreview, std::string> {
    auto prepared = wallet::prepare_stake(o.wallet, *units);
    if (!prepared) return fail(app::wallet_error_text(std::move(prepared).error()));
    // The preview is built before hold_staking, because the fee is read from the prepared action
    // and the move gives that away. The last value is the stake's age here and the unlock delay
    // for an unstake.
    app::StakingPreview v{"stake", amount::format_amount(*units),
                          amount::format_amount(prepared->fee), params_->stake_age};
    hold_staking(o, std::move(*prepared));
    return v;
  });
}

Result<app::StakingPreview, std::string> AppCore::prepare_unstake(std::string_view stake_id) {
  SOLVENBY_TRY(send_readiness());
  return with_wallet([&](OpenWallet& o) -> Result<app::StakingPreview, std::string> {
    auto stakes = wallet::stake_list(o.wallet);
    if (!stakes) return fail(app::wallet_error_text(std::move(stakes).error()));
    const StakeRow* found = nullptr;
    for (const StakeRow& s : *stakes) {
      // The rows' outpoints are turned to text and compared with the id, so the id is never
      // parsed. A malformed one simply matches no stake and gets the not found text.
      if (app::outpoint_text(s.txid, s.vout) == stake_id) {
        found = &s;
        break;
      }
    }
    if (found == nullptr) return fail(std::string(kStakeNotFoundText));
    auto prepared = wallet::prepare_unstake(o.wallet, OutPoint{found->txid, found->vout});
    if (!prepared) return fail(app::wallet_error_text(std::move(prepared).error()));
    // The wallet may answer with some other action for this stake. That is turned down before
    // hold_staking, so an action held earlier stays as it was.
    if (prepared->action != StakeAction::Unstake) return fail(std::string(kNoUnstakeText));
    app::StakingPreview v{"unstake", amount::format_amount(prepared->amount),
                          amount::format_amount(prepared->fee), params_->unlock_delay};
    hold_staking(o, std::move(*prepared));
    return v;
  });
}

// Dropping when nothing is held does no harm, and a failure to reach the wallet is ignored, as
// there is no result to carry it.
void AppCore::cancel_staking() {
  (void)with_wallet([](OpenWallet& o) {
    o.prepared_stake.reset();
    o.stake_confirm_details.reset();
  });
}

Result<void, std::string> AppCore::set_stake_name(std::string_view stake_id, std::string_view name) {
  return with_wallet([&](OpenWallet& o) -> Result<void, std::string> {
    auto r = wallet::set_stake_name(o.wallet, stake_id, name);
    if (!r) return fail(app::wallet_error_text(std::move(r).error()));
    return {};
  });
}

Result<void, std::string> AppCore::export_signing_history(const std::filesystem::path& path) {
  // The text is taken out of the wallet first and written afterwards, so the wallet isn't held
  // during the disk write. If the export fails, the file at the path is left untouched.
  const std::string text =
      SOLVENBY_TRY(with_wallet([](OpenWallet& o) -> Result<std::string, std::string> {
        auto t = wallet::export_slashing_protection(o.wallet);
        if (!t) return fail(app::wallet_error_text(std::move(t).error()));
        return std::move(*t);
      }));
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!files::replace_file(path, bytes)) return fail(std::string(kCannotSaveText));
  return {};
}

Result<AppCore::SigningHistoryImport, std::string> AppCore::import_signing_history(
    const std::filesystem::path& path) {
  if (mode_ == AppMode::light) return fail(std::string(kFullNodeOnlyText));
  if (!chain_.node) return fail(std::string(kChainUnreadable));
  // Importing needs the current epoch, which is worked out from the node's tip; that is why light
  // mode and a core without a node are turned away above.
  const std::uint64_t tip = node_tip(*chain_.node).height;
  // Whole division: with an epoch length of 100, a tip at 250 is in epoch 2. A length of zero
  // gives epoch 0 instead of a division by zero.
  const std::uint64_t epoch = params_->epoch_length == 0 ? 0 : tip / params_->epoch_length;
  auto bytes = files::read_file(path, kMaxSigningHistoryBytes);
  if (!bytes) return fail(std::string(kFileUnreadableText));
  const std::string text(bytes->begin(), bytes->end());
  // Bytes that aren't UTF-8 are refused before the wallet sees them, with the same text as a file
  // that can't be read.
  if (!utf8::is_valid(text)) return fail(std::string(kFileUnreadableText));
  const SigningHistoryImport imported =
      SOLVENBY_TRY(with_wallet([&](OpenWallet& o) -> Result<SigningHistoryImport, std::string> {
        auto r = wallet::import_slashing_protection(o.wallet, text, epoch);
        if (!r) return fail(app::wallet_error_text(std::move(r).error()));
        // The first value counts the rows the import changed, not those the file holds, so loading
        // a file can rightly report fewer votes than it lists.
        return SigningHistoryImport{r->rows_changed, r->highest_target};
      }));
  // Reached only after the wallet took the import, since the macro above returns early on an
  // error. The log gets the count and nothing of the history itself.
  app_log_.push(fmt::format("Signing history loaded: {} finality votes", imported.votes));
  return imported;
}

}  // namespace solvenby
