// Swaps brought back from the notes on chain: what each kind of note gives
// the rebuilt record, and the counters the book knows, which never come
// back (not even after their record was pruned).
#include "app_core/swaps/swap_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_core/swaps/swap_pass.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_signers.h"
#include "common/clock.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::swaps {
namespace {

// The two timeouts are passed in as seen by the side that holds the note: ours belongs to its own
// lock, theirs to the other side's. The hash is the byte 0xab repeated, so a record built from
// this deal must show "ab" 32 times.
SwapDeal deal(bool taker, std::uint8_t litecoin_leg, std::uint32_t ours, std::uint32_t theirs) {
  SwapDeal d;
  d.hash.bytes.fill(0xab);
  d.amount = 777;
  d.our_timeout = ours;
  d.their_timeout = theirs;
  d.their_key[0] = 0x02;
  d.their_key[1] = 0x33;
  d.taker = taker;
  d.litecoin_leg = litecoin_leg;
  return d;
}

// The own lock is in SLVB here, so the other lock is the one on the coin's chain, and
// their_timeout is what gives the height to scan that chain from.
TEST(SwapScan, AnSlvbNoteGivesTheCoinOfItsLock) {
  struct Row {
    const char* name;
    bool taker;
    std::uint8_t litecoin_leg;
    std::uint32_t their_timeout;
    std::uint64_t block;  // of the note's transaction
    Asset coin;
    std::uint32_t coin_height;
    std::uint64_t slvb_height;
  };
  // The coin's scan starts 432 blocks before their_timeout for Bitcoin and 1'728 before it for
  // Litecoin: 1'000 - 432 = 568 and 2'000 - 1'728 = 272. The SLVB scan starts one block before the
  // note's, 500 giving 499. The last two rows hold the edges: the heights are unsigned, so 1'000 -
  // 1'728 and 0 - 1 must stop at 0 instead of wrapping to a huge height that would skip the lock,
  // while 432 - 432 and 1 - 1 reach 0 exactly.
  const Row rows[] = {
      {"maker, Bitcoin", false, 0, 1'000, 500, Asset::btc, 568, 499},
      {"taker, Litecoin", true, 1, 2'000, 500, Asset::ltc, 272, 499},
      {"deadlines under three days saturate", false, 1, 1'000, 0, Asset::ltc, 0, 0},
      {"Bitcoin at exactly three days", false, 0, 432, 1, Asset::btc, 0, 0},
  };
  for (const Row& row : rows) {
    RestoredSwap note;
    note.deal = deal(row.taker, row.litecoin_leg, 1'440, row.their_timeout);
    note.number = 9;
    // One byte differs from the rest, so an id written in reversed order would end in "fe" and
    // fail the check below.
    note.txid.bytes.fill(0x01);
    note.txid.bytes[0] = 0xfe;
    note.vout = 1;
    LockedSwapCoin coin;
    coin.outpoint = OutPoint{note.txid, 1};
    coin.output.amount = 123'456;
    coin.height = row.block;
    const SwapRecord r = restored_record(found_from_slvb_note(note, coin), 1'700'000'000);
    EXPECT_EQ(r.counter, 9u) << row.name;
    EXPECT_EQ(r.maker, !row.taker) << row.name;
    EXPECT_EQ(r.give, Asset::slvb) << row.name;
    EXPECT_EQ(r.coin, row.coin) << row.name;
    EXPECT_EQ(r.give_amount, 123'456u) << row.name;
    EXPECT_EQ(r.get_amount, 777u) << row.name;
    EXPECT_EQ(r.our_timeout, 1'440u) << row.name;
    EXPECT_EQ(r.their_timeout, row.their_timeout) << row.name;
    EXPECT_EQ(r.slvb_from, row.slvb_height) << row.name;
    // Only the scan height of the coin in this swap is compared; which field holds it depends on
    // the coin.
    EXPECT_EQ(row.coin == Asset::ltc ? r.ltc_from : r.btc_from, row.coin_height) << row.name;
    EXPECT_EQ(r.hash, [] {
      std::string h;
      for (int i = 0; i < 32; ++i) h += "ab";
      return h;
    }()) << row.name;
    // The own chain's ids are written in their byte order.
    EXPECT_EQ(r.our_lock_txid, "fe" + [] {
      std::string h;
      for (int i = 0; i < 31; ++i) h += "01";
      return h;
    }()) << row.name;
    EXPECT_TRUE(r.restored) << row.name;
  }
}

// The contract's deadline of 500 matches no row's timeout below, so the expected heights can only
// come from the deal in the note.
btc::Htlc any_contract() {
  const btc::test::TestKeySigner a(0x11), b(0x12);
  return *btc::Htlc::make(btc::HtlcTerms{btc::HtlcTimelock::after(500), Hash256{}, a.public_key(), b.public_key()},
                          btc::BtcNetwork::Regtest);
}

// The roles of the timeouts turn round here: the own lock is on the coin's chain, so our_timeout
// gives the coin's scan height and their_timeout the SLVB one.
TEST(SwapScan, ACoinNoteGivesThatCoin) {
  struct Row {
    const char* name;
    Asset coin;
    std::uint32_t our_timeout;
    std::uint32_t their_timeout;
    std::uint64_t slvb_tip;
    std::uint32_t coin_height;
    std::uint64_t slvb_height;
  };
  // The coin height is our_timeout less the same 432 or 1'728 blocks: 900'432 gives 900'000 and
  // 2'001'728 gives 2'000'000. The SLVB height counts back from the tip by twice their_timeout
  // plus 1'440: 10'000 - (400 + 1'440) = 8'160, and with 300 it is 7'960. In the last row 2 *
  // 5'000 + 1'440 is more than the tip of 3'000, and 100 is less than 432, so both stop at 0.
  const Row rows[] = {
      {"Bitcoin", Asset::btc, 900'432, 200, 10'000, 900'000, 8'160},
      {"Litecoin", Asset::ltc, 2'001'728, 300, 10'000, 2'000'000, 7'960},
      {"a young SLVB chain saturates", Asset::btc, 100, 5'000, 3'000, 0, 0},
  };
  for (const Row& row : rows) {
    Hash256 txid{};
    txid.bytes[0] = 0x01;  // shown last in the usual reversed order
    RestoredCoinSwap note{any_contract(), 4,
                          deal(true, row.coin == Asset::ltc ? 1 : 0, row.our_timeout, row.their_timeout),
                          txid, 0, 55'000};
    const SwapRecord r = restored_record(found_from_coin_note(note, row.coin, row.slvb_tip), 5);
    EXPECT_EQ(r.give, row.coin) << row.name;
    EXPECT_EQ(r.coin, row.coin) << row.name;
    EXPECT_FALSE(r.maker) << row.name;
    EXPECT_EQ(r.give_amount, 55'000u) << row.name;
    EXPECT_EQ(row.coin == Asset::ltc ? r.ltc_from : r.btc_from, row.coin_height) << row.name;
    EXPECT_EQ(r.slvb_from, row.slvb_height) << row.name;
    EXPECT_EQ(r.our_lock_txid, std::string(62, '0') + "01") << row.name;
  }
}

// The counter alone decides whether a swap is known: 7 and 8 carry the same lock_txid here and are
// still taken as two swaps.
TEST(SwapScan, AKnownCounterNeverComesBack) {
  SwapBook book;
  std::vector<std::string> log;
  std::vector<std::uint32_t> watched;
  const auto watch = [&](const SwapRecord& r) { watched.push_back(r.counter); };
  FoundSwap f;
  f.lock_txid = std::string(64, '5');
  std::vector<FoundSwap> found;
  for (std::uint32_t c : {7u, 8u, 7u}) {  // the same swap from two notes
    f.counter = c;
    found.push_back(f);
  }
  // The second 7 is dropped within the same call, so a counter becomes known as soon as its first
  // note is adopted. The watch callback and the log line also come once for each adopted swap, not
  // for each note.
  EXPECT_EQ(adopt_found_swaps(book, found, 100, watch, log), 2u);
  EXPECT_EQ(watched, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(log, (std::vector<std::string>(2, std::string(kFoundOnChainLog))));
  ASSERT_EQ(book.records.size(), 2u);
  EXPECT_EQ(book.known, (std::set<std::uint32_t>{7, 8}));
  EXPECT_TRUE(book.records[0].restored);

  // Once ended and pruned away, the counter stays known: the next scan
  // finds the same notes and brings nothing back.
  for (auto& r : book.records) r.outcome = Outcome::swapped;
  // Keeping 0 ended records empties the book, which leaves book.known as the one trace of both
  // counters. Pruning must not touch that set, or the next scan would bring finished swaps back as
  // open ones.
  EXPECT_EQ(prune_finished(book, 0), 2u);
  EXPECT_TRUE(book.records.empty());
  EXPECT_EQ(adopt_found_swaps(book, found, 200, watch, log), 0u);
  EXPECT_TRUE(book.records.empty());
  EXPECT_EQ(watched.size(), 2u);
  EXPECT_EQ(log.size(), 2u);
}

// Over a real wallet: a Bitcoin lock this wallet sent carries its note; a
// book that lost the swap gets it back from the coin wallet's copy of that
// lock, once.
TEST(SwapScan, ABitcoinLockSentByThisWalletComesBackFromItsNote) {
  constexpr std::uint64_t kNow = 1'700'000'000;
  constexpr std::uint64_t kLocked = 100'000;
  test::WalletDir dir;
  ManualClock clock{kNow};
  WalletOptions o{&clock, &clock};
  auto opened = Wallet::restore(dir.path() / "regtest", Network::regtest, test::test_genesis(),
                                test::test_words(), test::kPassword, test::kFastKdf, nullptr, o);
  ASSERT_TRUE(opened) << opened.error().message();
  Wallet& w = *opened;
  auto state = w.safety().state();
  // The state is read, changed and saved whole, so the other fields keep the values the restored
  // wallet gave them.
  ASSERT_TRUE(state);
  state->chain_time = kNow;
  ASSERT_TRUE(w.safety().save(*state));
  ASSERT_TRUE(wallet::note_price(w, "BTC", 50'000'000'000));
  btc::BtcWallet coin = *btc::BtcWallet::open_in_memory(*wallet::btc_account_key(w));
  const auto [address, index] = *coin.reveal_receive_address();
  (void)index;
  // The coin wallet gets 2'000'000 at its own address, enough to fund the lock of 100'000 with its
  // fee.
  ASSERT_TRUE(coin.apply_update(btc::test::next_block(
      coin, {btc::test::foreign_payment(coin.parse_recipient(address)->script, 2'000'000, 1)})));
  ASSERT_TRUE(coin.apply_update(btc::test::empty_blocks(coin, 3)));

  SwapBook book;
  // Nothing was locked yet.
  auto found = find_lost_swaps(w, book, &coin, nullptr, 10'000);
  // Finding nothing is a success with an empty list, so a caller must check for an error before
  // looking at the size.
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());

  // The reserved number goes into the funding call below and must come back out of the note as the
  // counter, since it is what ties the lock to this wallet's swap keys.
  const std::uint32_t n = *wallet::reserve_swap_keys(w, {});
  const btc::test::TestKeySigner other(0x31);
  SwapDeal d;
  d.hash.bytes.fill(0x44);
  d.amount = 5'000;
  d.our_timeout = 500;
  d.their_timeout = 400;
  d.their_key = other.public_key();
  d.taker = true;
  const std::vector<const btc::BtcWallet*> wallets{&coin};
  auto lock = wallet::fund_btc_swap(w, coin, wallets, n, d, kLocked, 1'000);
  ASSERT_TRUE(lock) << lock.error().message();
  // No block follows this: the lock is found from the wallet's stored copy while still
  // unconfirmed. Without this step the coin wallet would not hold the transaction and the scan
  // would have no note to read.
  ASSERT_TRUE(coin.apply_and_persist(lock->tx, kNow));

  found = find_lost_swaps(w, book, &coin, nullptr, 10'000);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  const FoundSwap& f = found->front();
  EXPECT_EQ(f.counter, n);
  EXPECT_FALSE(f.maker);
  EXPECT_EQ(f.give, Asset::btc);
  EXPECT_EQ(f.coin, Asset::btc);
  EXPECT_EQ(f.give_amount, kLocked);
  EXPECT_EQ(f.get_amount, 5'000u);
  EXPECT_EQ(f.lock_txid, btc::display_hex(lock->tx.txid()));
  // The deal's own timeout of 500 less 432 blocks gives 68.
  EXPECT_EQ(f.coin_height, 500u - 432u);
  // Counted back from the tip passed to the scan: 10'000 - 2'240 = 7'760.
  EXPECT_EQ(f.slvb_height, 10'000u - (2u * 400u + 1'440u));
  // Without the Bitcoin wallet open its notes can't be read.
  EXPECT_TRUE(find_lost_swaps(w, book, nullptr, nullptr, 10'000)->empty());

  std::vector<std::string> log;
  // No watch callback is given, and the swap is adopted all the same.
  EXPECT_EQ(adopt_found_swaps(book, *found, kNow, {}, log), 1u);
  ASSERT_EQ(book.records.size(), 1u);
  // Adopting adds nothing of its own to the record: it equals what restored_record makes from the
  // same find and time.
  EXPECT_EQ(book.records[0], restored_record(f, kNow));
  // The restored record holds enough to work out the terms of its lock again, which a swap needs
  // to be carried on.
  EXPECT_TRUE(lock_terms(book.records[0]));
  // The next scan finds the same note and leaves it: its counter is known.
  found = find_lost_swaps(w, book, &coin, nullptr, 10'000);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace solvenby::swaps
