// Ethereum (with the USDC token in the same account) in the app core: the
// rule that says whether it may run, its state while open (the servers it
// asks, the account, what the servers last agreed on, the history record),
// the price thread's tick that keeps the account state and the history
// current, the settings commands and the status, receive and history views.
//
// Ethereum runs on its public test network only, and only on this
// project's test networks. The state is opened after every opening of the
// wallet and when ETH is turned on, and closed when the wallet is locked or
// ETH is turned off. A payment sent or replaced raises the generation, so
// a tick already under way does not store an account state read before it;
// the last state read stays shown, the payment counted as on its way.
//
// Thread-safety: any thread may call any operation. Lock order (the
// core's): the session's wallet lock, then the state lock, then the price
// lock. The state lock is held only for short copies and
// updates, never while servers answer or a file is written by the tick.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "app_core/coins/coin_notices.h"
#include "app_core/coins/coin_service.h"
#include "app_core/coins/eth/eth_history.h"
#include "app_core/coins/eth/eth_rows.h"
#include "app_core/coins/eth/eth_settings.h"
#include "app_core/coins/history_file.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/context/app_context.h"
#include "app_core/context/approval_gate.h"
#include "app_core/context/coin_slots.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "common/mutex.h"
#include "common/result.h"
#include "eth/account_state.h"
#include "eth/address.h"
#include "eth/rpc_client.h"
#include "wallet_core/spend/eth_payments.h"
#include "wallet_core/spend/eth_tracking.h"

