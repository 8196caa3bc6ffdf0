/*
 * Builds and checks the pieces of a swap board offer: the approval text, the offer's signing key,
 * signed messages, typed ids and amounts, and the lock times of an accept. A board key is made as
 * hex text, stored with the offer, and decoded to a seed each time a message is signed. The
 * functions keep no state between calls, and they report refusals as fixed messages or phrases
 * instead of throwing.
 */
#include "app_core/swaps/board_messages.h"

#include <algorithm>
#include <limits>


#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "common/random.h"
#include "common/unicode_props.h"
#include "contract/message.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wire/ed25519.h"

namespace solvenby::offers {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// h + window on the coin's chain, as an accept writes it: capped at the
// largest u32.
std::uint64_t lock_height(std::uint64_t h, std::uint32_t window) {
  // Compared by subtraction, which can't wrap because the window is itself a u32. With h
  // 4294967290 and window 10 the sum would pass the largest u32, so the result is 4294967295.
  return h >= kU32Max - window ? kU32Max : h + window;
}

// Larger minus smaller, since a plain unsigned difference would wrap when b is above a.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// In blocks of the coin's chain: how far the height written in an accept may lie from the one
// computed here, as the two sides can see different tips.
std::uint64_t tolerance(SwapCoin coin) { return coin == SwapCoin::Bitcoin ? 3 : 12; }

}  // namespace

// The offer phrase takes what is given first and what is received second, so the two amounts swap
// places with `sell_slvb`. The total saturates instead of wrapping to a small number.
ApprovalRequest post_request(const OfferDraft& draft, std::string_view ticker, std::uint64_t slvb,
                             std::uint64_t coin_units, std::uint64_t fee,
                             std::uint64_t network_fee) {
  const PhraseValue slvb_value = PhraseValue::of_amount(amount::format_amount(slvb), "SLVB");
  const PhraseValue coin_value = PhraseValue::of_amount(amount::format_amount(coin_units), std::string(ticker));
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.offer.post.title");
  request.paragraphs = {
      Phrase("desktop.offer.post.offer", {draft.sell_slvb ? slvb_value : coin_value, draft.sell_slvb ? coin_value : slvb_value,
                                  PhraseValue::of_count(draft.hours)}),
      Phrase("desktop.offer.post.cost", {PhraseValue::of_amount(amount::format_amount(fee), "SLVB"),
                                 PhraseValue::of_amount(amount::format_amount(network_fee), "SLVB"),
                                 PhraseValue::of_amount(amount::format_amount(checked::sat_add(fee, network_fee)), "SLVB")}),
      Phrase("desktop.offer.post.locks_nothing"),
      Phrase("desktop.offer.post.keep_open"),
  };
  request.button_phrase = Phrase("desktop.offer.post.button");
  word_in_english(request);
  return request;
}

// 32 random bytes become 64 hex characters, the form offer_signing_key() reads back. A failed
// random source returns an error before any text is made.
MessageOr<Secret> new_board_key() {
  Secret raw(32);
  if (!os_random(raw.span()))
    return fail(contract::Message::of(std::string(app::kRandomGeneratorFailedKey)));
  Secret text(64);
  (void)hex::encode_into(raw.view(), text.span());
  return text;
}

// Characters are checked before length, so the two refusals stay distinct: 64 characters with a
// "g" among them are "not hex", while 62 good digits, or an empty text, are a damaged offer.
MessageOr<Secret> offer_signing_key(const Secret& key_text) {
  const std::string_view text = key_text.text();
  if (!std::all_of(text.begin(), text.end(), is_hex_digit)) return fail(contract::Message(kKeyNotHexSaid));
  Secret seed(32);
  if (text.size() != 64 || !hex::decode_into(text, seed.span())) return fail(contract::Message(kDamagedOfferSaid));
  return seed;
}

// A seed the library refuses gives the all-zero hash, not an error, so callers have to treat zero
// as "no key".
Hash256 board_public_key(const Secret& seed) {
  auto key = ed25519::SigningKey::from_seed(seed.view());
  return key ? key->public_key() : Hash256{};
}

SwapBoardMessage sign_with_seed(Network network, const Secret& seed, SwapBoardMessage::Body body,
                                std::uint64_t time) {
  SwapBoardMessage message;
  message.network = network;
  message.time = time;
  message.body = std::move(body);
  // A seed of the wrong size leaves the message unsigned, which every
  // check of a received message refuses.
  auto key = ed25519::SigningKey::from_seed(seed.view());
  if (!key) return message;
  return message.sign(*key);
}

MessageOr<SwapBoardMessage> sign_board_message(Network network, const swaps::OfferRecord& offer,
                                               SwapBoardMessage::Body body, std::uint64_t now) {
  // Whatever is wrong with a stored key, the offer's problem names the
  // record, never the key's text.
  auto seed = offer_signing_key(offer.key);
  // Replaces both refusals of offer_signing_key() with the one about the offer.
  if (!seed) return fail(contract::Message(kDamagedOfferSaid));
  return sign_with_seed(network, *seed, std::move(body), now);
}

