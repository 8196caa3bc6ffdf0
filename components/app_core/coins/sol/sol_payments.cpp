// Solana payments: prepare, schedule, cancel and confirm.
//
// Locks, in the core's order: the session's wallet lock, the Bitcoin and
// Litecoin slots (only to list the open coin wallets, whose sends count
// under the dollar limit), then the state lock. No lock is held while the
// user is asked, nor while a server is waited on (the destination's
// balance, the blockhash, the send): a confirmation takes the payment out
// of the state under the locks, so no other call can take it, and signs
// it only when it is the one that was shown.
#include <fmt/format.h>

#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/records/notices.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/context/coin_slots.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/base58.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "contract/message.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/usd_limited.h"

namespace solvenby::sol {

std::string bitcoin_to_sol(std::string_view text) { return app::replace_bitcoin_word(text, "SOL"); }

app::PaymentNote program_address_note() {
  return app::PaymentNote::of(Phrase("coins.review.solDestinationProgram"));
}

namespace {
std::uint64_t shown_total(std::uint64_t lamports) { return checked::sat_add(lamports, kSolNetworkFee); }

// The address check's refusal, each kind with its phrase.
contract::Message address_refusal(const SolAddressError& e) {
  using K = SolAddressError::Kind;
  std::string_view key = "refusals.solAddressInvalid";
  switch (e.kind) {
    case K::SlvbAddress: key = "refusals.solAddressSlvb"; break;
    case K::BitcoinLike: key = "refusals.solAddressBitcoinLike"; break;
    case K::Ethereum: key = "refusals.solAddressEthereum"; break;
    case K::Invalid: break;
  }
  return contract::Message::of(std::string(key));
}

std::optional<app::PaymentNote> payment_note(const PreparedSolPayment& payment) {
  if (!payment.price) return std::nullopt;
  auto note = app::limit_price_note(*payment.price);
  if (!note) return std::nullopt;
  note->text = bitcoin_to_sol(note->text);
  return note;
}
}  // namespace

std::optional<app::PaymentNote> destination_note(std::string_view address) {
  if (looks_like_bech32_typo(address))
    return app::PaymentNote::of(Phrase("coins.review.solDestinationTypo"));
  auto parsed = parse_address(address);
  if (parsed && !is_on_curve(parsed->bytes))
    return program_address_note();
  return std::nullopt;
}

app::SolSendPreview check_send(const PreparedSolPayment& payment, std::string_view address) {
  app::SolSendPreview v;
  v.address = payment.transfer.to.fmt();
  v.amount = lamports_text(payment.transfer.lamports);
  v.fee = lamports_text(kSolNetworkFee);
  v.total = lamports_text(shown_total(payment.transfer.lamports));
  v.new_recipient = true;
  v.needs_wait = false;
  // The fee is then more than a tenth of the amount.
  v.high_fee = payment.transfer.lamports < 10 * kSolNetworkFee;
  app::set_price_note(v, payment_note(payment));
  app::set_warning(v, destination_note(address));
  return v;
}

std::optional<Phrase> destination_phrase(std::string_view address) {
  if (looks_like_bech32_typo(address)) return Phrase("desktop.sol.destination.typo");
  auto parsed = parse_address(address);
  if (parsed && !is_on_curve(parsed->bytes)) return Phrase("desktop.sol.destination.program");
  return std::nullopt;
}

ApprovalRequest build_send(const PreparedSolPayment& payment) {
  const std::string to = payment.transfer.to.fmt();
  std::vector<Phrase> phrases;
  phrases.emplace_back("desktop.payment.send", std::vector{PhraseValue::of_amount(lamports_text(payment.transfer.lamports), "SOL"),
                                                   PhraseValue::of_address(to)});
  phrases.emplace_back("desktop.payment.fee.text", std::vector{PhraseValue::of_amount(lamports_text(kSolNetworkFee), "SOL"),
                                                  PhraseValue::of_amount(lamports_text(shown_total(payment.transfer.lamports)), "SOL")});
  phrases.emplace_back("desktop.payment.new_recipient");
  if (auto warning = destination_phrase(to)) phrases.push_back(std::move(*warning));
  if (payment.price)
    if (auto note = app::usd_limit_price_phrase(*payment.price)) phrases.push_back(std::move(*note));
  phrases.emplace_back("desktop.payment.cant_undo");
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.payment.title.coin", {PhraseValue::of_text("SOL")});
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.payment.button.send");
  word_in_english(request);
  return request;
}

MessageOr<void> empty_account_check(SolServerSet& client, std::string_view address, std::uint64_t amount,
                                              std::uint64_t rent_exempt_minimum) {
  if (amount >= rent_exempt_minimum) return {};
  auto parsed = parse_address(unicode::trim_white_space(address));
  if (!parsed) return fail(address_refusal(parsed.error()));
  auto held = rpc::get_balance(client, *parsed);
  if (!held) return fail(held.error().message());
  if (held->balance == 0)
    return fail(contract::Message::of(
        "refusals.solAccountEmpty",
        {contract::amount_part(lamports_text(rent_exempt_minimum), "SOL")}));
  return {};
}

}  // namespace solvenby::sol

