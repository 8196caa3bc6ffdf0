// Market: the in-app test market, one TestMarket behind a lock of its own.
// The slot is empty until the first market command on a test network builds
// and seeds it; from then on it stays until the program exits, across
// locking and unlocking the wallet, and is never written anywhere. On the
// main network every command answers kTestNetworksOnlySaid and nothing is
// built; a build that fails leaves the slot empty for the next command.
//
// Every operation is one pass of the command frame: read the wall clock
// once, take the lock, build on first use, do the work, let go. The market
// never moves back in time: a wall clock set back leaves it where it was.
// confirm_order and confirm_trade pass twice, asking the approver in
// between with the lock let go, so other market commands run meanwhile
// (and may replace the preview, which the second pass then finds gone).
//
// Thread-safety: any thread may call any operation; the slot's lock is
// taken alone, after the session's wallet lock when that is held, and never
// across the approver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/session/wallet_session.h"
#include "app_core/trade/previews.h"
#include "app_core/trade/records.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby {
class Approver;
}

namespace solvenby::app {

class Market {
 public:
  // `test_network`: the test or regression-test network. `wall` must
  // outlive the service.
  Market(bool test_network, const WallClock& wall);
  Market(const Market&) = delete;
  Market& operator=(const Market&) = delete;

  // Whether the market has been built.
  bool filled() const EXCLUDES(market_mu_);

  MessageOr<trade::MarketInfo> market_info() EXCLUDES(market_mu_);
  MessageOr<std::vector<trade::MarketView>> markets() EXCLUDES(market_mu_);
  MessageOr<std::vector<trade::MarketBalance>> market_balances() EXCLUDES(market_mu_);
  MessageOr<trade::MarketBook> market_book(std::string_view market) EXCLUDES(market_mu_);
  MessageOr<std::vector<trade::MarketOpening>> market_opening() EXCLUDES(market_mu_);
  MessageOr<std::vector<trade::OrderView>> my_orders() EXCLUDES(market_mu_);

  MessageOr<trade::OrderPreview> preview_order(std::string_view market, std::string_view side,
                                                         std::string_view kind, std::string_view amount,
                                                         std::string_view price,
                                                         std::optional<std::string_view> trigger,
                                                         std::uint64_t expires_days) EXCLUDES(market_mu_);
  // Asks `approver` ("Place order"), then places the previewed order; its id.
  MessageOr<std::string> confirm_order(Approver& approver, std::uint64_t id) EXCLUDES(market_mu_);
  MessageOr<trade::TradePreview> preview_trade(std::string_view from, std::string_view to,
                                                         std::string_view amount, std::uint32_t max_slippage_bps)
      EXCLUDES(market_mu_);
  // Asks `approver` ("Trade"), then carries out the previewed trade.
  MessageOr<trade::TradeResult> confirm_trade(Approver& approver, std::uint64_t id) EXCLUDES(market_mu_);
  MessageOr<std::string> cancel_order(std::string_view id) EXCLUDES(market_mu_);

 private:
  // One pass of the command frame: `work(market, now)` on the built market.
  template <class Work>
  auto in_frame(Work&& work) EXCLUDES(market_mu_);
  // The approval before a confirmation, its button by its phrase's key;
  // approved, or the answer's sentence.
  MessageOr<void> approve_preview(Approver& approver, std::uint64_t id,
                                            std::string_view button_key) EXCLUDES(market_mu_);

  const bool test_network_;
  const WallClock& wall_;
  mutable Mutex market_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<trade::TestMarket> market_ GUARDED_BY(market_mu_);
};

}  // namespace solvenby::app
