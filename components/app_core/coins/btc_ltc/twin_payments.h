// TwinPayments: the app core's Bitcoin and Litecoin payments. The front-end
// prepares a payment and shows the preview; confirming asks the user's
// approval through the core's approval gate, hands the signed transaction
// to the coin's chain client and records it in the safety state, the coin
// wallet and the swap book; cancelling gives its hold under the dollar
// limits back. A sent payment waiting for a block can be sped up: a
// replacement paying the same amount to the same address with a higher
// fee, approved, broadcast and recorded like any payment. Each coin keeps
// at most one prepared payment and one replacement in its coin wallet
// (twin_wallets.h). Every operation is written once over the coin; the
// Litecoin texts go through its wording.
//
// The wallet core builds, signs and checks each payment against the
// spending-safety rules; this part chooses the fee rate (fee_rate.h, whose
// cache sits in the coin wallet), the look-alike check (look_alike.h), the
// notes and refusal texts (coins/payment_notes.h), the approval texts and the
// recording.
//
// Thread-safety: any thread may call any operation, several at once. The
// locks are the core's, in its order: the wallet lock, the Bitcoin slot,
// the Litecoin slot, then the swap-book view; the activity log and the
// notices last. No lock is held while the user is asked, nor while the
// chain client is waited on (a fee estimate, up to 60 s; a broadcast, up
// to 30 s): a confirm takes the payment out of its slot under the locks,
// so no other call can take it, lets them go for the broadcast and takes
// them again to record the outcome. A prepare that comes while an
// approval is open replaces the pending payment, and the confirm then
// answers that the payment is not what was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/btc_ltc/fee_rate.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/coin_notices.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/context/app_context.h"
#include "app_core/context/approval_gate.h"
#include "app_core/records/refusal_marks.h"
#include "app_core/records/coin_send_record.h"
#include "app_core/session/wallet_session.h"
#include "btc/wallet/btc_wallet.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/btc_payments.h"

namespace solvenby::app {

// The reply of a prepare: what the front-end shows before confirming.
struct CoinSendPreview {
  std::string address;
  std::string amount;
  std::string fee;    // empty in the must-wait preview
  std::string total;  // empty in the must-wait preview
  bool new_recipient = false;
  // A large payment to a new address waits a day: the front-end offers to
  // schedule it. Nothing was prepared.
  bool needs_wait = false;
  std::uint64_t fee_per_vbyte = 0;
  bool high_fee = false;
  std::optional<std::string> price_note;
  std::optional<Phrase> price_note_phrase{};  // price_note in the page's words
  std::optional<std::string> fee_note;
  std::optional<Phrase> fee_note_phrase{};  // fee_note in the page's words
  std::optional<std::string> lookalike_of;
  bool operator==(const CoinSendPreview&) const = default;
};

// ---- Pure pieces, for the payments and their tests ----

// Micro-dollars as "{dollars}.{cents}", the cents cut off, not rounded.
std::string usd_allowance_text(std::uint64_t micro_usd);

// The fee per virtual byte, rounded half up; the virtual size is the
// weight / 4 rounded up, at least 1.
std::uint64_t fee_per_vbyte_of(std::uint64_t fee, std::uint64_t weight);
// The fee is high when the amount is less than ten times it.
bool is_high_fee(std::uint64_t amount, std::uint64_t fee);
// The preview of a prepared payment (its price note from its own price),
// without the fee note and the look-alike, which belong to the prepare.
CoinSendPreview send_preview(const PreparedCoinPayment& payment);
// What the approval of a prepared payment shows.
ApprovalRequest approval_text(TwinCoin coin, const PreparedCoinPayment& payment,
                              const PendingNotes& notes);
// What the approval of a replacement shows.
ApprovalRequest speed_up_approval_text(TwinCoin coin, const PreparedCoinPayment& replacement);
// A transaction's rate from its known fee: ceil(fee x 1,000 / weight); 250
// when the fee is unknown, the weight 0 or the product overflows.
std::uint64_t current_fee_rate_of(std::optional<std::uint64_t> fee, std::uint64_t weight);
// The coin wallet's rate of one of its transactions (its listed fee).
std::uint64_t current_fee_rate(const btc::BtcWallet& wallet, const btc::Transaction& tx);
// The least rate a replacement of a transaction at `current` pays:
// max(ceil(1.25 x current), current + 250), at most 250,000.
std::uint64_t min_replacement_rate(std::uint64_t current);
// What the coin's nodes say of a replacement before it is shown, nothing
// being sent: each source that asks a node is asked in order and the first
// answer counts; none when it may go ahead, else the reply's text.
// `policy_refused` is set when a node said the network takes no
// replacement at all. Bitcoin goes ahead when no node can be asked;
// Litecoin, whose nodes take no replacement unless they are set to, is
// refused then.
MessageOr<void> replacement_check(
    TwinCoin coin, const std::vector<std::shared_ptr<btc::MempoolSource>>& sources,
    const btc::Transaction& replacement, bool& policy_refused);
// The newest record of the sent list (oldest first) whose id is `txid`.
std::optional<swaps::BtcSendRecord> find_sent_record(std::span<const swaps::BtcSendRecord> sent,
                                                     const Hash256& txid);

class TwinPayments {
 public:
  TwinPayments(AppContext& context, WalletSession& session, TwinWallets& twins,
               RecordCoinNotices record_notices);
  TwinPayments(const TwinPayments&) = delete;
  TwinPayments& operator=(const TwinPayments&) = delete;

