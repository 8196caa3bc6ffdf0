// The address book, stake names and address labels.
#include "wallet_core/labels/address_book.h"

#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/row_readers.h"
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

Result<Hash256, WalletError> decode_trimmed(const Wallet& w, std::string_view text) {
  auto lock = address::decode(w.params().address_prefix, unicode::trim_white_space(text));
  if (!lock) return fail(WalletError::address(lock.error()));
  return *lock;
}

Result<void, WalletError> put_label(sqlite3* db, const Hash256& lock, std::string_view label) {
  SOLVENBY_TRY(rows::run(db,
                         "INSERT INTO address_labels (lock, label) VALUES (?1, ?2)\n"
                         "                 ON CONFLICT (lock) DO UPDATE SET label = excluded.label",
                         {lock.view(), label}));
  return {};
}

Result<std::vector<Contact>, WalletError> list(const Wallet& w) {
  struct Row {
    Bytes lock;
    std::string name;
  };
  const auto stored = SOLVENBY_TRY(
      rows::list(wallet_detail::connection(w),
                 "SELECT lock, name FROM address_book ORDER BY name COLLATE NOCASE, lock", {},
                 [](const rows::Row& r) -> Result<Row, WalletError> {
                   return Row{SOLVENBY_TRY(r.bytes(0)), SOLVENBY_TRY(r.text(1))};
                 }));
  std::vector<Contact> out;
  for (const Row& row : stored) {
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
  if (!checked) return fail(WalletError::of(WalletError::Kind::NameLength));
  sqlite3* db = wallet_detail::connection(w);
  // The count and the insert in one transaction, so the limit holds.
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  const bool known =
      SOLVENBY_TRY(rows::one(db, "SELECT EXISTS (SELECT 1 FROM address_book WHERE lock = ?1)",
                             {lock.view()}, rows::bool0));
  if (!known) {
    const std::uint64_t n =
        SOLVENBY_TRY(rows::one(db, "SELECT COUNT(*) FROM address_book", {}, rows::u64_0));
    if (n >= static_cast<std::uint64_t>(kMaxContacts))
      return fail(WalletError::of(WalletError::Kind::AddressBookFull));
  }
  SOLVENBY_TRY(rows::run(db,
                         "INSERT INTO address_book (lock, name) VALUES (?1, ?2)\n"
                         "             ON CONFLICT (lock) DO UPDATE SET name = excluded.name",
                         {lock.view(), *checked}));
  WALLET_DB(tx.commit());
  return Contact{SOLVENBY_TRY(encode(w, lock)), *checked};
}

Result<void, WalletError> remove_contact(Wallet& w, std::string_view address) {
  const Hash256 lock = SOLVENBY_TRY(decode_trimmed(w, address));
  SOLVENBY_TRY(rows::run(wallet_detail::connection(w), "DELETE FROM address_book WHERE lock = ?1",
                         {lock.view()}));
  return {};
}

Result<std::optional<std::string>, WalletError> stake_name(const Wallet& w, std::string_view id) {
  const auto txid = labels::parse_lock_text(id);
  if (!txid) return std::optional<std::string>{};
  const auto stored = SOLVENBY_TRY(rows::optional(wallet_detail::connection(w),
                                                  "SELECT name FROM stake_names WHERE txid = ?1",
                                                  {*txid}, rows::text0));
  if (!stored) return std::optional<std::string>{};
  std::string name = labels::clip_name(*stored);
  if (name.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(name)};
}

Result<void, WalletError> set_address_label(Wallet& w, std::string_view address,
                                            std::string_view label) {
  const Hash256 lock = SOLVENBY_TRY(decode_trimmed(w, address));
  sqlite3* db = wallet_detail::connection(w);
  const auto idx = SOLVENBY_TRY(
      rows::optional(db, "SELECT idx FROM addresses WHERE chain = ?1 AND lock = ?2",
                     {std::int64_t{address_chain_of(KeyKind::Receive)}, lock.view()}, rows::u32_0));
  if (!idx) return fail(WalletError::of(WalletError::Kind::NotOurAddress));
  SOLVENBY_TRY(w.addresses().address_for_index(KeyKind::Receive, *idx, lock.view()));
  const auto checked = SOLVENBY_TRY(checked_name(label));
  if (!checked) {
    SOLVENBY_TRY(rows::run(db, "DELETE FROM address_labels WHERE lock = ?1", {lock.view()}));
    return {};
  }
  return put_label(db, lock, *checked);
}

}  // namespace solvenby::address_book
