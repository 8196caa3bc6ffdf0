// The wallet's own SQLite connection, for tests and benchmarks only: they
// plant rows the wallet never writes itself (damaged values, rows of an
// older wallet, bulk fixtures) and count what a change left behind. The
// wallet's code reaches its tables through its stores; nothing outside
// tests and benchmarks includes this header.
#pragma once

#include <sqlite3.h>

#include "wallet_core/db/wallet.h"

namespace solvenby::test {

// The open connection of `w`; valid while the handle lives. Writes through
// it are seen by the balance tables' change count like the wallet's own.
sqlite3* raw_db(const Wallet& w);

}  // namespace solvenby::test
