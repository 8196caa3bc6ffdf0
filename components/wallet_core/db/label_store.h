// LabelStore: the names a user gives: contacts ("address_book": lock and
// name), receive address labels ("address_labels") and stake names
// ("stake_names", keyed by the stake's txid text).
//
// Internal to wallet_core (the label and stake code reach it through
// wallet_internal.h). Names are stored as the caller checked them. Each
// operation is one statement unless it says otherwise and joins the
// caller's transaction. Errors: Database for a failed statement or a
// column of the wrong type. Not thread-safe: used through its Wallet, one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A stored contact, undecoded: its lock as stored and its name.
struct ContactRow {
  Bytes lock;
  std::string name;
};

class LabelStore {
 public:
  explicit LabelStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  LabelStore(const LabelStore&) = delete;
  LabelStore& operator=(const LabelStore&) = delete;

  // --- Contacts ---------------------------------------------------------------
  // The contacts by name (case-insensitive), then lock.
  Result<std::vector<ContactRow>, WalletError> contacts() const;
  // Saves the contact of `lock` under `name` (a known lock takes the new
  // name) in one transaction with the count, so at most `limit` contacts
  // are kept: AddressBookFull when a new one would pass it.
  Result<void, WalletError> save_contact(const Hash256& lock, std::string_view name,
                                         std::uint64_t limit);
  // Forgets the contact of `lock` (none: no change).
  Result<void, WalletError> remove_contact(const Hash256& lock);
  // Calls `visit` with each contact's lock, as stored, until it returns
  // true (read one row at a time; the first row that does not read fails
  // the walk).
  Result<void, WalletError> each_contact_lock(
      const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const;

  // --- Address labels -----------------------------------------------------
  // Labels the address of `lock` (replacing its label).
  Result<void, WalletError> put_label(const Hash256& lock, std::string_view label);
  // Forgets the label of `lock`.
  Result<void, WalletError> remove_label(const Hash256& lock);
  // The locks that have a label, as stored.
  Result<std::vector<Bytes>, WalletError> labelled_locks() const;

  // --- Stake names --------------------------------------------------------
  // The stored name of stake `txid_text`; nothing without one.
  Result<std::optional<std::string>, WalletError> stake_name(std::string_view txid_text) const;
  // Names stake `txid_text` (replacing its name).
  Result<void, WalletError> set_stake_name(std::string_view txid_text, std::string_view name);
  // Forgets the name of stake `txid_text`.
  Result<void, WalletError> remove_stake_name(std::string_view txid_text);

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
