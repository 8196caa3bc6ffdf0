// Bounded decoders of the lists inside stored chain records, and the readers
// that turn a scan of "utxo" or "stakes" into records.
//
// Every list decoder reads a u32 count against the caller's maximum, reserves
// room for no more elements than the remaining input could fill at their
// in-memory size, and returns the first element's DecodeError (releasing the
// elements read so far). Bytes after the list are the caller's concern.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "chain/store/chain_error.h"
#include "chain/store/chain_store.h"
#include "common/codec.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/stake.h"

namespace solvenby {

namespace undo_limits {
inline constexpr std::uint32_t kMaxSpentCoins = 27'777;
inline constexpr std::uint32_t kMaxFlaggedCoins = 10'000'000;
inline constexpr std::uint32_t kMaxEndpoints = 5;
inline constexpr std::uint32_t kMaxBurns = 10'000'000;
}  // namespace undo_limits

// A coin of a block undo record with the flag byte that follows it (any
// non-zero byte reads as set).
struct FlaggedCoin {
  OutPoint outpoint;
  Coin coin;
  bool flag = false;
  bool operator==(const FlaggedCoin&) const = default;
};

namespace chain_codec {
// Outpoint then coin, per element.
Decoded<std::vector<std::pair<OutPoint, Coin>>> decode_spent_coins(codec::Reader& r,
                                                                   std::uint32_t max);
void encode_spent_coins(codec::Writer& w, const std::vector<std::pair<OutPoint, Coin>>& coins);
Decoded<std::vector<FlaggedCoin>> decode_flagged_coins(codec::Reader& r, std::uint32_t max);
void encode_flagged_coins(codec::Writer& w, const std::vector<FlaggedCoin>& coins);
// The voter payouts' endpoint records (66 bytes each).
Decoded<std::vector<PayoutEntry>> decode_endpoints(codec::Reader& r, std::uint32_t max);
Decoded<std::vector<BurnRecord>> decode_burns(codec::Reader& r, std::uint32_t max);
}  // namespace chain_codec

namespace utxo {
// The outpoint of the key and the coin of the value, each filling its bytes
// exactly; ChainError::Corrupt with the decode text otherwise.
Result<std::pair<OutPoint, Coin>, ChainError> decode_entry(const KeyValue& kv);
// Every pair in order; the first failure fails the whole collection.
Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> collect(
    const std::vector<KeyValue>& pairs);
}  // namespace utxo

namespace stakes_key {
// The value as one whole StakeEntry; the key is not read.
Result<StakeEntry, ChainError> decode_entry(const KeyValue& kv);
Result<std::vector<StakeEntry>, ChainError> collect(const std::vector<KeyValue>& pairs);
}  // namespace stakes_key

}  // namespace solvenby
