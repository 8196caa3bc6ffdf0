// SLVB addresses: the bech32m text of a 32-byte lock id for one network,
// with the network's prefix ("slvb", "tslvb", "rslvb") as human-readable
// part and a version byte 0 in front of the payload. Written in lower case
// (64 characters on mainnet, 65 on the test networks); the all-upper-case
// form reads the same.
//
// Decoding is lenient in two ways that callers must allow for: any case of
// the whole text, and leftover bits after the 33rd byte are dropped (so a
// 54-character data part that regroups to 33 bytes is accepted). One lock id
// can thus have several texts: compare addresses by their decoded payload,
// and show or store only what `encode` writes.
//
// Pure functions, safe from any thread; every failure is an AddressError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"

namespace solvenby {

struct AddressError {
  enum class Kind : std::uint8_t {
    BadEncoding = 0,
    WrongNetwork = 1,        // carries the expected prefix
    UnsupportedVersion = 2,  // carries the version byte
    WrongLength = 3,
    InvalidPrefix = 4,
  };
  Kind kind = Kind::BadEncoding;
  std::string expected_prefix;  // WrongNetwork
  std::uint8_t version = 0;     // UnsupportedVersion

  static AddressError bad_encoding() { return {Kind::BadEncoding, {}, 0}; }
  static AddressError wrong_network(std::string_view expected) {
    return {Kind::WrongNetwork, std::string(expected), 0};
  }
  static AddressError unsupported_version(std::uint8_t v) {
    return {Kind::UnsupportedVersion, {}, v};
  }
  static AddressError wrong_length() { return {Kind::WrongLength, {}, 0}; }
  static AddressError invalid_prefix() { return {Kind::InvalidPrefix, {}, 0}; }

  // The display text, e.g. "unsupported address version 1".
  std::string message() const;
  bool operator==(const AddressError&) const = default;
};

namespace address {

// The lower-case address text of a payload; InvalidPrefix when the prefix is
// not a valid human-readable part (1 to 83 characters of ASCII 33..126, not
// of mixed case).
Result<std::string, AddressError> encode(std::string_view prefix, const Hash256& payload);

// The payload of an address of the network whose prefix is given. In order:
// InvalidPrefix for an invalid expected prefix; BadEncoding for any fault of
// the bech32m text (characters, case, separator, length, checksum);
// WrongNetwork when its prefix differs (ignoring case); then, on the data
// regrouped into bytes, WrongLength for none, UnsupportedVersion for a first
// byte other than 0 and WrongLength for a count other than 33.
Result<Hash256, AddressError> decode(std::string_view prefix, std::string_view text);

}  // namespace address
}  // namespace solvenby
