/*
 * Turns the board's offers into display rows, worded from the side of whoever would take the
 * offer. For each offer, offer_rows works out whose it is, asks the coin check, formats amounts,
 * rate and time left, and then settles on at most one reason why it can't be accepted. The time
 * helpers clamp past or oversized spans, so the wording never sees a negative one.
 */
#include <fmt/format.h>

#include <array>
#include <limits>

#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/text/said.h"
#include "common/amount.h"
#include "contract/value_words.h"

namespace solvenby::offers {

using chat_sync::swap_board::BoardOffer;

// Rounds up and never goes below 1: 61 seconds give 2 minutes, while zero or a negative span gives
// 1.
std::uint64_t minutes_left(std::int64_t secs) {
  const std::uint64_t s = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
  return std::max<std::uint64_t>(s / 60 + (s % 60 != 0 ? 1 : 0), 1);
}

std::string timing_words(std::int64_t secs) {
  return app::phrase_message(timing_phrase(secs)).english();
}

Phrase timing_phrase(std::int64_t secs) {
  static constexpr std::string_view kUnits[] = {"minutes", "hours", "days"};
  const contract::RoundedSpan span = contract::rounded_span(secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
  // The unit's numeric value is the index, so kUnits must keep the order of the units rounded_span
  // returns.
  return Phrase(fmt::format("soon.selfSwap.inAbout.{}", kUnits[static_cast<std::size_t>(span.unit)]),
                {PhraseValue::of_count(span.count)});
}

namespace {

std::string_view coin_name(SwapCoin c) {
  return c == SwapCoin::Litecoin ? "LTC" : "BTC";
}

std::string rate_of(const SwapOffer& o) {
  // A zero amount is divided as 1 to avoid a division by zero. The product is taken in 128 bits
  // because it can exceed 64, and an oversized quotient is capped below.
  const unsigned __int128 slvb = o.slvb_amount == 0 ? 1 : o.slvb_amount;
  const unsigned __int128 q = static_cast<unsigned __int128>(o.coin_amount) * amount::kCoin / slvb;
  const std::uint64_t rate = q > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                            : static_cast<std::uint64_t>(q);
  return fmt::format("1 SLVB = {} {}", amount::format_amount(rate), coin_name(o.coin));
}

std::int64_t secs_until(std::uint64_t at, std::uint64_t now) {
  // Checked before subtracting, since the unsigned difference would wrap to a huge span once the
  // time has passed.
  if (at <= now) return 0;
  const std::uint64_t left = at - now;
  return left > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(left);
}

}  // namespace

std::vector<OfferView> offer_rows(const std::vector<BoardOffer>& offers, const std::optional<Hash256>& own_key,
                                  std::uint64_t now, const RowCoinCheck& coin_check) {
  // The coin checks read the coin wallets: each asked once per coin, own or
  // not and direction in one view, however many rows share it.
  std::array<std::optional<std::optional<RowRefusal>>, 8> answers;
  auto check = [&](SwapCoin coin, bool own, bool we_give) -> const std::optional<RowRefusal>& {
    // Each combination has its own slot: Litecoin, not own, we give is 4 + 0 + 1 = 5.
    const std::size_t i = (coin == SwapCoin::Litecoin ? 4 : 0) + (own ? 2 : 0) + (we_give ? 1 : 0);
    // The outer optional records that the question was asked, the inner one holds the refusal, so
    // "no refusal" is remembered too. Without a coin_check nothing is refused.
    if (!answers[i]) answers[i] = coin_check ? coin_check(coin, own, we_give) : std::nullopt;
    return *answers[i];
  };

  std::vector<OfferView> rows;
  rows.reserve(offers.size());
  for (const BoardOffer& b : offers) {
    const SwapOffer& o = b.offer;
    OfferView v;
    v.id = b.id.hex();
    v.coin = std::string(coin_name(o.coin));
    v.maker_gives_slvb = o.maker_gives_slvb;
    v.mine = own_key && *own_key == b.maker;
    // A taker gives the coin when the maker gives SLVB; the own offer's
    // check is the coin's availability alone.
    const bool we_give_coin = !v.mine && o.maker_gives_slvb;
    const std::optional<RowRefusal>& refused = check(o.coin, v.mine, we_give_coin);
    const std::string slvb = amount::format_amount(o.slvb_amount);
    const std::string coin = amount::format_amount(o.coin_amount);
    if (o.maker_gives_slvb) {
      v.you_get = "SLVB";
      v.you_get_amount = slvb;
      v.you_pay = v.coin;
      v.you_pay_amount = coin;
    } else {
      v.you_get = v.coin;
      v.you_get_amount = coin;
      v.you_pay = "SLVB";
      v.you_pay_amount = slvb;
    }
    v.rate = rate_of(o);
    v.expires = timing_words(secs_until(o.expires, now));
    v.expires_phrase = timing_phrase(secs_until(o.expires, now));
    v.expires_at = o.expires;
    v.maker = b.maker.hex().substr(0, 12);
    // A last_seen ahead of `now` counts as online; testing it first keeps the unsigned subtraction
    // from wrapping.
    v.online = b.last_seen >= now || now - b.last_seen <= kOnlineSecs;
    auto refuse = [&](const contract::FixedMessage& why) {
      v.why_not = contract::Message(why).english();
      v.why_not_phrase = Phrase(std::string(why.key));
    };
    // The first match wins: a coin refusal hides the own-offer reason, which in turn hides the
    // offline one.
    if (refused) {
      v.why_not = refused->text;
      v.why_not_phrase = refused->phrase;
    } else if (v.mine) {
      refuse(kOwnOfferSaid);
    } else if (!v.online) {
      refuse(kMakerOfflineSaid);
    }
    // Must come after the chain above, as any reason set there rules out accepting.
    v.can_accept = !v.why_not;
    rows.push_back(std::move(v));
  }
  return rows;
}

}  // namespace solvenby::offers
