/*
 * Reads and writes one sent payment as JSON, using the same three keys both ways.
 */
#include "app_core/records/coin_send_record.h"

#include <array>

namespace solvenby::swaps {

json::Read<BtcSendRecord> BtcSendRecord::deserialize(json::Reader& r) {
  using R = BtcSendRecord;
  // Keep this order equal to the one serialize writes, since array input is matched by position.
  static constexpr std::array<json::Field<R>, 3> kFields{{
      json::field<&R::txid>("txid"),
      json::field<&R::to>("to"),
      json::field<&R::amount>("amount"),
  }};
  return json::read_record(r, "BtcSendRecord", kFields);
}

void BtcSendRecord::serialize(json::Writer& w) const {
  w.begin_object().field("txid", txid).field("to", to).field("amount", amount).end_object();
}

}  // namespace solvenby::swaps
