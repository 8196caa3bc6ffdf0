// The receive addresses the wallet hands out beyond the current one: fresh
// addresses on request, the list of own addresses that matter to the user,
// the address for a payment request, and the position of an own address.
//
// Receiving is refused (PhraseNotConfirmed) until the recovery phrase is
// confirmed. Every stored row handed out is checked against the keys
// (Damaged "a stored address does not match this wallet's keys"). Ten or
// more handed-out addresses still waiting to be paid stop new ones
// (WaitingAddresses); then payment requests rotate through the unlabelled
// ones with the counter "request_turn". While an inheritance plan is on,
// everything goes to the plan's address (PlanAddressOnly for new_address).
// Errors also: NameLength, NotOurAddress, Address, Key, Database. Not
// thread-safe: one caller per wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::receive {

inline constexpr std::size_t kMaxUnpaid = 10;

// One of the wallet's receive addresses as the receive screen lists it.
struct OwnAddress {
  std::string address;
  std::optional<std::string> label;
  bool paid = false;     // a coin (spent or not) was ever at it
  bool current = false;  // the address shown as the receive address
  bool operator==(const OwnAddress&) const = default;
};

struct RequestAddress {
  std::string address;
  bool plan = false;  // the address of the inheritance plan that is on
};

// Where an own address sits: the change chain or the receive chain, and its
// index there.
struct AddressPosition {
  bool change = false;
  std::uint32_t index = 0;
};

// A fresh receive address (the unused one after the current one), marked
// used together with its label in one transaction, then the address gap is
// topped up. A failed top-up is returned; the address stays handed out.
Result<std::string, WalletError> new_address(Wallet& w, std::string_view label);

// Used, labelled and current receive addresses, highest index first.
Result<std::vector<OwnAddress>, WalletError> own_addresses(Wallet& w);

// The address to put into a payment request.
Result<RequestAddress, WalletError> request_payment_address(Wallet& w);

// The position of an address text (ASCII white space trimmed) among the
// wallet's receive and change addresses; NotOurAddress for any other.
Result<AddressPosition, WalletError> decode_address_text(const Wallet& w, std::string_view address);

}  // namespace solvenby::receive