namespace solvenby::app {

namespace {

bool must_wait(const WalletError& e) {
  if (e.kind != WalletError::Kind::Safety) return false;
  const auto* s = std::get_if<SafetyError>(&e.wrapped);
  return s != nullptr && s->kind == SafetyError::Kind::NewAddressLargeSend;
}

// The note of the limit's price for SOL now; none without one.
std::optional<PaymentNote> sol_price_note(Wallet& w, std::uint64_t now) {
  auto snapshot = wallet::safety_snapshot(w);
  if (!snapshot) return std::nullopt;
  auto price = snapshot->usd_price("SOL", now);
  if (!price) return std::nullopt;
  auto note = limit_price_note(*price);
  if (!note) return std::nullopt;
  note->text = sol::bitcoin_to_sol(note->text);
  return note;
}

// What a payment was shown as: two held payments are the same payment when
// these are equal.
struct Shown {
  SolTransfer transfer;
  std::optional<std::uint64_t> scheduled_id;
  bool operator==(const Shown&) const = default;
};

Shown shown_of(const PreparedSolPayment& p) {
  return Shown{p.transfer, p.scheduled ? std::optional<std::uint64_t>(p.scheduled->id) : std::nullopt};
}

// The activity log's line for a payment whose record wasn't saved.
std::string unrecorded_line(std::string_view reason) {
  return fmt::format(
      "A SOL payment was sent, but this wallet couldn't save its record ({}). Don't send it again: check History "
      "once it confirms.",
      reason);
}

// The signed transaction kept for a payment on its way; none when damaged.
std::optional<SolSignedTx> kept_tx(const sol_history::Sending& p) {
  auto bytes = hex::decode(p.tx);
  if (!bytes || bytes->size() < 65) return std::nullopt;
  SolSignedTx tx;
  std::copy(bytes->begin() + 1, bytes->begin() + 65, tx.signature.begin());
  tx.bytes = std::move(*bytes);
  if (sol::signature_text(tx) != p.id) return std::nullopt;
  return tx;
}

// A failed payment's amount, payee and id, for its notice's phrase.
std::vector<PhraseValue> failed_values(const sol_history::Sending& p) {
  return {PhraseValue::of_amount(sol::lamports_text(p.lamports), "SOL"), PhraseValue::of_address(p.to),
          PhraseValue::of_text(p.id)};
}

}  // namespace

struct Solana::SendContext {
  std::uint64_t spendable = 0;
  std::uint64_t rent_exempt_minimum = 0;
  std::shared_ptr<SolServerSet> client;
};

MessageOr<Solana::SendContext> Solana::send_context() {
  refresh_balance(context_.wall_clock().unix_seconds(), true);
  MutexLock lock(state_mu_);
  if (!state_) return fail(sol_closed_said());
  // A read that failed now leaves the last good balance, less the payments
  // on their way; the confirm's blockhash and the network check the rest.
  if (!state_->balance) return fail(contract::Message::of("refusals.balanceNotChecked", {"SOL"}));
  const SolBalance& b = *state_->balance;
  return SendContext{sol_spendable(*state_), b.rent_exempt_minimum, state_->client};
}

// ---- Preparing ----

MessageOr<SolSendPreview> Solana::prepare_send(std::string_view address_text, std::string_view amount_text) {
  SOLVENBY_TRY(availability());
  const std::uint64_t lamports = SOLVENBY_TRY(sol::parse_sol_amount(amount_text));
  const std::string_view typed = unicode::trim_white_space(address_text);
  // Every transfer names the system program: a transfer to it is refused by
  // the network, never taken.
  if (auto parsed = sol::parse_address(typed); parsed && *parsed == sol::kSystemProgram)
    return fail(contract::Message(kSolSystemProgramSaid));
  const SendContext ctx = SOLVENBY_TRY(send_context());
  if (auto parsed = sol::parse_address(typed); !parsed) return fail(sol::address_refusal(parsed.error()));
  SOLVENBY_TRY(sol::empty_account_check(*ctx.client, typed, lamports, ctx.rent_exempt_minimum));
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open([&](Wallet& w) -> MessageOr<SolSendPreview> {
    const std::optional<PaymentNote> note = limit_and_counted_notes(sol_price_note(w, now), counted_note_of(w, "SOL", now));
    return twins_.with_coin_histories(
        [&](std::span<const CoinHistory* const> wallets) -> MessageOr<SolSendPreview> {
          MutexLock lock(state_mu_);
          if (!state_) return fail(sol_closed_said());
          if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_sol_payment(w, *old);
          auto prepared = wallet::prepare_sol_send(w, typed, lamports, ctx.spendable, wallets);
          if (!prepared) {
            if (!must_wait(prepared.error())) return fail(spend_refusal(prepared.error(), note));
            SolSendPreview v;
            v.address = std::string(typed);
            v.amount = sol::lamports_text(lamports);
            v.new_recipient = true;
            v.needs_wait = true;
            set_price_note(v, joined_notes(held_note(prepared.error()), note));
            set_warning(v, sol::destination_note(typed));
            return v;
          }
          SolSendPreview v = sol::check_send(*prepared, typed);
          add_price_note(v, counted_note_of(w, "SOL", now, prepared->hold_id));
          state_->prepared = std::move(*prepared);
          return v;
        });
  });
}

void Solana::cancel_send() {
  (void)session_.with_open([&](Wallet& w) {
    MutexLock lock(state_mu_);
    if (!state_) return;
    if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_sol_payment(w, *old);
  });
}

MessageOr<CoinScheduledSendView> Solana::schedule_send(std::string_view address_text,
                                                                 std::string_view amount_text) {
  SOLVENBY_TRY(availability());
  const std::uint64_t lamports = SOLVENBY_TRY(sol::parse_sol_amount(amount_text));
  const std::string_view typed = unicode::trim_white_space(address_text);
  if (auto parsed = sol::parse_address(typed); parsed && *parsed == sol::kSystemProgram)
    return fail(contract::Message(kSolSystemProgramSaid));
  const SendContext ctx = SOLVENBY_TRY(send_context());
  if (auto parsed = sol::parse_address(typed); !parsed) return fail(sol::address_refusal(parsed.error()));
  SOLVENBY_TRY(sol::empty_account_check(*ctx.client, typed, lamports, ctx.rent_exempt_minimum));
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open([&](Wallet& w) -> MessageOr<CoinScheduledSendView> {
    const std::optional<PaymentNote> note = limit_and_counted_notes(sol_price_note(w, now), counted_note_of(w, "SOL", now));
    return twins_.with_coin_histories(
        [&](std::span<const CoinHistory* const> wallets) -> MessageOr<CoinScheduledSendView> {
          {
            MutexLock lock(state_mu_);
            if (!state_) return fail(sol_closed_said());
          }
          auto entry = wallet::schedule_sol_send(w, typed, lamports, ctx.spendable, wallets);
          if (!entry) return fail(spend_refusal(entry.error(), note));
          CoinScheduledSendView row;
          row.id = entry->id;
          row.address = entry->address;
          row.amount = sol::lamports_text(lamports);
          row.ready_at = entry->ready_at;
          row.ready = false;
          set_price_note(row, note);
          return row;
        });
  });
}

MessageOr<std::vector<CoinScheduledSendView>> Solana::scheduled() {
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<CoinScheduledSendView>> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(wallet_error_message(std::move(snapshot).error()));
    return sol::scheduled_rows(snapshot->usd.scheduled, now, snapshot->chain_time);
  });
}

