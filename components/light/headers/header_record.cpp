/*
 * Converts header records to and from the fixed-width blobs of a row. The encoders build the work
 * and back-pointer columns; decode_row reverses them and rebuilds the whole record, stopping at
 * the first column that does not fit. Lengths are checked before bytes are copied, because the
 * copies go into fixed arrays with no bounds check of their own.
 */
#include "light/headers/header_record.h"

#include <algorithm>

namespace solvenby::headers {

LightResult<Hash256> stored_hash(ByteView v) {
  if (v.size() < 32) return fail(LightError::from(DecodeError::unexpected_end()));
  if (v.size() > 32) return fail(LightError::from(DecodeError::trailing_bytes()));
  Hash256 h;
  std::copy(v.begin(), v.end(), h.bytes.begin());
  return h;
}

std::array<std::uint8_t, kWorkSize> encode_work(const U512& work) { return work.to_be_bytes(); }

// Lane n takes bytes 33n to 33n + 32, so lane 2 has its flag at 66 and its id at 67 to 98. An
// empty lane keeps the zeros of `out`, which decode_row reads back as no pointer.
std::array<std::uint8_t, kBackPointerSize> encode_back_pointers(const LanePointers& p) {
  std::array<std::uint8_t, kBackPointerSize> out{};
  for (std::size_t lane = 0; lane < kPowAlgoCount; ++lane) {
    if (!p[lane]) continue;
    out[lane * 33] = 1;
    std::copy(p[lane]->bytes.begin(), p[lane]->bytes.end(), out.begin() + lane * 33 + 1);
  }
  return out;
}

LightResult<HeaderRecord> decode_row(const Hash256& id, const HeaderRow& row) {
  if (row.work.size() != kWorkSize)
    return fail(LightError::corrupt("stored work has the wrong length"));
  HeaderRecord rec;
  rec.hash = id;
  auto header = codec::decode_whole(row.header, [](codec::Reader& r) { return BlockHeader::decode(r); });
  if (!header) return fail(LightError::from(header.error()));
  rec.header = *header;
  rec.proof_hash = SOLVENBY_TRY(stored_hash(row.proof_hash));
  if (row.seed) rec.seed = SOLVENBY_TRY(stored_hash(*row.seed));
  rec.height = row.height;
  std::array<std::uint8_t, kWorkSize> w{};
  std::copy(row.work.begin(), row.work.end(), w.begin());
  rec.work = U512::from_be_bytes(w);
  // Must come before the loop, which indexes the blob unchecked: with four lanes the last slot
  // ends at byte 131 of 132.
  if (row.last_of_algo.size() != kBackPointerSize)
    return fail(LightError::corrupt("stored back-pointers have the wrong length"));
  for (std::size_t lane = 0; lane < kPowAlgoCount; ++lane) {
    const std::uint8_t flag = row.last_of_algo[lane * 33];
    if (flag == 0) continue;
    if (flag != 1) return fail(LightError::corrupt("a stored back-pointer flag"));
    Hash256 h;
    std::copy_n(row.last_of_algo.begin() + lane * 33 + 1, 32, h.bytes.begin());
    rec.last_of_algo[lane] = h;
  }
  if (row.last_merged) {
    if (row.last_merged->size() != 32) return fail(LightError::corrupt("a merged-seed back-pointer"));
    Hash256 h;
    std::copy(row.last_merged->begin(), row.last_merged->end(), h.bytes.begin());
    rec.last_merged = h;
  }
  return rec;
}

}  // namespace solvenby::headers
