/*
 * Shows a board offer only once its posting fee is proved on the wallet's chain source, and words
 * the own offer's status, accepts and notices. A view copies the offers and cached verdicts out of
 * the board, asks the chain with the board released, then enters it again to store what changed.
 * Those verdicts live in the cache between views, so each view repeats only the checks that are
 * due. The own offer's description is built from rows the caller made earlier and reads the
 * board's accepts through a callback. Every step works from the `now` it is handed.
 */
#include "app_core/swaps/board_view.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/fee_checks.h"
#include "app_core/text/said.h"
#include "common/checked_math.h"
#include "node_api/node_api.h"
#include "wallet_core/swap/swap_payments.h"
#include "wire/swap_board.h"

namespace solvenby::offers {

using chat_sync::swap_board::BoardAccept;
using chat_sync::swap_board::BoardOffer;

// ---- The fee payment ----

FeeFound find_fee_payment(NodeApi& chain, const BoardOffer& offer) {
  FeeFound unknown;
  FeeFound not_found;
  not_found.kind = FeeFound::Kind::not_found;
  // An error and an empty answer both count as unknown, which is asked again later. Answering
  // not_found here could become a final refusal of an offer whose fee was paid.
  auto id = chain.block_id_at(offer.offer.fee_height);
  if (!id || !*id) return unknown;
  // The block is fetched before its verdict is asked: a light client
  // can't judge a block it never downloaded, and another maker's fee block
  // is one of those until it is fetched here.
  auto block = chain.block(**id);
  if (!block || !*block) return unknown;
  // A block its child's votes reject holds no payment that counts; a light
  // client that can't tell yet answers with an error or Unknown.
  auto verdict = chain.votes_on_block(**id);
  if (!verdict || *verdict == VoteVerdict::Unknown) return unknown;
  if (*verdict == VoteVerdict::Rejected) return not_found;
  // The reference is mutable so that the matching transaction can be moved out of the fetched
  // block instead of copied.
  for (Transaction& tx : (*block)->transactions) {
    if (tx.txid() != offer.offer.fee_txid) continue;
    if (tx.outputs.empty()) return not_found;
    FeeFound found;
    found.kind = FeeFound::Kind::found;
    found.block_time = (*block)->header.time;
    found.tx = std::move(tx);
    return found;
  }
  return not_found;
}

// Only a deep enough block gives a final verdict, paid or not. Anything less gets a due time and
// is checked again, because a shallow block can still be replaced.
FeeCheck check_offer_fee(const FeeCheckReach& reach, const BoardOffer& offer, std::uint64_t now,
                         const std::function<std::uint64_t(std::uint64_t)>& fee_at) {
  const std::uint64_t f = offer.offer.fee_height;
  const std::uint64_t t = reach.tip;
  auto later = [&](std::uint8_t status, std::uint64_t secs) {
    FeeCheck c;
    c.status = status;
    c.due = checked::sat_add(now, secs);
    return c;
  };
  // The fee block is above our tip, so there is nothing to look up yet. An offer more than
  // kFarBlocks ahead waits kFarRecheckSecs, so it doesn't use up the checks of each view.
  if (t < f) return later(FeeCheck::kUnknown, t + kFarBlocks < f ? kFarRecheckSecs : kRecheckSecs);
  // The return above guarantees t >= f, so the unsigned subtraction can't wrap. Regtest counts as
  // deep at once.
  const bool deep = t - f >= kFinalDepth || reach.network == Network::regtest;
  if (reach.chain == nullptr) return later(FeeCheck::kUnknown, kRecheckSecs);
  const FeeFound found = find_fee_payment(*reach.chain, offer);
  if (found.kind == FeeFound::Kind::unknown) return later(FeeCheck::kUnknown, kRecheckSecs);
  bool paying = false;
  if (found.kind == FeeFound::Kind::found && found.tx) {
    const Hash256 fee_id = swap_board::offer_fee_id(reach.network, offer.maker);
    // The payment is measured against the fee in force at its block's time, not today's, so a
    // later change of the fee setting doesn't alter whether an offer paid.
    paying = pays_offer_fee(*found.tx, reach.dev_fund, fee_id, fee_at(found.block_time));
  }
  if (deep) {
    FeeCheck c;
    c.status = FeeCheck::kFinal;
    c.paid = paying;
    return c;
  }
  return later(paying ? FeeCheck::kShallow : FeeCheck::kUnknown, kRecheckSecs);
}

namespace {

// The due time plays no part here: a shallow offer stays visible while its recheck waits its turn,
// but disappears if that recheck comes back unknown.
bool shown(const FeeCheck& c) {
  return c.status == FeeCheck::kShallow || (c.status == FeeCheck::kFinal && c.paid);
}

// A final verdict falls through to false and is not asked again for as long as the cache keeps it.
bool needs_check(const FeeCheck& c, std::uint64_t now) {
  if (c.status == FeeCheck::kUnchecked) return true;
  if (c.status == FeeCheck::kShallow || c.status == FeeCheck::kUnknown) return now >= c.due;
  return false;
}

}  // namespace

BoardView check_board(const BoardAccess& board, const FeeCheckReach& reach, std::uint64_t now) {
  BoardView view;
  std::vector<FeeCheck> checks;
  board(true, [&](SwapBoardCache& cache) {
    view.offers = cache.board().offers(now);
    view.fee = cache.board().posting_fee(kDefaultPostingFee);
    view.problem = cache.problem();
    view.problem_phrase = cache.problem_phrase();
    std::map<Hash256, FeeCheck>& stored = cache.fee_checks();
    std::map<Hash256, FeeCheck> kept;
    checks.reserve(view.offers.size());
    // Only checks of offers still listed are carried over, so the stored map can't outgrow the
    // board's list. An offer without a stored check starts from a default one.
    for (const BoardOffer& o : view.offers) {
      auto it = stored.find(o.id);
      checks.push_back(it == stored.end() ? FeeCheck{} : it->second);
      if (it != stored.end()) kept.emplace_hint(kept.end(), *it);
    }
    stored = std::move(kept);
  });

  // The offers the board received last come first.
  std::vector<std::size_t> changed;
  // Counting down with `i-- > 0` visits 2, 1, 0 for three offers and nothing for none. The limit
  // spreads chain work over views: with a limit of 20, 50 unchecked offers are taken as 49 to 30,
  // then 29 to 10, then 9 to 0, if no recheck falls due between.
  for (std::size_t i = view.offers.size(); i-- > 0 && changed.size() < kFeeChecksPerView;) {
    if (!needs_check(checks[i], now)) continue;
    auto fee_at = [&](std::uint64_t time) {
      std::uint64_t fee = kDefaultPostingFee;
      // Enters the board briefly for one reading. This works because the first board callback has
      // already returned, so the two are never nested.
      board(false, [&](SwapBoardCache& cache) { fee = cache.board().fee_at(time, kDefaultPostingFee); });
      return fee;
    };
    checks[i] = check_offer_fee(reach, view.offers[i], now, fee_at);
    changed.push_back(i);
  }

  std::vector<BoardOffer> offers;
  for (std::size_t i = 0; i < view.offers.size(); ++i) {
    if (shown(checks[i])) offers.push_back(std::move(view.offers[i]));
  }
  // The board is entered again only when there is a verdict to store or a shown offer to note.
  // Shown offers are noted on every view, not just when freshly checked.
  if (!changed.empty() || !offers.empty()) {
    board(false, [&](SwapBoardCache& cache) {
      for (std::size_t i : changed) cache.fee_checks()[view.offers[i].id] = checks[i];
      for (const BoardOffer& o : offers) cache.board().note_fee_found(o.id);
    });
  }
  view.offers = std::move(offers);
  return view;
}

// ---- The own offer ----

std::vector<OfferAcceptView> accept_rows(const std::vector<BoardAccept>& all, std::uint64_t now,
                                         const SwapOffer& offer, std::optional<std::uint64_t> h) {
  std::vector<OfferAcceptView> rows;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // The saturating sum keeps a huge claimed time from wrapping round to a small one. Normally,
    // time 1000 lapses at 1600: at 1599 one second is left, at 1600 the row is dropped.
    const std::uint64_t lapses = checked::sat_add(it->time, kAcceptLapseSecs);
    if (now >= lapses) continue;
    OfferAcceptView row;
    row.id = it->id.hex();
    row.at = it->time;
    // Can't wrap, since lapsed accepts were skipped above. A saturated lapse time can still leave
    // more than a signed count holds, hence the clamp.
    const std::uint64_t left = lapses - now;
    const std::int64_t secs = left > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(left);
    row.lapses = timing_words(secs);
    row.lapses_phrase = timing_phrase(secs);
    // Why not: the phrase, its English the catalog's.
    auto refuse = [&](Phrase why) {
      row.why_not = app::phrase_message(why).english();
      row.why_not_phrase = std::move(why);
    };
    // The copy check comes first and counts over `all`, lapsed accepts included. Every row sharing
    // the key is refused, as nothing here tells the original from the copy.
    if (count_same_taker_key(all, it->accept)) {
      refuse(Phrase(std::string(kCopiedAcceptSaid.key)));
    } else if (h) {
      if (const auto why = accept_lock_times_refusal(offer, it->accept, *h)) refuse(Phrase(std::string(why->key)));
    } else {
      // Without the coin's height the lock times can't be judged, so the accept is refused rather
      // than shown as good.
      const std::string coin = offer.coin == SwapCoin::Litecoin ? "Litecoin" : "Bitcoin";
      refuse(Phrase(std::string(kAcceptUncheckedKey), {PhraseValue::of_text(coin)}));
    }
    row.ok = !row.why_not;
    rows.push_back(std::move(row));
  }
  return rows;
}