MessageOr<SolSendPreview> Solana::prepare_scheduled_send(std::uint64_t id) {
  SOLVENBY_TRY(availability());
  const SendContext ctx = SOLVENBY_TRY(send_context());
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open([&](Wallet& w) -> MessageOr<SolSendPreview> {
    const std::optional<PaymentNote> note = limit_and_counted_notes(sol_price_note(w, now), counted_note_of(w, "SOL", now));
    return twins_.with_coin_histories(
        [&](std::span<const CoinHistory* const> wallets) -> MessageOr<SolSendPreview> {
          MutexLock lock(state_mu_);
          if (!state_) return fail(sol_closed_said());
          if (auto old = std::exchange(state_->prepared, std::nullopt)) (void)wallet::cancel_sol_payment(w, *old);
          auto prepared = wallet::prepare_scheduled_sol_send(w, id, ctx.spendable, wallets);
          if (!prepared) return fail(spend_refusal(prepared.error(), note));
          SolSendPreview v = sol::check_send(*prepared, prepared->transfer.to.fmt());
          add_price_note(v, counted_note_of(w, "SOL", now, prepared->hold_id));
          state_->prepared = std::move(*prepared);
          return v;
        });
  });
}

// ---- Confirming ----

MessageOr<std::string> Solana::confirm_send(Approver& approver) {
  ApprovalRequest request;
  Shown shown;
  {
    MutexLock lock(state_mu_);
    if (!state_ || !state_->prepared) return fail(contract::Message::of("refusals.nothingToConfirm", {"SOL"}));
    request = sol::build_send(*state_->prepared);
    shown = shown_of(*state_->prepared);
  }
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  if (!approved) return fail(contract::Message(kSolDeclinedSaid));
  std::shared_ptr<SolServerSet> client;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(sol_closed_said());
    client = state_->client;
  }
  auto blockhash = sol::rpc::latest_blockhash(*client);
  if (!blockhash) {
    const std::string reason = blockhash.error().message();
    return fail(contract::Message::of("refusals.unreachableToSend",
                                      {"Solana", contract::Message(reason)}));
  }

  struct Signed {
    PreparedSolPayment payment;
    SolSignedTx tx;
  };
  // Signed and kept as on its way under one hold of the wallet: a lock
  // coming between the two would close the history before it is kept and
  // find nothing to give back, leaving the payment sent nowhere, its hold
  // counted and a scheduled one off its schedule.
  auto signed_payment = session_.with_open([&](Wallet& w) -> MessageOr<Signed> {
    auto kept = [&]() -> MessageOr<Signed> {
      MutexLock lock(state_mu_);
      if (!state_) return fail(sol_closed_said());
      std::optional<PreparedSolPayment> taken = std::exchange(state_->prepared, std::nullopt);
      if (!taken) return fail(contract::Message::of("refusals.nothingToConfirm", {"SOL"}));
      if (shown_of(*taken) != shown) {
        (void)wallet::cancel_sol_payment(w, *taken);
        return fail(contract::Message(kSolChangedSaid));
      }
      auto tx = wallet::sign_sol_payment(w, *taken, *blockhash);
      if (!tx) {
        // Nothing was signed: its hold goes back rather than counting a
        // payment that can't leave.
        (void)wallet::cancel_sol_payment(w, *taken);
        return fail(wallet_error_message(std::move(tx).error()));
      }
      // Checked at once: the next tick's answer is asked after this payment.
      // The last balance stays, with this payment counted as on its way.
      state_->balance_checked_at = 0;
      state_->generation += 1;
      // Kept as on its way before any server sees it. With none kept from
      // before this opening there is nothing to offer again: this one is
      // sent below.
      if (state_->history.sending.empty()) state_->resend_due = false;
      state_->history.sending.push_back(
          sol_history::Sending{sol::signature_text(*tx), hex::encode(tx->bytes),
                               base58::encode(ByteView(blockhash->data(), blockhash->size())),
                               taken->hold_id, taken->transfer.to.fmt(), taken->transfer.lamports, false,
                               context_.wall_clock().unix_seconds()});
      return Signed{std::move(*taken), std::move(*tx)};
    }();
    if (!kept) return fail(std::move(kept).error());
    if (auto saved = save_history(); !saved) {
      // Nothing was sent: its hold goes back, a scheduled one to its
      // schedule.
      const std::string id = sol::signature_text(kept->tx);
      {
        MutexLock lock(state_mu_);
        if (state_)
          std::erase_if(state_->history.sending, [&](const sol_history::Sending& p) { return p.id == id; });
      }
      (void)wallet::release_scheduled_hold(w, kept->payment.hold_id, kept->payment.scheduled);
      const contract::Message said = contract::Message::of(
          "refusals.solNotSavedFirst",
          {saved.error()});
      context_.app_log().push(said.english());
      return fail(said);
    }
    return kept;
  });
  if (!signed_payment) return fail(std::move(signed_payment).error());
  const std::string id = sol::signature_text(signed_payment->tx);

  auto sent = sol::rpc::send_transaction(*client, signed_payment->tx);
  signed_payment->tx.bytes.clear();
  if (!sent) {
    context_.app_log().push(std::string(kSolNotConfirmedLine));
    const std::string reason = sent.error().message();
    return fail(contract::Message::of(
        "refusals.solNotTaken",
        {contract::Message(reason), id}));
  }
  // Once the servers took it, a record that couldn't be saved is a warning
  // beside the id, never the reply.
  std::optional<std::string> warning;
  auto noted = session_.with_open([&](Wallet& w) -> std::optional<std::string> {
    return wallet::record_sol_sent_or_warn(w, signed_payment->payment);
  });
  if (!noted) {
    warning = "the wallet was locked while it was sent";
  } else {
    warning = std::move(*noted);
  }
  if (warning) {
    MutexLock lock(state_mu_);
    unrecorded_.push_back(signed_payment->payment);
  } else {
    mark_recorded(signed_payment->payment.hold_id);
  }
  if (warning) {
    context_.app_log().push(unrecorded_line(*warning));
    record_notices_({CoinNotice{notice_said("coinNotSaved", {PhraseValue::of_text("SOL")}),
                                notice_said("coinNotSavedBody", {PhraseValue::of_text("SOL"),
                                                                 PhraseValue::of_text(*warning),
                                                                 PhraseValue::of_text(id)})}});
  }
  context_.app_log().push(std::string(kSolSentLine));
  return id;
}

