/*
 * Takes a swap from the user's terms to a saved record and, for a maker, to a lock sent to the
 * network. A counter must first come from reserve_swap_keys, as start_swap accepts only those of
 * this session. start_swap then checks the terms, asks the user, and calls record_new_swap before
 * send_own_lock, so the book holds the swap before coins move. The Swaps methods change and save
 * the book under the locks but deliver broadcasts after letting go of them. When no lock went out,
 * end_unlocked closes the record and retires its counter.
 */
#include "app_core/swaps/swap_start.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/context/app_context.h"
#include "app_core/sends/sends.h"
#include "app_core/settings/settings.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_legs.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swap_times.h"
#include "app_core/swaps/swaps.h"
#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_numbers.h"
#include "contract/message.h"

namespace solvenby::swaps {

constexpr std::string_view kNotSavedLog = "The swap records could not be saved";

namespace {

constexpr std::string_view kStartedLog = "A swap was started";

// Whatever isn't Litecoin maps to Bitcoin, SLVB too, so callers make sure they hold a coin first.
app::TwinCoin twin_of(Asset coin) {
  return coin == Asset::ltc ? app::TwinCoin::litecoin : app::TwinCoin::bitcoin;
}

bool is_coin(Asset a) {
  return a == Asset::btc || a == Asset::ltc;
}

// The other side of `give` in a swap of `coin`.
Asset other_of(Asset give, Asset coin) {
  return give == Asset::slvb ? coin : Asset::slvb;
}

// check_terms fills only the start height of the swap's own coin and leaves the other at 0, so the
// field must be picked by coin.
std::uint32_t coin_from(const SwapRecord& r) {
  return r.coin == Asset::ltc ? r.ltc_from : r.btc_from;
}

// Seconds of a lock on `chain` ending at `deadline`: SLVB counts blocks
// from the lock, a coin deadline is a height.
std::uint64_t lock_seconds(const SwapRecord& r, Asset chain, std::uint32_t deadline) {
  if (chain == Asset::slvb) return std::uint64_t{deadline} * block_seconds(Asset::slvb);
  const std::uint32_t from = coin_from(r);
  // A deadline at or below the start counts as no time instead of wrapping to a huge span.
  const std::uint64_t blocks = deadline > from ? deadline - from : 0;
  return blocks * block_seconds(chain);
}

// `text`, trimmed, as `digits` hex digits in lower case; none otherwise.
std::optional<std::string> hex_text(std::string_view text, std::size_t digits) {
  const std::string_view t = unicode::trim_white_space(text);
  // The length is tested after trimming and in bytes, so a prefix such as 0x makes the text too
  // long. Lower-casing gives each value one spelling, which lets check_terms compare hashes as
  // plain strings.
  if (t.size() != digits) return std::nullopt;
  std::string out;
  out.reserve(digits);
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      out.push_back(c);
    } else if (c >= 'a' && c <= 'f') {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'F') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string hex_of(ByteView bytes) {
  return hex::encode(bytes);
}

// An amount of a swap: 1 to 2^48 - 1 base units, at most 8 decimals.
MessageOr<std::uint64_t> swap_amount(std::string_view text, Asset asset) {
  const std::optional<Amount> units = amount::parse_amount(text);
  // Text that doesn't parse, zero, and the limit itself all get the same refusal, which names the
  // asset the amount was meant for.
  if (!units || *units == 0 || *units >= kSwapAmountLimit)
    return fail(contract::Message::of("refusals.offerAmount",
                                      {short_name(asset)}));
  return *units;
}


}  // namespace

// One side of a swap must be SLVB, so a coin against a coin, or SLVB against SLVB, is refused.
// With `get` left out, a coin is swapped for SLVB and SLVB for Bitcoin: giving Litecoin alone
// returns Litecoin, giving SLVB alone returns Bitcoin.
MessageOr<Asset> swap_coin_of(Asset give, std::optional<Asset> get) {
  if (is_coin(give)) {
    if (get && *get != Asset::slvb) return fail(contract::Message(kPairSaid));
    return give;
  }
  if (get && *get == Asset::slvb) return fail(contract::Message(kPairSaid));
  return get.value_or(Asset::btc);
}

MessageOr<void> check_pair(app::TwinWallets& twins, Asset coin) {
  // Must come before twin_of, which would take SLVB for Bitcoin and ask about the wrong wallet.
  if (!is_coin(coin)) return fail(contract::Message(kPairSaid));
  return twins.available(twin_of(coin));
}

MessageOr<void> check_swap_coin(const AppContext& context, app::TwinWallets& twins, Asset coin,
                                          bool maker, Asset give) {
  SOLVENBY_TRY(check_pair(twins, coin));
  // lock_still_safe turns down the same case, so a swap let through here would be recorded but
  // could never pass that test to send its lock. A maker giving the coin isn't held back.
  if (!maker && give == coin && context.params().network != Network::regtest) {
    const std::string_view name = long_name(coin);
    return fail(contract::Message::of(
        "refusals.swapGiveCoinPaused",
        {name}));
  }
  return {};
}

// Checks the record's shape first, then that each deadline lies ahead, then the lengths against
// each other. The helpers used after the first test rely on one side being SLVB and the other the
// record's coin.
MessageOr<void> check_lock_times(const SwapRecord& r) {
  if (!is_coin(r.coin) || (r.give != Asset::slvb && r.give != r.coin))
    return fail(contract::Message(kDamagedRecordSaid));
  const Asset other = other_of(r.give, r.coin);
  // The two kinds of deadline need different tests: an SLVB one is a count that must not be 0, a
  // coin one is a height that must lie past the swap's start.
  auto ahead = [&](Asset chain, std::uint32_t deadline) {
    return chain == Asset::slvb ? deadline > 0 : deadline > coin_from(r);
  };
  if (!ahead(r.give, r.our_timeout))
    return fail(contract::Message::of("refusals.swapLockDeadlinePast", {std::string(short_name(r.give))}));
  if (!ahead(other, r.their_timeout))
    return fail(contract::Message::of("refusals.swapLockDeadlinePast", {std::string(short_name(other))}));
  // Compared in seconds because the chains' blocks take different times. The maker's lock must
  // last at least twice the taker's: 259,200 s against 129,600 s passes, against 129,601 s it
  // fails. That leaves the taker time to claim after the maker has shown the secret.
  const std::uint64_t own = lock_seconds(r, r.give, r.our_timeout);
  const std::uint64_t theirs = lock_seconds(r, other, r.their_timeout);
  const std::uint64_t first = r.maker ? own : theirs;
  const std::uint64_t second = r.maker ? theirs : own;
  // Both are below 2^42: the doubling can't overflow.
  if (first < 2 * second) return fail(contract::Message(kHalfRuleSaid));
  return {};
}

std::uint64_t own_lock_seconds(const SwapRecord& r) {
  return lock_seconds(r, r.give, r.our_timeout);
}

// The height, on the chain of the maker's lock, from which the taker stops waiting for that lock:
// a quarter of its length past the start. A coin lock from 900,000 to 900,432 gives 108 blocks and
// so 900,108. This mirrors leg_margins, which asks for the other three quarters to be left when
// the taker locks.
std::uint64_t taker_gives_up_at(const SwapRecord& r, std::optional<std::uint64_t> cap) {
  // The first lock is the maker's.
  const Asset chain = r.maker ? r.give : other_of(r.give, r.coin);
  const std::uint32_t deadline = r.maker ? r.our_timeout : r.their_timeout;
  std::uint64_t span = 0;
  std::uint64_t base = 0;
  if (chain == Asset::slvb) {
    span = deadline;
    // An SLVB deadline is itself the span, so the height it counts from has to come from the tip
    // noted when the swap started.
    base = r.slvb_from;
  } else {
    const std::uint32_t from = coin_from(r);
    span = deadline > from ? deadline - from : 0;
    base = from;
  }
  std::uint64_t wait = span / 4;
  // The cap is in blocks of the same chain and can only shorten the wait: with a cap of 50 the 108
  // blocks above become 50, while a cap of 200 changes nothing.
  if (cap) wait = std::min(wait, *cap);
  return checked::sat_add(base, wait);
}

// Builds the record as it would be kept but saves nothing, so it can run before the user is asked.
// The caller has already turned the amounts into units and read both tips.
MessageOr<SwapRecord> check_terms(app::WalletSession& session, const SwapTerms& terms,
                                            const TermsContext& at) {
  return session.with_open([&](Wallet& wallet) -> MessageOr<SwapRecord> {
    // The secret's hash follows from the wallet and the counter, so a maker's hash can be worked
    // out again here and need not be given.
    const Hash256 own = wallet::swap_secret_hash(wallet, terms.counter);
    const std::string own_hex = hex_of(ByteView(own.bytes.data(), own.bytes.size()));
    std::string hash;
    if (terms.maker) {
      if (!terms.hash) {
        hash = own_hex;
      } else {
        const std::optional<std::string> given = hex_text(*terms.hash, 64);
        // A maker who locked under another hash could not claim with the secret this counter
        // yields.
        if (!given || *given != own_hex) return fail(contract::Message(kNotOwnHashSaid));
        hash = *given;
      }
    } else {
      // The taker doesn't know the secret and can't derive the hash, so it must come from the
      // maker.
      if (!terms.hash) return fail(contract::Message(kTakerNeedsHashSaid));
      const std::optional<std::string> given = hex_text(*terms.hash, 64);
      if (!given) return fail(contract::Message(kBadHashSaid));
      hash = *given;
    }

    SwapRecord r;
    r.counter = terms.counter;
    r.maker = terms.maker;
    r.give = terms.give;
    r.give_amount = at.give_units;
    r.get_amount = at.get_units;
    // Text that isn't 66 hex digits is kept trimmed; start_swap refuses such a key before it calls
    // here.
    r.their_key = hex_text(terms.their_key, 66).value_or(std::string(unicode::trim_white_space(terms.their_key)));
    r.hash = std::move(hash);
    r.our_timeout = terms.our_timeout;
    r.their_timeout = terms.their_timeout;
    r.slvb_from = at.slvb_tip;
    r.coin = at.coin;
    // Only the swap's own coin gets a start height. coin_from, the deadline checks and the give-up
    // height all measure from it.
    r.btc_from = at.coin == Asset::btc ? at.coin_tip : 0;
    r.ltc_from = at.coin == Asset::ltc ? at.coin_tip : 0;
    r.created = at.now;
    SOLVENBY_TRY(check_lock_times(r));
    r.taker_gives_up_at = taker_gives_up_at(r, at.give_up_cap);

    // Both contracts must build from the record as it will be kept.
    const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
    const btc::BtcCoin coin = r.coin == Asset::ltc ? btc::BtcCoin::Litecoin : btc::BtcCoin::Bitcoin;
    // The contracts are built only to see that they can be; both results are dropped, and a
    // failure is reported before the question is put to the user.
    auto htlc = wallet::swap_htlc(wallet, coin, r.counter, deal, r.give != Asset::slvb);
    if (!htlc) return fail(app::wallet_error_text(std::move(htlc).error()));
    auto slvb = wallet::swap_contract(wallet, r.counter, deal);
    if (!slvb) return fail(app::wallet_error_text(std::move(slvb).error()));
    return r;
  });
}

namespace {

// The question as phrases, which the shell words in the user's language.
ApprovalRequest start_question(const SwapRecord& r, std::uint64_t now, std::optional<std::int32_t> utc_offset,
                               const std::optional<SwapFeeFigures>& fees) {
  const std::string_view give = short_name(r.give);
  const std::string_view get = short_name(other_of(r.give, r.coin));
  ApprovalRequest request;
  const PhraseValue give_coin = PhraseValue::of_text(std::string(give));
  const PhraseValue get_coin = PhraseValue::of_text(std::string(get));
  const PhraseValue gives = PhraseValue::of_amount(amount::format_amount(r.give_amount), std::string(give));
  const PhraseValue gets = PhraseValue::of_amount(amount::format_amount(r.get_amount), std::string(get));
  request.title_phrase = Phrase("desktop.swap.start.title");
  request.button_phrase = Phrase("desktop.swap.start.button");
  request.asked_at = static_cast<std::int64_t>(now);
  // The 0 used for an unknown offset doesn't show as a wrong time, because the paragraph with a
  // clock time is chosen only when the offset is known.
  request.utc_offset_minutes = utc_offset.value_or(0);
  std::vector<Phrase>& said = request.paragraphs;
  said.push_back(Phrase("desktop.swap.start.swap", {gives, gets}));
  said.push_back(r.maker ? Phrase("desktop.swap.start.locked_now", {give_coin})
                         : Phrase("desktop.swap.start.locked_later", {give_coin, get_coin}));
  // Three wordings for how long to keep the wallet open: at once for a lock of no length, a clock
  // time when the offset is known, and otherwise a span. A lock of 7,200 s asked about at noon
  // reads as two in the afternoon, or as a span of two hours.
  const std::uint64_t lock = own_lock_seconds(r);
  if (lock == 0) {
    said.push_back(Phrase("desktop.swap.start.keep_open.now", {give_coin}));
  } else if (utc_offset) {
    said.push_back(Phrase("desktop.swap.start.keep_open.clock",
                          {give_coin, PhraseValue::of_time(static_cast<std::int64_t>(checked::sat_add(now, lock)))}));
  } else {
    said.push_back(Phrase("desktop.swap.start.keep_open.span", {give_coin, PhraseValue::of_span(lock)}));
  }
  if (fees) {
    // The lock and refund fees are in the asset given and the collecting fee in the asset
    // received, so each amount carries its own name.
    said.push_back(Phrase("desktop.swap.start.fees",
                          {give_coin, PhraseValue::of_amount(amount::format_amount(fees->lock), std::string(give)),
                           gives, get_coin,
                           PhraseValue::of_amount(amount::format_amount(fees->collect), std::string(get)), gets}));
    said.push_back(Phrase("desktop.swap.start.refund",
                          {give_coin, PhraseValue::of_amount(amount::format_amount(fees->refund), std::string(give)),
                           gives}));
  } else {
    // Missing figures are said outright, so the user isn't left to think the swap is free of fees.
    said.push_back(Phrase("desktop.swap.start.fees_unknown", {give_coin, gives, get_coin, gets}));
  }
  said.push_back(Phrase("desktop.swap.start.nobody"));
  return request;
}

}  // namespace

ApprovalRequest start_confirmation_text(const SwapRecord& r, std::uint64_t now,
                                        std::optional<std::int32_t> utc_offset,
                                        const std::optional<SwapFeeFigures>& fees) {
  ApprovalRequest request = start_question(r, now, utc_offset, fees);
  word_in_english(request);
  return request;
}

MessageOr<void> record_new_swap(app::Swaps& swaps, const SwapRecord& record) {
  return swaps.record_new_swap(record);
}

MessageOr<void> send_own_lock(app::Swaps& swaps, std::uint32_t counter) {
  return swaps.send_own_lock(counter);
}

// Nothing enters the book until the user approves, so a refusal before that point leaves no record
// behind. The question may stay open for a long time, which is why record_new_swap tests the
// counter again under the locks.
MessageOr<SwapView> start_swap(AppContext& context, const app::SwapsPeers& peers, app::Swaps& swaps,
                                         Approver& approval, const SwapTerms& terms,
                                         std::optional<std::uint64_t> give_up_cap) {
  // 1-2. The pair and its coin.
  const Asset coin = SOLVENBY_TRY(swap_coin_of(terms.give, terms.get));
  SOLVENBY_TRY(check_swap_coin(context, peers.twins, coin, terms.maker, terms.give));
  // 3. Ready to spend.
  SOLVENBY_TRY(peers.sends.ready_to_spend());
  // 4. Room for one more open swap.
  const std::size_t open = app::SwapBookAccess::with_book(swaps, [](SwapBookSlot* slot) -> std::size_t {
    // No book yet means no open swaps; record_new_swap creates the slot when the first one is
    // recorded.
    if (slot == nullptr) return 0;
    return static_cast<std::size_t>(std::count_if(slot->book.records.begin(), slot->book.records.end(),
                                                  [](const SwapRecord& r) { return r.open(); }));
  });
  if (open >= kMaxOpenSwaps) return fail(contract::Message(kTooManyOpenSaid));
  // 5. Terms made for this session.
  if (!swaps.session_counters().contains(terms.counter))
    return fail(contract::Message(kNotThisSessionSaid));
  // 6. The amounts.
  TermsContext at;
  at.coin = coin;
  at.give_up_cap = give_up_cap;
  // Each amount is read against its own asset: the one given here, the opposite side of the pair
  // on the next line.
  at.give_units = SOLVENBY_TRY(swap_amount(terms.give_amount, terms.give));
  at.get_units = SOLVENBY_TRY(swap_amount(terms.get_amount, other_of(terms.give, coin)));
  // 7. The other side's key.
  if (!hex_text(terms.their_key, 66)) return fail(contract::Message(kBadKeySaid));
  // 8. The coin's wallet and its tip.
  SOLVENBY_TRY(check_pair(peers.twins, coin));
  const std::optional<std::uint32_t> coin_tip = peers.twins.with_swap_coin(
      twin_of(coin), [](app::SwapCoinAccess* cw) -> std::optional<std::uint32_t> {
        if (cw == nullptr) return std::nullopt;
        return cw->tip_height();
      });
  // Without a tip there is no start height to measure the coin's deadline from, so the swap can't
  // go on.
  if (!coin_tip)
    return fail(contract::Message::of("coins.line.walletOpensWhenUnlocked", {long_name(coin)}));
  at.coin_tip = *coin_tip;
  // 9. The SLVB tip.
  at.slvb_tip = SOLVENBY_TRY(peers.session.with_open([](Wallet& wallet) -> MessageOr<std::uint64_t> {
    auto tip = wallet.meta().tip_height();
    if (!tip) return fail(app::wallet_error_text(std::move(tip).error()));
    return *tip;
  }));
  // One reading of the clock serves the record's creation time, the fee figures and the end time
  // in the question, so they agree with each other.
  at.now = context.wall_clock().unix_seconds();
  // 10. The terms against the wallet.
  SwapRecord record = SOLVENBY_TRY(check_terms(peers.session, terms, at));
  // The fees it will pay, as far as they can be reckoned now: the coin's
  // fee estimate asked first when it is due (no lock held), as the lock
  // and the claim then read it.
  (void)peers.coin_payments.cached_fee_estimate(twin_of(coin));
  // The result can fail or be empty, and neither stops the swap: the question then says that the
  // fees aren't known, and the record's fee rate stays as check_terms left it.
  const auto fees = app::SwapLocks(peers, swaps).open_coin(
      twin_of(coin),
      [&](Wallet& wallet, app::SwapCoinAccess* cw) -> MessageOr<std::optional<SwapFeeFigures>> {
        return swap_fee_figures(wallet, cw, record, at.now);
      });
  // 11-12. The question, with no lock held.
  const ApprovalRequest question = start_confirmation_text(
      record, at.now, peers.settings.utc_offset(), fees ? *fees : std::optional<SwapFeeFigures>{});
  // An approval that could not be run returns its own error, while a plain no becomes the refusal
  // below.
  const bool approved = SOLVENBY_TRY(context.approval().run(approval, question));
  if (!approved) return fail(contract::Message(kNotApprovedSaid));
  // The rate of the fees approved: the lock, claim and refund pay it,
  // whenever they go out.
  if (fees && *fees) record.fee_rate = (*fees)->rate;
  // 13-14. The record.
  SOLVENBY_TRY(swaps.record_new_swap(record));
  context.app_log().push(kStartedLog);
  // 15. A maker locks now; a taker waits for the maker's lock.
  if (record.maker) {
    // The record is already in the book and isn't taken out again when sending fails; it stays
    // with whatever send_own_lock wrote into it.
    auto sent = swaps.send_own_lock(record.counter);
    if (!sent) {
      // The reason in the page's words where this wallet worded it, else as
      // it came.
      return fail(contract::Message::of("refusals.swapLockFailed",
                                        {short_name(record.give), sent.error()}));
    }
    // The lock is out by now, so a notice that can't be stored doesn't turn the start into a
    // failure.
    std::vector<NewNotice> notice;
    notice.push_back(named_notice(
        record, NewNotice{Phrase("tools.notices.said.swapStarted"), NoticeKind::swap,
                          Phrase("tools.notices.said.swapStartedBody", {PhraseValue::of_text(std::string(short_name(record.give)))})}));
    (void)peers.settings.record_notices(std::move(notice));
  }
  // 16. Its view.
  auto view = SOLVENBY_TRY(swaps.swap_detail(record.counter));
  // The view is read from the book because the local record lacks what sending added to the stored
  // one. An empty view means the book no longer holds the counter.
  if (!view) return fail(contract::Message(kRecordMissingSaid));
  return std::move(*view);
}

}  // namespace solvenby::swaps

