// The wallet's raw SQLite connection, for the db folder's implementation
// files only (the stores, the schema and the handle's open): every other
// part of wallet_core reaches the tables through the stores of
// wallet_internal.h, and tests through testing/raw_db.h.
#pragma once

#include <sqlite3.h>

#include "wallet_core/db/wallet_internal.h"

namespace solvenby::wallet_detail {

struct ConnectionAccess {
  static sqlite3* db(const WalletParts& p) { return p.connection.get(); }
  static SqliteDb& connection(WalletParts& p) { return p.connection; }
};

// The connection of `p`; valid while the handle lives.
inline sqlite3* db_of(const WalletParts& p) {
  return ConnectionAccess::db(p);
}

}  // namespace solvenby::wallet_detail
