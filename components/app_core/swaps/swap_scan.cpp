/*
 * Rebuilds swaps from the notes found in this wallet's locks and adds them to the book. Two
 * converters, one for SLVB locks and one for coin locks, share terms_of and reckon the start
 * heights from deadlines, coin heights or the tip. find_lost runs both over three sources, and the
 * two public scans differ only in how they reach a coin wallet. Scanning leaves the book as it is;
 * adopt_found_swaps is the separate step that changes it.
 */
#include "app_core/swaps/swap_scan.h"

#include "btc/primitives/transaction.h"
#include "app_core/text/text_helpers.h"

namespace solvenby::swaps {

namespace {

// Heights are unsigned, so a plain 5 - 9 would wrap to a huge height; here it gives 0.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

FoundSwap terms_of(const SwapDeal& deal, std::uint32_t counter) {
  FoundSwap f;
  f.counter = counter;
  // The deal stores the taker's side of the role and the found swap the maker's, so the flag is
  // turned round.
  f.maker = !deal.taker;
  f.hash = deal.hash;
  f.their_key = deal.their_key;
  f.our_timeout = deal.our_timeout;
  f.their_timeout = deal.their_timeout;
  f.get_amount = deal.amount;
  return f;
}

}  // namespace

FoundSwap found_from_slvb_note(const RestoredSwap& note, const LockedSwapCoin& coin) {
  FoundSwap f = terms_of(note.deal, note.number);
  f.give = Asset::slvb;
  f.coin = note.deal.litecoin_leg == 0 ? Asset::btc : Asset::ltc;
  f.give_amount = coin.output.amount;
  f.lock_txid = app::hash_hex(note.txid);
  // One block before the one that holds the lock: a coin at height 500 gives 499.
  f.slvb_height = minus_or_zero(coin.height, 1);
  // The other side locked on the coin chain, where a deadline is a height, so the start is
  // reckoned back from it: a Bitcoin deadline of 900,432 gives 900,000.
  f.coin_height = static_cast<std::uint32_t>(
      minus_or_zero(note.deal.their_timeout, coin_blocks_of_three_days(f.coin)));
  return f;
}

FoundSwap found_from_coin_note(const RestoredCoinSwap& note, Asset coin, std::uint64_t slvb_tip) {
  FoundSwap f = terms_of(note.deal, note.number);
  f.give = coin;
  f.coin = coin;
  f.give_amount = note.amount;
  f.lock_txid = btc::display_hex(note.txid);
  f.coin_height = static_cast<std::uint32_t>(
      minus_or_zero(note.deal.our_timeout, coin_blocks_of_three_days(coin)));
  // The SLVB deadline is a count of blocks, not a height, so the start is reckoned back from the
  // tip: with a count of 1,000 and a tip of 10,000 it is 10,000 - 3,440 = 6,560. Widening first
  // keeps the doubling from wrapping at 32 bits.
  f.slvb_height = minus_or_zero(slvb_tip, 2 * std::uint64_t{note.deal.their_timeout} + 1'440);
  return f;
}

namespace {

// A coin wallet's swap notes, or none while it isn't open.
using CoinNotes =
    std::function<std::optional<Result<std::vector<RestoredCoinSwap>, WalletError>>()>;

MessageOr<std::vector<FoundSwap>> find_lost(Wallet& wallet, const SwapBook& book,
                                            const CoinNotes& btc, const CoinNotes& ltc,
                                            std::uint64_t slvb_tip) {
  std::vector<FoundSwap> out;
  auto notes = wallet::recover_swap_notes(wallet);
  if (!notes) return fail(contract::Message(notes.error().message()));
  for (const RestoredSwap& note : *notes) {
    if (book.known.contains(note.number)) continue;
    auto coins = wallet::swap_coins_of_lock(wallet, note.contract.lock_id(), slvb_tip);
    if (!coins) return fail(contract::Message(coins.error().message()));
    for (const LockedSwapCoin& c : *coins) {
      // Only the coin at the note's own outpoint counts; when none matches, the note yields no
      // swap.
      if (c.outpoint.txid == note.txid && c.outpoint.index == note.vout) {
        out.push_back(found_from_slvb_note(note, c));
        break;
      }
    }
  }
  const std::pair<Asset, const CoinNotes*> coins[] = {{Asset::btc, &btc}, {Asset::ltc, &ltc}};
  for (const auto& [asset, notes_of] : coins) {
    auto found = (*notes_of)();
    // A wallet that isn't open is passed over, while a read that fails ends the scan and drops
    // what was collected so far.
    if (!found) continue;
    if (!*found) return fail(contract::Message(found->error().message()));
    for (const RestoredCoinSwap& note : **found) {
      if (book.known.contains(note.number)) continue;
      out.push_back(found_from_coin_note(note, asset, slvb_tip));
    }
  }
  return out;
}

}  // namespace

MessageOr<std::vector<FoundSwap>> find_lost_swaps(Wallet& wallet, const SwapBook& book,
                                                  btc::BtcWallet* btc_wallet,
                                                  btc::BtcWallet* ltc_wallet,
                                                  std::uint64_t slvb_tip) {
  auto notes = [&](btc::BtcWallet* coin) -> CoinNotes {
    // The pointer is captured by value because the outer lambda's parameter is gone by the time
    // find_lost calls this.
    return [&wallet, coin]() -> std::optional<Result<std::vector<RestoredCoinSwap>, WalletError>> {
      if (coin == nullptr) return std::nullopt;
      return wallet::recover_btc_swaps(wallet, *coin);
    };
  };
  return find_lost(wallet, book, notes(btc_wallet), notes(ltc_wallet), slvb_tip);
}

MessageOr<std::vector<FoundSwap>> find_lost_swaps_of(Wallet& wallet, const SwapBook& book,
                                                     app::SwapCoinAccess* btc,
                                                     app::SwapCoinAccess* ltc,
                                                     std::uint64_t slvb_tip) {
  auto notes = [&](app::SwapCoinAccess* coin) -> CoinNotes {
    return [&wallet, coin]() -> std::optional<Result<std::vector<RestoredCoinSwap>, WalletError>> {
      if (coin == nullptr) return std::nullopt;
      return coin->recover_swaps(wallet);
    };
  };
  return find_lost(wallet, book, notes(btc), notes(ltc), slvb_tip);
}

std::size_t adopt_found_swaps(SwapBook& book, const std::vector<FoundSwap>& found, std::uint64_t now,
                              const std::function<void(const SwapRecord&)>& watch,
                              std::vector<std::string>& log) {
  std::size_t added = 0;
  for (const FoundSwap& f : found) {
    // The same counter may come from two notes (a lock sent again).
    if (!book.known.insert(f.counter).second) continue;
    SwapRecord record = restored_record(f, now);
    // The record is moved into the book afterwards, so a reference kept by `watch` would not point
    // at the stored one.
    if (watch) watch(record);
    log.emplace_back(kFoundOnChainLog);
    book.records.push_back(std::move(record));
    ++added;
  }
  return added;
}

}  // namespace solvenby::swaps