// An accept's notice counts the minutes it has left.
static_assert(kAcceptLapseSecs < 120 * 60, "an accept lapses within the minutes timing_words says");

std::vector<NewNotice> accept_notices(const std::vector<BoardAccept>& all, std::uint64_t now,
                                      std::set<Hash256>& told) {
  std::vector<NewNotice> out;
  std::set<Hash256> listed;
  for (const BoardAccept& a : all) {
    const std::uint64_t lapses = checked::sat_add(a.time, kAcceptLapseSecs);
    if (now >= lapses) continue;
    listed.insert(a.id);
    // Inserting doubles as the test: an id already in `told` gives false and is not announced
    // twice.
    if (!told.insert(a.id).second) continue;
    const std::int64_t left = static_cast<std::int64_t>(lapses - now);
    // An accept made 510 seconds ago has 90 seconds left and is announced with 2 minutes.
    out.push_back(NewNotice{Phrase("tools.notices.said.offerAccepted"), NoticeKind::swap,
                            Phrase("tools.notices.said.offerAcceptedBody", {PhraseValue::of_count(minutes_left(left))})});
  }
  // Forgetting lapsed ids can't repeat a notice, because lapsed accepts are skipped before `told`
  // is consulted. An accept that leaves the list and returns unlapsed is announced again.
  std::erase_if(told, [&](const Hash256& id) { return !listed.contains(id); });
  return out;
}

