// The sends' spending-safety settings: the settings screen's snapshot and the
// changes it makes. A change names both limits, and no value is no limit.
// The rules themselves are the wallet's safety state: tightening applies at
// once, loosening (a limit raised or removed) needs the password and waits a
// day.
#include <utility>

#include "app_core/coins/payment_notes.h"
#include "app_core/session/wallet_session.h"
#include "wallet_core/spend/coin_history.h"
#include "app_core/sends/sends.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {

namespace {

// Turns the wallet's safety state into text for the settings screen, and typed limits back into
// numbers for the wallet. The reading side gathers the whole reply in one open-wallet session, and
// a failed wallet read ends it with that error instead of a partly filled record. A limit change
// parses both texts before the wallet is opened, passes them on together, and answers when the
// change takes effect, or nothing when it needn't wait. An empty optional keeps its meaning of "no
// limit" in both directions.
std::optional<std::string> coin_text(const std::optional<std::uint64_t>& units) {
  if (!units) return std::nullopt;
  return amount::format_amount(*units);
}

std::optional<std::string> dollars_text(const std::optional<std::uint64_t>& micros) {
  if (!micros) return std::nullopt;
  return app::usd_text(*micros);
}

// An own-coin limit as typed: none is no limit; not a number or zero is
// refused.
MessageOr<std::optional<std::uint64_t>> parse_limit(
    std::optional<std::string_view> text) {
  // Two layers answer two questions: the outer result says whether the text was acceptable, the
  // inner optional whether there is a limit at all. Absent text is therefore a success holding
  // nothing, while "0" is a failure.
  if (!text) return std::optional<std::uint64_t>();
  const auto units = amount::parse_amount(*text);
  if (!units || *units == 0) return fail(contract::Message(Sends::kLimitAboveZeroSaid));
  return std::optional<std::uint64_t>(*units);
}

// The time is handed on only while the change is waiting, so callers can take an empty answer as
// "nothing to wait for" without looking at the time.
std::optional<std::uint64_t> waiting_until(const safety::Waiting& w) {
  if (!w.waiting) return std::nullopt;
  return w.effective_at;
}

}  // namespace

MessageOr<app::SafetyInfo> Sends::safety_info() {
  return session_.with_open([&](Wallet& w) -> MessageOr<app::SafetyInfo> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(app::wallet_error_message(std::move(snapshot).error()));
    auto feed_on = wallet::price_feed_on(w);
    if (!feed_on) return fail(app::wallet_error_message(std::move(feed_on).error()));
    // The open coin wallets' sends count too (their slots come after the
    // wallet lock).
    std::optional<decltype(wallet::usd_allowance_left_with_wallets(w, {}))> usd_read;
    // Both results are optionals because they are filled inside the callback below and have no
    // value before it. The calls within decltype are never run; they only name the types.
    std::optional<decltype(wallet::usd_more_from(w, {}))> more_read;
    // Both figures are read from the same set of histories, so the allowance left and the moment
    // more frees up describe the same spending.
    above_.with_coin_histories([&](std::span<const CoinHistory* const> wallets) {
      usd_read = wallet::usd_allowance_left_with_wallets(w, wallets);
      more_read = wallet::usd_more_from(w, wallets);
    });
    // Dereferenced without a check: this relies on with_coin_histories having run its callback
    // before it returned.
    auto usd_left = std::move(*usd_read);
    if (!usd_left) return fail(app::wallet_error_message(std::move(usd_left).error()));
    auto more_from = std::move(*more_read);
    if (!more_from) return fail(app::wallet_error_message(std::move(more_from).error()));
    // A reference into the local snapshot, which must stay unmoved until the record is filled.
    const safety::SafetyState& s = *snapshot;
    app::SafetyInfo info;
    info.daily_limit = coin_text(s.settings.daily_limit);
    info.large_send = coin_text(s.settings.large_send);
    auto left = wallet::own_chain_left_today(w);
    if (!left) return fail(app::wallet_error_message(std::move(left).error()));
    info.left_today = coin_text(*left);
    if (s.pending)
      info.pending = app::PendingSafetyChange{coin_text(s.pending->settings.daily_limit),
                                              coin_text(s.pending->settings.large_send),
                                              s.pending->effective_at};
    info.usd.daily_limit = dollars_text(s.usd.settings.daily_limit);
    info.usd.large_send = dollars_text(s.usd.settings.large_send);
    // The result holds an optional of its own: one dereference gives "a figure or none", the
    // second, used below, the number. With a limit of 100 dollars and 100 left, more_from stays
    // empty; with 99 left it is filled.
    info.usd.left_today = dollars_text(*usd_left);
    // When more can be sent matters only while less than the whole limit is left.
    if (*usd_left && s.usd.settings.daily_limit && **usd_left < *s.usd.settings.daily_limit)
      info.usd.more_from = *more_from;
    if (s.usd.pending)
      info.usd.pending = app::PendingSafetyChange{dollars_text(s.usd.pending->settings.daily_limit),
                                                  dollars_text(s.usd.pending->settings.large_send),
                                                  s.usd.pending->effective_at};
    auto checked = w.meta().phrase_checked();
    if (!checked) return fail(app::wallet_error_message(std::move(checked).error()));
    info.phrase_checked_at = *checked;
    // Paused with no paused_until is a valid reply: the flag comes from the stored time, while the
    // time itself is held back as long as pause_from_sync is set.
    info.paused = s.paused_until.has_value();
    // Until the wallet next catches up, a reset's pause has no end yet.
    if (!s.pause_from_sync) info.paused_until = s.paused_until;
    // Read once, so every rate in the list is worked out for the same moment.
    const std::uint64_t now = context_.wall_clock().unix_seconds();
    for (const safety::PriceMark& m : s.usd.latest) {
      const auto price = s.usd_price(m.asset, now);
      // A coin without a usable price now is left out of the list; it doesn't fail the whole
      // reply.
      if (!price) continue;
      const std::optional<PaymentNote> note = counted_note(*price, m.asset, std::nullopt);
      info.usd.rates.push_back(app::UsdLimitRate{m.asset, app::usd_text(usd_limit_rate(*price, m.asset)),
                                                 app::usd_text(price->latest), note_text(note),
                                                 note ? std::optional<Phrase>(note->phrase) : std::nullopt});
    }
    info.usd.price_feed = *feed_on;
    // The switch-off time is given only while the feed is on; once it is off, a stored time is not
    // shown.
    if (*feed_on) info.usd.price_feed_off_at = s.usd.feed_off_at;
    return info;
  });
}

