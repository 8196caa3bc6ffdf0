// The sends' own-chain confirms: the held payment or staking action shown
// through the approval gate, then, when the user approved it and it is
// still the one shown, handed to the chain source and recorded.
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "app_core/sends/sends.h"
#include "app_core/sends/sends_part.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/status/status.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hash256.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/stake.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_sending.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby::app {

namespace {

// A confirm whose record couldn't be written before the submit: nothing
// went to the network, the wallet's error after it.
contract::Message not_saved(const WalletError& e) {
  return contract::Message::of("refusals.notSavedFirst",
                               {app::wallet_error_message(e)});
}

// An inheritance move's kind as the dialog names it.
Phrase kind_phrase(std::string_view kind) {
  constexpr std::string_view kKinds[] = {"start", "claim", "end", "refresh", "leftovers"};
  for (const std::string_view k : kKinds)
    if (kind == k) return Phrase("desktop.inheritance.kind." + std::string(k));
  return Phrase("desktop.inheritance.kind.other");
}

bool same_kind(const std::optional<std::string>& held, std::optional<std::string_view> asked) {
  if (held.has_value() != asked.has_value()) return false;
  return !held || *held == *asked;
}

std::string sum_text(std::uint64_t amount, std::uint64_t fee) {
  const bool fits = fee <= std::numeric_limits<std::uint64_t>::max() - amount;
  return amount::format_amount(fits ? amount + fee : amount);
}

}  // namespace

MessageOr<void> submit_unlocked(const Sends& sends, WalletSession& /*session*/, const Transaction& tx) {
  return sends.submit_to_chain(tx);
}

Result<void, std::string> submit_words(const MessageOr<void>& submitted) {
  if (submitted) return {};
  return fail(submitted.error().english());
}

contract::Message send_refused(const WalletError& e, const MessageOr<void>& submitted) {
  // The wallet fails a send with the network's kind only for the submit's
  // refusal it was handed.
  if (e.kind == WalletError::Kind::Network && !submitted)
    return contract::Message::of("refusals.networkUnreachable",
                                 {submitted.error()});
  return app::wallet_error_message(e);
}

MessageOr<std::string> Sends::confirm_send(Approver& approver) {
  return confirm_prepared_payment(approver, std::nullopt);
}

MessageOr<std::string> Sends::confirm_staking(Approver& approver) {
  return confirm_prepared_stake(approver, false);
}

MessageOr<std::string> Sends::confirm_move(Approver& approver, std::string_view kind) {
  if (context_.on_main_network()) return fail(contract::Message(kPlansMainnetSaid));
  if (kind == "unstake") return confirm_prepared_stake(approver, true);
  return confirm_prepared_payment(approver, kind);
}

