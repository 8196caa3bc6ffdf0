// The offer commands: posting the own offer (its posting fee paid), taking
// someone's offer from the board, confirming one accept of the own offer and
// withdrawing it.
//
// The posting fee and the offer go into the wallet together: the payment is
// prepared, the offer that names it saved in the book and the payment
// recorded as sending, all under one wallet lock, so locking the wallet at
// any moment leaves either neither or both (a sending payment is offered to
// the network again when the wallet opens). The network is asked with no
// lock held, and a refusal takes the new offer out again. Every other step
// copies what it needs out of the book before any network work or question.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_core/chat/chat.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/context/app_context.h"
#include "app_core/sends/sends.h"
#include "app_core/sends/sends_part.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/swaps/offer_steps.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "contract/message.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/swap_payments.h"

namespace solvenby::app {

namespace {

using offers::detail::asset_of;
using offers::detail::board_coin_of;
using offers::detail::book_loaded;
using offers::detail::coin_height;
using offers::detail::save_slot;
using offers::detail::twin_of;
using swaps::Asset;
using swaps::OfferRecord;
using swaps::OfferState;

constexpr contract::FixedMessage kNotACoin{"refusals.offerNotACoin"};
constexpr contract::FixedMessage kOneOffer{"refusals.offerOneAtATime"};
constexpr contract::FixedMessage kHours{"refusals.offerHours"};
constexpr std::string_view kFeePaidLog = "A swap offer's posting fee was paid";
constexpr contract::FixedMessage kGoneFromBoard{"refusals.offerGoneFromBoard"};
constexpr contract::FixedMessage kAcceptNotSent{"refusals.acceptNotSent"};
constexpr contract::FixedMessage kNoOfferUp{"refusals.offerNoneUp"};
constexpr contract::FixedMessage kNotOnBoardYet{"refusals.offerNotOnBoardYet"};
constexpr contract::FixedMessage kOwnNotOnBoard{"refusals.offerOwnNotOnBoard"};
constexpr contract::FixedMessage kAcceptGone{"refusals.acceptGone"};
constexpr contract::FixedMessage kAcceptLapsed{"refusals.acceptLapsed"};
constexpr std::string_view kDamagedSwapKey = "damaged swap key";
constexpr std::uint32_t kMaxHours = 168;
// How long a taker waits for the maker's lock at most: 7,200 seconds in
// blocks of the maker's lock chain.
constexpr std::uint64_t kGiveUpSecs = 7'200;

std::string hex_of(const Hash256& h) {
  return hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
}

// The own offer, copied out of the book with its key.
std::optional<OfferRecord> own_offer(Swaps& swaps) {
  return SwapBookAccess::with_book(swaps, [](SwapBookSlot* slot) -> std::optional<OfferRecord> {
    if (slot == nullptr || !slot->book.offer) return std::nullopt;
    return slot->book.offer->clone();
  });
}

// Whether the wallet holds what the offer gives: the SLVB it gives with
// the posting fee, or the coin it gives (checked while that coin's wallet
// is open; else confirming an accept checks it). Refused with what can be
// spent now.
MessageOr<void> offer_funded(WalletSession& session, TwinWallets& twins, bool sell_slvb, Asset coin,
                                       std::uint64_t slvb, std::uint64_t coin_units,
                                       std::uint64_t fee) {
  const std::uint64_t slvb_needed = sell_slvb ? checked::sat_add(slvb, fee) : fee;
  const std::uint64_t spendable =
      SOLVENBY_TRY(session.with_open([&](Wallet& w) -> MessageOr<std::uint64_t> {
        auto balances = w.coins().balances();
        if (!balances) return fail(wallet_error_text(std::move(balances).error()));
        return balances->spendable;
      }));
  const auto amount = [](std::uint64_t units, std::string_view coin) {
    return contract::amount_part(amount::format_amount(units), std::string(coin));
  };
  if (spendable < slvb_needed) {
    if (!sell_slvb)
      return fail(contract::Message::of("refusals.offerOverFee", {amount(spendable, "SLVB"), amount(fee, "SLVB")}));
    return fail(contract::Message::of("refusals.offerOverSpendableAndFee",
                                      {amount(spendable, "SLVB"), amount(slvb, "SLVB"), amount(fee, "SLVB")}));
  }
  if (sell_slvb) return {};
  const std::optional<std::uint64_t> coin_spendable =
      twins.with_swap_coin(twin_of(coin), [](SwapCoinAccess* cw) -> std::optional<std::uint64_t> {
        if (cw == nullptr) return std::nullopt;
        return cw->spendable();
      });
  if (coin_spendable && *coin_spendable < coin_units)
    return fail(contract::Message::of(
        "refusals.offerOverSpendable",
        {amount(*coin_spendable, short_name(coin)), amount(coin_units, short_name(coin))}));
  return {};
}

// The terms of a swap from the board: `maker` for the maker's side.
swaps::SwapTerms board_terms(const SwapOffer& offer, bool maker, std::uint32_t counter, const CompressedKey& their_key,
                             std::uint32_t maker_lock, std::uint32_t taker_lock) {
  const Asset coin = asset_of(offer.coin);
  const std::string slvb = amount::format_amount(offer.slvb_amount);
  const std::string coin_units = amount::format_amount(offer.coin_amount);
  // The maker gives SLVB when maker_gives_slvb; the taker the other side.
  const bool gives_slvb = maker ? offer.maker_gives_slvb : !offer.maker_gives_slvb;
  swaps::SwapTerms t;
  t.counter = counter;
  t.maker = maker;
  t.give = gives_slvb ? Asset::slvb : coin;
  t.get = gives_slvb ? coin : Asset::slvb;
  t.give_amount = gives_slvb ? slvb : coin_units;
  t.get_amount = gives_slvb ? coin_units : slvb;
  t.their_key = hex::encode(ByteView(their_key.data(), their_key.size()));
  t.hash = hex_of(offer.secret_hash);
  t.our_timeout = maker ? maker_lock : taker_lock;
  t.their_timeout = maker ? taker_lock : maker_lock;
  return t;
}

// A coin height `window` blocks after `h`, at most the largest u32.
std::uint32_t height_after(std::uint32_t h, std::uint32_t window) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(checked::sat_add(h, window), UINT32_MAX));
}

}  // namespace

