/*
 * Prices a sale in Bitcoin or Litecoin, ties it to an address of this wallet and works out from
 * that address's payments where the sale stands. A charge checks the amount, the backup and the
 * price, then loads the kept sales, asks the coins' wallets which were paid, picks an address and
 * saves the new record before it returns a view. Whether a sale is paid is worked out again from
 * its payments whenever it is viewed. The saved list is shared: charging and cancelling hold
 * venpay_mu_ from loading it to saving it, and viewing holds it only while reading.
 */
#include "app_core/coins/venpay/venpay.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/text/error_text.h"
#include "app_core/text/said.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"

namespace solvenby::app {

namespace venpay {

namespace {

// Refusals with nothing to fill in are constants; those that name a coin, an amount or a count are
// built where they arise.
constexpr contract::FixedMessage kTooLongSaid{"refusals.venpayAmountTooLong"};
constexpr contract::FixedMessage kWrongCoinSaid{"refusals.venpayWrongCoin"};
constexpr contract::FixedMessage kEmptyOrderSaid{"refusals.venpayEmptyOrder"};
constexpr contract::FixedMessage kBadPriceSaid{"refusals.venpayBadPrice"};
constexpr contract::FixedMessage kNotKeptSaid{"refusals.venpayNotKept"};
constexpr contract::FixedMessage kNotThisWalletSaid{"refusals.venpayNotThisWallet"};
constexpr contract::FixedMessage kBookFullSaid{"refusals.venpayBookFull"};
constexpr contract::FixedMessage kNoRoomSaid{"refusals.venpayNoRoom"};

// Cents times this, divided by the price in micro-dollars a coin, gives units. One cent at $50,000
// a coin is 10^12 / (5 x 10^10) = 20 units.
constexpr std::uint64_t kCentsToMicroDollarUnits = 1'000'000'000'000ull;  // 10^4 micro per cent x 10^8 units

// Accepts ASCII digits only, whatever the locale, and is defined for negative char values too.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

using checked::sat_add;

// The order's total and the charge both use this, so they state the same limit, with the figure
// taken from kMaxSaleCents.
contract::Message limit_sentence() {
  const std::string most = dollars_text(kMaxSaleCents);
  return contract::Message::of("refusals.venpaySaleLimit",
                               {contract::amount_part(most, "USD")});
}

TwinCoin twin_of(PayCoin coin) { return coin == PayCoin::Btc ? TwinCoin::bitcoin : TwinCoin::litecoin; }
std::string_view scheme_of(PayCoin coin) { return coin == PayCoin::Btc ? "bitcoin" : "litecoin"; }

}  // namespace

// Reads dollars into cents with whole numbers only, so no amount is off by a rounding error. White
// space goes first and then the dollar signs, so a space after a "$" stays and is refused.
MessageOr<std::uint64_t> parse_total(std::string_view text) {
  // Counted in bytes and before trimming, so the text quoted by the other refusal has a bounded
  // length.
  if (text.size() > kMaxAmountText) return fail(contract::Message(kTooLongSaid));
  std::string_view t = unicode::trim_white_space(text);
  while (!t.empty() && t.front() == '$') t.remove_prefix(1);
  // Quotes the trimmed text, so it may be used only after t has its final value.
  auto refuse = [&] {
    return fail(contract::Message::of("refusals.venpayNotAnAmount", {t}));
  };
  if (t.empty()) return refuse();
  std::string_view dollars = t;
  std::string_view cents;
  // Splits at the first point. A second one lands in the cents: "1.2.3" leaves "2.3", which is too
  // long for cents.
  if (const auto point = t.find('.'); point != std::string_view::npos) {
    dollars = t.substr(0, point);
    cents = t.substr(point + 1);
    // One side may be missing, as in ".5" or "12.", but not both.
    if (dollars.empty() && cents.empty()) return refuse();
  }
  // Seven digits of dollars and two of cents give at most 999,999,999, so the arithmetic below
  // can't overflow.
  if (dollars.size() > 7 || cents.size() > 2) return refuse();
  if (!std::all_of(dollars.begin(), dollars.end(), is_digit) || !std::all_of(cents.begin(), cents.end(), is_digit))
    return refuse();
  std::uint64_t value = 0;
  for (char c : dollars) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  std::uint64_t c = 0;
  // A missing digit counts as zero: ".5" is 5 and then 0, which makes 50 cents, not 5.
  for (std::size_t i = 0; i < 2; ++i) c = c * 10 + (i < cents.size() ? static_cast<std::uint64_t>(cents[i] - '0') : 0);
  return value * 100 + c;
}

std::string dollars_text(std::uint64_t cents) { return fmt::format("{}.{:02}", cents / 100, cents % 100); }

// One more than the largest id kept rather than the number of sales, because sales can leave the
// middle of the list and a count could repeat an id still in use.
MessageOr<std::uint64_t> next_sale_id(const std::vector<Sale>& sales) {
  std::uint64_t largest = 0;
  for (const auto& s : sales) largest = std::max(largest, s.id);
  if (largest > kLastId) return fail(contract::Message(kBookFullSaid));
  return largest + 1;
}

// Drops this coin's sales whose address the wallet doesn't derive at the saved index, and leaves
// the other coin's alone. Positions shift, so flags kept by position must be worked out
// afterwards. Only the list in memory changes; a later save makes it last.
void keep_matching(std::vector<Sale>& sales, PayCoin coin, const btc::BtcWallet& wallet) {
  std::erase_if(sales, [&](const Sale& s) {
    if (s.coin != coin) return false;
    const std::string derived = wallet.address_at(s.index);
    return derived.empty() || derived != s.address;
  });
}

std::vector<btc::BtcAddressPayment> counted_payments(const std::vector<btc::BtcAddressPayment>& payments,
                                                     std::uint64_t floor, const Sale& sale) {
  std::vector<btc::BtcAddressPayment> out;
  for (const auto& p : payments) {
    // A time of 0 means that the payment has no known time, so it isn't held against it.
    if (p.time != 0 && p.time < floor) continue;
    // An amount asked by an earlier sale at this address is taken as that sale's late payment,
    // whenever it arrives. Only the exact amount matches.
    if (std::find(sale.retired.begin(), sale.retired.end(), p.amount) != sale.retired.end()) continue;
    out.push_back(p);
  }
  return out;
}

// The end is cut to the list's size, and a sale without a flag counts as unpaid.
std::vector<std::size_t> unpaid_of_coin(const std::vector<Sale>& sales, PayCoin coin,
                                        const std::vector<bool>& paid, std::size_t begin,
                                        std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = begin; i < std::min(end, sales.size()); ++i)
    if (sales[i].coin == coin && !(i < paid.size() && paid[i])) out.push_back(i);
  return out;
}

// Turns answers kept by sale id into flags by position. A sale nobody answered for, such as one of
// a coin that is off, stays false.
std::vector<bool> paid_flags(const std::vector<Sale>& sales,
                             const std::vector<std::pair<std::uint64_t, bool>>& pairs) {
  std::vector<bool> out(sales.size(), false);
  for (std::size_t i = 0; i < sales.size(); ++i)
    for (const auto& [id, paid] : pairs)
      if (id == sales[i].id && paid) out[i] = true;
  return out;
}

// Three outcomes: the position of an unpaid sale whose address can be taken over, an empty value
// when a fresh address is needed and there is room, or a refusal. Only the second can remove
// sales.
MessageOr<std::optional<std::size_t>> reuse_or_make_room(std::vector<Sale>& sales, std::vector<bool>& paid,
                                                         PayCoin coin, std::uint64_t now, std::uint64_t units,
                                                         std::uint32_t height) {
  // Both lists must have the same length, because they are indexed and erased together below.
  paid.resize(sales.size(), false);
  const auto candidates = unpaid_of_coin(sales, coin, paid, 0, sales.size());
  const std::uint32_t blocks = coin == PayCoin::Btc ? kReuseBlocksBtc : kReuseBlocksLtc;
  std::optional<std::size_t> pick;
  for (const std::size_t i : candidates) {
    const Sale& s = sales[i];
    // Cancelling ends the price hold at once, but the three-day wait below still applies.
    const bool hold_over = s.cancelled || now >= sat_add(s.created, kPriceHold);
    // With an equal amount, a late payment for the old sale couldn't be told from one for the new
    // sale.
    const bool other_amount = s.units != units &&
                              std::find(s.retired.begin(), s.retired.end(), units) == s.retired.end();
    const bool old_enough = now >= sat_add(s.created, kReuseAfter);
    // Added in 64 bits, so a large start height can't wrap around and look deep enough.
    const bool deep_enough = std::uint64_t{height} >= std::uint64_t{s.tip_at_start} + blocks;
    if (!(hold_over && other_amount && old_enough && deep_enough)) continue;
    // Strictly earlier, so of two that started together the one nearer the front is kept.
    if (!pick || s.created < sales[*pick].created) pick = i;
  }
  // The new sale takes the old one's place, so neither limit below matters here.
  if (pick) return pick;
  const std::string_view name = profile_of(twin_of(coin)).name;
  if (candidates.size() >= kMaxUnpaidPerCoin)
    return fail(contract::Message::of("refusals.venpayUnpaidLimit",
                                      {std::to_string(kMaxUnpaidPerCoin), name}));
  // Which known-paid sales go, decided before anything is removed, so a
  // refusal leaves the lists as they were.
  std::vector<bool> marked(sales.size(), false);
  // Goes down to one below the maximum to leave a place for the new sale. With a maximum of fifty,
  // a list of fifty gives up one and a list of 49 none.
  for (std::size_t kept = sales.size(); kept > kMaxSales - 1; --kept) {
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < sales.size(); ++i)
      if (paid[i] && !marked[i] && (!oldest || sales[i].created < sales[*oldest].created)) oldest = i;
    if (!oldest) return fail(contract::Message(kNoRoomSaid));
    marked[*oldest] = true;
  }
  // Goes from the back so that the marked positions still to come don't shift. The test steps i
  // down before the body uses it, which includes position 0 and ends without wrapping.
  for (std::size_t i = sales.size(); i-- > 0;) {
    if (!marked[i]) continue;
    sales.erase(sales.begin() + static_cast<std::ptrdiff_t>(i));
    paid.erase(paid.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return std::optional<std::size_t>{};
}

// Turns a sale and the payments to its address into the view. It reads no clock and no wallet, so
// the same input gives the same state.
MessageOr<VenPaySaleView> sale_status(const Sale& sale, const std::vector<btc::BtcAddressPayment>& payments,
                                      std::uint32_t needed, std::uint64_t now) {
  const CoinProfile& p = profile_of(twin_of(sale.coin));
  // A sale started at 1,800,000,000 with a slack of 7,200 seconds counts payments from
  // 1,799,992,800 on. The comparison keeps a very small start time from wrapping below zero.
  const std::uint64_t floor = sale.created > kPaymentSlack ? sale.created - kPaymentSlack : 0;
  const auto counted = counted_payments(payments, floor, sale);
  std::uint64_t confirmed = 0;
  std::uint64_t seen = 0;
  // The depth of the shallowest payment that has a block. Paid in two parts, 9 and 6 blocks deep,
  // the sale counts as 6 deep.
  std::optional<std::uint32_t> least;
  for (const auto& pay : counted) {
    seen = sat_add(seen, pay.amount);
    if (pay.confirmations >= 1) {
      confirmed = sat_add(confirmed, pay.amount);
      least = std::min(least.value_or(pay.confirmations), pay.confirmations);
    }
  }
  VenPaySaleView v;
  v.id = sale.id;
  v.coin = std::string(p.ticker);
  v.coin_name = std::string(p.name);
  v.address = sale.address;
  v.amount = amount::format_amount(sale.units);
  v.uri = fmt::format("{}:{}?amount={}", scheme_of(sale.coin), sale.address, v.amount);
  v.usd = dollars_text(sale.cents);
  // Cut to cents, not rounded.
  v.price_usd = fmt::format("{}.{:02}", sale.price_micro / 1'000'000, (sale.price_micro % 1'000'000) / 10'000);
  v.received = amount::format_amount(seen);
  // Payments are looked at before the cancelled flag and the hold, so money that arrives after
  // either still shows.
  if (confirmed >= sale.units) {
    const std::uint32_t c = least.value_or(0);
    v.state = "paid";
    v.state_phrase = Phrase("coins.line.salePaid", {PhraseValue::of_count(c)});
    if (c >= needed) {
      v.spend_phrase = Phrase("coins.line.saleSpendNow");
    } else {
      const std::uint64_t more = needed - c;
      // Rounds up to whole minutes: five Litecoin blocks at two and a half minutes are 12.5, shown
      // as 13.
      const std::uint64_t minutes = (more * p.minutes_num + p.minutes_den - 1) / p.minutes_den;
      v.spend_phrase = Phrase("coins.line.saleSpendAfter", {PhraseValue::of_count(more), PhraseValue::of_count(minutes)});
    }
  } else if (seen >= sale.units) {
    v.state = "seen";
    v.state_phrase = Phrase("coins.line.saleSeen");
  } else if (seen > 0) {
    v.state = "short";
    v.state_phrase = Phrase("coins.line.saleShort", {PhraseValue::of_text(v.received),
                                                     PhraseValue::of_amount(v.amount, std::string(p.ticker))});
  } else if (sale.cancelled) {
    v.state = "cancelled";
    v.state_phrase = Phrase("coins.line.saleCancelled");
  } else if (now < sat_add(sale.created, kPriceHold)) {
    v.state = "waiting";
    v.state_phrase = Phrase("coins.line.saleWaiting");
    // The branch has just established that the end lies after now, so the subtraction can't wrap.
    v.hold_left = sat_add(sale.created, kPriceHold) - now;
  } else {
    v.state = "expired";
    v.state_phrase = Phrase("coins.line.saleExpired");
  }
  // The lines for the logs, in the catalog's English.
  v.state_words = app::phrase_message(v.state_phrase).english();
  // Only a paid sale has a spend phrase; in the other states the words stay empty.
  if (v.spend_phrase) v.spend_words = app::phrase_message(*v.spend_phrase).english();
  // The code carries the whole URI, so this has to come after the address and the amount are set.
  // A failure to draw it fails the whole view.
  auto symbol = qr::render(v.uri);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  v.qr = std::move(*symbol);
  return v;
}

}  // namespace venpay

using venpay::PayCoin;
using venpay::Sale;

using venpay::twin_of;

namespace {

FeatureSlot slot_of(PayCoin coin) { return coin == PayCoin::Btc ? FeatureSlot::bitcoin : FeatureSlot::litecoin; }

}  // namespace

// Adds up the typed lines without a wallet or a price. The number of lines is checked before any
// is read, and the first line that can't be read ends the sum with its own refusal.
MessageOr<std::string> VenPay::venpay_total(const std::vector<std::string_view>& lines) {
  if (lines.size() > venpay::kMaxLines)
    return fail(contract::Message::of("refusals.venpayTooManyLines",
                                      {contract::count_part(venpay::kMaxLines)}));
  std::uint64_t sum = 0;
  for (const auto line : lines) sum = checked::sat_add(sum, SOLVENBY_TRY(venpay::parse_total(line)));
  if (sum > venpay::kMaxSaleCents) return fail(venpay::limit_sentence());
  return venpay::dollars_text(sum);
}

// The checks that need neither the lock nor the sales file come first, so a mistyped amount or a
// stale price is refused without touching either.
MessageOr<VenPaySaleView> VenPay::venpay_charge(std::string_view total, std::string_view coin_text) {
  PayCoin coin = PayCoin::Btc;
  if (coin_text == "LTC") {
    coin = PayCoin::Ltc;
  } else if (coin_text != "BTC") {
    return fail(contract::Message(venpay::kWrongCoinSaid));
  }
  const CoinProfile& p = profile_of(twin_of(coin));
  const std::uint64_t cents = SOLVENBY_TRY(venpay::parse_total(total));
  if (cents == 0) return fail(contract::Message(venpay::kEmptyOrderSaid));
  if (cents > venpay::kMaxSaleCents) return fail(venpay::limit_sentence());

  // A locked wallet is refused here. An open one must also have its backup confirmed before it can
  // take a sale.
  auto confirmed = session_.with_open([](Wallet& w) -> MessageOr<bool> {
    auto c = w.meta().backup_confirmed();
    if (!c) return fail(wallet_error_message(c.error()));
    return *c;
  });
  if (!confirmed) return fail(std::move(confirmed).error());
  if (!*confirmed) return fail(contract::Message(kBackupNotConfirmedSaid));

  // Read once, so the price's age, the reuse rules and the saved start time all use the same
  // moment.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const auto price = price_(slot_of(coin));
  // The times are unsigned, so a price stamped ahead of the clock must be caught before
  // subtracting; its age would otherwise wrap to a huge number.
  if (!price || (price->time < now && now - price->time > venpay::kMaxPriceAge))
    return fail(contract::Message::of("refusals.venpayNoPrice",
                                      {p.name}));
  // Ruling out zero keeps the division below defined, and the upper bound makes the cast to 64
  // bits exact.
  if (price->micro_usd == 0 || price->micro_usd > std::numeric_limits<std::uint64_t>::max())
    return fail(contract::Message(venpay::kBadPriceSaid));
  const auto price_micro = static_cast<std::uint64_t>(price->micro_usd);
  // cents <= 10^6, so cents x 10^12 stays below 2^64.
  const std::uint64_t product = cents * venpay::kCentsToMicroDollarUnits;
  // Rounds up so that the coins asked for cover the dollars. $1 at $60,000 is 10^14 / (6 x 10^10)
  // = 1,666 with a remainder, so 1,667 units.
  const std::uint64_t units = product / price_micro + (product % price_micro != 0 ? 1 : 0);
  if (units > venpay::kMaxCoinUnits) return fail(contract::Message(venpay::kBadPriceSaid));
  if (units < venpay::kMinSaleUnits)
    return fail(contract::Message::of("refusals.venpayTooSmall", {p.name}));

  // Held until the record is saved; otherwise two charges at once could take the same id or the
  // same old address.
  MutexLock lock(twins_.venpay_mu_);
  auto sales = SOLVENBY_TRY(venpay::load_sales(context_.wallet_folder()));
  const std::uint64_t id = SOLVENBY_TRY(venpay::next_sale_id(sales));
  std::vector<std::pair<std::uint64_t, bool>> pairs;
  // A coin that is off or closed can't tell which of its sales were paid.
  (void)note_paid(sales, PayCoin::Btc, pairs);
  (void)note_paid(sales, PayCoin::Ltc, pairs);
  // Made only after both wallets have had their turn, because each may drop records and shift
  // positions. The pairs go by id and survive that.
  auto paid = venpay::paid_flags(sales, pairs);
  // A refusal here returns before the save, so the sales on disk stay as they were.
  Picked picked = SOLVENBY_TRY(check_coin(coin, sales, paid, now, units));

  Sale sale;
  sale.id = id;
  sale.coin = coin;
  sale.index = picked.index;
  sale.address = std::move(picked.address);
  sale.cents = cents;
  sale.units = units;
  sale.price_micro = price_micro;
  sale.created = now;
  sale.tip_at_start = picked.height;
  sale.retired = std::move(picked.retired);
  sales.push_back(sale);
  // Saved before the address is handed out. If saving fails, the caller gets the refusal and no
  // address to show.
  SOLVENBY_TRY(venpay::save_sales(sales, context_.wallet_folder()));
  // A new sale has no counted payments yet. The depth of 0 isn't used, because only the paid state
  // reads it.
  return venpay::sale_status(sale, {}, 0, now);
}

MessageOr<void> VenPay::note_paid(std::vector<Sale>& sales, PayCoin coin,
                                            std::vector<std::pair<std::uint64_t, bool>>& pairs) {
  // Returns before the list is touched, so the sales of a coin that is off are neither checked nor
  // dropped.
  SOLVENBY_TRY(twins_.available(twin_of(coin)));
  return twins_.with_coin_addresses(
      twin_of(coin), [&](CoinAddressAccess* cw) -> MessageOr<void> {
        if (!cw) return fail(wallet_opens_said(twin_of(coin)));
        // Runs before the wallet is asked about payments, so records that don't belong to this
        // wallet get no answer and leave the list.
        venpay::keep_matching(sales, coin, cw->wallet());
        for (const auto& s : sales) {
          if (s.coin != coin) continue;
          const auto was = cw->wallet().address_was_paid(s.address);
          // No answer from the wallet counts as not paid, so such a sale isn't removed to make
          // room.
          pairs.emplace_back(s.id, was && *was);
        }
        return {};
      });
}

// Unlike the note_paid calls, whose refusals the charge ignores, a refusal here ends the charge:
// the coin being charged must be on and open.
MessageOr<VenPay::Picked> VenPay::check_coin(PayCoin coin, std::vector<Sale>& sales,
                                                       std::vector<bool>& paid, std::uint64_t now,
                                                       std::uint64_t units) {
  SOLVENBY_TRY(twins_.available(twin_of(coin)));
  return twins_.with_coin_addresses(
      twin_of(coin), [&](CoinAddressAccess* cw) -> MessageOr<Picked> {
        if (!cw) return fail(wallet_opens_said(twin_of(coin)));
        return sale_address(*cw, coin, sales, paid, now, units);
      });
}

MessageOr<VenPay::Picked> VenPay::sale_address(CoinAddressAccess& cw, PayCoin coin,
                                                         std::vector<Sale>& sales,
                                                         std::vector<bool>& paid, std::uint64_t now,
                                                         std::uint64_t units) {
  const CoinProfile& p = profile_of(twin_of(coin));
  // A wallet still catching up may not have seen a payment yet, so an address could look unpaid
  // when it isn't, and its height would be too low.
  if (cw.catching_up(twin_of(coin)))
    return fail(
        contract::Message::of("refusals.venpayCatchingUp",
                              {p.name}));
  Picked picked;
  // The same height decides on reuse now and is saved as the new sale's start height, from which
  // the next reuse counts its blocks.
  picked.height = cw.wallet().tip_height();
  const auto reuse = SOLVENBY_TRY(venpay::reuse_or_make_room(sales, paid, coin, now, units, picked.height));
  if (reuse) {
    // Moved out before the erase, which would destroy it. The saved list then no longer has the
    // old sale, and its id stops being found.
    Sale old = std::move(sales[*reuse]);
    sales.erase(sales.begin() + static_cast<std::ptrdiff_t>(*reuse));
    paid.erase(paid.begin() + static_cast<std::ptrdiff_t>(*reuse));
    picked.address = std::move(old.address);
    picked.index = old.index;
    picked.retired = std::move(old.retired);
    // The amount the old sale asked for joins the retired ones, so a late payment of it won't
    // count for the new sale.
    picked.retired.push_back(old.units);
    // Keeps the three newest: with a, b, c and a new d, a goes.
    if (picked.retired.size() > 3)
      picked.retired.erase(picked.retired.begin(), picked.retired.end() - 3);
    return picked;
  }
  // Wallets restored from their words commonly stop searching after a run of unused addresses, so
  // a long run could hide later payments.
  if (cw.wallet().unused_revealed_count() >= venpay::kMaxUnusedAddresses)
    return fail(contract::Message::of("refusals.venpayTooManyUnused",
                                      {p.name}));
  auto next = cw.next_unused_address();
  if (!next)
    return fail(contract::Message(coin == PayCoin::Btc ? next.error().text() : ltc::wallet_error_text(next.error())));
  picked.index = next->first;
  picked.address = std::move(next->second);
  return picked;
}

// Only the lookup happens under the lock. The sale is moved out of the loaded list, and the wallet
// is asked after the lock is released.
MessageOr<VenPaySaleView> VenPay::venpay_sale(std::uint64_t id) {
  std::optional<Sale> found;
  {
    MutexLock lock(twins_.venpay_mu_);
    auto sales = SOLVENBY_TRY(venpay::load_sales(context_.wallet_folder()));
    for (auto& s : sales)
      if (s.id == id) {
        found = std::move(s);
        break;
      }
  }
  if (!found) return fail(contract::Message(venpay::kNotKeptSaid));
  const Sale& sale = *found;
  const CoinProfile& p = profile_of(twin_of(sale.coin));
  SOLVENBY_TRY(twins_.available(twin_of(sale.coin)));
  auto payments = twins_.with_coin_addresses(
      twin_of(sale.coin),
      [&](CoinAddressAccess* cw) -> MessageOr<std::vector<btc::BtcAddressPayment>> {
        if (!cw) return fail(wallet_opens_said(twin_of(sale.coin)));
        // Derived again on each view, so a record that was altered or came from another wallet
        // isn't reported as paid to this one.
        const std::string derived = cw->wallet().address_at(sale.index);
        if (derived.empty() || derived != sale.address)
          return fail(contract::Message(venpay::kNotThisWalletSaid));
        auto activity = cw->wallet().address_activity(sale.address);
        if (!activity)
          return fail(contract::Message(sale.coin == PayCoin::Btc ? activity.error().text()
                                                                 : ltc::wallet_error_text(activity.error())));
        return std::move(*activity);
      });
  if (!payments) return fail(std::move(payments).error());
  return venpay::sale_status(sale, *payments, p.confirmations_needed, context_.wall_clock().unix_seconds());
}

// Sets a flag and keeps the record, so a payment that still arrives is shown and the address waits
// out the reuse rules.
MessageOr<VenPaySaleView> VenPay::venpay_cancel(std::uint64_t id) {
  {
    MutexLock lock(twins_.venpay_mu_);
    auto sales = SOLVENBY_TRY(venpay::load_sales(context_.wallet_folder()));
    auto it = std::find_if(sales.begin(), sales.end(), [&](const Sale& s) { return s.id == id; });
    if (it == sales.end()) return fail(contract::Message(venpay::kNotKeptSaid));
    it->cancelled = true;
    SOLVENBY_TRY(venpay::save_sales(sales, context_.wallet_folder()));
  }
  // Called after the block above has released venpay_mu_, which venpay_sale takes itself. The flag
  // is already saved, so the sale stays cancelled even if the view is refused, for example because
  // its coin is off.
  return venpay_sale(id);
}

}  // namespace solvenby::app