MessageOr<std::string> Sends::confirm_prepared_payment(
    Approver& approver, std::optional<std::string_view> kind) {
  SOLVENBY_TRY(send_readiness());
  struct Shown {
    ApprovalRequest request;
    Hash256 txid{};
  };
  const Shown shown = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<Shown> {
        if (!sends.prepared_payment) return fail(contract::Message(kNoPaymentSaid));
        if (!same_kind(sends.prepared_payment->kind, kind))
          return fail(contract::Message(kNotWhatWasShownSaid));
        const PreparedPayment& p = sends.prepared_payment->payment;
        auto to = address::encode(context_.params().address_prefix, p.recipient);
        if (!to) return fail(app::address_error_message(to.error()));
        auto own_lock = w.addresses().is_own_lock(p.recipient);
        if (!own_lock) return fail(app::wallet_error_message(std::move(own_lock).error()));
        // Every inheritance move goes to an address this wallet made itself
        // (a new plan's address is only listed once its note is in a block).
        const bool own = *own_lock || kind.has_value();
        const std::string a = amount::format_amount(p.amount);
        const std::string f = amount::format_amount(p.fee);
        std::vector<Phrase> phrases;
        {
          const PhraseValue to_value = PhraseValue::of_address(*to);
          if (kind) {
            phrases.emplace_back("desktop.inheritance.move", std::vector{PhraseValue::of_phrase(kind_phrase(*kind)),
                                                                 PhraseValue::of_amount(a, "SLVB"), to_value});
            phrases.emplace_back("desktop.payment.money_stays", std::vector{PhraseValue::of_amount(f, "SLVB")});
          } else if (own) {
            phrases.emplace_back("desktop.payment.move_own", std::vector{PhraseValue::of_amount(a, "SLVB"), to_value});
            phrases.emplace_back("desktop.payment.money_stays", std::vector{PhraseValue::of_amount(f, "SLVB")});
          } else {
            phrases.emplace_back("desktop.payment.send", std::vector{PhraseValue::of_amount(a, "SLVB"), to_value});
            phrases.emplace_back("desktop.payment.fee.text", std::vector{PhraseValue::of_amount(f, "SLVB"),
                                                            PhraseValue::of_amount(sum_text(p.amount, p.fee), "SLVB")});
          }
          if (p.looks_like)
            phrases.emplace_back("desktop.payment.lookalike.knows", std::vector{PhraseValue::of_address(*p.looks_like)});
          else if (!own && p.first_payment)
            phrases.emplace_back("desktop.payment.new_recipient");
          phrases.emplace_back("desktop.payment.cant_undo");
        }
        ApprovalRequest request;
        request.title_phrase = Phrase("desktop.payment.title.text");
        request.paragraphs = std::move(phrases);
        request.button_phrase = Phrase(own ? "desktop.payment.button.move" : "desktop.payment.button.send");
        word_in_english(request);
        return Shown{std::move(request), p.tx.txid()};
      }));

  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, shown.request));
  if (!approved) return fail(contract::Message(kind ? kNotSentSaid : kSendNotApprovedSaid));
  SOLVENBY_TRY(send_readiness());

  // Recorded as sending under the wallet lock, submitted with none held,
  // its outcome recorded under it again.
  struct Sending {
    Transaction tx;
    bool shares_dropped = false;
    RefusalMark mark;
  };
  const Sending sending = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<Sending> {
        if (!sends.prepared_payment || sends.prepared_payment->payment.tx.txid() != shown.txid ||
            !same_kind(sends.prepared_payment->kind, kind))
          return fail(contract::Message(kNotWhatWasShownSaid));
        PreparedPayment payment = std::move(sends.prepared_payment->payment);
        sends.prepared_payment.reset();
        auto mark = marks_.arm(w, payment.tx.txid());
        Result<void, WalletError> recorded =
            mark ? wallet::record_sending(w, payment) : Result<void, WalletError>(fail(mark.error()));
        if (!recorded) {
          if (mark) marks_.drop(w, context_.wallet_folder(), *mark);
          // Never handed to the network unrecorded: it could be lost from
          // the history while on its way.
          (void)wallet::cancel_prepared(w, std::move(payment));
          context_.app_log().push("A payment wasn't sent: its record couldn't be saved first");
          return fail(not_saved(recorded.error()));
        }
        return Sending{std::move(payment.tx), payment.dropped_replaced != 0, *mark};
      }));

  struct Outcome {
    Result<SentPayment, WalletError> sent;
    bool shares_dropped = false;
  };
  MessageOr<void> submitted = submit_unlocked(*this, session_, sending.tx);
  const Hash256 txid = sending.tx.txid();
  auto finished = session_.with_open<SendsPart>([&](Wallet& w, SendsPart& sends) {
    SafetyLimits limits;
    auto sent = wallet::finish_sending(w, txid, submitted, limits, sends.unrecorded);
    marks_.drop(w, context_.wallet_folder(), sending.mark);
    return sent;
  });
  marks_.answered(sending.mark);
  // Locked meanwhile: the record stays sending and the next unlock settles
  // it; the page hears what the source answered, and a refusal it heard is
  // what the unlock settles (its mark fired), the payment never handed
  // over again.
  if (!finished && !submitted) fire_refused(sending.mark, submitted.error());
  Outcome out{finished ? std::move(*finished)
              : submitted ? Result<SentPayment, WalletError>(SentPayment{txid, std::nullopt})
                          : Result<SentPayment, WalletError>(
                                fail(WalletError::network(submitted.error().english()))),
              sending.shares_dropped};

  const bool ok = out.sent.has_value();
  if (kind)
    context_.app_log().push(ok ? "An inheritance plan move was sent to the network"
                            : "An inheritance plan move was refused by the network");
  else
    context_.app_log().push(ok ? "A payment was sent to the network"
                            : "A payment was refused by the network");
  if (!ok) {
    contract::Message refused = send_refused(out.sent.error(), submitted);
    if (out.shares_dropped)
      refused = contract::Message::of("refusals.sharesDropped", {refused});
    return fail(std::move(refused));
  }
  if (out.sent->warning) context_.app_log().push(*out.sent->warning);
  return app::hash_hex(out.sent->txid);
}

