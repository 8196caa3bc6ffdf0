// app::Staking: the wallet's own-chain staking, reached as core.staking():
// stakes and unstakes held for the sends' confirm step, stake names, the
// finality signing history and switch, the staking duties after a sync
// (block votes, the finality pass and its status), the helper node (its
// opening, set-up, self-stake, record and the sync loop's tick) and the
// delegations of stakes to helpers.
//
// Built once by its AppCore and kept as long as it, over the context and
// the services below it: the session, the sends, the status and the
// settings. Construction starts no thread, does no I/O and never fails. Thread-safety: any thread may call
// any operation at any time. The open wallet is reached only through the
// session's with_open (the wallet lock); the delegations lock is taken
// after the wallet lock where both are held and nothing is taken under it
// but the activity log's lock. No lock is held while the approver runs or
// the node's chain is read, and none of the wallet lock and the node's
// chain lock is held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/records/notices.h"
#include "app_core/sends/send_records.h"
#include "app_core/sync/sync_records.h"
#include "app_core/settings/helper_file.h"
#include "app_core/session/wallet_session.h"
#include "app_core/staking/helper_records.h"
#include "app_ports/stake_chain.h"
#include "app_ports/vote_port.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"
#include "consensus/crypto/bls.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"
#include "wallet_core/keys/helper_key.h"

namespace solvenby {

class Approver;

namespace app {

class Sends;
class Settings;
class Status;
struct StakingPart;

class Staking {
 public:
  // `chain` is the chain source's stake side (none in light mode or over
  // doubles); it, `context` and the peers outlive the staking.
  Staking(AppContext& context, WalletSession& session, Sends& sends, const Status& status,
          Settings& settings, ports::StakeChainPort* chain);
  Staking(const Staking&) = delete;
  Staking& operator=(const Staking&) = delete;

  // ---- Stakes, unstakes and the signing history ----
  // A staking action is held in the open wallet's SendsPart beside the held
  // payment and sent by the sends' confirm_staking. Input texts are checked before the
  // chain's readiness (the sends' send_readiness) and the wallet are; every
  // failure is one sentence (kWalletLockedSaid, the wallet's own text, or the
  // sentences below) and a failed prepare holds nothing. Each takes the
  // wallet lock.
  //
  // The staking page: balances, stakes (with their names) and reward coins
  // counted from the wallet's next block, the network's figures, and the
  // finality signer's state on this computer (full-node mode); the blocks
  // until voting only while the wallet has caught up with the chain. Fails
  // whole when a wallet read fails.
  MessageOr<StakingInfo> staking_info();
  // Who votes for each of `stakes` (StakeView::earns_by and its helper), as
  // the chain source's delegation state says: the node's at its tip, the
  // light client's of the voter period its tip is in. The source's failure
  // is its sentence.
  MessageOr<void> fill_stake_holders(std::vector<StakeView>& stakes) const;
  // A stake of `amount` (full-node mode only); replaces any held staking
  // action.
  MessageOr<StakingPreview> prepare_stake(std::string_view amount);
  // The unstake of the stake "<txid lower-case hex>:<index>" (compared as
  // text).
  MessageOr<StakingPreview> prepare_unstake(std::string_view stake_id);
  // Drops the held staking action; nothing while locked. Never fails.
  void cancel_staking();
  MessageOr<void> set_stake_name(std::string_view stake_id, std::string_view name);
  // The finality signing history as interchange text, written to `path` by
  // replacing the file whole (a failed write keeps the earlier file).
  MessageOr<void> export_signing_history(const std::filesystem::path& path);
  struct SigningHistoryImport {
    std::uint64_t votes = 0;
    std::uint64_t highest_epoch = 0;
    bool operator==(const SigningHistoryImport&) const = default;
  };
  // Loads a signing history file (full-node mode only) against the current
  // epoch; logs "Signing history loaded: N finality votes".
  MessageOr<SigningHistoryImport> import_signing_history(
      const std::filesystem::path& path);
  // The user's switch of finality signing on this computer (full-node mode
  // only). On only after the user approved it through the gate; off at
  // once. Logs "Finality signing turned on here" / "... off here". Takes
  // the wallet lock.
  MessageOr<void> set_finality_signing(Approver& approver, bool on);

  // The refusal of an unstake (or an heir's claim unstake) that could not
  // be built.
  static constexpr contract::FixedMessage kNoUnstakeSaid{"refusals.unstakeNotBuilt"};
  // The refusals as messages, each by its phrase's key, as the operations fail with them.
  static constexpr contract::FixedMessage kStakeAmountSaid{"refusals.stakeAmountNumber"};
  static constexpr contract::FixedMessage kStakeNotFoundSaid{"refusals.stakeNotFoundUnlocking"};
  static constexpr contract::FixedMessage kFileUnreadableSaid{"refusals.fileUnreadable"};
  static constexpr contract::FixedMessage kFinalityNotApprovedSaid{"refusals.finalityNotApproved"};

