// Compact block filters: a Golomb-Rice coded set (P = 19, M = 784,931) of the
// lock ids a block pays and the outpoints it spends, keyed by the block's
// parent id, and the filter-header chain that headers commit to.
//
// Building and hashing cannot fail. Decoding answers nothing for a filter that
// is too short for its count, ends inside a value or overflows; such a filter
// matches nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/primitives/parallel_loop.h"

namespace solvenby {

struct Block;

struct BlockFilter {
  std::uint32_t n = 0;  // number of distinct items
  Bytes bytes;          // the Golomb-Rice coded values, no count inside

  // tagged_hash("SLVB/filter/v1", u32 N || u32 byte length || bytes)
  Hash256 id() const;
  // u32 N, then the bytes as a u32-length byte string.
  void encode(codec::Writer& w) const;
  static Decoded<BlockFilter> decode(codec::Reader& r, std::uint32_t max_bytes);
  bool operator==(const BlockFilter&) const = default;
};

namespace filter {

inline constexpr unsigned kP = 19;
inline constexpr std::uint64_t kM = 784931;

using ItemSet = std::set<Bytes>;

// The SipHash-2-4 key of a block: the first 16 bytes of
// tagged_hash("SLVB/filter-key/v1", key_source), i.e. k0 || k1 little-endian.
std::array<std::uint8_t, 16> block_key(const Hash256& key_source);

// The value of one item in [0, F): high 64 bits of SipHash(key, item) * F.
std::uint64_t hash_to_range(const Hash256& key_source, ByteView item, std::uint64_t f);
std::uint64_t hash_to_range_keyed(const std::array<std::uint8_t, 16>& key, ByteView item,
                                  std::uint64_t f);

// The filter of an item set under a key source (a block's parent id).
BlockFilter build(const ItemSet& items, const Hash256& key_source);
// The same under a raw SipHash key.
BlockFilter build_keyed(const ItemSet& items, const std::array<std::uint8_t, 16>& key);

// tagged_hash("SLVB/filter-header/v1", filter id || previous filter header)
Hash256 header(const Hash256& filter_id, const Hash256& previous_header);

// The N sorted values of a filter, or nothing.
std::optional<std::vector<std::uint64_t>> decode_items(ByteView bytes, std::uint32_t n);

// The items of a block, over all its transactions, the coinbase included:
// the lock id of every output that is not a Data output (32 bytes) and the
// spent outpoint of every input (36 bytes: txid, u32 index little-endian).
// Duplicates collapse.
ItemSet items(const Block& block);
// The block's filter: its items keyed by its header's prev_id.
BlockFilter block_filter(const Block& block);
// The filter header the block's filter_root must equal, chained onto the
// previous block's filter header (32 zero bytes before genesis).
Hash256 root(const Block& block, const Hash256& previous_header);
// The same filter and header, the items gathered per transaction, hashed
// and sorted through `loop`; byte for byte what the serial forms give.
BlockFilter block_filter(const Block& block, const parallel::Loop& loop);
Hash256 root(const Block& block, const Hash256& previous_header, const parallel::Loop& loop);
// A bound on the items a block's filter is built from: its transactions'
// inputs and outputs, counted without looking into them.
std::size_t item_bound(const Block& block);

// Whether any of `items` may be in the filter built under `key_source`.
bool match_any(const BlockFilter& f, const Hash256& key_source, const std::vector<Bytes>& items);

}  // namespace filter
}  // namespace solvenby
