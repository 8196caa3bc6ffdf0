// The light-client records of the "serve" family that a block's connection
// writes besides its "v" summary: the "n" page counts and the "d"
// transaction pages, with the test that picks the served transactions and
// the paginator that cuts them into pages.
//
// "n": u32 transaction pages, u32 state pages (8 bytes exactly).
// "d": last-page flag byte, 32-byte finality state hash, u32 count of
// TxEntry (at most 31,250). Decoders refuse bytes left over. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "wire/payload_records.h"

namespace solvenby {

struct PageCounts {
  std::uint32_t tx_pages = 0;
  std::uint32_t state_pages = 0;

  Bytes encode() const;
  static Decoded<PageCounts> decode_exact(ByteView data);
  bool operator==(const PageCounts&) const = default;
};

struct TxPageRecord {
  static constexpr std::uint32_t kMaxEntries = 31'250;
  static constexpr std::size_t kPageBudget = 1'000'000;

  bool last = false;
  Hash256 state_hash{};
  std::vector<TxEntry> entries;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<TxPageRecord> decode_exact(ByteView data);
  bool operator==(const TxPageRecord&) const = default;
};

namespace serve {
// Has inputs, and a stake or unbonding output or an extension of type 2 or 3.
bool is_served_transaction(const Transaction& tx);
// Never empty: a new page starts before an entry that would take the
// current one past 1,000,000 encoded entry bytes, unless it is still empty;
// only the last page is flagged last.
std::vector<TxPageRecord> paginate_tx_entries(std::vector<TxEntry> entries,
                                              const Hash256& state_hash);
}  // namespace serve

}  // namespace solvenby
