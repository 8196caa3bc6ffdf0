// Sends: the own-chain payments of the open wallet, from the prepared
// payment through the user's approval to the chain source, with the
// spending-safety settings and the spend readiness check in front of them.
//
// A payment is prepared (built, signed, its spend held against the
// limits) and held in the open wallet's SendsPart, at most one at a time:
// every prepare first gives the held one back. confirm_send later sends
// exactly the held payment, after the user approved what it showed.
// Staking actions are held the same way beside it. Input texts are checked before
// the chain's readiness (send_readiness) and the wallet are; every
// failure is one sentence (kWalletLockedSaid, the wallet's own text, or the
// sentences below) and, past its input checks, a failed prepare holds
// nothing. No lock is held while the approver runs.
//
// Thread-safety: any thread may call any operation at any time. What is
// held lives in the SendsPart of the open wallet and every operation that
// needs it takes the wallet lock (through the session's with_open) for as
// long as it reads or changes it, never across the approver. The service's
// own state is the refusals a lock overtook (see resubmit_sending), behind
// a leaf lock of its own.
//
// A confirmed payment, like a confirmed stake, unstake, delegation or
// helper record, is recorded in the wallet as sending under the wallet
// lock, handed to the chain source with no app-core lock held, and its
// outcome recorded under the wallet lock again (wallet_core/spend/
// sending.h); a submit cut short is made again at the next unlock
// (resubmit_sending), and every transaction the network took that the
// chain has not settled is handed to it again then, so a restarted node
// learns it again. The chain source's admission takes the node's chain
// lock, then its pool lock (node/net/node.h); the app core orders both after
// the wallet lock, never before it (core/app_core.h). One chain interface
// over the core's source, made with the service, serves all its submits.
//
// The sends sit above the chain sync and the status, whose readings they
// take (sync to completion, the chain summary, the peer count), and above
// the settings, whose notices they record; what they need of the staking,
// the coin wallets and the chat, which sit above them, comes through the
// Sends::Above callbacks the AppCore fills.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/records/refusal_marks.h"
#include "app_core/sends/send_records.h"
#include "app_core/text/rows.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"
#include "consensus/crypto/keys.h"
#include "wallet_core/spend/payments.h"

namespace solvenby {

class CoinHistory;
class NodeApi;
class Wallet;
struct SendingPayment;
struct Transaction;

namespace app_core_testing {
struct SendsAccess;  // sends/tests/sends_access.h
}

namespace app {

class ChainSync;
class Settings;
class Status;
class WalletSession;
struct StakingPart;

class Sends {
 public:
  // What the sends ask of the services above them; each must be set.
  struct Above {
    // After a stake went out, under the wallet lock: saves the held helper
    // file when it belongs to the transaction (Staking::save_helper_file_of);
    // the failure text of a save that failed.
    std::function<std::optional<std::string>(StakingPart&, const Hash256&)> save_helper_file_of;
    // A delegation the network took, `helper` none when taken back
    // (Staking::record_delegation_change).
    std::function<void(const Transaction&, const std::optional<PublicKey>&)>
        record_delegation_change;
    // Runs `f` once over the histories of the open coin wallets, under
    // their slot locks (after the wallet lock; coins' with_coin_histories).
    std::function<void(const std::function<void(std::span<const CoinHistory* const>)>& f)>
        with_coin_histories;
    // The texts of the open chat's payment requests, read under the chat
    // lock; none without a chat or when it cannot be read.
    std::function<std::vector<std::string>()> chat_payment_requests;
  };

  // `context` and the peers outlive the service.
  Sends(AppContext& context, WalletSession& session, ChainSync& sync, const Status& status,
        Settings& settings, Above above);
  ~Sends();
  Sends(const Sends&) = delete;
  Sends& operator=(const Sends&) = delete;

