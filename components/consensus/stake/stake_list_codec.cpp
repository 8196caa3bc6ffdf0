// The stored form of a voting snapshot.
#include <algorithm>

#include "consensus/stake/stake.h"

namespace solvenby {

void StakeList::encode(codec::Writer& w) const {
  codec::write_len(w, entries.size());
  for (const StakeEntry& e : entries) e.encode(w);
  codec::write_u64(w, total);
  codec::write_u8(w, active ? 1 : 0);
}

Bytes StakeList::encode() const {
  return codec::encode_to_bytes(*this, 4 + entries.size() * StakeEntry::kEncodedSize + 9);
}

Decoded<StakeList> StakeList::decode(codec::Reader& r) {
  StakeList l;
  l.entries = SOLVENBY_TRY(
      codec::read_list<StakeEntry>(r, kMaxEntries, StakeEntry::kEncodedSize, StakeEntry::decode));
  // Lookups binary-search the entries, so a stored list out of order (or with
  // a repeated outpoint) would silently hide stakes: refuse it instead.
  for (std::size_t i = 1; i < l.entries.size(); ++i)
    if (!(l.entries[i - 1].outpoint < l.entries[i].outpoint))
      return fail(DecodeError::invalid("snapshot entries must be in ascending outpoint order"));
  l.total = SOLVENBY_TRY(codec::read_u64(r));
  const std::uint8_t flag = SOLVENBY_TRY(codec::read_u8(r));
  if (flag > 1) return fail(DecodeError::invalid("snapshot flag must be 0 or 1"));
  l.active = flag == 1;
  return l;
}

}  // namespace solvenby
