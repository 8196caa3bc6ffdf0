// BtcSendRecord: one Bitcoin or Litecoin payment the wallet sent, as the
// swap book keeps the latest of them and the coin wallets read them back
// (look-alike addresses, a payment offered again). JSON as the book's other
// records (swaps/swap_book.h): compact, keys in the declared order, read
// strictly, also from an array of its values in written order. A plain
// value.
#pragma once

#include <cstdint>
#include <string>

#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::swaps {

// One Bitcoin or Litecoin payment the wallet sent.
struct BtcSendRecord {
  std::string txid;
  std::string to;
  std::uint64_t amount = 0;

  static json::Read<BtcSendRecord> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const BtcSendRecord&) const = default;
};

}  // namespace solvenby::swaps
