// The checks of a pasted Bitcoin or Litecoin recipient against the wallet's
// coin and network, and the address texts of output scripts. White space at
// both ends is ignored; an SLVB address of any of the three SLVB networks is
// always reported as such before any format test. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "btc/address/address_errors.h"
#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::btc {

// A parsed Bitcoin address: the output script a payment to it carries.
struct BtcAddress {
  Bytes script;
  bool operator==(const BtcAddress&) const = default;
};

namespace btc_address {

// Segwit first ("bc", "tb", "bcrt"), else Base58Check of at most 50
// characters with a 21-byte payload of version 0 or 5 (main) or 111 or 196
// (test networks); then the network fit: OtherNetwork with the wallet's.
Result<BtcAddress, BtcAddressError> parse(std::string_view text, BtcNetwork network);

// The standard address text of a script on a Bitcoin network (segwit in
// lower case, P2PKH, P2SH); nothing for other shapes.
std::optional<std::string> from_script(ByteView script, BtcNetwork network);

}  // namespace btc_address

namespace ltc_address {

// The output script (P2PKH, P2SH or a witness program) of a Litecoin
// address of the network.
Result<Bytes, LtcAddressError> parse(std::string_view text, LtcNetwork network);

// The Litecoin address text of a witness program, P2SH or P2PKH script;
// nothing for any other script.
std::optional<std::string> from_script(ByteView script, LtcNetwork network);

}  // namespace ltc_address
}  // namespace solvenby::btc
