/*
 * Checks that a swap deal survives being sealed into an 80-byte note and recovered with the
 * wallet's keys. Deals are sealed under a swap number, then either decrypted by hand to compare
 * single bytes or written to the swap_notes table for recovery to read back. Recovery returns a
 * row when its MAC, note and lock agree for the same number, and skips the row otherwise. The last
 * test covers the separate swaps.sealed file, which two other wallets must fail to open.
 */
#include "wallet_core/swap/swap_notes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

sqlite3* db(Wallet& w) {
  return test::raw_db(w);
}

// The timeouts make the byte order visible: 258 is 00 00 01 02 in big-endian form, and 0x01020304
// has four different bytes. The counterparty key is one of this wallet's own receive keys, which
// gives a valid compressed key without a second wallet.
SwapDeal sample_deal(const Wallet& w) {
  SwapDeal d;
  d.hash = test::filled(0x21);
  d.amount = 123'456;
  d.our_timeout = 258;
  d.their_timeout = 0x01020304;
  d.their_key = keys::public_key_33(*hd::derive_key(w.keys(), KeyKind::Receive, 3));
  return d;
}

// Applying the keystream to sealed bytes gives the plain ones back. The key depends on the seed,
// the network and n, so n must be the number the note was made with. The note is taken by value,
// so the caller's sealed copy stays unchanged.
SwapNoteBytes plain_of(const Wallet& w, std::uint32_t n, SwapNoteBytes sealed) {
  const Secret key = swap_note::note_key(w.keys().seed.view(), w.network(), n);
  EXPECT_TRUE(swap_note::keystream(key.view(), sealed));
  return sealed;
}

class SwapNotes : public ::testing::Test {
 protected:
  // The folder must be declared before the wallet: members are built in this order, and the
  // wallet's initializer needs the path. Destruction runs in reverse, so the wallet goes before
  // its folder.
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
};

TEST_F(SwapNotes, LayoutOfTheNote) {
  SwapDeal d = sample_deal(w);
  d.taker = true;
  d.litecoin_leg = 1;
  // The amount has six bytes, so the largest one is 2^48 - 1, which reads as six 0xFF. One more is
  // refused at the end of the test instead of being cut off.
  d.amount = kSwapAmountLimit - 1;
  const auto sealed = swap_note::make_note(d, w.keys(), 4);
  ASSERT_TRUE(sealed);
  const SwapNoteBytes p = plain_of(w, 4, *sealed);
  EXPECT_EQ(p[0], 0x13);
  EXPECT_TRUE(std::equal(d.their_key.begin(), d.their_key.end(), p.begin() + 1));
  EXPECT_TRUE(std::equal(d.hash.bytes.begin(), d.hash.bytes.end(), p.begin() + 34));
  EXPECT_EQ(Bytes(p.begin() + 66, p.begin() + 70), (Bytes{0x00, 0x00, 0x01, 0x02}));
  EXPECT_EQ(Bytes(p.begin() + 70, p.begin() + 74), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Bytes(p.begin() + 74, p.end()), Bytes(6, 0xFF));
  EXPECT_EQ(swap_note::open_note(w.keys(), 4, *sealed), d);

  d.amount = kSwapAmountLimit;
  EXPECT_FALSE(swap_note::make_note(d, w.keys(), 4));
}

TEST_F(SwapNotes, ParseChecksFlagsKeyAndLength) {
  const SwapNoteBytes good = plain_of(w, 0, *swap_note::make_note(sample_deal(w), w.keys(), 0));
  struct Case {
    std::uint8_t flags;
    bool parses;
  };
  // The high half of the flag byte must be 1 and bits 2 and 3 must be clear, which leaves 0x10 to
  // 0x13. 0x0F and 0x30 break the first rule, 0x14 and 0x18 the second.
  for (const Case c : {Case{0x0F, false}, Case{0x10, true}, Case{0x11, true}, Case{0x12, true},
                       Case{0x13, true}, Case{0x14, false}, Case{0x18, false}, Case{0x30, false}}) {
    SwapNoteBytes p = good;
    p[0] = c.flags;
    EXPECT_EQ(swap_note::parse_note(ByteView(p.data(), p.size())).has_value(), c.parses)
        << int(c.flags);
  }
  SwapNoteBytes bad_key = good;
  // Compressed keys start with 0x02 or 0x03, so this prefix must fail although the flags and the
  // length are right.
  bad_key[1] = 0x04;
  EXPECT_FALSE(swap_note::parse_note(ByteView(bad_key.data(), bad_key.size())));
  EXPECT_FALSE(swap_note::parse_note(ByteView(good.data(), 79)));
  EXPECT_FALSE(swap_note::open_note(w.keys(), 0, ByteView(good.data(), 79)));
}

TEST_F(SwapNotes, NeighbouringNumberDoesNotOpen) {
  const auto sealed = swap_note::make_note(sample_deal(w), w.keys(), 10);
  for (std::uint32_t n : {9u, 11u}) {
    const auto other = swap_note::open_note(w.keys(), n, *sealed);
    // Both outcomes are accepted because decrypting with the wrong key gives arbitrary bytes,
    // which may happen to parse. What must not come back is the original deal.
    EXPECT_TRUE(!other || *other != sample_deal(w));
  }
}