  // An ordinary payment of `amount` to `address` (trimmed), with an
  // optional fee rate and hand-picked coins ("<txid hex>:<index>", at most
  // 500). A large payment to a new address that must wait answers a
  // needs_wait preview and holds nothing. Without a look-alike of the
  // wallet's own, lookalike_of is the first address a contact asked to be
  // paid at in the chat that looks like the destination. to_name is the contact whose
  // address decodes to the same lock. With `all` the amount text is not
  // read: the payment sends everything one payment can (the coins it
  // spends, less their fee; wallet::send_all_amount). Takes the wallet lock.
  MessageOr<app::SendPreview> prepare_send(std::string_view address,
                                                     std::string_view amount,
                                                     std::optional<std::uint64_t> fee_per_byte,
                                                     const std::vector<std::string>& coins,
                                                     bool all = false);
  // The payment of a scheduled send whose wait is over. Takes the wallet
  // lock.
  MessageOr<app::SendPreview> prepare_scheduled(std::uint64_t id);
  // A payment to the wallet itself combining small coins; drops a held
  // staking action too. Takes the wallet lock.
  MessageOr<app::SendPreview> prepare_combine();
  // Gives the held payment back; nothing while locked. Never fails. Takes
  // the wallet lock.
  void cancel_send();
  // Puts a payment on its 24-hour wait. Takes the wallet lock.
  MessageOr<app::ScheduledSendView> schedule_send(std::string_view address,
                                                            std::string_view amount);
  MessageOr<void> cancel_scheduled(std::uint64_t id);
  // Shows the held ordinary payment through the approval gate and, once
  // approved and still the same payment, hands it to the chain source and
  // records it; the transaction id. A payment replaced or cancelled while
  // the approval was open is refused (kNotWhatWasShownSaid); a decline
  // keeps it held (kNotSentSaid). Takes the wallet lock, never across the
  // approver nor the submit.
  MessageOr<std::string> confirm_send(Approver& approver);
  // The same for the held stake or unstake.
  MessageOr<std::string> confirm_staking(Approver& approver);
  // An inheritance plan's move, on the test networks only: "unstake"
  // confirms the held inheritance unstake, any other kind ("start",
  // "refresh", "end", "leftovers", "claim") the payment held with that
  // kind; a payment held with another kind, or none, is refused.
  MessageOr<std::string> confirm_move(Approver& approver, std::string_view kind);

  // Whether the wallet may spend now: a sync to completion, then in order
  // the refusals kOfflineSaid (no connection; on the regression-test
  // network only in light mode), kStaleSaid (the tip 1,801 s old or more,
  // not on the regression-test network) and kCatchingUpSaid (the wallet's
  // tip differs from the chain's); the sync's own error first. Takes the
  // wallet lock and the sync's locks.
  MessageOr<void> ready_to_spend();
  // The chain-readiness check every prepare, schedule and confirm runs
  // before it touches the wallet: nothing, or the refusal sentence. Takes
  // the wallet lock.
  MessageOr<void> send_readiness();
  // Hands a signed transaction to the chain source: nothing, the unreadable
  // chain with its phrase, or the source's refusal in its own words. Takes no app-core lock (callers may hold the
  // wallet lock: the source's locks come after it).
  MessageOr<void> submit_to_chain(const Transaction& tx) const;
  // The payments and staking steps `wallet` still records as sending (a
  // session ended, or the app was killed, between their record and their
  // outcome), each handed
  // to the chain source again with the same bytes and its outcome recorded:
  // a resubmit the source refuses because it already holds the payment (in
  // its pool or its chain) counts as sent, any other refusal gives the
  // spend back as a refused send does. Log lines tell each outcome. For the
  // unlock, before the wallet is installed: takes no app-core lock. The
  // payments sent whose records could not be written, for the SendsPart,
  // and the payments refused with the refusal's text, for the steps that
  // wait on one (a swap offer's posting fee). One the network refused while
  // a lock overtook its confirm (the page was told it was not sent), in
  // this run or before a restart, is not handed to the network again: it
  // is settled as that refusal, unless the source holds it or its coins
  // after all. One whose confirm in this run still waits for the source's
  // answer is left to that confirm. First of all, the holds of payments
  // prepared before the program stopped that never went are given back,
  // a scheduled one put back on its schedule (wallet::settle_unsent_holds).
  struct Resubmitted {
    std::vector<UnrecordedPayment> unrecorded;
    std::vector<std::pair<Hash256, contract::Message>> refused;
  };
  Resubmitted resubmit_sending(Wallet& wallet);
  // The log lines of the own transactions the chain refused since the
  // last call (wallet::take_failed_sends): a confirmed transaction spent
  // their money first, which counts as the wallet's again. Called by the
  // sync after each pass, under the wallet lock (the log's lock comes
  // after it), and at the unlock; a failed read leaves them for the next.
  void tell_failed_sends(Wallet& wallet);

  // The settings screen's snapshot. The dollars left today count no coin
  // wallet while the coin slots are empty. Takes the wallet lock, as do
  // the changes below.
  MessageOr<app::SafetyInfo> safety_info();
  // Both limits as they should be, no value meaning no limit. Tightening
  // applies at once (none); loosening, a limit raised or removed, needs the
  // password and gives the Unix time it takes effect.
  MessageOr<std::optional<std::uint64_t>> change_safety(
      std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
      std::optional<std::string_view> password);
  // The same for the dollar limits, typed as whole dollars.
  MessageOr<std::optional<std::uint64_t>> change_usd_safety(
      std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
      std::optional<std::string_view> password);
  // On at once; off needs the password and waits.
  MessageOr<std::optional<std::uint64_t>> set_price_feed(
      bool on, std::optional<std::string_view> password);
  MessageOr<void> cancel_safety_change();
  MessageOr<void> cancel_usd_safety_change();