namespace solvenby::app {

namespace eth_pay {
struct ShownPayment;
}  // namespace eth_pay

class TwinWallets;  // btc_ltc/twin_wallets.h

// The refusal of a ETH step while the wallet is locked: the coin named as
// the value of the sentence.
inline contract::Message eth_closed_said() {
  return contract::Message::of("coins.line.opensWhenUnlocked", {"ETH"});
}

// Makes the transport of a new server set.
using EthTransportMaker = std::function<std::unique_ptr<::solvenby::eth::EthTransport>()>;
// The standard maker: HTTP over the system roots.
std::unique_ptr<::solvenby::eth::EthTransport> http_eth_transport();

// What the account holds: unknown until the first good code check.
struct EthAccountKind {
  enum class Kind : std::uint8_t { Unknown, Plain, Delegated, Contract };
  Kind kind = Kind::Unknown;
  ::solvenby::eth::EthAddress delegate;  // Delegated only
  bool operator==(const EthAccountKind&) const = default;
};

struct EthSendPreview {
  std::string asset;
  std::string address;
  std::string amount;
  std::string fee;    // empty in the must-wait preview
  std::string total;  // empty for USDC and in the must-wait preview
  bool new_recipient = true;
  bool needs_wait = false;
  bool high_fee = false;
  std::optional<std::string> price_note;
  std::optional<Phrase> price_note_phrase{};  // price_note in the page's words
  std::optional<std::string> warning;
  std::optional<Phrase> warning_phrase{};  // warning in the page's words
  bool operator==(const EthSendPreview&) const = default;
};

struct EthWaitingPayment {
  std::string id;
  std::uint64_t nonce = 0;
  std::string asset;
  std::string amount;
  std::string to;
  std::uint64_t minutes = 0;
  bool cancelled = false;
  std::string max_fee;
  bool operator==(const EthWaitingPayment&) const = default;
};

struct EthReplacePreview {
  std::string id;
  // "speed_up", "cancel", or "speed_up_cancel": a speed-up asked for a
  // payment being cancelled, which signs the cancel again.
  std::string kind;
  std::string asset;
  std::string amount;
  std::string to;
  std::string new_fee;
  std::string extra_fee;
  // The new fee is above the most this payment should cost (`fee_cap`):
  // nothing was prepared, and asking again with the high fee confirmed goes
  // ahead.
  bool asks_high_fee = false;
  std::optional<std::string> fee_cap;
  bool operator==(const EthReplacePreview&) const = default;
};

// The open Ethereum state.
struct EthState {
  std::shared_ptr<const ::solvenby::eth::EthServerSet> client;
  ::solvenby::eth::EthAddress address;
  eth_history::Kept history;
  // None after a history read that failed: the record is then never saved
  // over the file.
  std::optional<HistorySealing> history_store;
  std::optional<::solvenby::eth::EthAccountState> account;
  std::optional<std::string> balance_error;
  std::optional<Phrase> balance_reason;  // the same as a phrase
  EthAccountKind account_kind;
  bool history_checked = false;
  std::optional<std::string> history_error;
  std::optional<Phrase> history_reason;
  bool history_disagree = false;
  std::uint64_t last_tick = 0;
  std::uint64_t last_rebroadcast = 0;
  std::uint64_t generation = 0;
  // The one send prepared and held in the wallet, with the warning shown
  // beside it; and the one replacement prepared, with its preview.
  std::optional<PreparedEthPayment> prepared_send;
  std::optional<std::string> prepared_send_warning;
  std::optional<Phrase> prepared_send_warning_phrase;  // the same, for the dialog
  std::optional<PreparedEthReplacement> prepared_replacement;
  std::optional<EthReplacePreview> prepared_replacement_preview;
  // The account's earlier payments no record of this wallet explains (a
  // restored wallet's, or ones made elsewhere), looked up on the chain by
  // the tick: how many are still missing, why the last look stopped, and
  // the nonces looked for in vain since opening.
  std::uint64_t unfound = 0;
  std::optional<std::string> finding_error;
  std::optional<Phrase> finding_reason;
  std::vector<std::uint64_t> not_found;
  // Taken by the servers, but their records couldn't be saved: tried
  // again by the tick.
  std::vector<PreparedEthPayment> unrecorded_sends;
  std::vector<PreparedEthReplacement> unrecorded_replacements;
};

struct EthStatus {
  bool available = false;
  bool enabled = false;
  bool running = false;
  std::string eth_spendable = "0";
  std::string eth_confirming = "0";
  std::string usdc_spendable = "0";
  std::string usdc_confirming = "0";
  std::optional<std::string> usdc_problem;
  std::optional<Phrase> usdc_problem_phrase;
  std::uint64_t waiting = 0;
  std::optional<std::string> waiting_words;
  std::optional<Phrase> waiting_phrase;
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase;
  std::optional<std::string> delegation_warning;
  std::optional<Phrase> delegation_warning_phrase{};  // delegation_warning in the page's words
  std::optional<std::string> price_usd;
  bool price_fresh = false;
  std::string network;
  bool operator==(const EthStatus&) const = default;
};

// The constants of the tick and the status.
inline constexpr std::uint64_t kEthTickSeconds = 30;
inline constexpr std::uint64_t kEthRebroadcastSeconds = 120;
inline constexpr std::uint64_t kEthDropSeconds = 900;
inline constexpr std::uint64_t kEthWaitingWordsSeconds = 600;
inline constexpr std::uint64_t kEthPriceFreshSeconds = 3'600;
// The account's earlier payments looked up on the chain per tick.
inline constexpr std::size_t kEthFoundPerTick = 2;

// "1234.56" from micro-dollars: whole dollars and cents, the cents cut.
std::string eth_price_text(amount::U128 micro_usd);
// The waiting sentence for a payment signed `age` seconds ago, or none.
std::optional<std::string> eth_waiting_words(std::uint64_t age);
std::optional<Phrase> eth_waiting_phrase(std::uint64_t age);

class Ethereum final : public CoinService {
 public:
  // `context`, `session` and `twins` outlive this; `record_notices` keeps
  // the security notices of a payment dropped or sent but not recorded.
  Ethereum(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
           EthTransportMaker maker = http_eth_transport);
  ~Ethereum() override;

  // ---- The on rule (coin_service.h: the setting is "eth.json"), opening, closing ----
  const Profile& profile() const override;
  void open(std::optional<Clock::TimePoint> created = std::nullopt) override EXCLUDES(state_mu_, maker_mu_);
  void close() override EXCLUDES(state_mu_);
  bool is_open() const override EXCLUDES(state_mu_);

  // ---- Settings ----
  EthSettings settings() const;
  MessageOr<EthSettings> set_settings(EthSettings settings) EXCLUDES(state_mu_, maker_mu_);

  // ---- The price thread's step ----
  void tick() EXCLUDES(state_mu_);

  // ---- Views ----
  EthStatus status() EXCLUDES(state_mu_, price_mu_);
  MessageOr<ReceiveAddress> receive() override EXCLUDES(state_mu_);
  // The history view: at most `limit` items, newest first, with its notes.
  eth_history::EthHistory history(std::uint32_t limit) EXCLUDES(state_mu_);

