/*
 * Keeps idle prepared statements in a list keyed by SQL text; a lent one is out of the list until
 * its lease's destructor returns it to the front.
 */
#include "messaging/store/statement_cache.h"

#include <algorithm>

namespace solvenby::messaging {

Result<StatementCache::Lease, SqliteError> StatementCache::take(std::string_view text) {
  const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == text; });
  if (it != idle_.end()) {
    Lease lease(this, std::move(it->first), std::move(it->second));
    idle_.erase(it);
    return lease;
  }
  auto st = sql::prepare(db_, text);
  if (!st) return fail(st.error());
  return Lease(this, std::string(text), std::move(*st));
}

void StatementCache::give_back(std::string text, sql::Statement st) {
  st.reset();
  // When nested uses of one text both come back, the second copy is dropped here, so a text is
  // idle at most once.
  if (std::any_of(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == text; })) return;
  idle_.emplace_front(std::move(text), std::move(st));
  if (idle_.size() > kCapacity) idle_.pop_back();
}

}  // namespace solvenby::messaging
