#include "wallet_core/spend/offer_fee.h"

namespace solvenby::offers {

bool is_offer_fee(const Transaction& tx, const Hash256& fund_lock) {
  bool paid = false, noted = false;
  for (const TxOutput& o : tx.outputs) {
    if (o.kind.tag() == 0 && o.lock == fund_lock && o.amount > 0) paid = true;
    auto payload = DataOutput::payload(o);
    if (payload && payload->size() == 32) noted = true;
  }
  return paid && noted;
}

}  // namespace solvenby::offers
