// Inheritance: the owner's plans on the test networks, the heir's claims,
// and the heir's letter.
//
// Test networks only: each operation refuses on the main network with
// kPlansMainnetSaid before anything else. A move is prepared like a
// payment (the sends' readiness check, the held payment given back, a held
// staking action dropped) and held in the open wallet's SendsPart with its
// kind for the sends' confirm_move; its preview's inheritance field names
// that kind.
// Past the held payment's release a failed prepare holds nothing. Every
// failure is one sentence (kWalletLockedSaid, the wallet's own text, or the
// sentences below).
//
// Thread-safety: any thread may call any operation at any time. The
// service holds no state of its own: each operation that needs the wallet
// takes the wallet lock (through the session) only while it reads or
// changes it, never while it searches the chain or writes a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app_core/text/text_helpers.h"
#include "app_core/context/app_context.h"
#include "app_core/inheritance/inheritance_records.h"
#include "app_core/sends/send_records.h"
#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "common/result.h"
#include "wallet_core/spend/spend_building.h"

namespace solvenby {

class SpendLimits;

namespace app {

class Inheritance {
 public:
  // `context`, `session` and `sends` (whose readiness check a move runs
  // first) outlive the service.
  Inheritance(AppContext& context, WalletSession& session, Sends& sends);
  Inheritance(const Inheritance&) = delete;
  Inheritance& operator=(const Inheritance&) = delete;

  // A plan for `heir_code` with one of the wait choices (kChooseWaitSaid
  // otherwise, before the readiness check). Takes the wallet lock, as do
  // the other moves.
  MessageOr<app::SendPreview> prepare_plan(std::string_view heir_code,
                                                     std::uint32_t wait_blocks);
  MessageOr<app::SendPreview> prepare_plan_refresh();
  MessageOr<app::SendPreview> prepare_end_plan();
  MessageOr<app::SendPreview> prepare_move_leftovers();
  // The coins of claim `index` whose wait is over.
  MessageOr<app::SendPreview> prepare_claim(std::uint64_t index);
  // One unstake of all of claim `index`'s stakes whose wait is over, held
  // as an inheritance unstake for confirm_move("unstake"); its wait is the
  // longer of the unlock delay and the claim's.
  MessageOr<app::StakingPreview> prepare_claim_unstake(std::uint64_t index);
  // The plan, leftovers, claims and wait choices, counted from the wallet's
  // next block; fails whole when a wallet read fails. Takes the wallet
  // lock.
  MessageOr<app::InheritanceInfo> inheritance_info();
  // A fresh heir code for an owner to name this wallet. Takes the wallet
  // lock.
  MessageOr<std::string> heir_code();
  // The heir adds an owner's claim code: read under the wallet lock, the
  // chain searched for its coins without it (at most 10 passes, each
  // catching up with the wallet's tip until within 10 blocks of it), then
  // recorded under the lock again.
  MessageOr<void> add_claim(std::string_view claim_code);

  // The letter for the heir `name`: trimmed, 1 to 40 characters, unchanged
  // by link::clean_text and holding a letter or digit (kHeirNameSaid), and
  // a plan that is in a block (kPlanFirstSaid). Takes the wallet lock.
  struct InheritanceLetter {
    std::string name;
    app::PlanView plan;
  };
  MessageOr<InheritanceLetter> inheritance_letter(std::string_view name);
  MessageOr<void> inheritance_letter_check(std::string_view name);
  // Writes the letter as a new file in `folder` (never replacing one; a
  // failed write leaves no file) and gives its full path. The wallet lock
  // is let go before the file is written.
  MessageOr<std::string> write_inheritance_letter(std::string_view name,
                                                            const std::filesystem::path& folder);

  static constexpr contract::FixedMessage kPlansMainnetSaid = app::kPlansMainnetSaid;

  // The refusals as messages, each by its phrase's key, as the operations fail with them.
  static constexpr contract::FixedMessage kChooseWaitSaid{"refusals.inheritanceChooseWait"};
  static constexpr contract::FixedMessage kClaimNotFoundSaid{"refusals.inheritanceClaimNotFound"};
  static constexpr contract::FixedMessage kNoStakeReadySaid{"refusals.inheritanceNoStakeReady"};
  static constexpr contract::FixedMessage kHeirNameSaid{"refusals.inheritanceHeirName"};
  static constexpr contract::FixedMessage kPlanFirstSaid{"refusals.inheritancePlanFirst"};
  static constexpr contract::FixedMessage kLetterNotSavedSaid{"refusals.inheritanceLetterNotSaved"};
  static constexpr contract::FixedMessage kMoveNotBuiltSaid{"refusals.inheritanceMoveNotBuilt"};

 private:
  // The common steps of the inheritance moves: the readiness check, the
  // held payment given back and a held staking action dropped, then
  // `build` and the payment held with `kind`. Takes the wallet lock.
  MessageOr<app::SendPreview> prepare_plan_move(
      std::string_view kind,
      const std::function<Result<PreparedPayment, WalletError>(Wallet&, SpendLimits&)>& build);

  AppContext& context_;
  WalletSession& session_;
  Sends& sends_;
};

}  // namespace app
}  // namespace solvenby
