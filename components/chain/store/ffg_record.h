// The stored finality record of a block: the finality state after it, the
// undo lists of its stake changes and its burn records, kept in meta under
// "ffg:" + block id so the state can be read back instead of replayed.
//
// Layout: FfgState snapshot, FfgLists (five counted lists), a u32 count of
// at most 10,000,000 burn records of 45 bytes each. No version or checksum:
// the key says what the value is. Decoding never reserves more than the
// input could fill. Pure functions, safe from any thread.
#pragma once

#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/finality/ffg_state.h"

namespace solvenby {

struct FfgRecord {
  FfgState state;
  FfgLists lists;
  std::vector<BurnRecord> burns;

  void encode(codec::Writer& w) const;
  Bytes encode() const { return codec::encode_to_bytes(*this); }
  // Reads the three parts and leaves the reader after the last burn record.
  static Decoded<FfgRecord> decode(codec::Reader& r);
  // A whole stored value; bytes left over are TrailingBytes.
  static Decoded<FfgRecord> decode_exact(ByteView data);
};

}  // namespace solvenby