  // ---- Fee rate ----
  // The coin's cached estimate, asking the client (with no lock held) when
  // the cache says to; the not-open text when no coin wallet is open.
  MessageOr<CachedFee> cached_fee_estimate(TwinCoin coin);
  // Whether cached_fee_estimate would ask the client now: false when no
  // coin wallet is open.
  bool fee_estimate_due(TwinCoin coin);
  // The rate and note of a send, or the can't-estimate text.
  MessageOr<SendFeeRate> send_fee_rate(TwinCoin coin);
  // The rate of a swap's own claim or refund over the same cached estimate
  // (CoinWallet::swap_fee_rate); the not-open text when no coin wallet is
  // open. For a caller holding no coin slot.
  MessageOr<std::uint64_t> swap_fee_rate(TwinCoin coin);

  // ---- Payments ----
  // Prepares a payment of `amount` (a coin amount text) to `address` at
  // `fee_per_vbyte` (1 to 1,000) or the estimated rate, releasing the one
  // pending before; the preview, the must-wait preview, or the text of
  // why not. A failure after the earlier payment was released leaves none
  // pending. With `all` the amount text is not read: the payment sends
  // everything one payment can at that rate (BtcWallet::send_all_amount).
  MessageOr<CoinSendPreview> prepare_send(TwinCoin coin, std::string_view address,
                                                    std::string_view amount,
                                                    std::optional<std::int64_t> fee_per_vbyte,
                                                    bool all = false);
  // Asks the approval of the pending payment through `approver` and the
  // core's gate, then sends it; the transaction id (display order), or the
  // text of why not. Declined or refused by the gate, it stays pending.
  MessageOr<std::string> confirm_send(TwinCoin coin, Approver& approver);
  // Releases the pending payment and the pending replacement; nothing
  // while the wallet is locked or the coin wallet is closed.
  void cancel_send(TwinCoin coin);
  // Replaces the sent payment `txid` (64 hex digits, display order, any
  // case) with one paying a higher fee, after the user's approval; the new
  // transaction id, or the text of why not.
  MessageOr<std::string> speed_up_send(TwinCoin coin, Approver& approver,
                                                 std::string_view txid);

  // ---- Scheduled payments and today's allowance ----
  // (Listing and cancelling scheduled payments are TwinCommands'.)
  // Records a payment that waits a day (a large one to a new address);
  // only while a fee can be estimated. The pending payment stays.
  MessageOr<CoinScheduledSendView> schedule_send(TwinCoin coin, std::string_view address,
                                                           std::string_view amount);
  // The scheduled payment `id`, whose wait is over, prepared as the
  // pending payment (the one pending before is released); confirmed with
  // confirm_send.
  MessageOr<CoinSendPreview> prepare_scheduled_send(TwinCoin coin, std::uint64_t id);
  // The US dollars that may still be sent today under the dollar limit,
  // both coin wallets' recent payments counted; none without a limit.
  MessageOr<std::optional<std::string>> left_today();

