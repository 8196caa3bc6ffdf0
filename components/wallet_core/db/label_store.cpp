// Contacts, address labels and stake names.
#include "wallet_core/db/label_store.h"

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

// NOCASE folds only the ASCII letters, so "anna" sorts before "Bob", but a name starting with an
// accented letter comes after "Zoe". The lock settles ties between equal names and keeps their
// order the same from call to call.
Result<std::vector<ContactRow>, WalletError> LabelStore::contacts() const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT lock, name FROM address_book ORDER BY name COLLATE NOCASE, lock", {},
                    [](const rows::Row& r) -> Result<ContactRow, WalletError> {
                      return ContactRow{SOLVENBY_TRY(r.bytes(0)), SOLVENBY_TRY(r.text(1))};
                    });
}

Result<void, WalletError> LabelStore::save_contact(const Hash256& lock, std::string_view name,
                                                   std::uint64_t limit) {
  sqlite3* db = wallet_detail::db_of(p_);
  // The count and the insert in one transaction, so the limit holds.
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  // A known lock skips the limit check, because the write below then only renames a row and the
  // count does not grow. With a limit of 3 and 3 contacts stored, a rename still works while a new
  // lock is refused.
  const bool known =
      SOLVENBY_TRY(rows::one(db, "SELECT EXISTS (SELECT 1 FROM address_book WHERE lock = ?1)",
                             {lock.view()}, rows::bool0));
  if (!known) {
    const std::uint64_t n =
        SOLVENBY_TRY(rows::one(db, "SELECT COUNT(*) FROM address_book", {}, rows::u64_0));
    // The count is taken before the insert, so equality already means full: with a limit of 100, a
    // count of 99 lets the hundredth in and a count of 100 fails. A limit of 0 refuses every new
    // contact.
    if (n >= limit) return fail(WalletError::of(WalletError::Kind::AddressBookFull));
  }
  // SQLite accepts ON CONFLICT (lock) only while the table has a primary key or unique index on
  // lock, so a schema change must keep one.
  SOLVENBY_TRY(rows::run(db,
                         "INSERT INTO address_book (lock, name) VALUES (?1, ?2)\n"
                         "             ON CONFLICT (lock) DO UPDATE SET name = excluded.name",
                         {lock.view(), name}));
  WALLET_DB(tx.commit());
  return {};
}

Result<void, WalletError> LabelStore::remove_contact(const Hash256& lock) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM address_book WHERE lock = ?1",
                         {lock.view()}));
  return {};
}

Result<void, WalletError> LabelStore::each_contact_lock(
    const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const {
  // Without ORDER BY the walk has no promised order. The statement stays open while `visit` runs,
  // so `visit` should not change address_book: whether the walk would see such a change is
  // undefined.
  auto st =
      SOLVENBY_TRY(rows::statement(wallet_detail::db_of(p_), "SELECT lock FROM address_book", {}));
  while (SOLVENBY_TRY(rows::step(st)))
    if (SOLVENBY_TRY(visit(SOLVENBY_TRY(rows::Row(st).bytes(0))))) break;
  return {};
}

// Unlike contacts, labels have no limit. An empty label is not treated as a removal here; that is
// what remove_label is for.
Result<void, WalletError> LabelStore::put_label(const Hash256& lock, std::string_view label) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT INTO address_labels (lock, label) VALUES (?1, ?2)\n"
                         "                 ON CONFLICT (lock) DO UPDATE SET label = excluded.label",
                         {lock.view(), label}));
  return {};
}

Result<void, WalletError> LabelStore::remove_label(const Hash256& lock) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM address_labels WHERE lock = ?1",
                         {lock.view()}));
  return {};
}

Result<std::vector<Bytes>, WalletError> LabelStore::labelled_locks() const {
  return rows::list(wallet_detail::db_of(p_), "SELECT lock FROM address_labels", {}, rows::bytes0);
}

// The txid is bound as the text given, and nothing here normalises it, so the caller should use
// one spelling for reading, setting and removing a name.
Result<std::optional<std::string>, WalletError> LabelStore::stake_name(
    std::string_view txid_text) const {
  return rows::optional(wallet_detail::db_of(p_), "SELECT name FROM stake_names WHERE txid = ?1",
                        {txid_text}, rows::text0);
}

Result<void, WalletError> LabelStore::set_stake_name(std::string_view txid_text,
                                                     std::string_view name) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "INSERT INTO stake_names (txid, name) VALUES (?1, ?2) ON CONFLICT (txid) DO "
                "UPDATE SET name = excluded.name",
                {txid_text, name}));
  return {};
}

Result<void, WalletError> LabelStore::remove_stake_name(std::string_view txid_text) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM stake_names WHERE txid = ?1", {txid_text}));
  return {};
}

}  // namespace solvenby