  // ---- Prices ----
  std::optional<CoinPrice> price() const override EXCLUDES(price_mu_);
  // The ETH price, which outlives the state (the price feed records the
  // price with the wallet).
  void set_price(CoinPrice price) override EXCLUDES(price_mu_);

  // ---- Payments (eth_sends.cpp) ----
  // Each answers its reply or one sentence for the user. Locks in the
  // core's order (the wallet lock, the Bitcoin and Litecoin slots, then the
  // state lock), none held while the servers answer or the user is asked:
  // a confirm takes the prepared payment out of its slot under the locks
  // and refuses it when it is not what the approval showed.
  // Prepares one send (the one prepared before is given back first); a
  // large payment to a new address answers the must-wait preview and keeps
  // nothing.
  // With `all` the amount text is not read: the payment sends everything
  // one payment can (eth_pay::send_all_amount at the fee asked now). With
  // `confirm_high_fee` a fee above what the payment should cost is taken,
  // the user having been told it.
  MessageOr<EthSendPreview> prepare_send(std::string_view asset, std::string_view address,
                                                   std::string_view amount, std::string_view speed,
                                                   std::optional<bool> all = std::nullopt,
                                                   std::optional<bool> confirm_high_fee = std::nullopt)
      EXCLUDES(state_mu_);
  // Approved, signed, recorded as on its way and handed to the servers:
  // the payment's id ("0x" and 64 hex digits).
  MessageOr<std::string> confirm_send(Approver& approver) EXCLUDES(state_mu_);
  // Gives the prepared send's hold back; nothing while locked or closed.
  void cancel_send() EXCLUDES(state_mu_);
  MessageOr<CoinScheduledSendView> schedule_send(std::string_view asset, std::string_view address,
                                                           std::string_view amount) EXCLUDES(state_mu_);
  MessageOr<EthSendPreview> prepare_scheduled_send(std::uint64_t id) EXCLUDES(state_mu_);
  // The ETH and USDC scheduled sends; only the wallet must be open.
  MessageOr<std::vector<CoinScheduledSendView>> scheduled();
  // The payments on their way, in the wallet's order; the state need not
  // be open.
  MessageOr<std::vector<EthWaitingPayment>> waiting();
  // A speed-up ("speed_up") or cancel ("cancel") of the waiting payment
  // `id`, at the high speed's fees.
  MessageOr<EthReplacePreview> prepare_replace(std::string_view id, std::string_view kind,
                                                         bool confirm_high_fee) EXCLUDES(state_mu_);
  MessageOr<std::string> confirm_replace(Approver& approver) EXCLUDES(state_mu_);
  void cancel_replace() EXCLUDES(state_mu_);
  // Gives the holds of the prepared send and replacement back (a signed
  // one's refusal ignored); before the wallet locks and when ETH closes.
  void give_back_prepared() EXCLUDES(state_mu_);
  // Whether any server knows this transaction (none: too few answered or
  // the state is closed).
  std::optional<bool> transaction_known(const safety::Hash32& hash) EXCLUDES(state_mu_);

  // The notices told since the last call, for the desktop (the page lists
  // them already).
  std::vector<Notice> take_desktop_notices() EXCLUDES(shown_mu_);

  // ---- Sends and tests ----
  // A payment sent or replaced: the next tick runs at once and a tick
  // under way stores no state read before it. The last state stays: the
  // payment is counted as on its way from the wallet's records.
  void note_payment_sent() EXCLUDES(state_mu_);
  void set_transport_maker(EthTransportMaker maker) EXCLUDES(maker_mu_);
  // Runs f(EthState*) under the state lock (null while closed).
  template <class F>
  auto with_state(F&& f) EXCLUDES(state_mu_) {
    MutexLock lock(state_mu_);
    return f(state_ ? &*state_ : nullptr);
  }

