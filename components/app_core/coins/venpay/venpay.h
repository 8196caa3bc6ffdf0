// VenPay: the point-of-sale till. A cashier's order in US dollars is added
// up, charged in Bitcoin or Litecoin at the coin's kept price (held for 600
// seconds) to a receive address of the coin wallet, and followed until the
// payment is deep enough to spend. Every sale lives in the sales book
// (sales_file.h); its state is never stored but worked out again from the
// coin wallet's view of its address on every look. Nothing runs in the
// background.
//
// An address serves one sale at a time. A later sale may take over the
// address of a sale that was never paid once that sale's price hold is
// over, three days have passed since it started and the coin's chain has
// moved 432 (Bitcoin) or 1,728 (Litecoin) blocks; the amounts asked
// earlier at the address are kept with the new sale ("retired") and a
// payment of one of them never counts for it. Otherwise a fresh address is
// taken, unless 16 revealed addresses are still unused.
//
// Thread-safety: any thread. The point-of-sale lock (TwinWallets::
// venpay_mu_) is held from a load of the book to its save; under it one
// coin slot at a time is taken (Bitcoin, then Litecoin, then the sale's
// coin), never two together. The session's wallet lock and the price slot
// are taken and let go before the point-of-sale lock; a sale's view lets
// the point-of-sale lock go before the coin slot is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/coins/venpay/sales_file.h"
#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/qr.h"
#include "btc/wallet/btc_wallet.h"
#include "common/result.h"
#include "contract/phrase.h"

namespace solvenby::app {

class CoinAddressAccess;
class TwinWallets;  // btc_ltc/twin_wallets.h

// A sale as the till's screen shows it.
struct VenPaySaleView {
  std::uint64_t id = 0;
  std::string coin;       // "BTC" or "LTC"
  std::string coin_name;  // "Bitcoin" or "Litecoin"
  std::string address;
  std::string uri;  // "<scheme>:<address>?amount=<amount>"
  qr::Matrix qr;    // of uri
  std::string amount;
  std::string usd;
  std::string price_usd;
  std::uint64_t hold_left = 0;
  std::string state;  // waiting, expired, cancelled, short, seen, paid
  std::string state_words;  // for the logs; the page shows state_phrase
  Phrase state_phrase;
  std::string received;
  std::string spend_words;
  std::optional<Phrase> spend_phrase;  // none until it is paid
  bool operator==(const VenPaySaleView&) const = default;
};

namespace venpay {

inline constexpr std::size_t kMaxLines = 100;
inline constexpr std::size_t kMaxAmountText = 16;
inline constexpr std::uint64_t kMaxSaleCents = 1'000'000;
inline constexpr std::uint64_t kMaxPriceAge = 900;
inline constexpr std::uint64_t kMinSaleUnits = 1'000;
inline constexpr std::uint64_t kMaxCoinUnits = 2'100'000'000'000'000;
inline constexpr std::uint64_t kPriceHold = 600;
inline constexpr std::uint64_t kPaymentSlack = 7'200;
inline constexpr std::uint64_t kReuseAfter = 259'200;
inline constexpr std::uint32_t kReuseBlocksBtc = 432;
inline constexpr std::uint32_t kReuseBlocksLtc = 1'728;
inline constexpr std::size_t kMaxUnpaidPerCoin = 15;
inline constexpr std::uint32_t kMaxUnusedAddresses = 16;
inline constexpr std::uint64_t kLastId = (1ull << 40) - 1;

// One amount of an order in cents: white space around it and any "$" in
// front are left out; at most 7 digits of dollars and 2 of cents, either
// part may be empty but not both. Refusals are the cashier's sentences.
MessageOr<std::uint64_t> parse_total(std::string_view text);
// Cents as dollars and cents: 1250 gives "12.50".
std::string dollars_text(std::uint64_t cents);
// The largest kept id + 1 (1 for none); refused past 2^40.
MessageOr<std::uint64_t> next_sale_id(const std::vector<Sale>& sales);

// ---- Selections over the sales ----
// Removes the sales of `coin` whose address is not the wallet's receive
// address at their index (or whose address can't be derived); the other
// coin's sales stay, the order is kept.
void keep_matching(std::vector<Sale>& sales, PayCoin coin, const btc::BtcWallet& wallet);
// The payments that count for `sale`: not one with a known time (non-zero)
// before `floor`, nor one of an amount the address was asked before.
std::vector<btc::BtcAddressPayment> counted_payments(const std::vector<btc::BtcAddressPayment>& payments,
                                                     std::uint64_t floor, const Sale& sale);
// The positions in [begin, end) of `coin`'s sales that `paid` (one flag a
// sale) does not mark as known to be paid.
std::vector<std::size_t> unpaid_of_coin(const std::vector<venpay::Sale>& sales, venpay::PayCoin coin,
                                        const std::vector<bool>& paid, std::size_t begin,
                                        std::size_t end);
// One flag per sale: some (id, paid) pair with its id says paid.
std::vector<bool> paid_flags(const std::vector<Sale>& sales,
                             const std::vector<std::pair<std::uint64_t, bool>>& pairs);

// Where a new sale of `units` of `coin` at chain height `height` gets its
// address: the position of an unpaid sale that may give its address up
// (the one started first), or none for a fresh address once there is room
// for one more sale; room is made by removing the known-paid sales started
// first (from `sales` and `paid` together). A refusal changes nothing.
MessageOr<std::optional<std::size_t>> reuse_or_make_room(std::vector<Sale>& sales, std::vector<bool>& paid,
                                                         PayCoin coin, std::uint64_t now, std::uint64_t units,
                                                         std::uint32_t height);

// The sale's view from the payments seen at its address, the coin wallet's
// confirmations to spend and now. Fails only when the QR code can't be made.
MessageOr<VenPaySaleView> sale_status(const Sale& sale, const std::vector<btc::BtcAddressPayment>& payments,
                                      std::uint32_t needed, std::uint64_t now);

}  // namespace venpay

// The till's four operations, each by its command's name.
class VenPay {
 public:
  // The coin's latest kept price (the coins' price slots, coins.h).
  using PriceOf = std::function<std::optional<CoinPrice>(FeatureSlot coin)>;

