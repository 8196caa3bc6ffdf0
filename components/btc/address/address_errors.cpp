/*
 * Turns the refusal values of both address checks into the fixed sentences the user reads. The
 * kind picks the sentence, and btc_network_name fills in the one part that varies, the wallet's
 * own network.
 */
#include "btc/address/address_errors.h"

namespace solvenby::btc {

std::string_view btc_network_name(BtcNetwork n) {
  switch (n) {
    case BtcNetwork::Bitcoin:
      return "bitcoin";
    case BtcNetwork::Testnet:
      return "testnet";
    case BtcNetwork::Testnet4:
      return "testnet4";
    case BtcNetwork::Signet:
      return "signet";
    case BtcNetwork::Regtest:
      return "regtest";
  }
  // Reached only by a value outside the enumeration, such as a number cast to it, since the cases
  // above cover its five names.
  return "";
}

std::string BtcAddressError::fmt() const {
  switch (kind) {
    case Kind::OwnChain:
      return "this is a Solvenby (SLVB) address, not a Bitcoin address";
    case Kind::Invalid:
      return "not a valid Bitcoin address (wrong format or checksum)";
    case Kind::OtherNetwork:
      // The network named is the wallet's, not the address's: a tb1 text refused by a main network
      // wallet reads "this wallet uses bitcoin".
      return "this Bitcoin address is for another network (this wallet uses " +
             std::string(btc_network_name(network)) + ")";
    case Kind::Litecoin:
      return "this is a Litecoin address, not a Bitcoin address";
  }
  // A kind outside the enumeration reads as Invalid, so the user never gets an empty message.
  return "not a valid Bitcoin address (wrong format or checksum)";
}

std::string LtcAddressError::fmt() const {
  switch (kind) {
    case Kind::OwnChain:
      return "this is a Solvenby (SLVB) address, not a Litecoin address";
    case Kind::Bitcoin:
      return "this is a Bitcoin address, not a Litecoin address";
    case Kind::Invalid:
      return "not a valid Litecoin address (wrong format or checksum)";
    case Kind::OtherNetwork:
      return "this Litecoin address is for another network";
  }
  return "not a valid Litecoin address (wrong format or checksum)";
}

std::string LtcUnavailable::fmt() const {
  return "Litecoin isn't available on the main network yet";
}

}  // namespace solvenby::btc
