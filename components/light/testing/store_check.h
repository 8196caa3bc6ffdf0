// The invariants every writer of the header store keeps, checked on its
// rows: each names what is wrong, so a test can print every fault it finds.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "light/testing/store_fixture.h"

namespace solvenby::light_testing {

// An empty result means that all rules held. The rules are independent, so one damaged row may be
// reported under several names, and a broken rule does not stop the ones after it.
inline std::vector<std::string> store_faults(sqlite3* db) {
  // A rule's query must yield one integer, with zero meaning that the rule holds. Some count the
  // offending rows; others yield just 0 or 1 from a comparison. For the gap rule, heights 0, 1, 2
  // give 2 + 1 != 3, which is 0; without height 1 it is 2 + 1 != 2, which is 1.
  struct Rule {
    const char* what;
    const char* count_sql;  // rows breaking the rule
  };
  // A header's parent id is bytes 5..36 of its encoding (after the version).
  const Rule rules[] = {
      {"a header without its draw seed", "SELECT count(*) FROM headers WHERE seed IS NULL"},
      {"a header whose parent is not stored",
       "SELECT count(*) FROM headers h WHERE h.height > 0 AND NOT EXISTS "
       "(SELECT 1 FROM headers p WHERE p.hash = substr(h.header, 5, 32) AND p.height = h.height - 1)"},
      {"a tip with a stored child",
       "SELECT count(*) FROM tips t WHERE EXISTS (SELECT 1 FROM headers c WHERE substr(c.header, 5, 32) = t.hash)"},
      {"a childless header that is not a tip",
       "SELECT count(*) FROM headers h WHERE NOT EXISTS (SELECT 1 FROM headers c WHERE substr(c.header, 5, 32) = h.hash) "
       "AND NOT EXISTS (SELECT 1 FROM tips t WHERE t.hash = h.hash)"},
      {"a tip that is not a stored header",
       "SELECT count(*) FROM tips t WHERE NOT EXISTS (SELECT 1 FROM headers h WHERE h.hash = t.hash)"},
      {"no stored best header",
       "SELECT count(*) = 0 FROM meta m JOIN headers h ON h.hash = m.value WHERE m.key = 'best'"},
      {"a gap in the active chain", "SELECT (SELECT max(height) FROM active) + 1 != (SELECT count(*) FROM active)"},
      {"an active row that does not follow the one below",
       "SELECT count(*) FROM active a JOIN headers h ON h.hash = a.hash WHERE a.height > 0 AND NOT EXISTS "
       "(SELECT 1 FROM active b WHERE b.height = a.height - 1 AND b.hash = substr(h.header, 5, 32))"},
      {"an active row whose header is not stored or at another height",
       "SELECT count(*) FROM active a WHERE NOT EXISTS (SELECT 1 FROM headers h WHERE h.hash = a.hash AND h.height = a.height)"},
      {"seeding rows missing",
       "SELECT (SELECT count(*) FROM meta WHERE key IN ('format', 'genesis', 'best')) != 3 "
       "OR (SELECT count(*) FROM periods WHERE height = 0) != 1"},
      {"bookkeeping columns of the wrong width",
       "SELECT count(*) FROM headers WHERE length(work) != 64 OR length(last_of_algo) != 132 OR length(proof_hash) != 32"},
  };
  std::vector<std::string> out;
  for (const auto& r : rules) {
    auto n = sql_int(db, r.count_sql);
    // A query that cannot be prepared or gives no row becomes a fault of its own. Otherwise a
    // missing table or column would look like a rule that holds.
    if (!n) out.push_back(std::string("query failed: ") + r.what);
    else if (*n != 0) out.push_back(r.what);
  }
  return out;
}

}  // namespace solvenby::light_testing
