// Reading a Monero address that the user typed or pasted, with one refusal
// for each other kind of address a user is likely to paste by mistake.
//
// parse_address runs its checks in a fixed order and the first that decides
// ends the reading: surrounding Unicode white space trimmed; empty or over
// 128 bytes: Invalid; an SLVB address of any of the three networks:
// SlvbAddress; a Monero address (checksum, network byte, both keys points,
// the kind's tail, nothing left): OtherNetwork for another network, else
// UnusualKind for a featured one, else the address; a segregated-witness
// address of at most 90 characters (bech32 or bech32m, any prefix):
// BitcoinLike; "0x" with 40 hex digits: Ethereum; over 44 bytes: Invalid;
// base58 of 32 bytes from 32 or more characters: Solana, of 25 bytes with a
// Bitcoin, Litecoin or Dogecoin version byte and its double SHA-256
// checksum: BitcoinLike; anything else Invalid. The text is never decoded
// past 128 bytes. Pure; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "xmr/monero_keys.h"

namespace solvenby::xmr {

struct XmrAddressError {
  enum class Kind : std::uint8_t {
    SlvbAddress = 0,
    OtherNetwork = 1,
    UnusualKind = 2,
    BitcoinLike = 3,
    Ethereum = 4,
    Solana = 5,
    Invalid = 6,
  };
  Kind kind = Kind::Invalid;
  std::string_view message() const;
  bool operator==(const XmrAddressError&) const = default;
};

inline constexpr std::size_t kMaxAddressInput = 128;

struct XmrAddress {
  MoneroNetwork network = MoneroNetwork::Stagenet;
  XmrAddressKind kind = XmrAddressKind::Standard;
  std::uint8_t featured_flags = 0;  // Featured only: bit 0 subaddress, 1 payment id, 2 guaranteed
  Key32 spend_public{};
  Key32 view_public{};
  std::optional<std::array<std::uint8_t, 8>> payment_id;

  // The canonical Monero base58 text of the address.
  std::string fmt() const;
  bool operator==(const XmrAddress&) const = default;
};

Result<XmrAddress, XmrAddressError> parse_address(std::string_view text, MoneroNetwork network);

}  // namespace solvenby::xmr