MessageOr<offers::OfferPostResult> Swaps::post_swap_offer(Approver& approval,
                                                                    const offers::OfferDraft& draft) {
  // 1-2. The board, the coin, the wallet ready to spend.
  SOLVENBY_TRY(offers::board_availability(context_.params(), peers_.chat.chat_relays().size()));
  Asset coin = Asset::btc;
  if (draft.coin == "btc") {
    coin = Asset::btc;
  } else if (draft.coin == "ltc") {
    coin = Asset::ltc;
  } else {
    return fail(contract::Message(kNotACoin));
  }
  SOLVENBY_TRY(peers_.twins.available(twin_of(coin)));
  SOLVENBY_TRY(peers_.sends.ready_to_spend());
  // 3. One offer at a time.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const bool up = with_book([&](SwapBookSlot* slot) { return slot && slot->book.offer && slot->book.offer->up(now); });
  if (up) return fail(contract::Message(kOneOffer));
  // 4-6. The amounts, the hours, the windows.
  const std::uint64_t slvb = SOLVENBY_TRY(offers::parse_slvb_amount(draft.slvb_amount, "SLVB"));
  const std::uint64_t coin_units = SOLVENBY_TRY(offers::parse_slvb_amount(draft.coin_amount, short_name(coin)));
  if (draft.hours < 1 || draft.hours > kMaxHours) return fail(contract::Message(kHours));
  const std::optional<swaps::OfferWindows> windows = swaps::offer_windows(draft.sell_slvb, coin);
  if (!windows) return fail(contract::Message(kNotACoin));
  const std::uint64_t expires = now + std::uint64_t{draft.hours} * 3'600;
  // 7. The offer's counter, kept from any other terms until an accept is
  // confirmed.
  const swaps::SwapKeys keys = SOLVENBY_TRY(reserve_swap_keys());
  (void)take_session_counter(keys.counter);
  // 8. The offer key.
  Secret key = SOLVENBY_TRY(offers::new_board_key());
  const Secret seed = SOLVENBY_TRY(offers::offer_signing_key(key));
  const Hash256 poster = offers::board_public_key(seed);
  // 9. The fee in force, and the network fee of its payment as the coins
  // would be picked now (read only: nothing is held while the user is
  // asked); a wallet that can't pay both is refused before the question.
  const std::uint64_t fee = board_view(true).fee;
  // The offer must be one this wallet can fund, before the fee that isn't
  // refunded is paid for it.
  SOLVENBY_TRY(offer_funded(peers_.session, peers_.twins, draft.sell_slvb, coin, slvb, coin_units, fee));
  const std::uint64_t network_fee = SOLVENBY_TRY(
      peers_.session.with_open([&](Wallet& wallet) -> MessageOr<std::uint64_t> {
        auto sel = wallet::select_coins(wallet, fee, kOfferFeeExtraBytes, {});
        if (!sel) return fail(wallet_error_text(std::move(sel).error()));
        return sel->fee;
      }));
  // 10. The question, with no lock held.
  const ApprovalRequest question =
      offers::post_request(draft, short_name(coin), slvb, coin_units, fee, network_fee);
  const bool approved = SOLVENBY_TRY(context_.approval().run(approval, question));
  if (!approved) return fail(contract::Message(contract::FixedMessage{"refusals.offerNotPosted"}));

  // 11-13. The fee prepared, the offer saved in the book with it and the
  // payment recorded as sending, under one wallet lock.
  const Hash256 fee_id = swap_board::offer_fee_id(context_.params().network, poster);
  struct Prepared {
    Transaction tx;
    OfferRecord record;
    std::optional<OfferRecord> replaced;
    bool retired_before = false;
  };
  auto restore = [](SwapBookSlot& slot, const OfferRecord& ours, std::optional<OfferRecord> replaced,
                    bool retired_before) {
    swaps::SwapBook& book = slot.book;
    if (!book.offer || book.offer->counter != ours.counter || book.offer->fee_txid != ours.fee_txid) return;
    if (replaced && !retired_before) book.retired_counters.erase(replaced->counter);
    book.offer = std::move(replaced);
  };
  std::optional<Prepared> prepared;
  SwapLocks locks(peers_, *this);
  auto paid = locks.open<SendsPart>([&](Wallet& wallet, SendsPart&, SwapLocks::WalletHeld& held) -> MessageOr<void> {
    return held.book([&](SwapBookSlot* slot) -> MessageOr<void> {
      if (slot == nullptr) return fail(contract::Message(swaps::kBookNotOpenSaid));
      // Another post may have put its offer up while this one was asked.
      if (slot->book.offer && slot->book.offer->up(now)) return fail(contract::Message(kOneOffer));
      auto payment = wallet::prepare_swap_offer_payment(wallet, fee_id, fee);
      if (!payment) return fail(wallet_error_text(std::move(payment).error()));
      Prepared p;
      p.tx = payment->tx;
      OfferRecord& r = p.record;
      r.counter = keys.counter;
      r.key = std::move(key);
      r.maker_gives_slvb = draft.sell_slvb;
      r.coin = coin;
      r.slvb_amount = slvb;
      r.coin_amount = coin_units;
      r.maker_window = windows->maker;
      r.taker_window = windows->taker;
      r.expires = expires;
      r.created = now;
      r.fee = fee;
      r.fee_txid = hex_of(payment->tx.txid());
      r.state = OfferState::paying;
      swaps::SwapBook& book = slot->book;
      if (book.offer) {
        p.retired_before = book.retired_counters.contains(book.offer->counter);
        book.retired_counters.insert(book.offer->counter);
        p.replaced = std::move(book.offer);
      }
      book.offer = r.clone();
      // Saved before the payment can leave: a failed save pays nothing.
      if (auto saved = save_slot(wallet, *slot); !saved) {
        restore(*slot, r, std::move(p.replaced), p.retired_before);
        (void)wallet::cancel_prepared(wallet, std::move(*payment));
        return fail(std::move(saved).error());
      }
      if (auto noted = wallet::record_sending(wallet, *payment); !noted) {
        restore(*slot, r, std::move(p.replaced), p.retired_before);
        (void)save_slot(wallet, *slot);
        (void)wallet::cancel_prepared(wallet, std::move(*payment));
        return fail(wallet_error_text(std::move(noted).error()));
      }
      prepared = std::move(p);
      return {};
    });
  });
  if (!paid) return fail(std::move(paid).error());

  // The network asked with no lock held, its answer recorded after.
  MessageOr<void> submitted = submit_unlocked(peers_.sends, peers_.session, prepared->tx);
  const Hash256 txid = prepared->tx.txid();
  auto finished = peers_.session.with_open<SendsPart>([&](Wallet& wallet, SendsPart& sends) {
    SafetyLimits limits;
    // The wallet records the source's answer as the message it is.
    return wallet::finish_sending(wallet, txid, submitted, limits, sends.unrecorded);
  });
  // Locked meanwhile: the payment stays sending (offered again on the next
  // unlock) and the offer stays in the book; the source's answer decides.
  std::optional<contract::Message> refused;
  if (finished && !*finished) refused = wallet_error_text(std::move(*finished).error());
  if (!finished && !submitted) refused = std::move(submitted).error();
  if (refused) {
    // Nothing was paid: the offer before it comes back.
    (void)SwapLocks(peers_, *this).open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
      restore(slot, prepared->record, std::move(prepared->replaced), prepared->retired_before);
      if (auto saved = save_slot(wallet, slot); !saved)
        context_.app_log().push("The swap records could not be saved: " + saved.error().english());
      return {};
    }));
    return fail(std::move(*refused));
  }
  if (finished && (*finished)->warning) context_.app_log().push(*(*finished)->warning);
  // 14-15.
  context_.app_log().push(kFeePaidLog);
  return offers::describe_offer_state(prepared->record, {}, now,
                                      [](const Hash256&) -> std::optional<offers::OwnOfferBoard> { return std::nullopt; });
}

