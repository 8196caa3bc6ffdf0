// The wallet's spending-safety operations: changing the limits and the price
// feed, noting prices, scheduled sends, holds of prepared payments of every
// coin, and the read-outs of what may still be sent today.
//
// Each operation loads the state from the wallet (Wallet::safety().state()),
// applies one rule at the wall clock of the wallet's WallClock and saves it
// whole; a refused operation saves nothing. A rule's refusal is the Safety
// error with its sentence; load and save failures, the keystore error of a
// password check and the address error come as they are. SafetyLimits is
// the limits seam of the own-chain payment builders. One thread at a time,
// like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/payments.h"

namespace solvenby {

// One transaction of a Bitcoin or Litecoin wallet as the dollar limits
// count it: what left and came back, in satoshi, and when it confirmed.
struct CoinTxSummary {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> confirmed_at;  // absent: unconfirmed
  Hash256 txid{};
};

// The history of a Bitcoin or Litecoin wallet, read for what it sent today.
// The coin wallets themselves are btc's BtcWallet; the read-out tests give
// fakes.
class CoinHistory {
 public:
  virtual ~CoinHistory() = default;
  virtual std::string_view coin() const = 0;  // "BTC" or "LTC"
  virtual Result<std::vector<CoinTxSummary>, WalletError> transactions() const = 0;
};

// The own-chain limits seam: reserve is check_own_chain_send (a recipient
// counts as known when it was paid at least a day ago on both clocks, or
// when `established`) with the hold marked as not yet sending in the same
// save, note_built puts the payment's id on that mark, release puts a
// taken scheduled send back, note_paid adds the spend's recipient to the
// paid list.
class SafetyLimits final : public SpendLimits {
 public:
  Result<std::uint64_t, WalletError> reserve(Wallet& w, std::uint64_t amount,
                                             const Hash256& recipient, bool established) override;
  Result<void, WalletError> release(Wallet& w, std::uint64_t spend_id,
                                    const std::optional<safety::ScheduledSend>& scheduled) override;
  Result<void, WalletError> note_paid(Wallet& w, std::uint64_t spend_id) override;
  Result<void, WalletError> note_built(Wallet& w, std::uint64_t spend_id,
                                       const Hash256& txid) override;
};

namespace wallet {

// --- limits and the price feed ---
// A loosening needs the password (checked before anything changes) and
// waits a day; tightening applies at once.
Result<safety::Waiting, WalletError> change_safety(Wallet& w,
                                                   const safety::SafetySettings& requested,
                                                   std::optional<std::string_view> password);
Result<safety::Waiting, WalletError> set_usd_safety(Wallet& w, const safety::UsdSettings& requested,
                                                    std::optional<std::string_view> password);
Result<void, WalletError> cancel_safety_change(Wallet& w);
Result<void, WalletError> cancel_usd_safety_change(Wallet& w);
// Off needs the password and waits a day; on is at once.
Result<safety::Waiting, WalletError> set_price_feed(Wallet& w, bool on,
                                                    std::optional<std::string_view> password);
Result<bool, WalletError> price_feed_on(Wallet& w);
// USDC at or below $1 is noted as $1; a price of 0 is ignored.
Result<void, WalletError> note_price(Wallet& w, std::string_view asset, std::uint64_t price);
// The asset's price mark (the first of that exact name) marked disputed, so
// the dollar limits count it at the safer rate until the next note; the
// state is saved whether or not a mark matched.
Result<void, WalletError> note_price_dispute(Wallet& w, std::string_view asset);

// --- read-outs (nothing saved) ---
Result<safety::SafetyState, WalletError> safety_snapshot(Wallet& w);
// SLVB base units still allowed today; none without a daily limit.
Result<std::optional<std::uint64_t>, WalletError> own_chain_left_today(Wallet& w);
Result<std::optional<std::uint64_t>, WalletError> usd_allowance_left(Wallet& w,
                                                                     std::uint64_t other_usd);
Result<std::optional<std::uint64_t>, WalletError> usd_allowance_left_with_wallets(
    Wallet& w, std::span<const CoinHistory* const> wallets);
// Each coin counted once, in the order given.
Result<std::uint64_t, WalletError> btc_ltc_sent_today_usd(
    Wallet& w, const CoinHistory& first, std::span<const CoinHistory* const> others);
Result<std::uint64_t, WalletError> btc_spent_today_usd(Wallet& w, const CoinHistory& wallet);
// What the Bitcoin and Litecoin histories show as sent today, in
// micro-dollars: in all, and part by part with when each leaves the day.
struct OtherSent {
  std::uint64_t usd = 0;
  std::vector<safety::Leaving> leaving;
};
Result<OtherSent, WalletError> btc_ltc_sent_today(Wallet& w, const CoinHistory& first,
                                                  std::span<const CoinHistory* const> others);
Result<OtherSent, WalletError> btc_sent_today(Wallet& w, const CoinHistory& wallet);
// btc_ltc_sent_today from the first of `wallets` that is given; nothing
// when none is.
Result<OtherSent, WalletError> sent_today_of(Wallet& w,
                                             std::span<const CoinHistory* const> wallets);
// The earliest moment more can be sent under the dollar limit (the
// histories of `wallets` counted too); none without a limit or while
// nothing counted will leave.
Result<std::optional<std::uint64_t>, WalletError> usd_more_from(
    Wallet& w, std::span<const CoinHistory* const> wallets);

// --- SLVB scheduled sends and prepared payments ---
Result<safety::ScheduledSend, WalletError> schedule_send(Wallet& w, std::string_view address,
                                                         std::uint64_t amount);
Result<void, WalletError> cancel_scheduled(Wallet& w, std::uint64_t id);
// The ready send taken (its hold marked as not yet sending, see
// SafetyLimits), its coins chosen, signed; the hold is given back and the
// send put back when building, or noting the built payment, fails.
Result<PreparedPayment, WalletError> prepare_scheduled(Wallet& w, std::uint64_t id);
Result<void, WalletError> release_prepared(Wallet& w, std::uint64_t hold_id,
                                           const std::optional<safety::ScheduledSend>& send);
Result<void, WalletError> cancel_prepared(Wallet& w, PreparedPayment payment);

// --- payments of the other coins ---
Result<std::uint64_t, WalletError> check_coin_payment(Wallet& w,
                                                      const safety::CoinPayment& payment);
Result<safety::UsdScheduledSend, WalletError> check_usd_payment(Wallet& w,
                                                                const safety::CoinPayment& payment);
Result<std::pair<safety::UsdScheduledSend, std::uint64_t>, WalletError> take_scheduled(
    Wallet& w, std::uint64_t id, const safety::CoinPayment& payment);
Result<void, WalletError> remove_scheduled(Wallet& w, safety::UsdScheduledSend send,
                                           std::uint64_t hold_id);
Result<void, WalletError> release_scheduled_hold(Wallet& w, std::uint64_t hold_id,
                                                 std::optional<safety::UsdScheduledSend> send);
Result<void, WalletError> cancel_btc_scheduled(Wallet& w, std::uint64_t id);

}  // namespace wallet
}  // namespace solvenby
