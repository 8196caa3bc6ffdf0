#include "wallet_core/db/filter_match.h"

namespace solvenby::wallet {

bool matches_any(const BlockFilter& filter, const Hash256& key_id,
                 const std::vector<Bytes>& items) {
  // decode_items refuses a filter shorter than 20 bits per item before any
  // item is hashed, and one that ends early or overflows.
  return filter::match_any(filter, key_id, items);
}

}  // namespace solvenby::wallet