// Bad text is refused before the session opens, so the wallet is untouched. Passing "25" and no
// large_send sets a daily limit of 25 and removes the large-payment one, so a caller changing one
// limit must repeat the other's current value.
MessageOr<std::optional<std::uint64_t>> Sends::change_safety(
    std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
    std::optional<std::string_view> password) {
  const auto daily = SOLVENBY_TRY(parse_limit(daily_limit));
  const auto large = SOLVENBY_TRY(parse_limit(large_send));
  return session_.with_open(
      [&](Wallet& w) -> MessageOr<std::optional<std::uint64_t>> {
        // The wallet decides whether the password is needed. On failure the error text is also
        // told whether one was given, since the wording can depend on it.
        auto changed = wallet::change_safety(w, safety::SafetySettings{daily, large}, password);
        if (!changed)
          return fail(
              app::safety_change_error_text(std::move(changed).error(), password.has_value()));
        return waiting_until(*changed);
      });
}

// Same course as change_safety, but the amounts go through the whole-dollar parser and into the
// dollar settings, leaving the own-coin limits alone.
MessageOr<std::optional<std::uint64_t>> Sends::change_usd_safety(
    std::optional<std::string_view> daily_limit, std::optional<std::string_view> large_send,
    std::optional<std::string_view> password) {
  const auto daily = SOLVENBY_TRY(app::parse_whole_dollars(daily_limit));
  const auto large = SOLVENBY_TRY(app::parse_whole_dollars(large_send));
  return session_.with_open(
      [&](Wallet& w) -> MessageOr<std::optional<std::uint64_t>> {
        auto changed = wallet::set_usd_safety(w, safety::UsdSettings{daily, large}, password);
        if (!changed)
          return fail(
              app::safety_change_error_text(std::move(changed).error(), password.has_value()));
        return waiting_until(*changed);
      });
}

// Answers like the limit changes: a time when the switch must wait, nothing when it doesn't.
MessageOr<std::optional<std::uint64_t>> Sends::set_price_feed(
    bool on, std::optional<std::string_view> password) {
  return session_.with_open(
      [&](Wallet& w) -> MessageOr<std::optional<std::uint64_t>> {
        auto changed = wallet::set_price_feed(w, on, password);
        if (!changed)
          return fail(
              app::safety_change_error_text(std::move(changed).error(), password.has_value()));
        return waiting_until(*changed);
      });
}

// Takes no password. The dollar limits' waiting change is separate and has its own cancel below.
MessageOr<void> Sends::cancel_safety_change() {
  return session_.with_open([](Wallet& w) -> MessageOr<void> {
    auto r = wallet::cancel_safety_change(w);
    if (!r) return fail(app::wallet_error_message(std::move(r).error()));
    return {};
  });
}

MessageOr<void> Sends::cancel_usd_safety_change() {
  return session_.with_open([](Wallet& w) -> MessageOr<void> {
    auto r = wallet::cancel_usd_safety_change(w);
    if (!r) return fail(app::wallet_error_message(std::move(r).error()));
    return {};
  });
}

}  // namespace solvenby::app
