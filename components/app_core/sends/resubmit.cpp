// The sends' payments and staking steps left sending by an earlier session,
// handed to the chain source again at the unlock with the same bytes and
// their outcomes recorded; the own transactions on their way offered to it
// again; and the notices of those the chain refused.
#include <fmt/format.h>

#include <algorithm>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/sends/relay_pace.h"
#include "app_core/sends/sends.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/session/wallet_session.h"
#include "app_core/settings/settings.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "app_ports/tx_relay.h"
#include "common/amount.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_sending.h"

namespace solvenby::app {

bool Sends::source_holds(const Transaction& tx) const {
  if (!chain_api_) return false;
  const Hash256 txid = tx.txid();
  if (auto pending = chain_api_->pending_summaries(); pending) {
    for (const Transaction& t : *pending)
      if (t.txid() == txid) return true;
  }
  // In the chain: one of its outputs is a coin there. Data outputs are
  // never coins, and the light client cannot tell (Unknown).
  for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
    auto coin = chain_api_->coin(OutPoint{txid, i});
    if (!coin) return false;
    if (coin->kind != CoinStatus::Kind::NotUnspent && coin->kind != CoinStatus::Kind::Unknown)
      return true;
  }
  return false;
}

bool Sends::source_spent_inputs(const Transaction& tx) const {
  if (!chain_api_) return false;
  for (const TxInput& in : tx.inputs) {
    auto coin = chain_api_->coin(in.prevout);
    if (coin && coin->kind == CoinStatus::Kind::NotUnspent) return true;
  }
  return false;
}

void Sends::fire_refused(const RefusalMark& mark, const contract::Message& why) {
  auto fired = marks_.fire(context_.wallet_folder(), mark, why);
  if (fired) return;
  context_.app_log().push(
      "A refused payment couldn't be noted in the wallet folder; it is settled as refused at "
      "the next unlock while this program runs");
  // Only this run knows it was refused: the user hears at once what to do.
  (void)settings_.record_notices({refusal_not_kept_notice("SLVB", fired.error())});
}

void Sends::finish_step(Wallet& wallet, const SendingPayment& p,
                        MessageOr<void> submitted) {
  auto sent = wallet::finish_sending_step(wallet, p.tx.txid(), submit_words(submitted));
  if (!sent) {
    context_.app_log().push(
        "A staking step interrupted while it was being sent was refused by the "
        "network: " +
        app::wallet_error_text(std::move(sent).error()).english());
    return;
  }
  context_.app_log().push("A staking step interrupted while it was being sent reached the network");
  if (sent->warning) context_.app_log().push(*sent->warning);
  if (p.kind == SendingKind::Delegation)
    above_.record_delegation_change(p.tx, p.helper_key);
}

void Sends::offer_on_their_way(Wallet& wallet) {
  auto pending = wallet::sends_on_their_way(wallet);
  if (!pending) {
    context_.app_log().push(
        "Payments on their way couldn't be read to hand them to the network "
        "again: " +
        app::wallet_error_text(std::move(pending).error()).english());
    return;
  }
  // What the source answers changes nothing: a refusal (the coins spent
  // meanwhile, the transaction mined) is for the chain to settle.
  for (const PendingSendRow& row : *pending) (void)submit_to_chain(row.tx);
  if (pending->empty()) return;
  context_.app_log().push(
      pending->size() == 1
          ? std::string("A payment on its way was handed to the network again")
          : fmt::format("{} payments on their way were handed to the network again",
                        pending->size()));
}

void Sends::tell_failed_sends(Wallet& wallet) {
  auto failed = wallet::take_failed_sends(wallet);
  // Not read: they stay for the next pass.
  if (!failed || failed->empty()) return;
  std::vector<NewNotice> notices;
  for (const FailedSend& f : *failed) {
    const std::string what = f.staking ? "staking step" : "payment";
    const std::string text = fmt::format(
        "A {} of {} SLVB failed: another transaction spending the same money was confirmed "
        "first, so this one never will be. Its money counts as yours again. Transaction {}",
        what, amount::format_amount(f.amount), app::hash_hex(f.txid));
    context_.app_log().push(text);
    notices.push_back(NewNotice{
        notice_said(f.staking ? "stakingStepFailed" : "paymentFailed"), NoticeKind::security,
        notice_said(f.staking ? "stakingStepFailedBody" : "paymentFailedBody",
                    {PhraseValue::of_amount(amount::format_amount(f.amount), "SLVB"),
                     PhraseValue::of_text(app::hash_hex(f.txid))})});
  }
  (void)settings_.record_notices(std::move(notices));
}

NewNotice Sends::scheduled_not_sent(const safety::ScheduledSend& send) const {
  const std::string amount = amount::format_amount(send.amount);
  context_.app_log().push("A scheduled SLVB payment the network refused after a lock is back on its schedule");
  return NewNotice{
      notice_said("scheduledNotSent", {PhraseValue::of_text("SLVB")}), NoticeKind::security,
      notice_said("scheduledNotSentBody",
                  {PhraseValue::of_amount(amount, "SLVB"), PhraseValue::of_address(send.address)})};
}