MessageOr<Hash256> parse_board_id(std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  Hash256 id;
  // The length is compared first, after trimming: exactly two hex digits for each byte of the id.
  if (trimmed.size() != 2 * id.bytes.size() || !hex::decode_into(trimmed, id.bytes))
    return fail(contract::Message(kNotOnBoardSaid));
  return id;
}

MessageOr<std::uint64_t> parse_slvb_amount(std::string_view text, std::string_view unit) {
  const auto units = amount::parse_amount(unicode::trim_white_space(text));
  // Zero is refused along with unreadable text and amounts above the maximum; the maximum itself
  // passes. `unit` serves only the refusal's wording.
  if (!units || *units == 0 || *units > kMaxSwapAmount)
    return fail(contract::Message::of("refusals.offerAmount", {unit}));
  return *units;
}

bool is_live(const swaps::OfferRecord& offer, std::uint64_t now) { return offer.up(now); }

MessageOr<OfferSwapKeys> offer_swap_keys(Wallet& wallet, std::uint32_t counter) {
  auto pair = wallet::swap_key_pair(wallet, counter);
  if (!pair) return fail(app::wallet_error_text(std::move(pair).error()));
  OfferSwapKeys out;
  const auto& key = pair->second;
  // The copy below takes out.key.size() bytes from the wallet's key, so a shorter one would be
  // read past its end.
  if (key.size() != out.key.size()) return fail(contract::Message(kDamagedOfferSaid));
  std::copy_n(key.data(), out.key.size(), out.key.begin());
  out.secret_hash = wallet::swap_secret_hash(wallet, counter);
  return out;
}

// `h` is the current height of the coin's chain. The coin side's window in an accept is an
// absolute height there, compared within the tolerance; the SLVB side's stays a relative count and
// must match the offer exactly. Which side is which depends on `maker_gives_slvb`. Both are then
// turned into seconds so that chains with different block times can be compared.
std::optional<contract::FixedMessage> accept_lock_times_refusal(const SwapOffer& offer, const SwapAccept& accept,
                                                                std::uint64_t h) {
  const std::uint64_t tol = tolerance(offer.coin);
  const std::uint64_t coin_secs = block_secs(offer.coin);
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  if (!offer.maker_gives_slvb) {
    // With h 1000, a maker window of 50 and Bitcoin's tolerance of 3, accepted heights are 1047 to
    // 1053.
    if (distance(lock_height(h, offer.maker_window), accept.maker_window) > tol ||
        accept.taker_window != offer.taker_window)
      return kLockTimesDifferSaid;
    // Only the blocks still to come count; a height already reached gives 0 instead of wrapping.
    first = (accept.maker_window > h ? accept.maker_window - h : 0) * coin_secs;
    second = std::uint64_t{offer.taker_window} * kSlvbBlockSecs;
  } else {
    if (accept.maker_window != offer.maker_window ||
        distance(lock_height(h, offer.taker_window), accept.taker_window) > tol)
      return kLockTimesDifferSaid;
    first = std::uint64_t{offer.maker_window} * kSlvbBlockSecs;
    // Here the taker's lock is the one on the coin's chain, so it is the one measured from `h`.
    second = (accept.taker_window > h ? accept.taker_window - h : 0) * coin_secs;
  }
  // The maker's lock must last at least twice the taker's: 7200 against 3600 seconds passes, 7200
  // against 3601 does not. The zero test is needed because 0 / 2 < 0 is false, so two expired
  // locks would otherwise pass.
  if (second == 0 || first / 2 < second) return kLockTimesShortSaid;
  return std::nullopt;
}

MessageOr<void> check_accept_lock_times(const SwapOffer& offer, const SwapAccept& accept, std::uint64_t h) {
  if (const auto why = accept_lock_times_refusal(offer, accept, h)) return fail(contract::Message(*why));
  return {};
}

bool count_same_taker_key(const std::vector<chat_sync::swap_board::BoardAccept>& accepts,
                          const SwapAccept& accept) {
  const auto same = std::count_if(accepts.begin(), accepts.end(), [&](const auto& entry) {
    return entry.accept.taker_key == accept.taker_key;
  });
  // An entry for `accept` itself counts if the list holds it, so two matches then mean one other
  // accept with the same key.
  return same >= 2;
}

// The first reason that applies is the one told: swaps switched off by the largest possible
// height, then no relays chosen, then mainnet, which is refused even with relays set.
std::optional<contract::FixedMessage> board_unavailable(const NetworkParams& params, std::size_t relays) {
  using contract::FixedMessage;
  if (params.hashlock_height == std::numeric_limits<std::uint64_t>::max())
    return FixedMessage{"refusals.boardSwapsOff"};
  if (relays == 0) return FixedMessage{"refusals.boardChooseRelays"};
  if (params.network == Network::mainnet) return FixedMessage{"refusals.boardNoTeamKey"};
  return std::nullopt;
}

MessageOr<void> board_availability(const NetworkParams& params, std::size_t relays) {
  if (const auto why = board_unavailable(params, relays)) return fail(contract::Message(*why));
  return {};
}

}  // namespace solvenby::offers
