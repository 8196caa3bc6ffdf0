/*
 * Holds the rules by which a coin wallet serves swaps: what mempool rounds found, which contracts
 * are watched, what fee rate a swap's spend pays, and which transactions are not announced again.
 * A round's finds are stored by contract or hash and its answer count goes into a cache that
 * expires; the fee rate follows a fixed order of preference over the fee cache's facts. The swaps
 * part parses an offered amount and reads the state of an own lock from the wallet's coins, judged
 * against the final height.
 */
#include "app_core/coins/btc_ltc/swap_services.h"

#include <algorithm>
#include <utility>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "common/unicode_props.h"
#include "wallet_core/swap/swap_watch.h"
#include "contract/message.h"

namespace solvenby::app {

// ---- CoinWalletState ----

std::optional<std::uint64_t> CoinWalletState::answering_sources(std::uint64_t now) const {
  if (!answering_cache) return std::nullopt;
  // A clock set back gives age 0 instead of a wrapped, huge difference, so the count still serves.
  // At exactly kAnsweringCacheSeconds it has expired.
  const std::uint64_t age = answering_cache->time > now ? 0 : now - answering_cache->time;
  if (age >= kAnsweringCacheSeconds) return std::nullopt;
  return answering_cache->count;
}

void CoinWalletState::note_answering(std::uint64_t count, std::uint64_t now) {
  answering_cache = AnsweringCount{count, now};
}

// Each hit names its contract by position, so `entries` has to be the list the round was asked
// with, in the same order. Contracts without a hit keep the spend noted earlier.
void CoinWalletState::note_mempool_round(const std::vector<Hash256>& entries,
                                         const MempoolRoundResult& round, std::uint64_t now) {
  for (const auto& [position, spend] : round.hits) {
    if (position >= entries.size()) continue;
    mempool_spends[entries[static_cast<std::size_t>(position)]] = spend;
  }
  last_mempool_round = MempoolRound{round.sources, round.answered, now};
  answering_cache = AnsweringCount{round.answered, now};
}

std::optional<Hash256> CoinWalletState::mempool_spend_of(const Hash256& contract_key) const {
  const auto it = mempool_spends.find(contract_key);
  if (it == mempool_spends.end()) return std::nullopt;
  return it->second;
}

void CoinWalletState::note_mempool_secrets(const std::vector<Hash256>& hashes,
                                           btc::MempoolWatchReport& report, std::uint64_t now) {
  for (auto& [index, secret] : report.found) {
    if (index >= hashes.size()) continue;
    mempool_secrets.insert_or_assign(hashes[index], std::move(secret));
  }
  // Clearing also destroys a secret whose index matched no hash, so none stays behind in the
  // caller's report.
  report.found.clear();
  last_mempool_round = MempoolRound{report.sources, report.answered, now};
  answering_cache = AnsweringCount{report.answered, now};
}

const Secret* CoinWalletState::mempool_secret(const Hash256& hash) const {
  const auto it = mempool_secrets.find(hash);
  return it == mempool_secrets.end() ? nullptr : &it->second;
}

MessageOr<void> CoinWalletState::watch_contract(const btc::Htlc& contract, std::uint32_t start_height) {
  // A contract already watched is a success that leaves the client alone; restart_client is set
  // only once a new watch has been added.
  if (contract_watches.find(contract) != nullptr) return {};
  const auto [height, hash] = wallet.checkpoint_at(start_height);
  // The watch's chain starts at the genesis block and joins the wallet's
  // own chain at that checkpoint.
  auto watched = contract_watches.watch(contract, {{0, contract_watches.genesis()}, {height, hash}});
  if (!watched) return fail(watched.error().message());
  restart_client = true;
  return {};
}

SwapFeeFacts CoinWalletState::swap_fee_facts(const CachedFee& answer) const {
  SwapFeeFacts facts;
  if (answer.kind != CachedFee::Kind::none) facts.usable = answer.rate;
  if (fee_cache.last_good_estimate) facts.last_good = fee_cache.last_good_estimate->rate;
  facts.partial = answer.fallback;
  return facts;
}

std::uint64_t CoinWalletState::swap_fee_rate(const CachedFee& answer) const {
  return app::swap_fee_rate(swap_fee_facts(answer));
}

std::uint64_t CoinWalletState::swap_fee_rate(std::uint64_t now) const {
  return swap_fee_rate(fee_cache.known_at(now));
}

bool CoinWalletState::touches_watched_contract(const btc::Transaction& tx) const {
  const auto& watched = contract_watches.watches();
  if (watched.empty()) return false;
  for (const auto& out : tx.outputs)
    if (watched.contains(out.script)) return true;
  for (const auto& in : tx.inputs) {
    if (auto prev = wallet.get_tx(in.prevout.txid);
        prev && in.prevout.vout < prev->outputs.size() &&
        watched.contains(prev->outputs[in.prevout.vout].script))
      return true;
    // The other side's funding of a contract this wallet claims is known
    // to the contract's watch only.
    for (const auto& [script, watch] : watched)
      if (const auto* out = watch.graph().txout(in.prevout); out && out->script == script)
        return true;
  }
  return false;
}

std::set<Hash256> CoinWalletState::contract_txids() const {
  std::set<Hash256> out;
  if (contract_watches.empty()) return out;
  for (const auto& t : wallet.transactions())
    if (auto tx = wallet.get_tx(t.txid); tx && touches_watched_contract(*tx)) out.insert(t.txid);
  return out;
}

std::set<Hash256> CoinWalletState::rebroadcast_set(const SwapLockSets& sets, TwinCoin coin) const {
  const auto i = static_cast<std::size_t>(coin);
  // Unsafe ids are held even if also named safe; a contract transaction is held unless named safe.
  // With unsafe {A}, contract transactions {A, B, C} and safe {B}, the result is {A, C}.
  std::set<Hash256> held = sets.unsafe[i];
  for (const Hash256& id : contract_txids())
    if (!sets.safe[i].contains(id)) held.insert(id);
  return held;
}

std::optional<std::uint64_t> known_swap_fee_rate(const SwapFeeFacts& facts) {
  if (!facts.usable && !facts.last_good && !facts.partial) return std::nullopt;
  return swap_fee_rate(facts);
}

// A usable rate is returned as it is, without the floor. Otherwise the last good one, raised to
// the floor if lower, or the default serves, and a partial answer can only raise that: with a
// fallback of 20, a partial 30 gives 30 and a partial 15 gives 20.
std::uint64_t swap_fee_rate(const SwapFeeFacts& facts) {
  if (facts.usable) return *facts.usable;
  const std::uint64_t fallback =
      facts.last_good ? std::max(kSwapFeeFloor, *facts.last_good) : kSwapFeeDefault;
  if (facts.partial && *facts.partial > fallback) return *facts.partial;
  return fallback;
}

}  // namespace solvenby::app

