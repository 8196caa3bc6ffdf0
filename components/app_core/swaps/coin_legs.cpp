/*
 * Carries out the chain side of a swap between SLVB and Bitcoin or Litecoin: quoting fees,
 * watching both locks, and building, sending and speeding up the transactions. CoinLegs methods
 * write the new transaction into the SwapRecord and queue a LegBroadcast in outbox_; they send
 * nothing themselves. CoinLegsRunner opens a pass with begin, takes the queue with end, and
 * deliver sends it with no lock held, then reopens the book and lets land_broadcast apply the
 * answer. Because the record names a transaction before it leaves, the book has to be saved
 * between end and deliver. What outlives a pass, such as which contracts are watched, sits in
 * memory_.
 */
#include "app_core/swaps/coin_legs.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/swap_services.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/coins.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/context/app_context.h"
#include "app_core/sends/sends_part.h"
#include "app_core/status/status.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swap_times.h"
#include "app_core/swaps/swaps.h"
#include "app_core/text/error_text.h"
#include "btc/chain_data/tx_builder.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "contract/message.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_payments.h"
#include "wallet_core/swap/swap_watch.h"

namespace solvenby::swaps {

namespace {

constexpr contract::FixedMessage kSlvbLockUnknownSaid{"soon.selfSwap.problems.slvbLockUnknown"};
constexpr contract::FixedMessage kSlvbLockNotAsAgreedSaid{"soon.selfSwap.problems.slvbLockNotAsAgreed"};

constexpr contract::FixedMessage kSpendInBlockSaid{"refusals.swapSpendInBlock"};
constexpr contract::FixedMessage kSpendHighestFeeSaid{"refusals.swapSpendHighestFee"};
// Goes to the app log only; the caller of speed_up gets the translated refusal instead.
constexpr std::string_view kSpeedUpNotSent =
    "The faster transaction wasn't sent to the network, because the swap records could not be "
    "saved";

PhraseValue coin_value(Asset coin) {
  return PhraseValue::of_text(std::string(long_name(coin)));
}

contract::Message not_open_text(Asset coin) {
  return contract::Message::of("soon.selfSwap.problems.coinNotOpen", {long_name(coin)});
}

contract::Message off_text(Asset coin) {
  return contract::Message::of("soon.selfSwap.problems.coinOff",
                               {long_name(coin)});
}

contract::Message unknown_contract_text(Asset coin) {
  return app::phrase_message(problem_said("contractUnknown", {coin_value(coin)}));
}

// Anything but ltc comes out as Bitcoin, SLVB included, so pass only the coin side of a swap.
btc::BtcCoin btc_coin_of(Asset coin) {
  return coin == Asset::ltc ? btc::BtcCoin::Litecoin : btc::BtcCoin::Bitcoin;
}

app::TwinCoin twin_of(Asset coin) {
  return coin == Asset::ltc ? app::TwinCoin::litecoin : app::TwinCoin::bitcoin;
}

// Encodes the bytes in the order they are stored. Coin ids go through btc::display_hex instead,
// and a record's txid is compared as text, so each chain must keep to its own form.
std::string slvb_hex(const Hash256& id) {
  return hex::encode(ByteView(id.bytes.data(), id.bytes.size()));
}

// Stops at UINT64_MAX instead of wrapping: with outputs of UINT64_MAX and 5, the second test is 5
// > 0 and the maximum is returned. A transaction without outputs gives 0.
std::uint64_t outputs_sum(const btc::Transaction& tx) {
  std::uint64_t sum = 0;
  for (const btc::TxOut& o : tx.outputs) {
    if (o.value > UINT64_MAX - sum) return UINT64_MAX;
    sum += o.value;
  }
  return sum;
}

// What a coin spend kept in a record pays this wallet, read from its bytes;
// none without them (an SLVB spend keeps none).
std::optional<std::uint64_t> paid_by(const std::optional<PendingSpend>& spend) {
  if (!spend || !spend->tx_hex) return std::nullopt;
  const auto raw = hex::decode(*spend->tx_hex);
  // Damaged bytes count as an unknown amount here, while raise_spend reports the same damage as an
  // error.
  if (!raw) return std::nullopt;
  const auto tx = btc::Transaction::decode(*raw);
  if (!tx) return std::nullopt;
  return outputs_sum(*tx);
}

// The coin contract of the record: the own one (which this wallet funds)
// or the other side's.
MessageOr<btc::Htlc> coin_contract(const Wallet& w, const SwapRecord& r, const SwapDeal& deal,
                                             bool own) {
  auto built = wallet::swap_htlc(w, btc_coin_of(r.coin), r.counter, deal, own);
  if (!built) return fail(app::wallet_error_text(std::move(built).error()));
  return std::move(*built);
}

// The SLVB contract of the record: the own one (this wallet refunds) or the
// other side's (this wallet claims with the secret).
MessageOr<HashLockCondition> slvb_contract(const Wallet& w, const SwapRecord& r,
                                                     const SwapDeal& deal, bool own) {
  if (own) {
    auto c = wallet::swap_contract(w, r.counter, deal);
    if (!c) return fail(app::wallet_error_text(std::move(c).error()));
    return std::move(*c);
  }
  // The other side's lock is rebuilt from the deal, with their key and their timeout, rather than
  // taken from what the chain shows. A lock made on other terms therefore isn't mistaken for the
  // agreed one.
  auto pair = wallet::swap_key_pair(w, r.counter);
  if (!pair) return fail(app::wallet_error_text(std::move(pair).error()));
  auto c = contract_lock(deal.hash, pair->second, deal.their_key, deal.their_timeout);
  if (!c) return fail(app::key_error_text(c.error()));
  return std::move(*c);
}

// The coin rate the swap's own lock, claim and refund pay: the one the
// user approved at the start, else (a swap started without figures, or
// before the rate was kept) the coin wallet's swap rate of the moment.
std::uint64_t approved_rate(const SwapRecord& r, const app::SwapCoinAccess& cw, std::uint64_t now) {
  // A kept rate holds however far the market has moved since; paying more than it is left to
  // raise_spend.
  return r.fee_rate ? *r.fee_rate : cw.swap_fee_rate(now);
}

// A secret shorter than 32 bytes is filled up with zeros at the end and a longer one is cut. The
// result is a plain array that doesn't wipe itself, so claim_or_refund overwrites its copy after
// use.
std::array<std::uint8_t, 32> secret_array(const Secret& s) {
  std::array<std::uint8_t, 32> out{};
  std::copy_n(s.data(), std::min<std::size_t>(32, s.size()), out.begin());
  return out;
}

}  // namespace

// Gives all three figures or none, so a caller never shows a partial cost. Lock and refund are
// paid on the chain of the given asset, collect on the other. The coin rate therefore drives only
// collect when SLVB is given, and lock and refund when the coin is given.
std::optional<SwapFeeFigures> swap_fee_figures(Wallet& w, const app::SwapCoinAccess* cw,
                                               const SwapRecord& r, std::uint64_t now) {
  if (cw == nullptr) return std::nullopt;
  // This rate may be absent, unlike the one approved_rate falls back on; without it there is no
  // quote.
  const std::optional<std::uint64_t> rate = cw->known_swap_fee_rate(now);
  if (!rate) return std::nullopt;
  const auto deal = deal_of(r);
  if (!deal) return std::nullopt;
  SwapFeeFigures out;
  out.rate = *rate;
  if (r.give == Asset::slvb) {
    auto lock = wallet::swap_lock_fee(w, r.give_amount);
    auto collect = wallet::btc_swap_claim_fee(w, btc_coin_of(r.coin), r.counter, *deal, *rate);
    auto own = slvb_contract(w, r, *deal, true);
    if (!lock || !collect || !own) return std::nullopt;
    auto refund = wallet::swap_refund_fee(w, r.counter, *own, r.give_amount);
    if (!refund) return std::nullopt;
    out.lock = *lock;
    out.collect = *collect;
    out.refund = *refund;
  } else {
    auto lock = cw->lock_fee(w, r.counter, *deal, r.give_amount, *rate);
    auto contract = slvb_contract(w, r, *deal, false);
    auto refund = wallet::btc_swap_refund_fee(w, btc_coin_of(r.coin), r.counter, *deal, *rate);
    if (!lock || !contract || !refund) return std::nullopt;
    auto collect = wallet::swap_claim_fee(w, r.counter, *contract, r.get_amount);
    if (!collect) return std::nullopt;
    out.lock = *lock;
    out.collect = *collect;
    out.refund = *refund;
  }
  return out;
}

// Prices an offer that has no record yet: it fills a temporary SwapRecord with the offer's amounts
// and runs it through swap_fee_figures. The record is never stored.
std::optional<SwapFeeFigures> offer_fee_figures(Wallet& w, const app::SwapCoinAccess* cw,
                                                Asset give, Asset swap_coin,
                                                std::uint64_t give_amount, std::uint64_t get_amount,
                                                std::uint64_t now) {
  if (cw == nullptr) return std::nullopt;
  // The other side's key: any valid key other than this wallet's own.
  auto other = wallet::swap_public_key(w, 1);
  if (!other) return std::nullopt;
  SwapRecord r;
  // Counter 0 here and key 1 above keep the two sides' keys apart, as both come from this wallet.
  r.counter = 0;
  r.maker = false;
  r.give = give;
  r.coin = swap_coin;
  r.give_amount = give_amount;
  r.get_amount = get_amount;
  r.their_key = hex::encode(ByteView(other->data(), other->size()));
  r.hash = std::string(64, '0');
  const std::uint32_t coin_deadline = cw->tip_height() + 144;
  constexpr std::uint32_t kSlvbWait = 240;
  // Each timeout follows the chain its lock is on. With a coin tip of 800000 the coin lock gets
  // 800144 and the SLVB lock a plain 240; giving SLVB makes 240 our timeout and 800144 theirs, and
  // giving the coin swaps the two.
  r.our_timeout = give == Asset::slvb ? kSlvbWait : coin_deadline;
  r.their_timeout = give == Asset::slvb ? coin_deadline : kSlvbWait;
  return swap_fee_figures(w, cw, r, now);
}

// Has to give the same deal for a record as long as the swap is open: the contracts aren't stored
// here but rebuilt from it to watch, read, claim and refund the locks. Fails when lock_terms
// rejects the record.
MessageOr<SwapDeal> deal_of(const SwapRecord& record) {
  const LockTerms terms = SOLVENBY_TRY(lock_terms(record));
  SwapDeal deal;
  deal.hash = terms.hash;
  deal.amount = terms.get_amount;
  deal.our_timeout = terms.our_timeout;
  deal.their_timeout = terms.their_timeout;
  deal.their_key = terms.their_key;
  deal.taker = terms.taker;
  deal.litecoin_leg = terms.ltc_for_slvb ? 1 : 0;
  return deal;
}

// Applies a network answer to the record. The txid tests drop an answer that comes late: if the
// record has moved on to another transaction, nothing changes, the problem text included. A taken
// transaction clears the problem, while kept and refused both write the text, but only a refusal
// takes the transaction back out of the record.
void land_broadcast(SwapRecord& r, const LegBroadcast& b, BroadcastAnswer answer,
                    const contract::Message& text) {
  const std::string& id = b.txid;
  switch (b.kind) {
    // Even a refusal leaves the record alone when a lock was merely offered again; the txid stays,
    // so the lock still counts as sent.
    case LegBroadcast::Kind::again:
      return;
    case LegBroadcast::Kind::lock:
      if (r.our_lock_txid != id) return;
      if (answer == BroadcastAnswer::refused) {
        // Without a txid the lock counts as not sent, so it can be built anew.
        r.our_lock_txid.reset();
        r.our_lock_tx.reset();
      }
      break;
    case LegBroadcast::Kind::spend:
      if (!r.spend || r.spend->txid != id) return;
      if (answer == BroadcastAnswer::refused) {
        // Goes back to the spend that was followed before. If a raise from A to B is refused, A is
        // followed again, with its amount read from its own bytes. A first claim or refund
        // replaced nothing, so the record is left without a spend.
        r.spend = b.replaces;
        r.spend_paid = paid_by(b.replaces);
      }
      break;
  }
  if (answer == BroadcastAnswer::taken) {
    r.clear_problem();
  } else {
    r.set_problem(text);
  }
}

bool CoinLegs::regtest() const {
  return reach_.params != nullptr && reach_.params->network == Network::regtest;
}

// Has both chains followed for the two locks, once per swap and, on the coin side, once per
// opening of the coin wallet. The sides are tracked apart: with the coin wallet closed, the SLVB
// lock is still registered and the coin contracts wait for a later pass.
MessageOr<void> CoinLegs::register_watches(const SwapRecord& r) {
  app::SwapCoinAccess* cw = coin_wallet(r.coin);
  const std::size_t i = coin_index(r.coin);
  const std::uint64_t generation = cw ? cw->generation() : 0;
  if (memory_.watched_generation[i] != generation) {
    // The coin wallet opened again: its contracts are registered again.
    memory_.coin_watched[i].clear();
    memory_.watched_generation[i] = generation;
  }
  const bool slvb_done = memory_.slvb_watched.contains(r.counter);
  const bool coin_done = cw == nullptr || memory_.coin_watched[i].contains(r.counter);
  if (slvb_done && coin_done) return {};
  Wallet& w = *reach_.wallet;
  const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
  const bool give_slvb = r.give == Asset::slvb;
  // The own lock, then the other.
  for (const bool own : {true, false}) {
    // Picks the chain for this lock. Giving the coin, the own lock goes to the coin branch and the
    // other side's to the SLVB branch; giving SLVB it is the reverse.
    if (own == give_slvb) {
      if (slvb_done) continue;
      const HashLockCondition c = SOLVENBY_TRY(slvb_contract(w, r, deal, own));
      // The SLVB height passed is one past the recorded one, 501 for a record with 500, while the
      // coin height is passed as it stands.
      auto watched = wallet::watch_swap_lock(w, c.lock_id(), r.slvb_from + 1);
      if (!watched) return fail(app::wallet_error_text(std::move(watched).error()));
    } else if (!coin_done) {
      const btc::Htlc c = SOLVENBY_TRY(coin_contract(w, r, deal, own));
      SOLVENBY_TRY(cw->watch_contract(c, r.coin == Asset::ltc ? r.ltc_from : r.btc_from));
    }
  }
  // Marked only after both registrations went through. If the coin side fails, the SLVB lock stays
  // unmarked too and is registered again on the next pass, so repeating a registration has to be
  // allowed.
  memory_.slvb_watched.insert(r.counter);
  if (coin_done) return {};
  // A claim or refund still followed: the coin wallet follows it too.
  if (r.spend && r.spend->tx_hex) {
    if (auto bytes = hex::decode(*r.spend->tx_hex)) {
      if (auto tx = btc::Transaction::decode(*bytes)) cw->add_unconfirmed(*tx, reach_.now);
    }
  }
  memory_.coin_watched[i].insert(r.counter);
  return {};
}

// Reads both locks, looks for the secret and hands it all to assemble_status. The order counts:
// register_watches comes before the views, because the coin view and the search for the secret
// read only contracts the coin wallet already watches.
MessageOr<SwapStatus> CoinLegs::observe(SwapRecord& r) {
  const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
  Wallet& w = *reach_.wallet;
  app::SwapCoinAccess* cw = coin_wallet(r.coin);
  SOLVENBY_TRY(register_watches(r));
  const std::uint32_t needed = coin_confirmations(r.coin);
  const bool give_slvb = r.give == Asset::slvb;
  SwapHeights heights = reach_.heights;
  // Replaces the height begin took, so that confirmations are counted against the coin wallet's
  // present tip.
  if (cw != nullptr) (r.coin == Asset::ltc ? heights.ltc : heights.btc) = cw->tip_height();
  const std::uint64_t coin_tip = heights.of(r.coin);

  const auto coin_view = [&](bool own, std::uint64_t amount, bool sent_by_me) -> MessageOr<LockView> {
    const btc::Htlc c = SOLVENBY_TRY(coin_contract(w, r, deal, own));
    // Either direction of a swap needs one coin view, so a closed coin wallet makes the whole
    // observation fail. The SLVB watch has been registered by then.
    if (cw == nullptr) return fail(off_text(r.coin));
    return coin_lock_view(coin_lock_facts(cw->contract_watches(), c, amount), coin_tip, sent_by_me,
                          needed);
  };
  std::optional<Secret> revealed;
  const auto slvb_view = [&](bool own, std::uint64_t amount, bool sent_by_me) -> MessageOr<LockView> {
    const HashLockCondition c = SOLVENBY_TRY(slvb_contract(w, r, deal, own));
    auto coin = own_lock_coin(w, c, amount, reach_.final_height, regtest(), sent_by_me);
    if (!coin) return fail(std::move(coin).error());
    // Claiming an SLVB lock shows the secret on the chain. It is kept for the search below, where
    // a taker may need it to claim the coin side.
    if (coin->secret && !revealed) revealed = std::move(coin->secret);
    return slvb_lock_view(*coin, sent_by_me);
  };

  // Only the own lock can have been sent by this wallet and not be seen yet, so the other side's
  // view always gets false.
  const bool sent = r.our_lock_txid.has_value();
  LockView own, other;
  if (give_slvb) {
    own = SOLVENBY_TRY(slvb_view(true, r.give_amount, sent));
    other = SOLVENBY_TRY(coin_view(false, r.get_amount, false));
  } else {
    own = SOLVENBY_TRY(coin_view(true, r.give_amount, sent));
    other = SOLVENBY_TRY(slvb_view(false, r.get_amount, false));
  }

  // A maker derives the secret from the counter. A taker has to find it, and the first hit wins:
  // one the wallet already knows, an SLVB claim, a claim in the coin chain, then one waiting in a
  // mempool. Finding none is no error; the status then simply carries no secret.
  std::optional<Secret> secret;
  if (r.maker) {
    secret = wallet::swap_secret_key(w, r.counter);
  } else {
    auto known = wallet::swap_secret_for_hash(w, deal.hash);
    if (!known) return fail(app::wallet_error_text(std::move(known).error()));
    if (*known) {
      secret = std::move(**known);
    } else if (revealed) {
      secret = std::move(revealed);
    } else if (cw != nullptr) {
      // A claim of either coin contract on the coin chain.
      for (const bool side : {true, false}) {
        auto c = coin_contract(w, r, deal, side);
        if (!c) continue;
        if (const btc::ContractWatch* watch = cw->contract_watches().find(*c)) {
          if (auto s = watch->find_revealed_secret()) {
            secret = std::move(*s);
            break;
          }
        }
      }
      // A claim still waiting in a mempool, found by the tick's query.
      if (!secret) {
        // The pointer belongs to the coin wallet, so the status gets a clone of its own.
        if (const Secret* waiting = cw->mempool_secret(deal.hash)) secret = waiting->clone();
      }
    }
  }
  return assemble_status(r, heights, own, other, std::move(secret));
}

// Builds the own lock, writes it into the record and queues it. It doesn't look whether a lock was
// sent before, so the caller must make sure that our_lock_txid is empty, or a second lock is
// funded.
MessageOr<void> CoinLegs::send_lock(SwapRecord& r) {
  const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
  Wallet& w = *reach_.wallet;
  if (r.give == Asset::slvb) {
    if (reach_.node == nullptr) return fail(contract::Message(kChainUnreadableSaid));
    // The coin choice keeps out the coins of payments still being sent.
    auto prepared =
        wallet::prepare_swap_lock_payment(w, r.counter, deal, r.give_amount, SendOptions{});
    if (!prepared) return fail(app::wallet_error_text(std::move(prepared).error()));
    // Recorded as sending before the wallet lock goes: an app stopped
    // before the answer sends the same bytes again when the wallet opens.
    if (auto noted = wallet::record_sending(w, *prepared); !noted) {
      // Without the note nothing will be sent, so what the prepared payment took from the limits
      // is given back.
      SafetyLimits limits;
      (void)limits.release(w, prepared->spend_id, prepared->scheduled);
      return fail(app::wallet_error_text(std::move(noted).error()));
    }
    LegBroadcast b;
    b.kind = LegBroadcast::Kind::lock;
    b.counter = r.counter;
    b.coin = Asset::slvb;
    b.txid = slvb_hex(prepared->tx.txid());
    // Written as sent before it leaves: no later step builds it again.
    r.our_lock_txid = b.txid;
    r.clear_problem();
    b.slvb_lock = std::move(*prepared);
    outbox_.push_back(std::move(b));
    return {};
  }
  app::SwapCoinAccess* cw = coin_wallet(r.coin);
  if (cw == nullptr) return fail(not_open_text(r.coin));
  const std::uint64_t rate = approved_rate(r, *cw, reach_.now);
  // The index is 0 or 1, so this picks the wallet of the coin that isn't part of the swap; it is
  // null when that wallet isn't open.
  app::SwapCoinAccess* other = reach_.coins[1 - coin_index(r.coin)];
  auto funded = cw->fund_lock(w, other, r.counter, deal, r.give_amount, rate);
  if (!funded) return fail(app::wallet_error_text(funded.error()));
  LegBroadcast b;
  b.kind = LegBroadcast::Kind::lock;
  b.counter = r.counter;
  b.coin = r.coin;
  b.tx = funded->tx;
  b.txid = btc::display_hex(b.tx.txid());
  // Written as sent, with its bytes, before it leaves: no later step
  // builds it again, and a stop before the network had it offers these
  // same bytes on the next pass.
  r.our_lock_txid = b.txid;
  r.our_lock_tx = hex::encode(b.tx.serialize());
  // The coin wallet counts its inputs spent from now, so no payment made
  // before the answer spends them too; a refusal evicts it again. A failed
  // write leaves it held in memory, and the record keeps the bytes.
  cw->keep_transaction(b.tx, reach_.now);
  // Counts as offered, so rebroadcast_own_lock leaves it alone until the set is cleared for a new
  // opening of the coin wallet.
  memory_.offered_again[coin_index(r.coin)].insert(b.tx.txid());
  // deliver needs the whole payment: its hold is released on a refusal, and otherwise the send is
  // entered in the wallet. That is why tx was copied above and not moved.
  b.payment = std::move(*funded);
  outbox_.push_back(std::move(b));
  return {};
}

// One path for both spends. A secret makes it a claim of the other side's lock for get_amount; a
// null secret makes it a refund of the own lock for give_amount, hence !claim as the own flag
// below. It overwrites r.spend and sets no replaces, so it is meant for a record with no spend
// pending.
MessageOr<void> CoinLegs::claim_or_refund(SwapRecord& r, const SwapStatus& status,
                                                    const Secret* secret) {
  const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
  Wallet& w = *reach_.wallet;
  const bool claim = secret != nullptr;
  // A claim takes the other lock, a refund the own.
  const Asset chain = claim ? other_chain(r) : own_chain(r);
  const std::uint64_t amount = claim ? r.get_amount : r.give_amount;
  if (chain == Asset::slvb) {
    if (reach_.node == nullptr) return fail(contract::Message(kChainUnreadableSaid));
    auto c = slvb_contract(w, r, deal, !claim);
    if (!c)
      return fail(contract::Message(kSlvbLockUnknownSaid));
    auto coin = own_lock_coin(w, *c, amount, reach_.final_height, regtest(), false);
    if (!coin) return fail(std::move(coin).error());
    if (coin->found != OwnLockCoin::Found::as_agreed)
      return fail(contract::Message(kSlvbLockNotAsAgreedSaid));
    // The node reached the refund height before the wallet's own synced
    // tip did (just after a start, while the wallet catches up): nothing
    // is sent yet, and a later pass sends it once the wallet is there.
    if (!claim) {
      auto tip = w.meta().tip_height();
      if (!tip) return fail(app::wallet_error_text(std::move(tip).error()));
      // The refund can enter the next block at the earliest, hence the tip plus one. With
      // refund_from at 1000, a tip of 998 gives 999 and waits, and a tip of 999 gives 1000 and
      // goes on. This early return counts as success and leaves r.spend empty, so the caller can't
      // take success to mean that something was queued.
      if (checked::sat_add(*tip, 1) < coin->refund_from) return {};
    }
    std::optional<std::array<std::uint8_t, 32>> key;
    if (claim) key = secret_array(*secret);
    auto prepared = wallet::prepare_swap_claim_or_refund(
        w, r.counter, *c, coin->outpoint, key, claim ? std::optional<std::uint64_t>(amount) : std::nullopt,
        std::nullopt, *reach_.node);
    // Wiped before the result is checked, so a failed build clears the copy as well.
    if (key) key->fill(0);
    if (!prepared) return fail(app::wallet_error_text(std::move(prepared).error()));
    LegBroadcast b;
    b.kind = LegBroadcast::Kind::spend;
    b.counter = r.counter;
    b.coin = Asset::slvb;
    b.txid = slvb_hex(prepared->tx.txid());
    // An SLVB spend keeps neither bytes nor a rate, because its fee is never raised;
    // follow_up_spend drops it once it has lapsed.
    r.spend = PendingSpend{claim, b.txid, status.heights.slvb, std::nullopt, std::nullopt};
    r.spend_paid = prepared->amount;
    r.clear_problem();
    b.slvb_spend = std::move(*prepared);
    outbox_.push_back(std::move(b));
    return {};
  }
  app::SwapCoinAccess* cw = coin_wallet(chain);
  if (cw == nullptr) return fail(not_open_text(chain));
  auto c = coin_contract(w, r, deal, !claim);
  // The contract has to be watched already, so observe must have run for this record since the
  // coin wallet opened.
  if (!c || cw->contract_watches().find(*c) == nullptr) return fail(unknown_contract_text(chain));
  const std::uint64_t rate = approved_rate(r, *cw, reach_.now);
  // A claim shows the secret to the network, so it is also given the number of confirmations the
  // coin needs. A refund shows nothing and goes without.
  auto built = claim ? cw->claim(w, r.counter, *c, amount, coin_confirmations(chain),
                                 ByteView(secret->data(), secret->size()), rate)
                     : cw->refund(w, r.counter, *c, amount, rate);
  if (!built) return fail(app::wallet_error_text(std::move(built).error()));
  LegBroadcast b;
  b.kind = LegBroadcast::Kind::spend;
  b.counter = r.counter;
  b.coin = chain;
  b.tx = std::move(*built);
  b.txid = btc::display_hex(b.tx.txid());
  const Bytes raw = b.tx.serialize();
  r.spend = PendingSpend{claim, btc::display_hex(b.tx.txid()), status.heights.of(chain),
                         hex::encode(raw), rate};
  r.spend_paid = outputs_sum(b.tx);
  r.clear_problem();
  outbox_.push_back(std::move(b));
  return {};
}

// Offers a coin lock again that was sent but isn't seen yet, at most once per opening of the coin
// wallet. SLVB locks are left out, since the wallet sends its recorded ones again itself. If the
// queue isn't delivered after all, hold_back has to take the mark back.
void CoinLegs::rebroadcast_own_lock(SwapRecord& r, const SwapStatus& status) {
  if (r.give == Asset::slvb || status.own_lock.state != LockView::kSentNotSeen) return;
  app::SwapCoinAccess* cw = coin_wallet(r.coin);
  if (cw == nullptr || !r.our_lock_txid) return;
  // A taker's lock goes out again only while the timing check still passes. A maker's goes out
  // without it.
  if (!r.maker && !lock_still_safe(reach_.params ? reach_.params->network : Network::regtest, r,
                                   SafetyInputs{status.locks, status.heights.slvb_pace}))
    return;
  const auto id = btc::parse_display_hex(*r.our_lock_txid);
  if (!id) return;
  const std::size_t i = coin_index(r.coin);
  if (memory_.generation[i] != cw->generation()) {
    memory_.offered_again[i].clear();
    memory_.generation[i] = cw->generation();
  }
  // Tests and marks in one step: insert reports false for an id that was already offered.
  if (!memory_.offered_again[i].insert(*id).second) return;
  // The coin wallet's copy, else the bytes the record kept (a stop came
  // before the coin wallet wrote it).
  std::optional<btc::Transaction> tx;
  if (std::shared_ptr<const btc::Transaction> held = cw->transaction(*id)) {
    tx = *held;
  } else if (r.our_lock_tx) {
    if (auto raw = hex::decode(*r.our_lock_tx)) {
      // The kept bytes count only if they give the recorded txid; otherwise another transaction
      // would go out under this lock's name.
      if (auto decoded = btc::Transaction::decode(*raw); decoded && decoded->txid() == *id)
        tx = std::move(*decoded);
    }
    // Its inputs count as spent again until the network answers.
    if (tx) cw->keep_transaction(*tx, reach_.now);
  }
  if (!tx) return;
  LegBroadcast b;
  b.kind = LegBroadcast::Kind::again;
  b.counter = r.counter;
  b.coin = r.coin;
  b.tx = std::move(*tx);
  b.txid = *r.our_lock_txid;
  outbox_.push_back(std::move(b));
}

// Looks after a claim or refund that was already sent. A lapsed SLVB spend is dropped from the
// record, which makes room for a new one, and a coin spend gets a higher fee once coin_raise_due
// says so.
MessageOr<void> CoinLegs::follow_up_spend(SwapRecord& r, const SwapStatus& status) {
  if (!r.spend) return {};
  // Refers into the record: it is invalid after r.spend.reset() and shows the new spend after
  // raise_spend.
  const PendingSpend& spend = *r.spend;
  const Asset chain = spend.claim ? other_chain(r) : own_chain(r);
  if (chain == Asset::slvb) {
    if (slvb_spend_lapsed(spend, status.heights.slvb)) r.spend.reset();
    return {};
  }
  app::SwapCoinAccess* cw = coin_wallet(chain);
  if (cw == nullptr) return fail(not_open_text(chain));
  const std::uint64_t tip = status.heights.of(chain);
  const LockView& spent_lock = spend.claim ? status.other_lock : status.own_lock;
  if (!coin_raise_due(spend, tip, spent_lock, status.windows.taker_margin)) return {};
  SOLVENBY_TRY(raise_spend(r, status, *cw));
  return {};
}

// Raises the fee on request, without asking whether a raise is due. False covers no spend, an SLVB
// spend and a rate that can't go higher, so the caller has to look at r.spend to tell them apart.
MessageOr<bool> CoinLegs::speed_up_spend(SwapRecord& r, const SwapStatus& status) {
  if (!r.spend) return false;
  const Asset chain = r.spend->claim ? other_chain(r) : own_chain(r);
  if (chain == Asset::slvb) return false;
  app::SwapCoinAccess* cw = coin_wallet(chain);
  if (cw == nullptr) return fail(not_open_text(chain));
  return raise_spend(r, status, *cw);
}

// Replaces the pending coin spend by one at a higher rate, taking its outputs from the bytes kept
// in the record. r.spend must be set and on the coin chain. The record changes only after the new
// transaction is built and found to pay more; until then each return leaves it as it was.
MessageOr<bool> CoinLegs::raise_spend(SwapRecord& r, const SwapStatus& status,
                                                app::SwapCoinAccess& coin_wallet) {
  app::SwapCoinAccess* cw = &coin_wallet;
  const PendingSpend& spend = *r.spend;
  const Asset chain = spend.claim ? other_chain(r) : own_chain(r);
  const std::uint64_t tip = status.heights.of(chain);
  if (!spend.tx_hex) return fail(contract::Message(kDamagedRecordSaid));
  const auto raw = hex::decode(*spend.tx_hex);
  if (!raw) return fail(contract::Message(kDamagedRecordSaid));
  auto earlier = btc::Transaction::decode(*raw);
  if (!earlier) return fail(contract::Message(kDamagedRecordSaid));
  const std::uint64_t locked = spend.claim ? r.get_amount : r.give_amount;
  // The rate is worked out from the transaction itself. With 100000 locked and outputs of 98000,
  // the fee is 2000, which is set against the weight.
  const std::uint64_t old_rate = paid_fee_rate(locked, outputs_sum(*earlier), btc::tx_weight(*earlier), spend.fee_rate);
  const std::uint64_t new_rate = raised_fee_rate(old_rate, cw->swap_fee_rate(reach_.now));
  const SwapDeal deal = SOLVENBY_TRY(deal_of(r));
  Wallet& w = *reach_.wallet;
  auto c = coin_contract(w, r, deal, !spend.claim);
  if (!c || cw->contract_watches().find(*c) == nullptr) return fail(unknown_contract_text(chain));
  std::optional<Secret> secret;
  if (spend.claim) {
    if (!status.secret) return fail(contract::Message(kSecretNotKnownSaid));
    secret = status.secret->clone();
  }
  std::optional<ByteView> key;
  if (secret) key = ByteView(secret->data(), secret->size());
  auto rebuilt = cw->rebuild_spend(w, r.counter, *c, locked, earlier->outputs, key, new_rate);
  if (!rebuilt) return fail(app::wallet_error_text(std::move(rebuilt).error()));
  const std::uint64_t used = paid_fee_rate(locked, outputs_sum(*rebuilt), btc::tx_weight(*rebuilt), new_rate);
  // The rate reached may fall short of the one asked for. A replacement that pays no more wouldn't
  // push the earlier one out of the mempools, so with 12 before, a result of 12 ends here and 13
  // goes on.
  if (used <= old_rate) return false;
  LegBroadcast b;
  b.kind = LegBroadcast::Kind::spend;
  b.counter = r.counter;
  b.coin = chain;
  // Copied before r.spend is overwritten, so that a refusal can bring the earlier spend back.
  b.replaces = r.spend;
  b.tx = std::move(*rebuilt);
  b.txid = btc::display_hex(b.tx.txid());
  // spend still refers to *r.spend, so its claim flag is read while the new value is built; after
  // the assignment the old values are gone.
  r.spend = PendingSpend{spend.claim, btc::display_hex(b.tx.txid()), tip, hex::encode(b.tx.serialize()), used};
  r.spend_paid = outputs_sum(b.tx);
  outbox_.push_back(std::move(b));
  return true;
}

// Undoes register_watches. The marks go first, so they are cleared even when the deal can't be
// read. The contracts are rebuilt from the record, so call this while the record still has its
// terms.
void CoinLegs::forget_watches(const SwapRecord& r) {
  app::SwapCoinAccess* cw = coin_wallet(r.coin);
  memory_.slvb_watched.erase(r.counter);
  memory_.coin_watched[coin_index(r.coin)].erase(r.counter);
  auto deal = deal_of(r);
  if (!deal) return;
  Wallet& w = *reach_.wallet;
  const bool give_slvb = r.give == Asset::slvb;
  // The SLVB lock, whichever side's it is, and the coin contract.
  if (auto c = slvb_contract(w, r, *deal, give_slvb)) (void)wallet::forget_swap_lock(w, c->lock_id());
  if (cw == nullptr) return;
  if (auto c = coin_contract(w, r, *deal, !give_slvb)) cw->unwatch(*c);
}

// ---- The runner ----

CoinLegs& CoinLegsRunner::begin(Wallet& wallet, app::SwapCoinAccess* btc,
                                app::SwapCoinAccess* ltc) {
  // Gathers what one pass works with: the wallets, the time, the heights and the node. The
  // reference returned is valid until the next begin or end, and a queue not taken by then is
  // lost, while memory_ carries over.
  LegsReach reach;
  reach.wallet = &wallet;
  reach.coins = {btc, ltc};
  reach.params = &context_.params();
  reach.now = context_.wall_clock().unix_seconds();
  // Without a door the node stays null, and the SLVB steps of send_lock and claim_or_refund then
  // fail with the message that the chain can't be read.
  if (const auto& door = context_.chain().door) {
    reach.node = &door->chain_api();
    if (auto tip = reach.node->tip()) reach.heights.slvb = tip->height;
    if (reach.params->network != Network::regtest) reach.heights.slvb_pace = average_block_interval(*reach.node);
  }
  reach.final_height = status_.final_height();
  if (btc != nullptr) reach.heights.btc = btc->tip_height();
  if (ltc != nullptr) reach.heights.ltc = ltc->tip_height();
  return legs_.emplace(reach, memory_);
}

// Closes the pass and hands over its queue; a second call gives an empty one. CoinLegs holds a
// pointer to the wallet, so end the pass while the wallet is still locked for it.
std::vector<LegBroadcast> CoinLegsRunner::end() {
  std::vector<LegBroadcast> out;
  if (legs_) out = legs_->take_outbox();
  legs_.reset();
  return out;
}

// For a queue that won't be delivered: it takes back the marks of locks offered again, so that a
// later pass offers them once more.
void CoinLegsRunner::hold_back(const std::vector<LegBroadcast>& outbox) {
  for (const LegBroadcast& b : outbox) {
    if (b.kind != LegBroadcast::Kind::again || b.coin == Asset::slvb) continue;
    memory_.offered_again[coin_index(b.coin)].erase(b.tx.txid());
  }
}

// Sends each transaction with no lock held and opens the book afresh for its answer. The record
// may have changed in the meantime, which is why an answer is matched by counter and txid. Must
// not be called with the swap locks held, since it takes them itself.
void CoinLegsRunner::deliver(std::vector<LegBroadcast> outbox) {
  if (outbox.empty()) return;
  app::TwinPayments& payments = coins_.payments();
  app::TwinWallets& twins = coins_.twins();
  for (LegBroadcast& b : outbox) {
    if (b.coin == Asset::slvb) {
      deliver_slvb(b);
      continue;
    }
    const app::TwinCoin coin = twin_of(b.coin);
    // Up to the client's 30 s, with no lock held.
    auto sent = payments.broadcast_and_record(coin, b.tx);
    if (b.kind == LegBroadcast::Kind::again) continue;
    BroadcastAnswer answer = BroadcastAnswer::refused;
    contract::Message text;
    if (sent) {
      // A kept transaction stays in the record like a taken one but leaves a note for the user. A
      // failed broadcast keeps the default, refused.
      answer = *sent == app::BroadcastOutcome::kept ? BroadcastAnswer::kept : BroadcastAnswer::taken;
      if (answer == BroadcastAnswer::kept)
        text = contract::Message::of("soon.selfSwap.problems.keptForPeers",
                                     {long_name(b.coin)});
    } else {
      text = sent.error();
    }
    (void)app::SwapLocks(session_, twins, swaps_)
        .open_coin_book(coin, [&](Wallet& wallet, app::SwapCoinAccess* cw, SwapBookSlot* slot) {
          // Only a coin lock carries a payment; claims and refunds go straight to land.
          if (b.payment) {
            if (answer == BroadcastAnswer::refused) {
              (void)wallet::release_scheduled_hold(wallet, b.payment->hold_id, b.payment->scheduled);
              // No peer has it: its inputs are the wallet's to spend again.
              if (cw != nullptr)
                cw->drop_transaction(b.tx.txid(), context_.wall_clock().unix_seconds());
            } else if (cw != nullptr) {
              payments.after_coin_send(wallet, *cw, *b.payment, answer == BroadcastAnswer::kept, coin);
            }
          }
          land(wallet, slot, b, answer, text);
        });
  }
}

// Writes an answer into the open record with this counter and saves the book only if something
// changed. Without a book the answer is dropped. A failed save is logged, and the change stays in
// memory.
void CoinLegsRunner::land(Wallet& wallet, SwapBookSlot* slot, const LegBroadcast& b, BroadcastAnswer answer,
                          const contract::Message& text) {
  if (slot == nullptr) return;
  bool changed = false;
  for (SwapRecord& r : slot->book.records) {
    if (r.counter != b.counter || !r.open()) continue;
    const SwapRecord before = r;
    land_broadcast(r, b, answer, text);
    changed = changed || !(before == r);
  }
  if (!changed) return;
  auto saved = save_swap_book(wallet, slot->book, slot->set_aside_first);
  if (saved) {
    slot->set_aside_first = false;
  } else {
    context_.app_log().push("Swap check failed: " + saved.error().english());
  }
}

void CoinLegsRunner::deliver_slvb(LegBroadcast& b) {
  // One of slvb_lock and slvb_spend has to be set; without a lock, the spend is read unchecked.
  const Transaction& tx = b.slvb_lock ? b.slvb_lock->tx : b.slvb_spend->tx;
  // The chain source's admission, with no lock held; the wallet records
  // its answer in the source's own words.
  MessageOr<void> submitted = fail(contract::Message(app::Status::kChainUnreadableSaid));
  if (const auto& door = context_.chain().door) {
    if (auto took = submit_through(door->chain_api())(tx); took) {
      submitted = {};
    } else {
      submitted = fail(contract::Message(std::move(took).error()));
    }
  }
  Result<void, std::string> words;
  if (!submitted) words = fail(submitted.error().english());
  // The transaction has already been submitted above, so this step only repeats that answer to the
  // wallet and sends nothing a second time.
  const SubmitStep answered = [&](const Transaction&) { return words; };
  app::SwapLocks locks(session_, coins_.twins(), swaps_);
  (void)locks.open_book<app::SendsPart>([&](Wallet& wallet, app::SendsPart& sends, SwapBookSlot* slot) {
    // The wallet records what the chain source took (a lock refused gives
    // its spend back), then the record hears of it.
    std::optional<std::string> warning;
    if (b.slvb_lock) {
      SafetyLimits limits;
      auto sent = wallet::finish_sending(wallet, b.slvb_lock->tx.txid(), submitted, limits, sends.unrecorded);
      if (sent && sent->warning) warning = sent->warning;
    } else {
      auto sent = wallet::record_swap_payment(wallet, *b.slvb_spend, answered);
      if (sent && sent->warning) warning = sent->warning;
    }
    // The refusal is tested first, since it has to undo the record. A warning comes with a
    // transaction the chain source did take, so it lands as kept: the record holds on to it and
    // shows the warning.
    if (!submitted) return land(wallet, slot, b, BroadcastAnswer::refused, submitted.error());
    if (warning) return land(wallet, slot, b, BroadcastAnswer::kept, *warning);
    land(wallet, slot, b, BroadcastAnswer::taken, {});
  });
}

// Returns none when no open record follows this txid on this coin, so the caller can tell that it
// isn't a swap's spend; otherwise the new txid or the reason for refusal. The raise is built and
// saved under the locks, sent without them, and the book is then read again for the outcome.
std::optional<MessageOr<std::string>> CoinLegsRunner::speed_up(Asset coin, const Hash256& txid) {
  const std::string id = btc::display_hex(txid);
  app::TwinWallets& twins = coins_.twins();
  std::optional<std::uint32_t> counter;
  MessageOr<std::string> out = fail(contract::Message());
  std::vector<LegBroadcast> outbox;
  std::optional<contract::Message> not_saved;
  app::SwapLocks locks(session_, twins, swaps_);
  (void)locks.all([&](Wallet& wallet, app::SwapCoinAccess* btc, app::SwapCoinAccess* ltc,
                      SwapBookSlot* slot) {
    if (slot == nullptr) return;
    for (SwapRecord& r : slot->book.records) {
      if (!r.open() || !r.spend || r.spend->txid != id) continue;
      if ((r.spend->claim ? other_chain(r) : own_chain(r)) != coin) continue;
      counter = r.counter;
      const SwapRecord before = r;
      CoinLegs& legs = begin(wallet, btc, ltc);
      // Has to come before the raise: it registers the contract that raise_spend looks up and
      // finds the secret a claim needs.
      auto status = legs.observe(r);
      MessageOr<bool> raised =
          status ? legs.speed_up_spend(r, *status) : MessageOr<bool>(fail(status.error()));
      outbox = end();
      if (!raised) {
        out = fail(std::move(raised).error());
      } else if (!r.spend) {
        out = fail(contract::Message(kSpendInBlockSaid));
      } else if (!*raised) {
        out = fail(contract::Message(kSpendHighestFeeSaid));
      } else {
        out = r.spend->txid;
      }
      // Runs after a failed raise as well, since any change to the record made in this pass has to
      // be saved.
      if (!(before == r)) {
        auto saved = save_swap_book(wallet, slot->book, slot->set_aside_first);
        if (saved) {
          slot->set_aside_first = false;
        } else {
          // Nothing goes out that the book doesn't record: the raise
          // is undone and the earlier spend stays the one followed.
          not_saved = saved.error();
          r = before;
          outbox.clear();
          out = fail(contract::Message::of("refusals.swapSpeedUpNotSaved",
                                           {*not_saved}));
        }
      }
      return;
    }
  });
  if (!counter) return std::nullopt;
  if (not_saved) {
    context_.app_log().push(fmt::format("{} ({})", kSpeedUpNotSent, not_saved->english()));
    return out;
  }
  // Only here, after the locks taken by all are released.
  deliver(std::move(outbox));
  if (!out) return out;
  // The answer as it landed: a refusal brought the earlier spend back.
  std::optional<contract::Message> refused;
  app::SwapBookAccess::with_book(swaps_, [&](SwapBookSlot* slot) {
    if (slot == nullptr) return;
    for (const SwapRecord& r : slot->book.records) {
      if (r.counter != *counter) continue;
      // If A was raised to B and the network refused B, the record names A again. That differs
      // from the B in out, so the answer becomes the record's problem text, or a general refusal
      // if it has none.
      if (!r.spend || r.spend->txid != *out)
        refused = r.problem_message().value_or(contract::Message::of(
            "refusals.swapFasterRefused", {long_name(coin)}));
    }
  });
  if (refused) return MessageOr<std::string>(fail(std::move(*refused)));
  return out;
}

}  // namespace solvenby::swaps