  // The command layer's names.
  MessageOr<CoinSendPreview> prepare_btc_send(std::string_view address,
                                                        std::string_view amount,
                                                        std::optional<std::int64_t> fee_per_vbyte,
                                                        std::optional<bool> all = std::nullopt) {
    return prepare_send(TwinCoin::bitcoin, address, amount, fee_per_vbyte, all.value_or(false));
  }
  MessageOr<CoinSendPreview> prepare_ltc_send(std::string_view address,
                                                        std::string_view amount,
                                                        std::optional<std::int64_t> fee_per_vbyte,
                                                        std::optional<bool> all = std::nullopt) {
    return prepare_send(TwinCoin::litecoin, address, amount, fee_per_vbyte, all.value_or(false));
  }
  MessageOr<std::string> confirm_btc_send(Approver& approver) {
    return confirm_send(TwinCoin::bitcoin, approver);
  }
  MessageOr<std::string> confirm_ltc_send(Approver& approver) {
    return confirm_send(TwinCoin::litecoin, approver);
  }
  void cancel_btc_send() { cancel_send(TwinCoin::bitcoin); }
  void cancel_ltc_send() { cancel_send(TwinCoin::litecoin); }
  MessageOr<std::string> speed_up_btc_send(Approver& approver, std::string_view txid) {
    return speed_up_send(TwinCoin::bitcoin, approver, txid);
  }
  MessageOr<std::string> speed_up_ltc_send(Approver& approver, std::string_view txid) {
    return speed_up_send(TwinCoin::litecoin, approver, txid);
  }
  MessageOr<CoinScheduledSendView> schedule_btc_send(std::string_view address,
                                                               std::string_view amount) {
    return schedule_send(TwinCoin::bitcoin, address, amount);
  }
  MessageOr<CoinScheduledSendView> schedule_ltc_send(std::string_view address,
                                                               std::string_view amount) {
    return schedule_send(TwinCoin::litecoin, address, amount);
  }
  MessageOr<CoinSendPreview> prepare_scheduled_btc_send(std::uint64_t id) {
    return prepare_scheduled_send(TwinCoin::bitcoin, id);
  }
  MessageOr<CoinSendPreview> prepare_scheduled_ltc_send(std::uint64_t id) {
    return prepare_scheduled_send(TwinCoin::litecoin, id);
  }
  MessageOr<std::optional<std::string>> btc_left_today() { return left_today(); }

  // ---- Shared with the swaps ----
  // Hands a signed transaction to the coin's client with no lock held,
  // then lets the coin wallet's contract watches and the coin wallet take
  // it as seen now (a kept one too, so its inputs are not spent again and
  // it is offered again); the client's refusal text, with nothing
  // recorded, when it reached no peer. While the client has it the sync
  // step offers it to no peer; with `give_back_follows`, a refused one
  // stays left out until give_back_refused has undone it.
  MessageOr<BroadcastOutcome> broadcast_and_record(TwinCoin coin, const btc::Transaction& tx,
                                                             bool give_back_follows = false);
  // After a payment left: its safety record (a failure is kept to be
  // tried again, logged and told in a security notice) and the activity
  // log's line. Under the wallet lock and the coin's slot lock. The
  // payment's refusal mark, if it has one, is dropped once the record is
  // made; until then it stays armed, so a start after a quit still makes it.
  void after_coin_send(Wallet& wallet, CoinWallet& cw, PreparedCoinPayment& payment, bool kept,
                       TwinCoin coin, std::optional<RefusalMark> mark = std::nullopt) EXCLUDES(unrecorded_mu_);
  // The same for a swap's own lock, from the swap step's reach.
  void after_coin_send(Wallet& wallet, SwapCoinAccess& cw, PreparedCoinPayment& payment, bool kept,
                       TwinCoin coin) EXCLUDES(unrecorded_mu_) {
    after_coin_send(wallet, cw.cw_, payment, kept, coin);
  }
  // The records of sent payments that failed to save (or that a lock
  // interrupted), tried again: the sync stage and every opening of the
  // coin wallet call it; those that still fail stay, across locks.
  void retry_unrecorded(TwinCoin coin) EXCLUDES(unrecorded_mu_);
  // How many sent payments of the coin wait for their record.
  std::size_t unrecorded_count(TwinCoin coin) const EXCLUDES(unrecorded_mu_);
  // The marks `wallet` keeps of its payments written as sending
  // (refusal_marks.h), at an opening of its coin wallet `cw`, not yet
  // installed. One no peer took whose give-back a lock or the coin turned
  // off overtook (in this run or an earlier one) has its hold given back
  // and its write in `cw` undone, so it is never offered to the peers
  // again; one whose write can't be undone now waits for the next opening.
  // One still waiting for its answer in this run stays out of the sync's
  // offers until its send records that answer. Any other left (its record
  // cut short by a lock, a failed write or the program's end, in this run
  // or an earlier one) is on its way: what its record still lacks is made
  // from the coin wallet's copy (one this run still keeps is left to
  // retry_unrecorded). Under the wallet lock.
  void settle_refused(TwinCoin coin, Wallet& wallet, CoinWallet& cw);
  // How many refused payments of the coin this run has not given back yet.
  std::size_t refused_count(TwinCoin coin) const;

