// BtcError: the one error of the Bitcoin and Litecoin wallet. Each kind has
// a fixed English text naming Bitcoin (the app core rewrites the coin words
// for a Litecoin wallet); text() writes it with the carried values.
#pragma once

#include <cstdint>
#include <string>

#include "btc/address/address_errors.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::btc {

struct BtcError {
  // The tag numbers are part of the value; the order is fixed.
  enum class Kind : std::uint8_t {
    KeyDerivation = 0,
    BitcoinAddress = 1,
    LitecoinAddress = 2,
    NotBitcoinWallet = 3,
    NotDeepEnough = 4,
    Store = 5,
    Load = 6,
    Create = 7,
    OtherWallet = 8,
    WrongWords = 9,
    InsufficientFunds = 10,
    AmountTooSmall = 11,
    FeeRateOutOfRange = 12,
    FeeAboveCap = 13,
    Build = 14,
    Sign = 15,
    UpdateDoesNotConnect = 16,
    DataTooLong = 17,
    NoSuchPayment = 18,
    AlreadyConfirmed = 19,
    NotReplaceable = 20,
    ReplacementFeeTooLow = 21,
    ReplacementFailed = 22,
  };

  Kind kind = Kind::Load;
  BtcAddressError btc_address;  // BitcoinAddress
  LtcAddressError ltc_address;  // LitecoinAddress
  SqliteError store;            // Store: the store's error
  std::string refusal;          // Build, ReplacementFailed: the refusal's text
  // InsufficientFunds: needed, available; FeeAboveCap: fee, allowed;
  // DataTooLong: limit, length; ReplacementFeeTooLow: the minimum rate in
  // sat per 1000 weight units (first); UpdateDoesNotConnect: the height.
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // InsufficientFunds: the wallet's own change still on its way back (a
  // payment no block holds yet, or one not yet deep enough), and the blocks
  // it still waits for (0: until a block holds that payment).
  std::uint64_t change_waiting = 0;
  std::uint32_t change_blocks = 0;

  static BtcError of(Kind k);
  static BtcError bitcoin_address(BtcAddressError e);
  static BtcError litecoin_address(LtcAddressError e);
  static BtcError store_failed(SqliteError e);
  static BtcError insufficient_funds(std::uint64_t needed, std::uint64_t available);
  static BtcError fee_above_cap(std::uint64_t fee, std::uint64_t allowed);
  static BtcError build(std::string refusal);
  static BtcError update_does_not_connect(std::uint32_t height);
  static BtcError data_too_long(std::uint64_t length);  // the limit is always 80
  static BtcError replacement_fee_too_low(std::uint64_t min_rate);
  static BtcError replacement_failed(std::string refusal);

  std::string text() const;
  std::string message() const { return text(); }
  bool operator==(const BtcError&) const = default;
};

// An amount in whole coins with " BTC": no decimals for whole coins, eight
// decimals otherwise.
std::string btc_amount_text(std::uint64_t base_units);
// The same amount's number alone.
std::string btc_units_text(std::uint64_t base_units);

inline constexpr std::uint64_t kMaxDataOutput = 80;

}  // namespace solvenby::btc
