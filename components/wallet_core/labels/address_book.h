// The wallet's naming tables: the address book (names for other people's
// SLVB addresses), stake names and the labels of its own receive addresses.
//
// Names and labels are checked on the way in (normalised; more than 40
// characters is NameLength) and clipped to 40 characters on the way out.
// Address texts are trimmed of Unicode white space and decoded for the
// wallet's network; a text that does not decode is the Address error with
// its own sentence. Every write is bound SQL; the contact save runs in one
// transaction. Errors: Address, NameLength, AddressBookFull, NotOurAddress,
// Damaged (a stored receive address that is not this wallet's key) and
// Database. Not thread-safe: one caller per wallet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::address_book {

inline constexpr std::int64_t kMaxContacts = 1000;

// One entry of the address book: the canonical address text of its lock
// and its name as shown.
struct Contact {
  std::string address;
  std::string name;
  bool operator==(const Contact&) const = default;
};

// The book ordered by name (ASCII case ignored), then by lock. A row whose
// lock is not 32 bytes is left out.
Result<std::vector<Contact>, WalletError> list(const Wallet& w);

// Adds a contact or renames an existing one. A name empty after
// normalisation is NameLength; a new address when 1,000 are stored is
// AddressBookFull (renaming is always allowed). Whether the address is one
// of the wallet's own is not checked.
Result<Contact, WalletError> save_contact(Wallet& w, std::string_view address,
                                          std::string_view name);

// Removes a contact; an address not in the book is fine.
Result<void, WalletError> remove_contact(Wallet& w, std::string_view address);

// The name of a stake given by its txid (as 64 hex digits, any case, maybe
// followed by ":" and an output index); nothing for an id that does not
// parse, a stake without a name, or a name that clips to nothing.
Result<std::optional<std::string>, WalletError> stake_name(const Wallet& w, std::string_view id);

// Sets the label of one of the wallet's receive addresses, or clears it for
// a label empty after normalisation. Any other address, change addresses
// included, is NotOurAddress.
Result<void, WalletError> set_address_label(Wallet& w, std::string_view address,
                                            std::string_view label);

// The address text trimmed of Unicode white space and decoded for the
// wallet's network.
Result<Hash256, WalletError> decode_trimmed(const Wallet& w, std::string_view address);

}  // namespace solvenby::address_book