 private:
  // Runs f(paying, other) under the coin slots in their order (the
  // Bitcoin slot first), the paying coin wallet open; else its not-open
  // text.
  template <class T, class F>
  MessageOr<T> with_paying(TwinCoin coin, F&& f);
  // The rate of a prepare or a speed-up, asked with no lock held.
  MessageOr<SendFeeRate> fee_rate_for(TwinCoin coin,
                                                std::optional<std::int64_t> per_vbyte);
  std::optional<PaymentNote> price_note(Wallet& wallet, TwinCoin coin);
  std::vector<swaps::BtcSendRecord> sent_records(TwinCoin coin);
  void note_send(TwinCoin coin, swaps::BtcSendRecord record);
  // Takes the pending replacement when its id is `txid` and gives its
  // hold back; nothing while no wallet is open.
  void drop_pending_speed_up(TwinCoin coin, const Hash256& txid);
  contract::Message coin_text(TwinCoin coin, contract::Message said) const;
  // A confirmed payment or replacement written into the coin wallet, as
  // sending, before its broadcast (under the wallet lock and its slot): its
  // refusal mark armed in the wallet, and left out of the sync's offers
  // from this same step on. A failed write gives its hold back and is the
  // reply: nothing is sent.
  MessageOr<RefusalMark> write_sending(Wallet& w, CoinWallet& cw,
                                                 PreparedCoinPayment& payment, TwinCoin coin);
  // A payment no peer took (`why`): its hold back, its write undone and its
  // mark dropped, or, when the wallet locked or the coin wallet closed
  // meanwhile, its mark fired for settle_refused.
  void give_back_refused(TwinCoin coin, const PreparedCoinPayment& payment,
                         const RefusalMark& mark, const contract::Message& why);
  // The rest of a sent payment's record, its mark dropped once it is made;
  // kept for the next opening when the wallet or the coin wallet closed
  // meanwhile (its mark armed, for a start after a quit).
  void record_answer(TwinCoin coin, PreparedCoinPayment payment, bool kept,
                     const RefusalMark& mark) EXCLUDES(unrecorded_mu_);
  // The notice of a scheduled payment settled as refused, back on its
  // schedule (and its log line).
  CoinNotice scheduled_not_sent(TwinCoin coin, const safety::UsdScheduledSend& send) const;
  void keep_unrecorded(TwinCoin coin, PreparedCoinPayment payment, std::optional<RefusalMark> mark)
      EXCLUDES(unrecorded_mu_);
  bool keeps_unrecorded(TwinCoin coin, const Hash256& txid) const EXCLUDES(unrecorded_mu_);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  const RecordCoinNotices record_notices_;
  // Sent payments whose safety record is still due, by coin (Bitcoin,
  // Litecoin), with their marks. They outlive the coin wallets, so a lock
  // between the broadcast and the record leaves them for the next opening;
  // a mark still armed outlives the program (settle_refused).
  struct Unrecorded {
    PreparedCoinPayment payment;
    std::optional<RefusalMark> mark;
  };
  mutable Mutex unrecorded_mu_;
  std::vector<Unrecorded> unrecorded_[2] GUARDED_BY(unrecorded_mu_);
  // The refusal marks of the payments written as sending, by coin; they
  // outlive the coin wallets and the wallet's locks.
  RefusalMarks marks_[2] = {RefusalMarks("btc_refusal_marks"), RefusalMarks("ltc_refusal_marks")};
  RefusalMarks& marks(TwinCoin coin) { return marks_[static_cast<std::size_t>(coin)]; }
};

// Takes the pending replacement of the slot when its id is `txid`.
std::optional<PreparedCoinPayment> take_pending_speed_up(CoinWallet& cw, const Hash256& txid);

}  // namespace solvenby::app
