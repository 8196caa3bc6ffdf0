/*
 * Runs each market command against one in-memory test market, built on first use. The public
 * methods pack their arguments into a small piece of work and hand it to in_frame, which supplies
 * the locked market and the current time. Confirming takes two such passes with the approver's
 * question between them, so the second pass looks the preview up again by its id.
 */
#include "app_core/trade/market.h"

#include <type_traits>
#include <utility>

#include "app_core/context/approval_gate.h"
#include "app_core/trade/views.h"

namespace solvenby::app {

Market::Market(bool test_network, const WallClock& wall) : test_network_(test_network), wall_(wall) {}

// Only looks at the slot: asking never builds the market.
bool Market::filled() const {
  MutexLock lock(market_mu_);
  return market_ != nullptr;
}

// The return type is deduced, so this definition has to stand above the methods that call it. Out
// is whatever the work returns and must also be constructible from a failure, because a failed
// build is returned through it.
template <class Work>
auto Market::in_frame(Work&& work) {
  using Out = std::invoke_result_t<Work, trade::TestMarket&, std::uint64_t>;
  // Read before the lock is taken, so a thread that waited for the lock may bring an earlier time
  // than the one served before it.
  const std::uint64_t now = wall_.unix_seconds();
  MutexLock lock(market_mu_);
  if (!market_) {
    auto built = trade::open_test_market(test_network_, now);
    if (!built) return Out(fail(std::move(built).error()));
    // The slot is set only after a successful build, so a failure is returned above and the next
    // command tries again.
    market_ = std::make_unique<trade::TestMarket>(std::move(*built));
  }
  return Out(work(*market_, now));
}

MessageOr<trade::MarketInfo> Market::market_info() {
  // The return type is spelled out so that Out is a MessageOr, which in_frame needs for reporting
  // a failed build.
  return in_frame([](trade::TestMarket& tm, std::uint64_t) -> MessageOr<trade::MarketInfo> {
    return trade::market_info(tm);
  });
}

MessageOr<std::vector<trade::MarketView>> Market::markets() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::markets(tm, now); });
}

MessageOr<std::vector<trade::MarketBalance>> Market::market_balances() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::market_balances(tm, now); });
}

MessageOr<trade::MarketBook> Market::market_book(std::string_view market) {
  return in_frame([market](trade::TestMarket& tm, std::uint64_t now) { return trade::market_book(tm, now, market); });
}

MessageOr<std::vector<trade::MarketOpening>> Market::market_opening() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::market_opening(tm, now); });
}

MessageOr<std::vector<trade::OrderView>> Market::my_orders() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::my_orders(tm, now); });
}

MessageOr<trade::OrderPreview> Market::preview_order(std::string_view market, std::string_view side,
                                                               std::string_view kind, std::string_view amount,
                                                               std::string_view price,
                                                               std::optional<std::string_view> trigger,
                                                               std::uint64_t expires_days) {
  const trade::OrderArgs args{market, side, kind, amount, price, trigger, expires_days};
  // Capturing args by reference is sound because in_frame finishes the work before it returns.
  return in_frame([&args](trade::TestMarket& tm, std::uint64_t now) { return trade::preview_order(tm, now, args); });
}

MessageOr<trade::TradePreview> Market::preview_trade(std::string_view from, std::string_view to,
                                                               std::string_view amount,
                                                               std::uint32_t max_slippage_bps) {
  const trade::TradeArgs args{from, to, amount, max_slippage_bps};
  return in_frame([&args](trade::TestMarket& tm, std::uint64_t now) { return trade::preview_trade(tm, now, args); });
}

MessageOr<void> Market::approve_preview(Approver& approver, std::uint64_t id,
                                                  std::string_view button_key) {
  // The first pass only fetches the wording. An error here ends the call before the approver is
  // asked anything.
  auto text = in_frame([id](trade::TestMarket& tm, std::uint64_t) { return trade::approval_text(tm, id); });
  if (!text) return fail(std::move(text).error());
  // Asked directly, not through the approval gate, and with the lock let go.
  ApprovalRequest request;
  request.title_phrase = std::move(text->heading_phrase);
  request.paragraphs = {std::move(text->detail_phrase)};
  request.button_phrase = Phrase(std::string(button_key));
  word_in_english(request);
  auto answer = approver.approve(request);
  // Two different endings: an approver that fails returns its own error, while a plain no becomes
  // kNothingTradedSaid. Either one makes SOLVENBY_TRY in the confirming method return early, so
  // the order or trade isn't carried out.
  if (!answer) return fail(std::move(answer).error());
  if (!*answer) return fail(contract::Message(trade::kNothingTradedSaid));
  return {};
}

MessageOr<std::string> Market::confirm_order(Approver& approver, std::uint64_t id) {
  SOLVENBY_TRY(approve_preview(approver, id, "desktop.market.order.button"));
  // A fresh pass with its own clock reading: the time the user took to answer counts, and the
  // market may have changed since the preview was worded.
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::confirm_order(tm, id, now); });
}

MessageOr<trade::TradeResult> Market::confirm_trade(Approver& approver, std::uint64_t id) {
  SOLVENBY_TRY(approve_preview(approver, id, "desktop.market.trade.button"));
  // As in confirm_order, only the id is carried over from the approval; the preview itself is not
  // held across the question.
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::confirm_trade(tm, id, now); });
}

MessageOr<std::string> Market::cancel_order(std::string_view id) {
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::cancel_order(tm, id, now); });
}

}  // namespace solvenby::app