  // ---- Staking duties after a sync (votes_after_sync.cpp) ----
  // The wallet's stake votes due at the node's tip, signed and handed to
  // the node; each vote the node takes counts in votes_cast(). kNeedsFullNodeSaid
  // in light mode, kWalletLockedSaid, the chain's or the wallet's sentence (a
  // wallet failure drops the votes signed so far in the call).
  MessageOr<void> cast_block_votes();
  // The finality pass after a sync: gated on peers, a fresh tip (both
  // skipped on the regression-test network) and a wallet at the node's
  // tip; then the node's signing readiness over the wallet's facts decides
  // whether to sign, to sign under the long check, to stop the long check
  // (logged), or to wait. A vote signed at this computer's height for the
  // duty (the committee's first height plus a random offset below half an
  // epoch, never past the epoch) is handed to the node. A key seen signing
  // elsewhere is logged on each pass that sees it.
  MessageOr<void> sign_finality_votes();
  // The wallet's finality public key; kWalletLockedSaid.
  MessageOr<FinalityKey> finality_key();
  // Registered this session and the wallet's long check flag both set.
  MessageOr<bool> long_check_running();
  // The readiness the finality pass would act on, read without acting;
  // kNeedsFullNodeSaid in light mode.
  MessageOr<FinalityStatus> finality_status();
  // The wallet's stake votes on blocks the node accepted.
  std::uint64_t votes_cast() const { return votes_cast_.load(); }

  // ---- The helper node ----
  // Whether helper nodes can be set up on this network and chain now: open,
  // opening at a known height (the main network stays at block 20,160), or
  // refused (light mode; a test network without them).
  struct HelpersOpen {
    enum class Kind { open, opens_at, refused };
    Kind kind = Kind::refused;
    contract::Message text;    // empty when open
    std::uint64_t height = 0;  // opens_at only
    bool operator==(const HelpersOpen&) const = default;
  };
  HelpersOpen helpers_open() const;
  // The sync loop's helper step: starts the built-in node's helper runtime
  // with the open wallet's helper key when "helper.json" names this
  // computer with that key (in lower-case hex) and the key has a helper
  // record or a self-stake on the chain; otherwise stops a running one.
  // Each start and stop writes its line to the activity log once; a runtime
  // already running is left as it is. Any failure only makes the helper
  // unwanted; nothing in light mode. Takes the wallet lock.
  void helper_tick();
  // Whether the built-in node runs a helper runtime (false in light mode).
  bool helper_node_running() const;

  static constexpr contract::FixedMessage kHelperNeedsNodeSaid{"refusals.helperNeedsNode"};
  static constexpr contract::FixedMessage kHelpersClosedSaid{"refusals.helpersClosed"};

  // ---- Helper set-up, helper stake and record, delegations
  // (helper_setup.cpp, helper_stake.cpp, delegation.cpp) ----
  // Every command answers one sentence on failure; none holds two of the
  // wallet lock and the node's chain lock at once, nor any lock while the
  // approver runs. Those that read the wallet take the wallet lock.
  //
  // The helper screen: whether helpers are open, what one costs, what the
  // wallet can spend, the reachability, and the wallet's own helper from
  // "helper.json", the chain, the helper list and the node. Fails only when
  // the delegation state or the stakes can't be read, with a helper file in
  // light mode (kNeedsFullNodeSaid) or a damaged file key (kHelperDamagedSaid).
  MessageOr<HelperSetup> helper_setup();
  // The steps of running the helper on a server from its key file; none
  // without a helper file naming a key file.
  std::optional<std::string> helper_server_steps() const;
  // The address of the helper file's payout lock; none without one.
  std::optional<std::string> helper_payout_address() const;

