// The refusals of the Bitcoin and Litecoin address checks, each with the
// fixed sentence shown to the user, and the networks they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solvenby::btc {

// The Bitcoin networks as the Bitcoin wallet names them in its messages.
enum class BtcNetwork : std::uint8_t {
  Bitcoin = 0,
  Testnet = 1,
  Testnet4 = 2,
  Signet = 3,
  Regtest = 4,
};
// "bitcoin", "testnet", "testnet4", "signet", "regtest"; "" above 4.
std::string_view btc_network_name(BtcNetwork n);

// The Litecoin networks: 0 main, 1 test, 2 regression test.
enum class LtcNetwork : std::uint8_t { Main = 0, Test = 1, Regtest = 2 };

struct BtcAddressError {
  enum class Kind : std::uint8_t { OwnChain = 0, Invalid = 1, OtherNetwork = 2, Litecoin = 3 };
  Kind kind = Kind::Invalid;
  BtcNetwork network = BtcNetwork::Bitcoin;  // OtherNetwork: the wallet's network

  std::string fmt() const;
  bool operator==(const BtcAddressError&) const = default;
};

struct LtcAddressError {
  enum class Kind : std::uint8_t { OwnChain = 0, Bitcoin = 1, Invalid = 2, OtherNetwork = 3 };
  Kind kind = Kind::Invalid;

  std::string fmt() const;
  bool operator==(const LtcAddressError&) const = default;
};

// Litecoin refused on the program's main network (the test is the caller's).
struct LtcUnavailable {
  std::string fmt() const;
  bool operator==(const LtcUnavailable&) const = default;
};

}  // namespace solvenby::btc
