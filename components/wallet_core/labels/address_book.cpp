// The address book, stake names and address labels.
#include "wallet_core/labels/address_book.h"

#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/records/labels.h"

namespace solvenby::address_book {
namespace {

Result<std::string, WalletError> encode(const Wallet& w, const Hash256& lock) {
  auto text = address::encode(w.params().address_prefix, lock);
  if (!text) return fail(WalletError::address(text.error()));
  return std::move(*text);
}

// A name or label checked for storing: nothing for an empty one.
Result<std::optional<std::string>, WalletError> checked_name(std::string_view text) {
  auto name = labels::check_name(text);
  if (!name) return fail(WalletError::of(WalletError::Kind::NameLength));
  return std::move(*name);
}

}  // namespace

// White space around the address is dropped before decoding, so pasted text works; the prefix is
// that of the wallet's own network parameters.
Result<Hash256, WalletError> decode_trimmed(const Wallet& w, std::string_view text) {
  auto lock = address::decode(w.params().address_prefix, unicode::trim_white_space(text));
  if (!lock) return fail(WalletError::address(lock.error()));
  return *lock;
}

Result<std::vector<Contact>, WalletError> list(const Wallet& w) {
  const auto stored = SOLVENBY_TRY(wallet_detail::parts(w).labels.contacts());
  std::vector<Contact> out;
  for (const ContactRow& row : stored) {
    // A row whose lock has another length cannot become a Hash256 and is left out, so it does not
    // cost the user the rest of the list.
    if (row.lock.size() != 32) continue;
    out.push_back(
        Contact{SOLVENBY_TRY(encode(w, Hash256::from(row.lock))), labels::clip_name(row.name)});
  }
  return out;
}

Result<Contact, WalletError> save_contact(Wallet& w, std::string_view address,
                                          std::string_view name) {
  const Hash256 lock = SOLVENBY_TRY(decode_trimmed(w, address));
  const auto checked = SOLVENBY_TRY(checked_name(name));
  // A contact must have a name, so an empty one gets the same error as one that is too long.
  if (!checked) return fail(WalletError::of(WalletError::Kind::NameLength));
  SOLVENBY_TRY(wallet_detail::parts(w).labels.save_contact(
      lock, *checked, static_cast<std::uint64_t>(kMaxContacts)));
  // Returns the address encoded anew and the cleaned name, which may differ from the text passed
  // in.
  return Contact{SOLVENBY_TRY(encode(w, lock)), *checked};
}

Result<void, WalletError> remove_contact(Wallet& w, std::string_view address) {
  const Hash256 lock = SOLVENBY_TRY(decode_trimmed(w, address));
  SOLVENBY_TRY(wallet_detail::parts(w).labels.remove_contact(lock));
  return {};
}

Result<std::optional<std::string>, WalletError> stake_name(const Wallet& w, std::string_view id) {
  // Anything from a colon on is ignored and capitals are lowered. Text that is not 64 hex digits
  // has no name, which is not an error.
  const auto txid = labels::parse_lock_text(id);
  if (!txid) return std::optional<std::string>{};
  const auto stored = SOLVENBY_TRY(wallet_detail::parts(w).labels.stake_name(*txid));
  if (!stored) return std::optional<std::string>{};
  std::string name = labels::clip_name(*stored);
  // A stored name made up only of hidden characters or spaces cleans to nothing and counts as no
  // name.
  if (name.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(name)};
}

Result<void, WalletError> set_address_label(Wallet& w, std::string_view address,
                                            std::string_view label) {
  const Hash256 lock = SOLVENBY_TRY(decode_trimmed(w, address));
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  // Searches the receive chain alone, so an address found only on another chain gives
  // NotOurAddress.
  const auto idx = SOLVENBY_TRY(
      p.address_table.index_on(std::int64_t{address_chain_of(KeyKind::Receive)}, lock));
  if (!idx) return fail(WalletError::of(WalletError::Kind::NotOurAddress));
  // The result is dropped; what matters is that an error here returns before any label is changed.
  SOLVENBY_TRY(w.addresses().address_for_index(KeyKind::Receive, *idx, lock.view()));
  // Checked after ownership, so a foreign address with an overlong label reports NotOurAddress.
  const auto checked = SOLVENBY_TRY(checked_name(label));
  if (!checked) {
    SOLVENBY_TRY(p.labels.remove_label(lock));
    return {};
  }
  return p.labels.put_label(lock, *checked);
}

}  // namespace solvenby::address_book
