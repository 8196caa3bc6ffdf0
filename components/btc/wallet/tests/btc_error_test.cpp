/*
 * Pins the numeric kind and the exact user-facing text of BtcError values built through its
 * factories, with no wallet or store involved. A table walks the kinds in numeric order, a second
 * test takes the amount and rate formatting to its limits, and a third covers the tail that a
 * shortage of funds gains when change is on its way. The texts are compared whole, so rewording a
 * message or reordering the enum fails here until the tables follow.
 */
#include "btc/wallet/btc_error.h"

#include <gtest/gtest.h>

namespace solvenby::btc {
namespace {

using K = BtcError::Kind;

TEST(BtcError, EveryKindHasItsTagAndText) {
  struct Case {
    BtcError error;
    int tag;
    const char* text;
  };
  // Rows stand in tag order, since the loop counts along with them. The details given to
  // store_failed, build and replacement_failed must stay out of the text: "database is locked"
  // yields only the general sentence about the wallet file.
  const Case cases[] = {
      {BtcError::of(K::KeyDerivation), 0, "could not derive a Bitcoin key from the recovery seed"},
      {BtcError::bitcoin_address({BtcAddressError::Kind::OtherNetwork, BtcNetwork::Signet}), 1,
       "this Bitcoin address is for another network (this wallet uses signet)"},
      {BtcError::litecoin_address({LtcAddressError::Kind::Bitcoin}), 2,
       "this is a Bitcoin address, not a Litecoin address"},
      {BtcError::of(K::NotBitcoinWallet), 3, "this is not a Bitcoin wallet"},
      {BtcError::of(K::NotDeepEnough), 4,
       "a payment this would spend is no longer confirmed deeply enough; review it again"},
      {BtcError::store_failed({5, "database is locked"}), 5,
       "the Bitcoin wallet file could not be read or written"},
      {BtcError::of(K::Load), 6, "the Bitcoin wallet file could not be loaded"},
      {BtcError::of(K::Create), 7, "the Bitcoin wallet file could not be created"},
      {BtcError::of(K::OtherWallet), 8,
       "this Bitcoin wallet file belongs to another recovery phrase or network"},
      {BtcError::of(K::WrongWords), 9, "these recovery words do not belong to this Bitcoin wallet"},
      {BtcError::insufficient_funds(150'000'000, 100'000'000), 10,
       "not enough spendable bitcoin: 1.50000000 BTC needed, 1 BTC can be spent now"},
      {BtcError::of(K::AmountTooSmall), 11,
       "the amount is too small to send on the Bitcoin network"},
      {BtcError::of(K::FeeRateOutOfRange), 12, "the fee rate must be between 1 and 1000 sat/vB"},
      {BtcError::fee_above_cap(1, 200'000'000), 13,
       "the fee of 0.00000001 BTC is more than 2 BTC allowed for this payment"},
      {BtcError::build("no utxos"), 14, "could not build the Bitcoin transaction"},
      {BtcError::of(K::Sign), 15, "could not sign every input of the Bitcoin transaction"},
      {BtcError::update_does_not_connect(812), 16,
       "the update does not connect to this wallet's chain"},
      {BtcError::data_too_long(81), 17, "a data output holds at most 80 bytes, not 81"},
      {BtcError::of(K::NoSuchPayment), 18,
       "this wallet has no such unconfirmed payment to replace"},
      {BtcError::of(K::AlreadyConfirmed), 19,
       "the payment is already confirmed, so it cannot be replaced"},
      {BtcError::of(K::NotReplaceable), 20, "the payment did not allow replacement"},
      {BtcError::replacement_fee_too_low(3'251), 21, "a replacement must pay at least 14 sat/vB"},
      {BtcError::replacement_failed("x"), 22, "could not prepare the replacement"},
  };
  int expected_tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A skipped, repeated or misplaced row breaks the count at that row; the next check ties the
    // same number to the enum's own value.
    EXPECT_EQ(c.tag, expected_tag++);
    EXPECT_EQ(static_cast<int>(c.error.kind), c.tag);
    EXPECT_EQ(c.error.text(), c.text);
  }
  // Tags 0 to 22 make 23 rows. A kind appended to the enum needs its own row and a higher count
  // here, as the loop sees only what the table lists.
  EXPECT_EQ(expected_tag, 23);
}

TEST(BtcError, AmountsAndRatesAtTheirEdges) {
  struct Case {
    std::uint64_t units;
    const char* text;
  };
  // Whole coins print without a decimal point; any remainder prints all eight digits, zeros
  // included, so 100'000'001 gives 1.00000001.
  const Case amounts[] = {{0, "0 BTC"},
                          {1, "0.00000001 BTC"},
                          {100'000'000, "1 BTC"},
                          {100'000'001, "1.00000001 BTC"},
                          {2'100'000'000'000'000, "21000000 BTC"},
                          {UINT64_MAX, "184467440737.09551615 BTC"}};
  for (const Case& c : amounts) EXPECT_EQ(btc_amount_text(c.units), c.text);

  struct Rate {
    std::uint64_t rate;
    const char* text;
  };
  // The rate is per 1000 weight units and the text per vbyte, so it is divided by 250 and rounded
  // up: 251 gives 2. The largest value guards the rounding, because adding 249 before dividing
  // would wrap around and print 0.
  const Rate rates[] = {{250, "a replacement must pay at least 1 sat/vB"},
                        {251, "a replacement must pay at least 2 sat/vB"},
                        {0, "a replacement must pay at least 0 sat/vB"},
                        {UINT64_MAX, "a replacement must pay at least 73786976294838207 sat/vB"}};
  for (const Rate& r : rates) EXPECT_EQ(BtcError::replacement_fee_too_low(r.rate).text(), r.text);
  // The text of this kind leaves its number out, so the field is read directly.
  EXPECT_EQ(BtcError::update_does_not_connect(812).first, 812u);
}

TEST(BtcError, NotEnoughTellsTheChangeOnItsWay) {
  struct Case {
    std::uint64_t change;
    std::uint32_t blocks;
    const char* tail;
  };
  // Zero change adds no tail. Zero blocks with change means the payment is not in a block yet; one
  // and two blocks check singular and plural.
  const Case cases[] = {
      {0, 0, ""},
      {50'000'000, 0, "; 0.50000000 BTC of change from a payment on its way can be spent once a block holds that payment"},
      {100'000'000, 1, "; 1 BTC of change from a payment on its way can be spent in 1 more block"},
      {1, 2, "; 0.00000001 BTC of change from a payment on its way can be spent in 2 more blocks"},
  };
  for (const Case& c : cases) {
    BtcError e = BtcError::insufficient_funds(150'000'000, 0);
    // The factory takes only the needed and available amounts; the change is set afterwards, so
    // text() has to read these fields when called.
    e.change_waiting = c.change;
    e.change_blocks = c.blocks;
    EXPECT_EQ(e.text(), std::string("not enough spendable bitcoin: 1.50000000 BTC needed, 0 BTC can be spent now") + c.tail);
  }
}

}  // namespace
}  // namespace solvenby::btc