MessageOr<std::string> Sends::confirm_prepared_stake(Approver& approver,
                                                               bool inheritance) {
  SOLVENBY_TRY(send_readiness());
  struct Shown {
    ApprovalRequest request;
    Hash256 txid{};
  };
  const unsigned __int128 wait_seconds =
      static_cast<unsigned __int128>(context_.params().block_time) * context_.params().unlock_delay;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The wait rounded as the dialog says it.
  const std::uint64_t wait_span =
      wait_seconds > max ? max / 86'400 * 86'400 : app::about_wait_seconds(static_cast<std::uint64_t>(wait_seconds));
  // A span of blocks, rounded the same way.
  const auto earns_span = [&](std::uint64_t blocks) {
    return app::about_wait_seconds(checked::sat_mul(blocks, context_.params().block_time));
  };
  // Whether this computer votes for the stakes while voting is on: then an
  // unstaked stake goes on earning while its snapshot governs the blocks.
  bool voted_for = false;
  if (context_.chain_source().offers_staking()) {
    const std::optional<StakeSummary> summary = SOLVENBY_TRY(status_.stake_summary());
    voted_for = summary && summary->rewards_live;
  }
  const Shown shown = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<Shown> {
        if (!sends.prepared_stake) return fail(contract::Message(kNothingPreparedSaid));
        if (sends.prepared_stake->inheritance != inheritance)
          return fail(contract::Message(kNotWhatWasShownSaid));
        const PreparedStaking& p = sends.prepared_stake->staking;
        const std::string a = amount::format_amount(p.amount);
        const bool stake = p.action == StakeAction::Stake;
        // The last block the unstaked stakes earn from, and that many blocks
        // from the tip: the latest of its stakes'.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> earns;
        if (!stake && !inheritance && voted_for) {
          auto tip = w.meta().tip_height();
          if (!tip) return fail(app::wallet_error_message(std::move(tip).error()));
          auto rows = wallet::stake_list(w);
          if (!rows) return fail(app::wallet_error_message(std::move(rows).error()));
          for (const TxInput& in : p.transaction.inputs) {
            for (const StakeRow& r : *rows) {
              if (r.txid != in.prevout.txid || r.vout != in.prevout.index) continue;
              const auto until = stake::last_drawn_after_spend(*tip, r.counts_from, context_.params());
              if (until && (!earns || *until > earns->first)) earns.emplace(*until, *until - *tip);
            }
          }
        }
        ApprovalRequest request;
        const PhraseValue staked = PhraseValue::of_amount(a, "SLVB");
        request.title_phrase = Phrase(stake ? "desktop.stake.title" : "desktop.unstake.title");
        request.paragraphs = {
            inheritance ? Phrase("desktop.unstake.inheritance", {staked})
            : stake     ? Phrase("desktop.stake.detail", {staked, PhraseValue::of_span(wait_span)})
            : earns     ? Phrase("desktop.unstake.detailEarning",
                                 {staked, PhraseValue::of_count(earns->first),
                                  PhraseValue::of_span(earns_span(earns->second)),
                                  PhraseValue::of_span(wait_span)})
                        : Phrase("desktop.unstake.detail", {staked, PhraseValue::of_span(wait_span)}),
            Phrase("desktop.step.fee", {PhraseValue::of_amount(amount::format_amount(p.fee), "SLVB")})};
        request.button_phrase = Phrase(stake ? "desktop.stake.button" : "desktop.unstake.button");
        word_in_english(request);
        return Shown{std::move(request), p.transaction.txid()};
      }));

  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, shown.request));
  if (!approved) return fail(contract::Message(kNotSentSaid));
  SOLVENBY_TRY(send_readiness());

  // Recorded as sending under the wallet lock, submitted with none held,
  // its outcome recorded under it again.
  struct Sending {
    Transaction tx;
    std::string_view label;
    RefusalMark mark;
  };
  const Sending sending = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<Sending> {
        if (!sends.prepared_stake ||
            sends.prepared_stake->staking.transaction.txid() != shown.txid ||
            sends.prepared_stake->inheritance != inheritance)
          return fail(contract::Message(kNotWhatWasShownSaid));
        PreparedStaking staking = std::move(sends.prepared_stake->staking);
        sends.drop_stake();
        const std::string_view label = inheritance ? "Inheritance unstake"
                                       : staking.action == StakeAction::Stake ? "Stake"
                                                                              : "Unstake";
        auto mark = marks_.arm(w, staking.transaction.txid());
        Result<void, WalletError> recorded = mark ? wallet::record_stake_sending(w, staking)
                                                  : Result<void, WalletError>(fail(mark.error()));
        if (!recorded) {
          if (mark) marks_.drop(w, context_.wallet_folder(), *mark);
          context_.app_log().push(
              fmt::format("{} wasn't sent: its record couldn't be saved first", label));
          return fail(not_saved(recorded.error()));
        }
        return Sending{std::move(staking.transaction), label, *mark};
      }));

  struct Outcome {
    Result<SentPayment, WalletError> sent;
    std::string_view label;
    std::optional<std::string> helper_warning;
  };
  MessageOr<void> submitted = submit_unlocked(*this, session_, sending.tx);
  const Hash256 txid = sending.tx.txid();
  const bool taken = submitted.has_value();
  auto finished = session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> Outcome {
        auto sent = wallet::finish_sending_step(w, txid, submit_words(submitted));
        marks_.drop(w, context_.wallet_folder(), sending.mark);
        std::optional<std::string> helper_warning;
        if (sent) helper_warning = above_.save_helper_file_of(steps, sent->txid);
        return Outcome{std::move(sent), sending.label, std::move(helper_warning)};
      });
  marks_.answered(sending.mark);
  // Locked meanwhile: the record stays sending and the next unlock settles
  // it; the page hears what the source answered, and a refusal it heard is
  // what the unlock settles (its mark fired), the step never handed over
  // again.
  if (!finished && !taken) fire_refused(sending.mark, submitted.error());
  Outcome out = finished ? std::move(*finished)
                : taken  ? Outcome{SentPayment{txid, std::nullopt}, sending.label, std::nullopt}
                         : Outcome{fail(WalletError::network(submitted.error().english())),
                                  sending.label, std::nullopt};
  if (!out.sent) {
    context_.app_log().push(fmt::format("{} was refused by the network", out.label));
    return fail(send_refused(out.sent.error(), submitted));
  }
  context_.app_log().push(fmt::format("{} sent to the network", out.label));
  if (out.sent->warning) context_.app_log().push(*out.sent->warning);
  // The stake is on the network whatever became of its helper file: the
  // id stands, the failed save is the warning and the helper tick tries
  // it again.
  if (out.helper_warning) context_.app_log().push(*out.helper_warning);
  return app::hash_hex(out.sent->txid);
}

}  // namespace solvenby::app
