// Solana in the app core: the switch ("sol.json" or SOLVENBY_SOL) and the
// refusal on the main network, the state opened after the wallet opens
// (the server set, the account, its balance and its history), the price
// thread's tick that keeps the balance (every 30 s) and the history (see
// sol_history.h) up to date, the status, history and receive views, the
// settings commands and the SOL price slot; and the payments (in
// sol_payments.cpp): preparing, confirming, keeping it signed as on its way
// before the servers see it and offering it again after each opening until
// a block holds it or its blockhash expired; scheduling, and cancelling.
//
// Thread-safety: any thread may call any operation. Lock order (the
// core's): the session's wallet lock, the Bitcoin and
// Litecoin slots (a payment's prepare lists their wallets for the dollar
// limits), then the state lock; the price lock and the transport-maker
// lock are taken alone. The state lock is held only for short copies and
// updates, never while a server is asked or a file is read or written: the
// tick copies what it needs, asks with no lock held and drops an answer
// that no longer fits (the state closed or reopened, another account, or a
// newer generation raised when a payment is signed). No lock is held while
// the user is asked to approve a payment, nor while the blockhash is asked
// or the payment handed to the servers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/phrase.h"
#include "app_core/coins/coin_notices.h"
#include "app_core/coins/coin_service.h"
#include "app_core/coins/history_file.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/coins/sol/sol_history.h"
#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "app_core/text/small_checks.h"
#include "common/json_reader.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "sol/address.h"
#include "sol/rpc.h"
#include "wallet_core/spend/sol_payments.h"

namespace solvenby::app {

class TwinWallets;  // btc_ltc/twin_wallets.h

// Makes the transport of a new server set.
using SolTransportMaker = std::function<std::unique_ptr<SolTransport>()>;

inline constexpr std::string_view kSolSettingsFile = "sol.json";
// The refusal of a SOL step while the wallet is locked: the coin named as
// the value of the sentence.
inline contract::Message sol_closed_said() {
  return contract::Message::of("coins.line.opensWhenUnlocked", {"SOL"});
}
// The local validator of the regression-test network.
inline constexpr std::string_view kSolLocalValidator = "http://127.0.0.1:8899";

// "sol.json": whether Solana is on. A missing or unusable file reads as off.
struct SolSettings {
  bool enabled = false;
  bool operator==(const SolSettings&) const = default;
  static SolSettings load(const std::filesystem::path& folder);
  // Replaces the file whole; "Could not save the SOL setting." on failure.
  static MessageOr<void> save(const SolSettings& settings, const std::filesystem::path& folder);
  static json::Read<SolSettings> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};

// The open Solana state.
struct SolState {
  std::optional<std::uint64_t> last_balance;
  // None after a history file that could not be read: then nothing is
  // written over it.
  std::optional<HistorySealing> history_store;
  sol_history::Kept history;
  std::optional<std::string> history_error;
  std::optional<Phrase> history_reason;  // the same as a phrase
  std::uint64_t history_checked_at = 0;
  std::uint32_t first_page_disputes = 0;
  std::uint32_t change_refreshes = 0;
  bool older_disputed = false;
  bool stopped_partway = false;
  bool history_dissent = false;
  bool balance_changed = false;
  std::optional<std::string> balance_error;
  std::optional<Phrase> balance_reason;
  std::optional<PreparedSolPayment> prepared;
  std::optional<SolBalance> balance;
  std::shared_ptr<SolServerSet> client;
  SolAddress address;
  std::uint64_t balance_checked_at = 0;
  std::uint64_t generation = 0;
  // The payments on their way are offered to the servers again once per
  // opening; where they stand is asked every 30 s.
  bool resend_due = true;
  std::uint64_t sending_checked_at = 0;
  // The payments on their way a finalized block took, by id: they stay
  // on the way (and off the spendable figure) until a balance read begun
  // after that block holds them, so each is taken off once.
  std::vector<std::string> landed;
  // Which opening this state is (an answer from an earlier one is dropped).
  std::uint64_t opening = 0;
};

struct SolStatus {
  bool available = false;
  bool enabled = false;
  bool running = false;
  std::string spendable = "0";
  std::string not_spendable_yet = "0";
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase{"coins.line.off", {PhraseValue::of_text("SOL")}};
  std::optional<std::string> price_usd;
  bool price_fresh = false;
  std::string network;
  bool operator==(const SolStatus&) const = default;
};

struct SolHistoryItem {
  std::string txid;
  std::string sent;
  std::string received;
  std::optional<std::string> fee;
  std::uint32_t confirmations = 1;
  std::optional<std::uint64_t> time;
  bool can_speed_up = false;
  bool failed = false;
  bool other = false;
  bool confirming = false;
  bool operator==(const SolHistoryItem&) const = default;
};

struct SolHistory {
  std::vector<SolHistoryItem> items;
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase{"coins.line.off", {PhraseValue::of_text("SOL")}};
  bool incomplete = false;
  std::vector<std::string> notes;
  std::vector<Phrase> note_phrases;
  bool operator==(const SolHistory&) const = default;
};

// The reply of a prepare: what the front-end shows before confirming.
struct SolSendPreview {
  std::string address;
  std::string amount;
  std::string fee;    // empty in the must-wait preview
  std::string total;  // empty in the must-wait preview
  bool new_recipient = false;
  // A large payment to a new address waits a day: the front-end offers to
  // schedule it. Nothing was prepared.
  bool needs_wait = false;
  bool high_fee = false;
  std::optional<std::string> price_note;
  std::optional<Phrase> price_note_phrase{};  // price_note in the page's words
  std::optional<std::string> warning;
  std::optional<Phrase> warning_phrase{};  // warning in the page's words
  bool operator==(const SolSendPreview&) const = default;
};

inline constexpr contract::FixedMessage kSolSystemProgramSaid{"refusals.solSystemProgram"};
inline constexpr contract::FixedMessage kSolAmountSaid{"refusals.solAmountNumber"};
inline constexpr contract::FixedMessage kSolDeclinedSaid{"refusals.sendNotApproved"};
inline constexpr contract::FixedMessage kSolChangedSaid{"refusals.notWhatWasShown"};
inline constexpr std::string_view kSolSentLine = "A SOL payment was sent to the network";
inline constexpr std::string_view kSolNotConfirmedLine = "A SOL payment's sending couldn't be confirmed";

// The view builders over a snapshot taken under the state lock; they lock
// nothing.
void fill_sol_status(SolStatus& out, const SolState& s);
// What can be sent now, in lamports: the finalized balance less the rent
// reserve and less each payment on its way with its network fee, which the
// finalized balance still holds until a finalized block takes it.
std::uint64_t sol_spendable(const SolState& s);
SolHistory sol_history_view(const SolState& s, std::uint32_t limit);
// The status's dollar text: whole dollars, ".", two truncated cent digits.
std::string sol_price_text(amount::U128 micro_usd);

class Solana final : public CoinService {
 public:
  // `twins`: the Bitcoin and Litecoin wallets, whose histories a payment
  // lists for the dollar limits.
  Solana(AppContext& context, WalletSession& session, TwinWallets& twins, RecordCoinNotices record_notices,
         SolTransportMaker maker);