namespace solvenby::app {

namespace {

using swaps::SwapRecord;

constexpr contract::FixedMessage kCantLockYet{"refusals.swapsCantLock"};

// Gives end() for an unknown counter. The iterator doesn't outlast an insertion or removal in the
// records, so callers search again after letting go of the book.
std::vector<SwapRecord>::iterator find_record(swaps::SwapBook& book, std::uint32_t counter) {
  return std::find_if(book.records.begin(), book.records.end(),
                      [&](const SwapRecord& r) { return r.counter == counter; });
}

// Ends a record that locked nothing: its problem kept, its counter retired.
void end_unlocked(swaps::SwapBook& book, SwapRecord& r, const contract::Message& problem) {
  r.outcome = swaps::Outcome::nothing_locked;
  r.set_problem(problem);
  // Nothing is locked, so no deadline to act by is left.
  r.act_by.reset();
  // reserve_swap_keys counts retired counters as in use, which keeps this one from being handed
  // out for another swap.
  book.retired_counters.insert(r.counter);
}

}  // namespace

// Returns the counter, public key and secret hash that the user passes to the other side. A
// counter already reserved in this session is given again while it remains in the set, so asking
// repeatedly doesn't use up a new one each time.
MessageOr<swaps::SwapKeys> Swaps::reserve_swap_keys() {
  TwinWallets& twins = peers_.twins;
  auto btc = twins.available(TwinCoin::bitcoin);
  // One usable coin is enough; when neither is, the reason given is Bitcoin's.
  if (!btc && !twins.available(TwinCoin::litecoin)) return fail(std::move(btc).error());
  using Answer = MessageOr<swaps::SwapKeys>;
  SwapLocks locks(peers_, *this);
  return locks.open([&](Wallet& wallet, SwapLocks::WalletHeld& held) -> Answer {
    std::optional<std::uint32_t> offer;
    std::set<std::uint32_t> in_use;
    // The counters are copied out while the book is held, so the reservation below works from the
    // copy.
    held.book([&](SwapBookSlot* slot) {
      if (slot == nullptr) return;
      const swaps::SwapBook& book = slot->book;
      if (book.offer) offer = book.offer->counter;
      for (const SwapRecord& r : book.records) in_use.insert(r.counter);
      in_use.insert(book.retired_counters.begin(), book.retired_counters.end());
      // A counter the book once knew (its record since dropped) stays used.
      in_use.insert(book.known.begin(), book.known.end());
    });
    // The counter of a standing offer belongs to that offer, so it is neither reserved again here
    // nor picked from the session's set below.
    if (offer) in_use.insert(*offer);
    std::uint32_t counter = 0;
    {
      // Held across the search and the insertion, so two calls can't both find no counter and
      // reserve one each.
      MutexLock lock(counters_mu_);
      // With no offer, `offer` is empty and compares unequal to every number, so the first counter
      // in the set is taken.
      const auto it = std::find_if(counters_.begin(), counters_.end(),
                                   [&](std::uint32_t c) { return c != offer; });
      if (it != counters_.end()) {
        counter = *it;
      } else {
        auto got = wallet::reserve_swap_keys(wallet, in_use);
        if (!got) return fail(wallet_error_text(std::move(got).error()));
        counter = *got;
        counters_.insert(counter);
      }
    }
    auto pair = wallet::swap_key_pair(wallet, counter);
    if (!pair) return fail(wallet_error_text(std::move(pair).error()));
    const btc::PublicKey& key = pair->second;
    const Hash256 hash = wallet::swap_secret_hash(wallet, counter);
    // Only the public key and the hash are returned; the pair's other half and the secret don't
    // leave this function.
    return swaps::SwapKeys{counter, hex::encode(ByteView(key.data(), key.size())),
                           hex::encode(ByteView(hash.bytes.data(), hash.bytes.size()))};
  });
}

MessageOr<swaps::SwapView> Swaps::start_swap(Approver& approval, const swaps::SwapTerms& terms) {
  // No cap is passed, so a taker waits the full quarter of the maker's lock.
  return swaps::start_swap(context_, peers_, *this, approval, terms, std::nullopt);
}

// Saves the record first and sets up its watches second, so a swap that could not be written down
// goes no further. A failure in either step ends the record instead of leaving it open.
MessageOr<void> Swaps::record_new_swap(const SwapRecord& record) {
  // Declared outside the lambda so that delivery and logging can happen once the locks are
  // released.
  std::optional<contract::Message> unsaved;
  std::shared_ptr<swaps::CoinLegsRunner> runner;
  std::vector<swaps::LegBroadcast> outbox;
  SwapLocks locks(peers_, *this);
  auto done = locks.open([&](Wallet& wallet, SwapLocks::WalletHeld& held) -> MessageOr<void> {
    // Taking the counter is what limits it to one swap: a second call with the same terms fails
    // here. It isn't put back when a later step fails.
    if (!take_session_counter(record.counter)) return fail(contract::Message(swaps::kAlreadyUsedSaid));
    return held.coins_and_book([&](SwapCoinAccess* btc, SwapCoinAccess* ltc,
                                   SwapBookSlot*) -> MessageOr<void> {
      book_lock_held();
      if (!book_) book_ = std::make_unique<SwapBookSlot>();
      SwapBookSlot& slot = *book_;
      swaps::SwapBook& book = slot.book;
      auto state = wallet.safety().state();
      if (!state) return fail(wallet_error_text(std::move(state).error()));
      // The wallet's safety state is asked as well as the book, so a counter marked there as
      // locked is refused even when the book holds no record of it.
      if (state->is_swap_locked(record.counter) || find_record(book, record.counter) != book.records.end())
        return fail(contract::Message(swaps::kAlreadyUsedSaid));
      // Marked known before the first save, so a later scan that finds this swap's note doesn't
      // add it a second time.
      book.known.insert(record.counter);
      book.records.push_back(record);
      // A failure from here on leaves no open swap behind.
      auto give_up = [&](contract::Message why) -> MessageOr<void> {
        auto it = find_record(book, record.counter);
        if (it != book.records.end()) end_unlocked(book, *it, why);
        // Saves again because an earlier save may have stored the record as open. If this one
        // fails too, its reason goes to the log and `why` still goes to the caller.
        if (auto saved = swaps::save_swap_book(wallet, book, slot.set_aside_first); saved) {
          slot.set_aside_first = false;
        } else {
          unsaved = std::move(saved).error();
        }
        return fail(std::move(why));
      };
      auto saved = swaps::save_swap_book(wallet, book, slot.set_aside_first);
      if (!saved) return give_up(std::move(saved).error());
      // The flag is cleared only after a save that worked, so a failed one leaves it set for the
      // next try.
      slot.set_aside_first = false;
      if (legs_) {
        // A legs_ hook, when set, is used instead of the runner; a null result from it means that
        // no watch is made.
        if (swaps::LegActions* legs = legs_(wallet, record)) legs->watch(record);
      } else if (coin_legs_) {
        // This copy of the shared pointer keeps the runner alive for the delivery after the locks
        // are gone.
        runner = coin_legs_;
        auto watched = runner->begin(wallet, btc, ltc).register_watches(record);
        // end() is called before the result is looked at, so the runner is closed and its outbox
        // collected on failure as well.
        outbox = runner->end();
        if (!watched) return give_up(std::move(watched).error());
      }
      return {};
    });
  });
  if (runner && !outbox.empty()) runner->deliver(std::move(outbox));
  if (unsaved) context_.app_log().push(std::string(swaps::kNotSavedLog) + ": " + unsaved->english());
  return done;
}

// Works in three steps: under all locks the legs make the lock and the book is saved, then the
// broadcast is delivered with no lock held, and last the book is opened again to see whether the
// network refused it.
MessageOr<void> Swaps::send_own_lock(std::uint32_t counter) {
  std::shared_ptr<swaps::CoinLegsRunner> runner;
  std::vector<swaps::LegBroadcast> outbox;
  std::optional<contract::Message> sent_unclean;
  SwapLocks locks(peers_, *this);
  auto done = locks.all([&](Wallet& wallet, SwapCoinAccess* btc, SwapCoinAccess* ltc,
                            SwapBookSlot* slot) -> MessageOr<void> {
    book_lock_held();  // the legs
    if (slot == nullptr) return fail(contract::Message(swaps::kBookNotOpenSaid));
    swaps::SwapBook& book = slot->book;
    auto it = find_record(book, counter);
    if (it == book.records.end()) return fail(contract::Message(swaps::kRecordMissingSaid));
    SwapRecord& r = *it;
    // Starts as a failure, so having no legs at all, or a null one, answers that the lock can't be
    // sent yet.
    MessageOr<void> sent = fail(contract::Message(kCantLockYet));
    if (legs_) {
      if (swaps::LegActions* legs = legs_(wallet, r)) sent = legs->send_lock(r);
    } else if (coin_legs_) {
      runner = coin_legs_;
      sent = runner->begin(wallet, btc, ltc).send_lock(r);
      outbox = runner->end();
    }
    if (!sent) {
      r.set_problem(sent.error());
      // The lock id decides: without one nothing was locked and the record can end, while with one
      // coins may be on their way, so it stays open and only carries the problem.
      if (!r.our_lock_txid) end_unlocked(book, r, sent.error());
    }
    // Saved after a failure as well, since the problem and perhaps the outcome have just changed.
    auto saved = swaps::save_swap_book(wallet, book, slot->set_aside_first);
    if (!saved) return fail(std::move(saved).error());
    slot->set_aside_first = false;
    // An error together with a lock id is answered as success and logged, because a failure would
    // tell the caller that nothing was locked.
    if (!sent && r.our_lock_txid) {
      sent_unclean = sent.error();
      return {};
    }
    return sent;
  });
  if (sent_unclean) context_.app_log().push("Swap lock sent, but not recorded cleanly: " + sent_unclean->english());
  if (!runner || outbox.empty()) return done;
  // The lock reaches the network with no lock held; a refusal lands in the
  // record (its lock id taken back out, the refusal as its problem).
  runner->deliver(std::move(outbox));
  // The outbox has been delivered even if `done` is a failure, for example a save that failed;
  // only the check for a refusal is skipped.
  if (!done) return done;
  std::optional<contract::Message> refused;
  (void)locks.open_book([&](Wallet& wallet, SwapBookSlot* slot) {
    if (slot == nullptr) return;
    auto it = find_record(slot->book, counter);
    // The book was free during delivery, so the record is looked up afresh. One that is gone,
    // already ended, or still holding its lock id is left alone.
    if (it == slot->book.records.end() || !it->open() || it->our_lock_txid) return;
    // Nothing went out: the maker's swap ends here rather than waiting
    // for a lock that is never sent again.
    refused = it->problem_message().value_or(contract::Message(swaps::kLockRefused));
    end_unlocked(slot->book, *it, *refused);
    // A failed save is only logged: the record in memory has ended, and the caller still gets the
    // refusal.
    if (swaps::save_swap_book(wallet, slot->book, slot->set_aside_first))
      slot->set_aside_first = false;
    else
      context_.app_log().push(std::string(swaps::kNotSavedLog));
  });
  if (refused) return fail(std::move(*refused));
  return done;
}

// Ends a taker's swap that never sent its lock. A maker's record, one already ended and one with a
// lock id are passed over without a word, so a swap with coins locked can't be closed this way.
void Swaps::end_swap_nothing_locked(std::uint32_t counter, const contract::Message& problem) {
  bool unsaved = false;
  (void)SwapLocks(peers_, *this).open_book([&](Wallet& wallet, SwapBookSlot* slot) {
    if (slot == nullptr) return;
    auto it = find_record(slot->book, counter);
    if (it == slot->book.records.end() || !it->open() || it->maker || it->our_lock_txid) return;
    end_unlocked(slot->book, *it, problem);
    // Copied after the record was ended, so what is saved includes the outcome and the retired
    // counter.
    const swaps::SwapBook copy = slot->book.clone();
    if (swaps::save_swap_book(wallet, copy, slot->set_aside_first))
      slot->set_aside_first = false;
    else
      unsaved = true;
  });
  if (unsaved) context_.app_log().push(std::string(swaps::kNotSavedLog));
}

}  // namespace solvenby::app
