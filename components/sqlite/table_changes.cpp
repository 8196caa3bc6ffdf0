/*
 * Feeds both halves of the stamp from SQLite's update hook, registered with a pointer to this
 * object.
 */
#include "sqlite/table_changes.h"

#include <utility>

namespace solvenby::sql {

TableChanges::TableChanges(sqlite3* db, std::vector<std::string> tables)
    : db_(db), tables_(std::move(tables)) {
  // Reports start now; the total so far is the drift's starting point.
  reported_ = static_cast<std::int64_t>(sqlite3_total_changes64(db_));
  sqlite3_update_hook(db_, &TableChanges::on_update, this);
}

TableChanges::~TableChanges() {
  sqlite3_update_hook(db_, nullptr, nullptr);
}

void TableChanges::on_update(void* self, int, const char*, const char* table, sqlite3_int64) {
  auto* t = static_cast<TableChanges*>(self);
  // Counted before the name filter, since the connection's total covers other tables too.
  ++t->reported_;
  for (const std::string& name : t->tables_) {
    if (sqlite3_stricmp(name.c_str(), table) == 0) {
      ++t->watched_;
      // A table listed twice still counts once per row.
      return;
    }
  }
}

}  // namespace solvenby::sql