  // `context`, `session` and `twins` outlive this.
  VenPay(AppContext& context, WalletSession& session, TwinWallets& twins, PriceOf price)
      : context_(context), session_(session), twins_(twins), price_(std::move(price)) {}
  VenPay(const VenPay&) = delete;
  VenPay& operator=(const VenPay&) = delete;

  // The order's total in dollars and cents ("0.00" for none).
  MessageOr<std::string> venpay_total(const std::vector<std::string_view>& lines);
  // A new sale of `total` dollars in `coin` ("BTC" or "LTC"), saved before
  // it is answered; nothing is saved when it is refused.
  MessageOr<VenPaySaleView> venpay_charge(std::string_view total, std::string_view coin);
  // The kept sale's current view.
  MessageOr<VenPaySaleView> venpay_sale(std::uint64_t id);
  // Marks the sale cancelled and answers its view; a paid sale stays paid.
  MessageOr<VenPaySaleView> venpay_cancel(std::uint64_t id);

 private:
  struct Picked {
    std::string address;
    std::uint32_t index = 0;
    std::uint32_t height = 0;
    std::vector<std::uint64_t> retired;
  };
  MessageOr<void> note_paid(std::vector<venpay::Sale>& sales, venpay::PayCoin coin,
                                      std::vector<std::pair<std::uint64_t, bool>>& pairs);
  MessageOr<Picked> check_coin(venpay::PayCoin coin, std::vector<venpay::Sale>& sales, std::vector<bool>& paid,
                                         std::uint64_t now, std::uint64_t units);
  MessageOr<Picked> sale_address(CoinAddressAccess& cw, venpay::PayCoin coin,
                                           std::vector<venpay::Sale>& sales,
                                           std::vector<bool>& paid, std::uint64_t now,
                                           std::uint64_t units);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  PriceOf price_;
};

}  // namespace solvenby::app