void Solana::retry_unrecorded() {
  std::vector<PreparedSolPayment> waiting;
  {
    MutexLock lock(state_mu_);
    waiting = std::exchange(unrecorded_, {});
  }
  if (waiting.empty()) return;
  // Saved with only the wallet lock held; those that still fail, or all
  // of them while the wallet is locked, go back.
  std::vector<std::uint64_t> recorded;
  (void)session_.with_open([&](Wallet& w) {
    std::erase_if(waiting, [&](const PreparedSolPayment& p) {
      if (wallet::record_sol_sent_or_warn(w, p)) return false;
      recorded.push_back(p.hold_id);
      return true;
    });
  });
  for (std::uint64_t hold : recorded) mark_recorded(hold);
  MutexLock lock(state_mu_);
  unrecorded_.insert(unrecorded_.begin(), std::make_move_iterator(waiting.begin()),
                     std::make_move_iterator(waiting.end()));
}

}  // namespace solvenby::app

namespace solvenby::app {

void Solana::tick_sending(std::uint64_t now) {
  std::shared_ptr<SolServerSet> client;
  std::vector<sol_history::Sending> waiting;
  std::uint64_t opening = 0;
  bool resend = false;
  {
    MutexLock lock(state_mu_);
    if (!state_ || state_->history.sending.empty()) return;
    if (!state_->resend_due && state_->sending_checked_at != 0 &&
        checked::sat_sub(now, state_->sending_checked_at) < 30)
      return;
    resend = std::exchange(state_->resend_due, false);
    state_->sending_checked_at = now;
    client = state_->client;
    waiting = state_->history.sending;
    opening = state_->opening;
  }
  // Asked with no lock held.
  std::vector<sol_history::Sending> taken, landed, failed, expired;
  for (const sol_history::Sending& p : waiting) {
    if (resend) {
      if (auto tx = kept_tx(p); tx && sol::rpc::send_transaction(*client, *tx)) taken.push_back(p);
    }
    using K = sol::rpc::SolSignatureState::Kind;
    auto state = sol::rpc::signature_state(*client, p.id);
    if (!state) continue;
    if (state->kind == K::finalized) {
      landed.push_back(p);
    } else if (state->kind == K::failed) {
      failed.push_back(p);
    } else if (state->kind == K::unknown) {
      auto valid = sol::rpc::blockhash_valid(*client, p.blockhash);
      if (!valid) continue;
      if (*valid) {
        // No server holds it while a block still can: it is offered again
        // now, as at an opening, and not left until the next one.
        if (!resend)
          if (auto tx = kept_tx(p); tx && sol::rpc::send_transaction(*client, *tx)) taken.push_back(p);
        continue;
      }
      // Asked again after the blockhash: a block that took it in between
      // is found now, and none can take it any more.
      auto again = sol::rpc::signature_state(*client, p.id);
      if (!again) continue;
      if (again->kind == K::unknown) expired.push_back(p);
      if (again->kind == K::finalized) landed.push_back(p);
      if (again->kind == K::failed) failed.push_back(p);
    }
  }
  if (taken.empty() && landed.empty() && failed.empty() && expired.empty()) return;
  std::vector<std::string> settled;
  std::vector<std::uint64_t> recorded;
  (void)session_.with_open([&](Wallet& w) {
    for (const auto* list : {&taken, &landed})
      for (const sol_history::Sending& p : *list) {
        if (p.recorded || std::find(recorded.begin(), recorded.end(), p.hold_id) != recorded.end())
          continue;
        if (!wallet::note_usd_paid_or_warn(w, p.hold_id)) recorded.push_back(p.hold_id);
      }
    for (const auto* list : {&failed, &expired}) {
      for (const sol_history::Sending& p : *list) {
        if (!wallet::release_scheduled_hold(w, p.hold_id, std::nullopt)) continue;
        settled.push_back(p.id);
      }
    }
  });
  if (settled.empty() && recorded.empty() && landed.empty()) return;
  {
    MutexLock lock(state_mu_);
    if (!state_ || state_->opening != opening) return;
    for (sol_history::Sending& p : state_->history.sending)
      if (std::find(recorded.begin(), recorded.end(), p.hold_id) != recorded.end())
        p.recorded = true;
    // A failed payment is in a block too: its row keeps its send time.
    for (const sol_history::Sending& p : failed)
      if (std::find(settled.begin(), settled.end(), p.id) != settled.end()) state_->history.keep_sent_time(p);
    std::erase_if(state_->history.sending, [&](const sol_history::Sending& p) {
      return std::find(settled.begin(), settled.end(), p.id) != settled.end();
    });
    // A landed payment leaves with the balance read that holds it.
    for (const sol_history::Sending& p : landed)
      if (std::find(state_->landed.begin(), state_->landed.end(), p.id) == state_->landed.end())
        state_->landed.push_back(p.id);
    // The history lists what a block took at its next refresh, now.
    if (!settled.empty() || !landed.empty()) {
      state_->history_checked_at = 0;
      state_->balance_checked_at = 0;
    }
  }
  (void)save_history();
  std::vector<CoinNotice> notices;
  for (const sol_history::Sending& p : expired) {
    if (std::find(settled.begin(), settled.end(), p.id) == settled.end()) continue;
    context_.app_log().push(
        "A SOL payment's blockhash expired before a block took it; it was marked failed");
    notices.push_back(CoinNotice{notice_said("solFailed"), notice_said("solExpiredBody", failed_values(p))});
  }
  for (const sol_history::Sending& p : failed) {
    if (std::find(settled.begin(), settled.end(), p.id) == settled.end()) continue;
    context_.app_log().push("A SOL payment was refused in its block; it was marked failed");
    notices.push_back(CoinNotice{notice_said("solFailed"), notice_said("solRefusedBody", failed_values(p))});
  }
  if (!notices.empty()) record_notices_(std::move(notices));
}

}  // namespace solvenby::app

namespace solvenby::app {

void Solana::mark_recorded(std::uint64_t hold_id) {
  bool changed = false;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    for (sol_history::Sending& p : state_->history.sending) {
      if (p.hold_id != hold_id || p.recorded) continue;
      p.recorded = true;
      changed = true;
    }
  }
  // A failed write leaves it to be recorded again at a start, which only
  // repeats the paid note.
  if (changed) (void)save_history();
}

}  // namespace solvenby::app