namespace {

// The enum value is the index, so kOfferStateNames must keep the order of OfferState.
std::string_view state_name(swaps::OfferState s) {
  return swaps::kOfferStateNames[static_cast<std::size_t>(s)];
}

Phrase offer_status(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase("soon.selfSwap.offerStatus." + std::string(name), std::move(values));
}

// The own offer's status as the page's text of the same name
// (soon.selfSwap.offerStatus.<name>).
Phrase outcome(std::string_view state, const OfferView* row, const swaps::OfferRecord& offer, std::uint64_t now) {
  if (state == "paying") return offer_status("paying");
  if (state == "posted") {
    // Posted, but not among the shown rows, for instance while its fee is still unproved.
    if (row == nullptr) return offer_status("postedWaiting");
    const std::uint64_t left = offer.expires - now;  // posted and shown: before expires
    const auto secs = static_cast<std::int64_t>(std::min<std::uint64_t>(left, std::numeric_limits<std::int64_t>::max()));
    return offer_status("onBoard", {PhraseValue::of_phrase(timing_phrase(secs))});
  }
  if (state == "started") return offer_status("started");
  if (state == "withdrawn") return offer_status("withdrawn");
  return offer_status("expired");
}

}  // namespace

OfferPostResult describe_offer_state(const swaps::OfferRecord& offer, const std::vector<OfferView>& rows,
                                     std::uint64_t now, const AcceptsFor& accepts_for) {
  OfferPostResult out;
  std::optional<Hash256> id;
  // A missing or unreadable id isn't an error here: the result then simply has no row and no
  // accepts.
  if (offer.id) {
    if (auto parsed = parse_board_id(*offer.id)) id = *parsed;
  }
  const OfferView* row = nullptr;
  if (id) {
    // Comparing the parsed id's own hex makes letter case and surrounding blanks in the stored
    // text irrelevant.
    const std::string hex = id->hex();
    auto it = std::find_if(rows.begin(), rows.end(), [&](const OfferView& r) { return r.id == hex; });
    if (it != rows.end()) row = &*it;
  }
  if (row) out.offer = *row;
  const bool past = now >= offer.expires;
  // Only a posted offer turns into "expired" by the clock; the record itself is left unchanged.
  // This also keeps outcome's `expires - now` from wrapping.
  out.state = offer.state == swaps::OfferState::posted && past ? "expired" : std::string(state_name(offer.state));
  out.status_phrase = outcome(out.state, row, offer, now);
  if (std::optional<std::string> why = offer.fee_refusal(); out.state == "paying" && why) {
    out.status_phrase = offer_status("feeRefused");
    out.problem_kind = std::string(kFeeRefusedKind);
    out.problem_reason = std::move(why);
  }
  // Taken after the fee refusal may have replaced the phrase, so the English and the phrase say
  // the same.
  out.status = app::phrase_message(*out.status_phrase).english();
  // Tests the worked-out state, not the record's, so an offer past its end doesn't ask for
  // accepts.
  if (out.state == "posted" && id && accepts_for) {
    if (std::optional<OwnOfferBoard> board = accepts_for(*id))
      out.accepts = accept_rows(board->accepts, now, board->offer, board->h);
  }
  out.problem = offer.problem;
  if (offer.problem) out.problem_phrase = offer.problem_said;
  // A refused fee's reason kept as a phrase: the whole line in the page's
  // words, the reason inside it.
  if (out.problem_kind && offer.problem_said)
    out.problem_phrase = Phrase("soon.selfSwap.feeRefused", {PhraseValue::of_phrase(*offer.problem_said)});
  return out;
}

}  // namespace solvenby::offers