void Sends::settle_unsent_holds(Wallet& wallet) {
  auto settled = wallet::settle_unsent_holds(wallet);
  if (!settled) {
    context_.app_log().push(
        "Payments prepared before the program stopped couldn't be settled; their holds stay "
        "counted until the next unlock: " +
        app::wallet_error_text(std::move(settled).error()).english());
    return;
  }
  if (settled->released == 0) return;
  context_.app_log().push(
      settled->released == 1
          ? std::string("A payment prepared before the program stopped was never sent; its hold "
                        "on the spending limit is given back")
          : fmt::format("{} payments prepared before the program stopped were never sent; their "
                        "holds on the spending limit are given back",
                        settled->released));
  for (const safety::ScheduledSend& s : settled->rescheduled)
    context_.app_log().push(fmt::format(
        "A scheduled payment of {} SLVB that was never sent is back on its schedule, ready to send",
        amount::format_amount(s.amount)));
}

Sends::Resubmitted Sends::resubmit_sending(Wallet& wallet) {
  Resubmitted out;
  std::vector<UnrecordedPayment>& unrecorded = out.unrecorded;
  // Before anything is sent: what was prepared but never went gives its
  // hold back.
  settle_unsent_holds(wallet);
  // The sends the network took before come first, in their own right.
  offer_on_their_way(wallet);
  tell_failed_sends(wallet);
  auto sending = wallet::sending_payments(wallet);
  if (!sending) {
    // Records that no longer decode cannot be sent; kept, they would stop
    // every later payment.
    const bool damaged = sending.error().kind == WalletError::Kind::Damaged;
    context_.app_log().push("Payments still being sent couldn't be read" +
                         std::string(damaged ? " and were forgotten: " : ": ") +
                         app::wallet_error_text(std::move(sending).error()).english());
    if (damaged) (void)wallet::forget_sending(wallet);
    return out;
  }
  const std::vector<DueMark> marks = marks_.due(wallet, context_.wallet_folder());
  std::vector<NewNotice> not_sent;
  const auto mark_of = [&](const Hash256& txid) -> const DueMark* {
    for (const DueMark& m : marks)
      if (m.mark.txid == txid) return &m;
    return nullptr;
  };
  for (const SendingPayment& p : *sending) {
    const DueMark* mark = mark_of(p.tx.txid());
    // Its confirm still waits for the source: that confirm records it.
    if (mark && mark->in_flight) continue;
    // The page was told the network refused it: that refusal stands.
    const std::optional<contract::Message> refused = mark ? mark->refused : std::nullopt;
    MessageOr<void> submitted = refused ? MessageOr<void>(fail(*refused)) : submit_to_chain(p.tx);
    // A refusal of what the source already holds counts as taken; so does
    // one of a transaction whose coins the source no longer has unspent,
    // which may be this one (mined while the app was down, its outputs
    // spent since): it is recorded on its way, and the chain settles it
    // (confirmed, or failed with its notice when another spend of those
    // coins was confirmed).
    if (!submitted && (source_holds(p.tx) || source_spent_inputs(p.tx)))
      submitted = MessageOr<void>();
    if (p.kind != SendingKind::Payment) {
      finish_step(wallet, p, std::move(submitted));
      continue;
    }
    SafetyLimits limits;
    auto sent = wallet::finish_sending(wallet, p.tx.txid(), submitted, limits, unrecorded);
    if (sent) {
      context_.app_log().push("A payment interrupted while it was being sent reached the network");
      if (sent->warning) context_.app_log().push(*sent->warning);
    } else {
      // The log's line in words, and the refusal a waiting step keeps as
      // the message it is.
      contract::Message why = app::wallet_error_text(std::move(sent).error());
      context_.app_log().push(
          "A payment interrupted while it was being sent was refused by the "
          "network: " +
          why.english());
      out.refused.emplace_back(p.tx.txid(), std::move(why));
      // Back on its schedule: the page that heard the refusal went to the
      // lock screen, so a notice says it was not sent.
      if (refused && p.scheduled) not_sent.push_back(scheduled_not_sent(*p.scheduled));
    }
  }
  if (!not_sent.empty()) (void)settings_.record_notices(std::move(not_sent));
  // The marks of what is no longer sending are settled; one whose record
  // is still sending (its outcome not saved) stays for the next unlock.
  auto still = wallet::sending_payments(wallet);
  for (const DueMark& m : marks) {
    if (m.in_flight || !still) continue;
    const bool sending_yet =
        std::any_of(still->begin(), still->end(),
                             [&](const SendingPayment& p) { return p.tx.txid() == m.mark.txid; });
    if (!sending_yet) marks_.drop(wallet, context_.wallet_folder(), m.mark);
  }
  return out;
}

void relay_on_their_way(const AppContext& context, WalletSession& session, RelayPace& pace) {
  auto* relay = dynamic_cast<ports::TxRelayPort*>(context.chain().door);
  ports::ChainStatusPort* status = context.chain().status;
  if (relay == nullptr || status == nullptr) return;
  if (!pace.due(status->peer_count(), context.clock().now())) return;
  auto pending =
      session.with_open([](Wallet& w) -> MessageOr<std::vector<PendingSendRow>> {
        auto rows = wallet::sends_on_their_way(w);
        if (!rows) return fail(app::wallet_error_text(std::move(rows).error()));
        return std::move(*rows);
      });
  // Locked, or not read: the next time it is due.
  if (!pending) return;
  for (const PendingSendRow& row : *pending) relay->relay_again(row.tx);
}

}  // namespace solvenby::app