namespace solvenby::swaps {
MessageOr<std::uint64_t> parse_swap_amount(Asset asset, std::string_view text) {
  const auto units = amount::parse_amount(unicode::trim_white_space(text));
  if (units && *units >= 1 && *units <= kMaxSwapAmount) return *units;
  return fail(contract::Message::of("refusals.offerAmount",
                                    {short_name(asset)}));
}

MessageOr<OwnLockCoin> own_lock_coin(Wallet& wallet, const HashLockCondition& lock, std::uint64_t amount,
                                     std::uint64_t final_height, bool regtest, bool sent_by_me) {
  // With a final height of 100 the reference is 101, so a coin in block 100 is marked and one in
  // block 101 is not. kNever itself gets no + 1, which would wrap to 0.
  constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  // A coin is marked when its block lies below the reference, the block
  // after the final one; with no final height known none is.
  const std::uint64_t reference =
      final_height == 0 || final_height == kNever ? kNever : final_height + 1;
  auto listed = wallet::swap_coins_of_lock(wallet, lock.lock_id(), reference);
  if (!listed) return fail(app::wallet_error_text(std::move(listed).error()));
  std::vector<LockedSwapCoin>& coins = *listed;

  const auto spend_of = [](const LockedSwapCoin& c) {
    if (!c.spend) return LockSpend::unspent;
    return c.spend->secret ? LockSpend::claimed : LockSpend::refunded;
  };
  const auto refund_of = [&](const LockedSwapCoin& c) {
    return c.height > kNever - lock.refund_wait ? kNever : c.height + lock.refund_wait;
  };
  OwnLockCoin out;
  if (coins.empty()) {
    out.sent_by_me = sent_by_me;
  } else {
    // The first coin with the exact amount, a payment output and no coinbase is the agreed one.
    // Failing that, the first coin listed still gives refund_from and spent, while outpoint,
    // secret and the settled flags keep their defaults.
    const auto agreed = std::find_if(coins.begin(), coins.end(), [&](const LockedSwapCoin& c) {
      return c.output.amount == amount && !c.coinbase && c.output.kind.is<OutputKind::Payment>();
    });
    const LockedSwapCoin& c = agreed != coins.end() ? *agreed : coins.front();
    out.found =
        agreed != coins.end() ? OwnLockCoin::Found::as_agreed : OwnLockCoin::Found::not_as_agreed;
    out.refund_from = refund_of(c);
    out.spent = spend_of(c);
    if (agreed != coins.end()) {
      out.outpoint = c.outpoint;
      out.height = c.height;
      out.confirmations = c.confirmations;
      out.settled = c.coin_before_ref || (regtest && c.confirmations >= 2);
      if (c.spend) {
        // The tip the coin's confirmations were counted at.
        const std::uint64_t tip = c.confirmations == 0 ? 0 : c.height + c.confirmations - 1;
        // A coin at height 100 with 5 confirmations puts the tip at 104, so a spend in block 103
        // has 2. A spend above the tip counts 0 rather than wrapping.
        const std::uint64_t spend_confirmations =
            tip >= c.spend->height ? tip + 1 - c.spend->height : 0;
        out.spend_settled = c.spend_before_ref || (regtest && spend_confirmations >= 2);
        std::uint64_t paid = 0;
        for (const TxOutput& o : c.spend->tx.outputs)
          paid = o.amount > kNever - paid ? kNever : paid + o.amount;
        out.spend_paid = paid;
      }
      if (c.spend && c.spend->secret)
        out.secret.emplace(ByteView(c.spend->secret->data(), c.spend->secret->size()));
    }
  }
  // Runs last, since `out.secret` is copied from one of these; it covers every listed coin, the
  // ones not chosen too.
  for (LockedSwapCoin& c : coins)
    if (c.spend && c.spend->secret) wipe_span(*c.spend->secret);
  return out;
}
}  // namespace solvenby::swaps