 private:
  // A payment the user approved that was never signed: the wallet was
  // locked before it could be (or while the approval was open).
  using NoteToken = std::array<std::uint8_t, 16>;
  struct Overtaken {
    std::string from;  // the account's address
    std::string amount;
    std::string asset;  // "ETH" or "USDC"
    std::string recipient;
    // A scheduled payment: overtaken, it is back among the scheduled ones.
    bool scheduled = false;
    // Its note among the wallet's stored values, kept from before the
    // approval was asked (none when it couldn't be written: this run's
    // memory alone has it then).
    std::optional<NoteToken> token;
  };
  static constexpr std::size_t kMaxOvertaken = 16;
  // Held by confirm_send from before the approval on, the payment's note
  // kept with the wallet meanwhile. Ending unapproved, signed, or with the
  // wallet open (any failure was the reply, which the page shows), the note
  // goes; ending approved but unsigned with the wallet locked, the note is
  // fired (a file named by its token in the wallet folder, which needs no
  // key) for the next opening to tell, also after a restart.
  class ApprovedSend {
   public:
    ApprovedSend(Ethereum& eth, Overtaken payment);
    ~ApprovedSend();
    ApprovedSend(const ApprovedSend&) = delete;
    ApprovedSend& operator=(const ApprovedSend&) = delete;
    void approved_now() { approved_ = true; }
    void signed_now() { signed_ = true; }

   private:
    Ethereum& eth_;
    Overtaken payment_;
    bool approved_ = false;
    bool signed_ = false;
  };
  // `from`: the account the payment was shown for.
  ApprovedSend approved_send(const eth_pay::ShownPayment& shown, std::string from);
  // The note of `payment` stored in the wallet (none while it is locked, or
  // when it can't be written), counted as in flight in this run.
  std::optional<NoteToken> keep_note(const Overtaken& payment) EXCLUDES(state_mu_);
  // The note's end: its stored entry and its file go (while the wallet is
  // locked the entry stays, unfired, and the next opening drops it).
  void forget_note(const NoteToken& token) EXCLUDES(state_mu_);
  void note_if_overtaken(Overtaken payment) EXCLUDES(state_mu_);
  // At an opening: the overtaken payments of this account, those of this
  // run and those fired before a restart, each a log line and a notice that
  // it was not sent (kept for the desktop notice too); every stored note
  // not in flight is settled.
  void tell_overtaken() EXCLUDES(state_mu_, shown_mu_);
  bool switched_on() const override;
  std::uint64_t now() const;
  std::shared_ptr<const ::solvenby::eth::EthServerSet> server_set() EXCLUDES(maker_mu_);
  struct SendContext;
  // The servers, the address and the account state read afresh (kept for
  // the status); refusals name `asset`.
  MessageOr<SendContext> send_context(::solvenby::eth::EthAsset asset) EXCLUDES(state_mu_);
  // Runs f(Wallet&, wallets) under the wallet lock and the Bitcoin and
  // Litecoin slots, with the open coin wallets' histories.
  template <class T, class F>
  MessageOr<T> with_wallets(F&& f);
  // Takes the prepared send and replacement out and gives their holds
  // back, under the wallet lock held by the caller.
  void drop_prepared(Wallet& w) EXCLUDES(state_mu_);
  void note_unrecorded(std::string_view what, const std::string& id, const contract::Message& reason);
  void retry_unrecorded() EXCLUDES(state_mu_);
  // Looks for up to kEthFoundPerTick of the account's payments below the
  // finalized nonce that no record explains: the block where the nonce was
  // used (by the account's transaction count at past blocks), the
  // transaction in it and its receipt, recorded as found. True when one
  // was recorded.
  bool find_earlier_payments(const ::solvenby::eth::EthServerSet& client,
                             const ::solvenby::eth::EthAddress& address,
                             const ::solvenby::eth::EthAccountState& account,
                             const std::vector<safety::EthSent>& sent) EXCLUDES(state_mu_);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  RecordCoinNotices record_notices_;
  mutable Mutex state_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<EthState> state_ GUARDED_BY(state_mu_);
  mutable Mutex price_mu_ ACQUIRED_AFTER(state_mu_);
  std::optional<CoinPrice> price_ GUARDED_BY(price_mu_);
  mutable Mutex maker_mu_;
  EthTransportMaker maker_ GUARDED_BY(maker_mu_);
  // Approved payments a lock overtook before they were signed, kept over
  // the lock (the newest kMaxOvertaken) for the next opening to tell.
  std::vector<Overtaken> overtaken_ GUARDED_BY(state_mu_);
  // The notes of the confirms under way in this run.
  std::set<NoteToken> notes_in_flight_ GUARDED_BY(state_mu_);
  // Notices told at an opening, for the price thread's loop to show on the
  // desktop.
  mutable Mutex shown_mu_;
  std::vector<Notice> to_show_ GUARDED_BY(shown_mu_);
};

}  // namespace solvenby::app
