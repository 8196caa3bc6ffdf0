/*
 * Builds the wallet's error values and turns them into sentences for the user. Each factory starts
 * from of(), which sets the kind, and then fills the fields that kind uses. The numbers share two
 * general fields, first and second, whose meaning depends on the kind, so a factory and its case
 * in text() must be changed together. Some details, such as the database error and the refusal
 * strings, are carried for callers but left out of the text.
 */
#include "btc/wallet/btc_error.h"

#include <fmt/format.h>

namespace solvenby::btc {

BtcError BtcError::of(Kind k) {
  BtcError e;
  e.kind = k;
  return e;
}

BtcError BtcError::bitcoin_address(BtcAddressError a) {
  BtcError e = of(Kind::BitcoinAddress);
  e.btc_address = a;
  return e;
}

BtcError BtcError::litecoin_address(LtcAddressError a) {
  BtcError e = of(Kind::LitecoinAddress);
  e.ltc_address = a;
  return e;
}

BtcError BtcError::store_failed(SqliteError s) {
  BtcError e = of(Kind::Store);
  e.store = std::move(s);
  return e;
}

// Leaves change_waiting and change_blocks alone; a caller that knows of unconfirmed or immature
// change sets them afterwards, and text() then adds the second half of its sentence.
BtcError BtcError::insufficient_funds(std::uint64_t needed, std::uint64_t available) {
  BtcError e = of(Kind::InsufficientFunds);
  e.first = needed;
  e.second = available;
  return e;
}

BtcError BtcError::fee_above_cap(std::uint64_t fee, std::uint64_t allowed) {
  BtcError e = of(Kind::FeeAboveCap);
  e.first = fee;
  e.second = allowed;
  return e;
}

BtcError BtcError::build(std::string refusal) {
  BtcError e = of(Kind::Build);
  e.refusal = std::move(refusal);
  return e;
}

// The height is kept in first for callers; the sentence does not show it.
BtcError BtcError::update_does_not_connect(std::uint32_t height) {
  BtcError e = of(Kind::UpdateDoesNotConnect);
  e.first = height;
  return e;
}

// Here first is the limit and second the actual length, the order in which text() prints them.
BtcError BtcError::data_too_long(std::uint64_t length) {
  BtcError e = of(Kind::DataTooLong);
  e.first = kMaxDataOutput;
  e.second = length;
  return e;
}

// The rate is in satoshis per 1000 weight units, which is 250 virtual bytes; text() converts it to
// sat/vB.
BtcError BtcError::replacement_fee_too_low(std::uint64_t min_rate) {
  BtcError e = of(Kind::ReplacementFeeTooLow);
  e.first = min_rate;
  return e;
}

BtcError BtcError::replacement_failed(std::string refusal) {
  BtcError e = of(Kind::ReplacementFailed);
  e.refusal = std::move(refusal);
  return e;
}

// Whole coins print without decimals, anything else with all eight. The fraction is padded with
// zeros, or one unit would read as 0.1: 100000000 gives "1", 150000000 gives "1.50000000" and 1
// gives "0.00000001". Integer arithmetic keeps every amount exact.
std::string btc_units_text(std::uint64_t units) {
  constexpr std::uint64_t kCoin = 100'000'000;
  if (units % kCoin == 0) return fmt::format("{}", units / kCoin);
  return fmt::format("{}.{:08}", units / kCoin, units % kCoin);
}

std::string btc_amount_text(std::uint64_t units) { return btc_units_text(units) + " BTC"; }

std::string BtcError::text() const {
  switch (kind) {
    case Kind::KeyDerivation:
      return "could not derive a Bitcoin key from the recovery seed";
    case Kind::BitcoinAddress:
      return btc_address.fmt();
    case Kind::LitecoinAddress:
      return ltc_address.fmt();
    case Kind::NotBitcoinWallet:
      return "this is not a Bitcoin wallet";
    case Kind::NotDeepEnough:
      return "a payment this would spend is no longer confirmed deeply enough; review it again";
    case Kind::Store:
      return "the Bitcoin wallet file could not be read or written";
    case Kind::Load:
      return "the Bitcoin wallet file could not be loaded";
    case Kind::Create:
      return "the Bitcoin wallet file could not be created";
    case Kind::OtherWallet:
      return "this Bitcoin wallet file belongs to another recovery phrase or network";
    case Kind::WrongWords:
      return "these recovery words do not belong to this Bitcoin wallet";
    case Kind::InsufficientFunds: {
      std::string out = "not enough spendable bitcoin: " + btc_amount_text(first) + " needed, " +
                        btc_amount_text(second) + " can be spent now";
      // Without waiting change the sentence ends here. Otherwise it also tells the user when more
      // can be spent.
      if (change_waiting == 0) return out;
      out += "; " + btc_amount_text(change_waiting) + " of change from a payment on its way can be spent ";
      // Zero blocks means the wait is for the payment's first confirmation, so no number is given.
      // Otherwise the count is printed, as "in 1 more block" or "in 3 more blocks".
      if (change_blocks == 0) return out + "once a block holds that payment";
      return out + fmt::format("in {} more {}", change_blocks, change_blocks == 1 ? "block" : "blocks");
    }
    case Kind::AmountTooSmall:
      return "the amount is too small to send on the Bitcoin network";
    case Kind::FeeRateOutOfRange:
      return "the fee rate must be between 1 and 1000 sat/vB";
    case Kind::FeeAboveCap:
      return "the fee of " + btc_amount_text(first) + " is more than " + btc_amount_text(second) +
             " allowed for this payment";
    case Kind::Build:
      return "could not build the Bitcoin transaction";
    case Kind::Sign:
      return "could not sign every input of the Bitcoin transaction";
    case Kind::UpdateDoesNotConnect:
      return "the update does not connect to this wallet's chain";
    case Kind::DataTooLong:
      return fmt::format("a data output holds at most {} bytes, not {}", first, second);
    case Kind::NoSuchPayment:
      return "this wallet has no such unconfirmed payment to replace";
    case Kind::AlreadyConfirmed:
      return "the payment is already confirmed, so it cannot be replaced";
    case Kind::NotReplaceable:
      return "the payment did not allow replacement";
    case Kind::ReplacementFeeTooLow:
      return fmt::format("a replacement must pay at least {} sat/vB",
                         first / 250 + (first % 250 != 0 ? 1 : 0));
    case Kind::ReplacementFailed:
      return "could not prepare the replacement";
  }
  // Only a kind outside the cases above gets here, and it reads the same as Load. With no default
  // label in the switch, compilers can warn when a new kind lacks a case.
  return "the Bitcoin wallet file could not be loaded";
}

}  // namespace solvenby::btc