  // Availability: coin_service.h, the setting is "sol.json".
  const Profile& profile() const override;
  void open(std::optional<Clock::TimePoint> created = std::nullopt) override EXCLUDES(state_mu_, maker_mu_);
  // Drops the state (giving back a prepared payment's hold); the history
  // file stays.
  void close() override EXCLUDES(state_mu_);
  // Gives a prepared payment's hold back while the wallet is still open:
  // a lock calls it before the wallet goes, as close comes after.
  void give_back_prepared() EXCLUDES(state_mu_) { cancel_send(); }
  bool is_open() const override EXCLUDES(state_mu_);
  // The price thread's step; network work only when its timers are due.
  void tick() EXCLUDES(state_mu_);

  SolStatus status() const EXCLUDES(state_mu_, price_mu_);
  SolHistory history(std::uint32_t limit) const EXCLUDES(state_mu_);
  MessageOr<ReceiveAddress> receive() override EXCLUDES(state_mu_);
  SolSettings settings() const;
  MessageOr<SolSettings> set_settings(SolSettings settings) EXCLUDES(state_mu_, maker_mu_);

  void set_price(CoinPrice price) override EXCLUDES(price_mu_);
  std::optional<CoinPrice> price() const override EXCLUDES(price_mu_);

  // ---- Payments ----
  // Checks the amount, the destination (an empty account needs at least
  // the rent-exempt minimum) and the limits, holds the payment and shows
  // it; a large payment to a new address is shown as having to wait, and
  // nothing is held. A payment held before is given back first.
  MessageOr<SolSendPreview> prepare_send(std::string_view address, std::string_view amount)
      EXCLUDES(state_mu_);
  // Asks the user's approval of the held payment, takes a fresh blockhash,
  // signs exactly what was shown and hands it to the servers; its id (the
  // signature's text). Not approved, or no blockhash: it stays held.
  MessageOr<std::string> confirm_send(Approver& approver) EXCLUDES(state_mu_);
  // Gives the held payment back; nothing while the wallet is locked.
  void cancel_send() EXCLUDES(state_mu_);
  // How many payments the servers took still wait for their record.
  std::size_t unrecorded_count() const EXCLUDES(state_mu_) {
    MutexLock lock(state_mu_);
    return unrecorded_.size();
  }
  MessageOr<CoinScheduledSendView> schedule_send(std::string_view address, std::string_view amount)
      EXCLUDES(state_mu_);
  // The wallet's scheduled SOL sends; only the wallet must be open.
  MessageOr<std::vector<CoinScheduledSendView>> scheduled();
  // The scheduled send `id`, whose wait is over, held as the payment to
  // confirm (the one held before given back).
  MessageOr<SolSendPreview> prepare_scheduled_send(std::uint64_t id) EXCLUDES(state_mu_);

