/*
 * Stores a block's finality record as three untagged parts in a row, so decode must read state,
 * lists and burns in the order encode writes them.
 */
#include "chain/store/ffg_record.h"

#include "chain/store/record_decoders.h"

namespace solvenby {

void FfgRecord::encode(codec::Writer& w) const {
  state.encode_snapshot(w);
  lists.encode(w);
  codec::write_len(w, burns.size());
  for (const BurnRecord& b : burns) b.encode(w);
}

Decoded<FfgRecord> FfgRecord::decode(codec::Reader& r) {
  FfgRecord out;
  out.state = SOLVENBY_TRY(FfgState::decode_snapshot(r));
  out.lists = SOLVENBY_TRY(FfgLists::decode(r));
  // A count over kMaxBurns fails the record.
  out.burns = SOLVENBY_TRY(chain_codec::decode_burns(r, undo_limits::kMaxBurns));
  return out;
}

Decoded<FfgRecord> FfgRecord::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return decode(r); });
}

}  // namespace solvenby