MessageOr<swaps::SwapView> Swaps::accept_swap_offer(Approver& approval, std::string_view id) {
  // 1-2. The board and the offer on it.
  SOLVENBY_TRY(offers::board_availability(context_.params(), peers_.chat.chat_relays().size()));
  const Hash256 offer_id = SOLVENBY_TRY(offers::parse_board_id(id));
  const offers::BoardView view = board_view(true);
  const auto row = std::find_if(view.offers.begin(), view.offers.end(),
                                [&](const chat_sync::swap_board::BoardOffer& o) { return o.id == offer_id; });
  if (row == view.offers.end()) return fail(contract::Message(kGoneFromBoard));
  const SwapOffer& offer = row->offer;
  // 3. Not the own offer: checked before any key is reserved.
  if (std::optional<OfferRecord> mine = own_offer(*this)) {
    if (std::optional<Secret> seed = mine->seed(); seed && offers::board_public_key(*seed) == row->maker)
      return fail(contract::Message(offers::kOwnOfferSaid));
  }
  // 4. The maker online.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  if (row->last_seen + offers::kOnlineSecs < now) return fail(contract::Message(offers::kMakerOfflineSaid));
  // 5. The coin, as the side this wallet would give.
  const Asset coin = asset_of(offer.coin);
  SOLVENBY_TRY(swaps::check_swap_coin(context_, peers_.twins, coin, false,
                                      offer.maker_gives_slvb ? coin : Asset::slvb));
  // 6. The coin chain's window as a height.
  const std::uint32_t h = SOLVENBY_TRY(coin_height(peers_.twins, coin));
  const std::uint32_t maker_lock = offer.maker_gives_slvb ? offer.maker_window : height_after(h, offer.maker_window);
  const std::uint32_t taker_lock = offer.maker_gives_slvb ? height_after(h, offer.taker_window) : offer.taker_window;
  // 7-8. The swap, as the taker.
  const swaps::SwapKeys keys = SOLVENBY_TRY(reserve_swap_keys());
  const swaps::SwapTerms terms = board_terms(offer, false, keys.counter, offer.maker_key, maker_lock, taker_lock);
  const Asset first_chain = offer.maker_gives_slvb ? Asset::slvb : coin;
  const std::uint64_t cap = kGiveUpSecs / swaps::block_seconds(first_chain);
  swaps::SwapView started = SOLVENBY_TRY(swaps::start_swap(context_, peers_, *this, approval, terms, cap));
  // 9. The accept key and this wallet's swap key.
  const Secret accept_key = SOLVENBY_TRY(offers::new_board_key());
  const Secret accept_seed = SOLVENBY_TRY(offers::offer_signing_key(accept_key));
  const std::optional<Bytes> taker_key = hex::decode(keys.public_key);
  if (!taker_key) return fail(std::string("the swap key isn't hexadecimal"));
  SwapAccept accept;
  if (taker_key->size() != accept.taker_key.size()) return fail(std::string(kDamagedSwapKey));
  std::copy(taker_key->begin(), taker_key->end(), accept.taker_key.begin());
  // 10. The accept to the maker.
  accept.offer_id = offer_id;
  accept.maker_window = maker_lock;
  accept.taker_window = taker_lock;
  const std::uint64_t sent_at = context_.wall_clock().unix_seconds();
  const SwapBoardMessage message =
      offers::sign_with_seed(context_.params().network, accept_seed, SwapBoardMessage::Body(accept), sent_at);
  if (auto sent = send_board_message(message); !sent) {
    end_swap_nothing_locked(keys.counter, kAcceptNotSent);
    return fail(std::move(sent).error());
  }
  // 11. Kept, so the tick can follow what the maker does.
  SOLVENBY_TRY(SwapLocks(peers_, *this).open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
    slot.book.accepts.push_back(swaps::AcceptRecord{hex_of(offer_id), hex_of(message.id()), keys.counter, sent_at});
    return save_slot(wallet, slot);
  })));
  return started;
}

