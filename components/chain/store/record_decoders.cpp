/*
 * Turns stored bytes into typed records at two levels. The chain_codec functions read and write
 * counted lists inside a larger record through the caller's reader or writer, leaving it just
 * after the list so the next field can follow. The decode_entry functions instead take one scanned
 * pair and require the bytes they decode to be used up whole, and each collect runs a scan through
 * its own decode_entry. List functions report a DecodeError, pair functions a ChainError.
 */
#include "chain/store/record_decoders.h"

namespace solvenby {
namespace chain_codec {

Decoded<std::vector<std::pair<OutPoint, Coin>>> decode_spent_coins(codec::Reader& r,
                                                                   std::uint32_t max) {
  using Item = std::pair<OutPoint, Coin>;
  // The third argument bounds the reservation: a huge count over little input runs out of bytes at
  // some element and fails, rather than claiming memory for the full count.
  return codec::read_list<Item>(r, max, sizeof(Item), [](codec::Reader& in) -> Decoded<Item> {
    auto op = SOLVENBY_TRY(OutPoint::decode(in));
    auto coin = SOLVENBY_TRY(Coin::decode(in));
    return Item{op, std::move(coin)};
  });
}

void encode_spent_coins(codec::Writer& w, const std::vector<std::pair<OutPoint, Coin>>& coins) {
  codec::write_len(w, coins.size());
  for (const auto& [op, coin] : coins) {
    op.encode(w);
    coin.encode(w);
  }
}

Decoded<std::vector<FlaggedCoin>> decode_flagged_coins(codec::Reader& r, std::uint32_t max) {
  return codec::read_list<FlaggedCoin>(r, max, sizeof(FlaggedCoin),
                                       [](codec::Reader& in) -> Decoded<FlaggedCoin> {
                                         FlaggedCoin f;
                                         f.outpoint = SOLVENBY_TRY(OutPoint::decode(in));
                                         f.coin = SOLVENBY_TRY(Coin::decode(in));
                                         // A flag byte of 7 reads as true and is written back as
                                         // 1, so re-encoding a decoded list need not give the same
                                         // bytes.
                                         f.flag = SOLVENBY_TRY(codec::read_u8(in)) != 0;
                                         return f;
                                       });
}

void encode_flagged_coins(codec::Writer& w, const std::vector<FlaggedCoin>& coins) {
  codec::write_len(w, coins.size());
  for (const FlaggedCoin& f : coins) {
    f.outpoint.encode(w);
    f.coin.encode(w);
    codec::write_u8(w, f.flag ? 1 : 0);
  }
}

Decoded<std::vector<PayoutEntry>> decode_endpoints(codec::Reader& r, std::uint32_t max) {
  return codec::read_list<PayoutEntry>(r, max, sizeof(PayoutEntry),
                                       [](codec::Reader& in) { return PayoutEntry::decode(in); });
}

Decoded<std::vector<BurnRecord>> decode_burns(codec::Reader& r, std::uint32_t max) {
  return codec::read_list<BurnRecord>(r, max, sizeof(BurnRecord),
                                      [](codec::Reader& in) { return BurnRecord::decode(in); });
}

}  // namespace chain_codec

namespace utxo {

Result<std::pair<OutPoint, Coin>, ChainError> decode_entry(const KeyValue& kv) {
  // The key is decoded first, so when both halves are bad the error is the key's.
  auto op = codec::decode_whole(kv.first, [](codec::Reader& r) { return OutPoint::decode(r); });
  if (!op) return fail(ChainError::from_decode(op.error()));
  auto coin = codec::decode_whole(kv.second, [](codec::Reader& r) { return Coin::decode(r); });
  if (!coin) return fail(ChainError::from_decode(coin.error()));
  return std::pair<OutPoint, Coin>{*op, std::move(*coin)};
}

Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> collect(
    const std::vector<KeyValue>& pairs) {
  std::vector<std::pair<OutPoint, Coin>> out;
  out.reserve(pairs.size());
  for (const KeyValue& kv : pairs) out.push_back(SOLVENBY_TRY(decode_entry(kv)));
  return out;
}

}  // namespace utxo

namespace stakes_key {

// StakeEntry carries its own outpoint, so the value alone is enough here, unlike a coin, whose
// outpoint is taken from the key.
Result<StakeEntry, ChainError> decode_entry(const KeyValue& kv) {
  auto e = codec::decode_whole(kv.second, [](codec::Reader& r) { return StakeEntry::decode(r); });
  if (!e) return fail(ChainError::from_decode(e.error()));
  return *e;
}

Result<std::vector<StakeEntry>, ChainError> collect(const std::vector<KeyValue>& pairs) {
  std::vector<StakeEntry> out;
  out.reserve(pairs.size());
  for (const KeyValue& kv : pairs) out.push_back(SOLVENBY_TRY(decode_entry(kv)));
  return out;
}

}  // namespace stakes_key
}  // namespace solvenby