  // The helper's self-stake of `amount` (at least the chain's minimum)
  // with the wallet's helper key (this computer) or the key of the key file
  // at `key_file` (a server: made there with `password` when none is
  // there). Held as the staking action for confirm_staking, with the helper
  // file it writes once that very transaction is sent.
  MessageOr<StakingPreview> prepare_helper_stake(std::string_view amount, RunsOn runs_on,
                                                           std::optional<std::string_view> key_file,
                                                           std::optional<std::string_view> password);
  // A register, update or retire record of the wallet's helper, held for
  // confirm_helper_record in place of any earlier one.
  MessageOr<HelperRecordPreview> prepare_helper_record(
      std::string_view action, std::optional<std::string_view> name,
      std::optional<std::string_view> commission, std::optional<std::string_view> payout,
      std::optional<std::string_view> password);
  // Shows the held record through the approval gate and sends it when it
  // is still the one shown; the transaction id.
  MessageOr<std::string> confirm_helper_record(Approver& approver);
  // The height a commission change made for block `next` applies from: a
  // cut or no raise at the next epoch boundary after it, a raise seven
  // epochs (or the unlock delay, if longer) past the next boundary; rounded
  // up to an epoch boundary, saturating.
  static std::uint64_t commission_change_height(std::uint64_t next, std::uint16_t old_bp,
                                                std::uint16_t new_bp, std::uint64_t epoch,
                                                std::uint64_t unlock_delay);

  // Whether stakes can be handed to helpers here: nothing, or why not (the
  // main network or a network without delegations, then light mode).
  MessageOr<void> delegations_available() const;
  // The sync loop's step after helper_tick: the chain's delegation entries
  // of the wallet's stakes against "delegations.json"; each change the file
  // does not hold becomes one security notice (none on the pass that makes
  // the file). A damaged file is set aside with a notice. Never fails.
  // Takes the wallet lock, then the delegations lock, then records the
  // notices.
  std::vector<Notice> delegation_tick() EXCLUDES(delegations_mu_);
  // The helpers stakes can go to, sorted, with the wallet's stakes and the
  // next delegation boundary; available false with the reason where
  // delegations are not available.
  MessageOr<HelperNodes> helper_nodes();
  // Hands the chosen stakes' votes to `helper` (its key text), or takes
  // them back (none); held for confirm_delegation in place of any earlier.
  MessageOr<DelegationPreview> prepare_delegation(
      const std::vector<std::string>& stake_ids, std::optional<std::string> helper);
  // Shows the held delegation and sends it when it is still the one shown,
  // then records it in "delegations.json"; the transaction id.
  MessageOr<std::string> confirm_delegation(Approver& approver) EXCLUDES(delegations_mu_);
  void cancel_delegation();

  static constexpr std::string_view kDelegationsFile = "delegations.json";
  static constexpr std::string_view kDelegationsNotSavedText =
      "Couldn't save which helper changes this wallet sent";
  // The refusals as messages, each by its phrase's key, as the operations fail with them.
  static constexpr contract::FixedMessage kHelpersNotYetSaid{"refusals.helpersNotYet"};
  static constexpr contract::FixedMessage kDelegationNeedsNodeSaid{"refusals.delegationNeedsNode"};
  static constexpr contract::FixedMessage kHelperDamagedSaid{"refusals.helperDamaged"};

  // ---- Reached by the sends' confirm step ----
  // After a stake went out: saves the held helper file when it belongs to
  // `txid` (kept, marked sent, when the save fails: its failure text, for
  // the log) and drops an unsent one of another stake. Runs under the
  // wallet lock (the caller's with_open).
  std::optional<std::string> save_helper_file_of(StakingPart& steps, const Hash256& txid);
  // The helper tick's retry of a held file whose stake went out. Takes the
  // wallet lock.
  void retry_helper_file_save();
  // Notes in "delegations.json" the stakes of a delegation the network
  // took (`helper` none: taken back), unless the file holds a newer
  // sequence for a stake; a failed save is logged. Also reached by the
  // unlock's resubmit of a delegation left sending.
  void record_delegation_change(const Transaction& tx, const std::optional<PublicKey>& helper)
      EXCLUDES(delegations_mu_);

 private:
  AppContext& context_;
  WalletSession& session_;
  Sends& sends_;
  const Status& status_;
  Settings& settings_;
  ports::StakeChainPort* const chain_;

  // The helper tick's decision: the signer over the wallet's helper key
  // when the helper should run here, else none. Takes the wallet lock.
  std::unique_ptr<ports::HelperSigner> wanted_helper_signer();
  // The helper key for signing a record or a stake: the wallet's (this
  // computer) or the key file's (a server), or the sentence. Takes the
  // wallet lock.
  MessageOr<HelperKeyPair> helper_signing_key(RunsOn runs_on,
                                                        std::optional<std::string_view> key_file,
                                                        std::optional<std::string_view> password);

  // Serialises the load, change and save of "delegations.json" between the
  // delegation tick and the confirm step; taken after the wallet lock where
  // both are held, nothing taken under it but the activity log's lock.
  mutable Mutex delegations_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::atomic<std::uint64_t> votes_cast_{0};
};

}  // namespace app
}  // namespace solvenby