  void set_transport_maker(SolTransportMaker maker) EXCLUDES(maker_mu_);
  // Runs f(SolState*) under the state lock (null while closed).
  template <class F>
  auto with_state(F&& f) const EXCLUDES(state_mu_) {
    MutexLock lock(state_mu_);
    return f(state_ ? &*state_ : nullptr);
  }
  template <class F>
  auto with_state(F&& f) EXCLUDES(state_mu_) {
    MutexLock lock(state_mu_);
    return f(state_ ? &*state_ : nullptr);
  }

 private:
  bool switched_on() const override;
  std::unique_ptr<SolServerSet> server_set() EXCLUDES(maker_mu_);
  void tick_balance(std::uint64_t now) EXCLUDES(state_mu_, file_mu_);
  // The balance when due (or `forced`), each time after asking where the
  // payments on their way stand, so both tell of the same blocks.
  void refresh_balance(std::uint64_t now, bool forced) EXCLUDES(state_mu_, file_mu_);
  void tick_history(std::uint64_t now) EXCLUDES(state_mu_, file_mu_);
  // Offers the payments on their way again after an opening, and settles
  // those a block holds or whose blockhash expired.
  void tick_sending(std::uint64_t now) EXCLUDES(state_mu_, file_mu_);
  // Notes the payment of this hold as recorded (its recipient paid) in the
  // payments on their way, and writes it.
  void mark_recorded(std::uint64_t hold_id) EXCLUDES(state_mu_, file_mu_);
  // Writes the state's history as it is now; writes never cross.
  MessageOr<void> save_history() EXCLUDES(state_mu_, file_mu_);
  // Saves the records of sent payments that failed before.
  void retry_unrecorded() EXCLUDES(state_mu_);
  struct SendContext;
  // Reads the balance afresh first; when that fails, the last good one
  // (less the payments on their way) is used.
  MessageOr<SendContext> send_context() EXCLUDES(state_mu_, file_mu_);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  RecordCoinNotices record_notices_;
  // Taken with no other lock held, before the state lock.
  mutable Mutex file_mu_;
  mutable Mutex state_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_, file_mu_);
  std::optional<SolState> state_ GUARDED_BY(state_mu_);
  std::uint64_t openings_ GUARDED_BY(state_mu_) = 0;
  // Payments the servers took whose record couldn't be saved (or that a
  // lock interrupted): they outlive the state, and the next opening and
  // every tick try again.
  std::vector<PreparedSolPayment> unrecorded_ GUARDED_BY(state_mu_);
  mutable Mutex price_mu_;
  std::optional<CoinPrice> price_ GUARDED_BY(price_mu_);
  mutable Mutex maker_mu_;
  SolTransportMaker maker_ GUARDED_BY(maker_mu_);
};

}  // namespace solvenby::app

namespace solvenby::sol {

// A SOL amount typed by the user, in lamports; zero, more than 9 decimals
// or more than 64 bits of lamports refused with kSolAmountSaid.
MessageOr<std::uint64_t> parse_sol_amount(std::string_view text);

// ---- The payments' pure pieces ----
// The text with every "Bitcoin" replaced by "SOL".
std::string bitcoin_to_sol(std::string_view text);
// The program-address warning, its English the catalog's words for it.
app::PaymentNote program_address_note();
// The same warning as a phrase, for the dialog to word.
std::optional<Phrase> destination_phrase(std::string_view address);
// The same warning with its phrase for the page.
std::optional<app::PaymentNote> destination_note(std::string_view address);
// The preview of a held payment; `address` is the destination as typed.
app::SolSendPreview check_send(const PreparedSolPayment& payment, std::string_view address);
// The approval of exactly this payment.
ApprovalRequest build_send(const PreparedSolPayment& payment);
// Accepted when the amount reaches the rent-exempt minimum or the
// destination holds something; the empty-destination text when it holds
// nothing; the address's or servers' text when it can't be told.
MessageOr<void> empty_account_check(SolServerSet& client, std::string_view address,
                                              std::uint64_t amount, std::uint64_t rent_exempt_minimum);

}  // namespace solvenby::sol