MessageOr<swaps::SwapView> Swaps::confirm_swap_accept(Approver& approval, std::string_view accept_text) {
  // 1-2. The accept's id and the own posted offer.
  const Hash256 accept_id = SOLVENBY_TRY(offers::parse_board_id(accept_text));
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const std::optional<OfferRecord> mine = own_offer(*this);
  if (!mine || mine->state != OfferState::posted || now >= mine->expires) return fail(contract::Message(kNoOfferUp));
  if (!mine->id) return fail(contract::Message(kNotOnBoardYet));
  const Hash256 offer_id = SOLVENBY_TRY(offers::parse_board_id(*mine->id));
  // 3. A fresh read of the board, copied out.
  const std::vector<std::string> relays = peers_.chat.chat_relays();
  const bool available = offers::board_availability(context_.params(), relays.size()).has_value();
  const chat_sync::RelayOpener open = peers_.chat.unlocked_relay_opener();
  struct Read {
    std::optional<chat_sync::swap_board::BoardOffer> offer;
    std::vector<chat_sync::swap_board::BoardAccept> accepts;
  };
  const Read read = with_board([&](offers::SwapBoardCache& cache) {
    if (available) cache.refresh(open, relays, now, true);
    return Read{cache.board().offer(offer_id), cache.board().accept_for(offer_id)};
  });
  // 4-6. The accept: on the board, not copied, not lapsed.
  if (!read.offer) return fail(contract::Message(kOwnNotOnBoard));
  const auto found = std::find_if(read.accepts.begin(), read.accepts.end(),
                                  [&](const chat_sync::swap_board::BoardAccept& a) { return a.id == accept_id; });
  if (found == read.accepts.end()) return fail(contract::Message(kAcceptGone));
  if (offers::count_same_taker_key(read.accepts, found->accept)) return fail(contract::Message(offers::kCopiedAcceptSaid));
  if (now >= found->time + offers::kAcceptLapseSecs) return fail(contract::Message(kAcceptLapsed));
  // 7-8. The coin and the lock times at this wallet's height.
  const SwapOffer& offer = read.offer->offer;
  const Asset coin = asset_of(offer.coin);
  SOLVENBY_TRY(swaps::check_pair(peers_.twins, coin));
  const std::uint32_t h = SOLVENBY_TRY(coin_height(peers_.twins, coin));
  SOLVENBY_TRY(offers::check_accept_lock_times(offer, found->accept, h));
  // 9-10. The swap, as the maker, on the offer's counter.
  const std::uint32_t c[] = {mine->counter};
  add_session_counters(c);
  const swaps::SwapTerms terms = board_terms(offer, true, mine->counter, found->accept.taker_key,
                                             found->accept.maker_window, found->accept.taker_window);
  auto started = swaps::start_swap(context_, peers_, *this, approval, terms, std::nullopt);
  if (!started) {
    // Not started: the counter stays the offer's alone.
    (void)take_session_counter(mine->counter);
    return fail(std::move(started).error());
  }
  // 11. The offer started; a failure here leaves the swap going all the same.
  auto marked = SwapLocks(peers_, *this).open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
    if (!slot.book.offer || slot.book.offer->counter != mine->counter) return fail(contract::Message(kNoOfferUp));
    slot.book.offer->state = OfferState::started;
    if (auto saved = save_slot(wallet, slot); !saved) {
      slot.book.offer->set_problem(saved.error());
      return fail(std::move(saved).error());
    }
    return {};
  }));
  if (!marked) context_.app_log().push("The swap offer couldn't be marked as started: " + marked.error().english());
  // 12. The board told which accept was taken; its failure changes nothing.
  if (auto taken = offers::sign_board_message(context_.params().network, *mine,
                                              SwapBoardMessage::Body(SwapConfirm{offer_id, accept_id}),
                                              context_.wall_clock().unix_seconds()))
    (void)send_board_message(*taken);
  return started;
}

MessageOr<void> Swaps::withdraw_swap_offer() {
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const std::optional<OfferRecord> mine = own_offer(*this);
  if (!mine || !mine->up(now)) return fail(contract::Message(kNoOfferUp));
  // Only an offer on the board is withdrawn there; one still paying never
  // reached it.
  if (mine->id) {
    const Hash256 offer_id = SOLVENBY_TRY(offers::parse_board_id(*mine->id));
    const SwapBoardMessage message = SOLVENBY_TRY(
        offers::sign_board_message(context_.params().network, *mine, SwapBoardMessage::Body(SwapWithdraw{offer_id}), now));
    SOLVENBY_TRY(send_board_message(message));
  }
  return SwapLocks(peers_, *this).open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
    if (!slot.book.offer || slot.book.offer->counter != mine->counter) return fail(contract::Message(kNoOfferUp));
    slot.book.offer->state = OfferState::withdrawn;
    return save_slot(wallet, slot);
  }));
}

}  // namespace solvenby::app