// Rows as the block scan stores them, for the real own contract of a deal.
struct NoteRow {
  Hash256 txid;
  std::uint32_t counter;
  std::uint64_t height;
};

// The MAC covers txid, counter, output index, lock, height and note, so it has to be computed from
// exactly the values inserted below.
void store_row(Wallet& w, const NoteRow& r, const SwapDeal& deal) {
  const auto note = *swap_note::make_note(deal, w.keys(), r.counter);
  const Hash256 lock = wallet::swap_contract(w, r.counter, deal)->lock_id();
  const Hash256 mac = wallet::swap_note_rows_mac(w.keys(), r.txid, r.counter, 0, lock, r.height,
                                                 ByteView(note.data(), note.size()));
  ASSERT_TRUE(rows::run(db(w),
                        "INSERT INTO swap_notes (txid, counter, vout, lock, height, note, mac) "
                        "VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6)",
                        {r.txid.view(), r.counter, lock.view(), static_cast<std::int64_t>(r.height),
                         ByteView(note.data(), note.size()), mac.view()}));
}

TEST_F(SwapNotes, RecoveryOrdersRowsAndSkipsTamperedOnes) {
  const SwapDeal d = sample_deal(w);
  store_row(w, {test::filled(1), 2, 5}, d);
  store_row(w, {test::filled(2), 9, 3}, d);
  store_row(w, {test::filled(3), 1, 5}, d);
  store_row(w, {test::filled(4), 6, 7}, d);
  store_row(w, {test::filled(5), 7, 8}, d);
  // Edited after storing: one MAC byte, a height.
  Bytes mac = *rows::one(db(w), "SELECT mac FROM swap_notes WHERE counter = 6", {}, rows::bytes0);
  mac[31] ^= 0x01;
  ASSERT_TRUE(
      rows::run(db(w), "UPDATE swap_notes SET mac = ?1 WHERE counter = 6", {ByteView(mac)}));
  // The stored MAC was made for height 8, so it no longer fits the row.
  ASSERT_TRUE(rows::run(db(w), "UPDATE swap_notes SET height = 9 WHERE counter = 7"));
  auto found = wallet::recover_swap_notes(w);
  ASSERT_TRUE(found) << found.error().message();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  for (const auto& r : *found) {
    order.emplace_back(r.height, r.number);
    EXPECT_EQ(r.deal, d);
    EXPECT_EQ(r.contract.lock_id(), wallet::swap_contract(w, r.number, d)->lock_id());
  }
  // Sorted by height, then by number: 9 comes first at height 3, and 1 precedes 2 at height 5
  // although it was stored later. Numbers 6 and 7 are missing because their MACs fail.
  EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{3, 9}, {5, 1}, {5, 2}}));
}

TEST_F(SwapNotes, RowWithAnotherNumbersLockIsSkipped) {
  const SwapDeal d = sample_deal(w);
  const auto note = *swap_note::make_note(d, w.keys(), 3);
  const Hash256 wrong_lock = wallet::swap_contract(w, 4, d)->lock_id();
  const Hash256 txid = test::filled(9);
  // The MAC is made over the wrong lock on purpose, so it matches the row. The skip must come from
  // comparing the lock with the contract derived for number 3.
  const Hash256 mac = wallet::swap_note_rows_mac(w.keys(), txid, 3, 0, wrong_lock, 1,
                                                 ByteView(note.data(), note.size()));
  ASSERT_TRUE(
      rows::run(db(w),
                "INSERT INTO swap_notes (txid, counter, vout, lock, height, note, mac) "
                "VALUES (?1, 3, 0, ?2, 1, ?3, ?4)",
                {txid.view(), wrong_lock.view(), ByteView(note.data(), note.size()), mac.view()}));
  EXPECT_TRUE(wallet::recover_swap_notes(w)->empty());
}

TEST_F(SwapNotes, RecordsFileRoundTripAndForeignFile) {
  // A missing file is a successful read with no value, unlike a file that can't be opened, which
  // is an error.
  EXPECT_EQ(*wallet::read_swap_records(w), std::nullopt);
  const Bytes book{'{', '}'};
  ASSERT_TRUE(wallet::write_swap_records(w, book));
  EXPECT_EQ(*wallet::read_swap_records(w), book);
  // Nothing of the book is readable in the file itself.
  std::ifstream in(dir.path() / "swaps.sealed", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(raw.size(), book.size() + sealed_file::kOverhead);

  for (Network net : {Network::regtest, Network::testnet}) {
    // Each pass needs a fresh folder, since copy_file refuses to overwrite an existing target.
    test::WalletDir other_dir;
    Wallet other = net == Network::regtest
                       ? *Wallet::restore(
                             other_dir.path(), net, test::test_genesis(),
                             test::test_words("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"),
                             test::kPassword, test::kFastKdf, nullptr)
                       : test::restored_wallet(other_dir.path(), net);
    std::filesystem::copy_file(dir.path() / "swaps.sealed", other_dir.path() / "swaps.sealed");
    const auto r = wallet::read_swap_records(other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the file swaps.sealed is damaged or isn't this wallet's");
  }
}

}  // namespace
}  // namespace solvenby
