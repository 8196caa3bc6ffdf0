// Every decoder of a stored chain record, on the same bytes: none may crash,
// read past its input or allocate beyond what the input could fill, and a
// decoded index entry, meta value or "v" record re-encodes to its input.
#include <cstddef>
#include <cstdint>

#include "chain/store/chain_records.h"
#include "chain/store/record_decoders.h"
#include "common/fuzz_check.h"

using namespace solvenby;

namespace {

void same_bytes(const Bytes& again, ByteView data) {
  FUZZ_CHECK(fuzz::same_bytes(again, data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  if (auto e = IndexEntry::decode_exact(in)) {
    // The invalid byte reads any non-zero value as set; compare with it normalised.
    Bytes norm(in.begin(), in.end());
    norm[217 + 8 + 64] = norm[217 + 8 + 64] ? 1 : 0;
    same_bytes(e->to_bytes(), norm);
  }
  if (auto t = meta::decode_totals(in)) same_bytes(meta::encode_totals(*t), in);
  if (auto c = meta::decode_ffg_conflict(in)) {
    if (c->validated == (in.back() == 1)) same_bytes(meta::encode_ffg_conflict(*c), in);
  }
  (void)meta::decode_fund_totals(in);
  (void)decode_hash_exact(in);
  if (auto v = ServeVotes::decode_exact(in)) same_bytes(v->to_bytes(), in);
  {
    codec::Reader r(in);
    (void)chain_codec::decode_spent_coins(r, undo_limits::kMaxSpentCoins);
  }
  {
    codec::Reader r(in);
    (void)chain_codec::decode_flagged_coins(r, undo_limits::kMaxFlaggedCoins);
  }
  {
    codec::Reader r(in);
    (void)chain_codec::decode_endpoints(r, undo_limits::kMaxEndpoints);
  }
  {
    codec::Reader r(in);
    (void)chain_codec::decode_burns(r, undo_limits::kMaxBurns);
  }
  if (size >= 36) {
    KeyValue kv{Bytes(in.begin(), in.begin() + 36), Bytes(in.begin() + 36, in.end())};
    (void)utxo::decode_entry(kv);
    (void)stakes_key::decode_entry(kv);
  }
  return 0;
}
