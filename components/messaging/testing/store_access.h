// A chat store's connection and keys for tests and fuzzers that look
// under its operations: snapshots of every row, write faults, a row
// corrupted or sealed by hand. Never included by the store's users.
#pragma once

#include <sqlite3.h>

#include "messaging/store/chat_store.h"

namespace solvenby::messaging::testing {

struct StoreAccess {
  static sqlite3* db(const ChatStore& store) { return store.db(); }
  static const StoreKeys& keys(const ChatStore& store) { return store.keys(); }
};

}  // namespace solvenby::messaging::testing