  // The refusals as messages, each by its phrase's key, as the operations fail with them.
  static constexpr contract::FixedMessage kAmountNumberSaid{"refusals.amountNumber"};
  static constexpr contract::FixedMessage kScheduledNotFoundSaid{"refusals.scheduledNotFound"};
  static constexpr contract::FixedMessage kNoPaymentSaid{"refusals.noPaymentToConfirm"};
  static constexpr contract::FixedMessage kNothingPreparedSaid{"refusals.nothingToConfirmYet"};
  static constexpr contract::FixedMessage kNotWhatWasShownSaid{"refusals.notWhatWasShown"};
  static constexpr contract::FixedMessage kNotSentSaid{"refusals.sendNotApproved"};
  static constexpr contract::FixedMessage kSendNotApprovedSaid{"refusals.sendNotApprovedReview"};
  static constexpr contract::FixedMessage kLimitAboveZeroSaid{"refusals.limitAboveZero"};
  static constexpr contract::FixedMessage kNoCombineOutputSaid{"refusals.combineNotBuilt"};
  static constexpr contract::FixedMessage kOfflineSaid{"refusals.sendingOffline"};
  static constexpr contract::FixedMessage kStaleSaid{"refusals.sendingStale"};
  static constexpr contract::FixedMessage kCatchingUpSaid{"refusals.sendingCatchingUp"};

 private:
  // The held payment (`kind` none: an ordinary one) or staking action
  // shown through the gate and sent when still the one shown. Take the
  // wallet lock, never across the approver.
  MessageOr<std::string> confirm_prepared_payment(Approver& approver,
                                                            std::optional<std::string_view> kind);
  MessageOr<std::string> confirm_prepared_stake(Approver& approver, bool inheritance);
  // Whether the chain source already holds `tx`, in its pool or (an output
  // of it unspent) in its chain; false when it cannot tell.
  bool source_holds(const Transaction& tx) const;
  // Whether the chain source says a coin `tx` spends is no longer unspent
  // (spent in its chain or pool, by `tx` or another); false when it cannot
  // tell.
  bool source_spent_inputs(const Transaction& tx) const;
  // Hands every own transaction still on its way to the chain source
  // again, the same bytes, and logs one line when there were any; the
  // source's answers change nothing (the chain settles them).
  void offer_on_their_way(Wallet& wallet);
  // The notice of a scheduled payment the network refused after a lock,
  // back on its schedule at the unlock; logged.
  NewNotice scheduled_not_sent(const safety::ScheduledSend& send) const;
  // wallet::settle_unsent_holds for resubmit_sending, with its log lines.
  void settle_unsent_holds(Wallet& wallet);
  // The resubmit's outcome of a staking step left sending: recorded, logged,
  // and a delegation's change noted in the delegations file.
  void finish_step(Wallet& wallet, const SendingPayment& p, MessageOr<void> submitted);
  // The addresses of the open chat's payment requests in canonical text
  // (those that are not addresses of this network dropped); none without a
  // chat or when it cannot be read. Takes the chat lock.
  std::vector<std::string> chat_request_addresses() const;
  // The first of them that looks like `destination` without being it.
  std::optional<std::string> request_lookalike(std::string_view destination,
                                               const std::vector<std::string>& requested) const;

  // A refusal heard after a lock took the wallet: its mark fired, for the
  // wallet's next unlock; a line in the log when its file couldn't be
  // written (this run still knows it).
  void fire_refused(const RefusalMark& mark, const contract::Message& why);

  friend struct app_core_testing::SendsAccess;

  AppContext& context_;
  WalletSession& session_;
  ChainSync& sync_;
  const Status& status_;
  Settings& settings_;
  const Above above_;
  // The chain interface of every submit, the source's chain door (called
  // from several threads at once); none when the core holds no door, and
  // submits answer kChainUnreadableSaid.
  NodeApi* chain_api_;
  // The refusal marks of the payments and staking steps written as
  // sending: a refusal a lock overtook is kept in the wallet's values and
  // its folder, beyond this run, until that wallet's next unlock settles it.
  RefusalMarks marks_{"slvb_refusal_marks"};
};

}  // namespace app
}  // namespace solvenby
