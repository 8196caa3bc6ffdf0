// BIP-158 basic block filters and the BIP-157 filter-header rule, over the
// consensus Golomb-Rice coder (P = 19, M = 784,931) with a raw SipHash-2-4
// key, the first 16 bytes of the block hash.
//
// A serialized basic filter is its element count N as a CompactSize, then
// the coded set. size_check refuses, before any decoding, a filter whose
// count is not in its shortest form or whose bytes cannot hold N elements of
// at least 20 bits each; matching runs only on filters that pass it. Pure
// functions; a FilterMatcher keeps scratch memory between filters and is
// used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "btc_sync/p2p/block.h"
#include "common/bytes.h"
#include "common/hash256.h"

namespace solvenby::basic_filter {

inline constexpr std::uint64_t kMinElementBits = 20;

// The serialized filter of a set of items (output scripts and the scripts
// the block spends): empty items dropped, duplicates collapsed.
Bytes build(const std::vector<Bytes>& items, const Hash256& block_hash);
// The items of a block: every output script that is not empty and does not
// begin with OP_RETURN, and each non-empty script it spends (`spent`, from
// the block's undo data or the caller's own records).
std::vector<Bytes> block_items(const BtcBlock& block, const std::vector<Bytes>& spent);

// The count and the coded bytes of a filter that passes the size check.
struct Shape {
  std::uint64_t n = 0;
  ByteView coded;
};
std::optional<Shape> size_check(ByteView filter);

// SHA-256d of the serialized filter.
Hash256 filter_hash(ByteView filter);
// SHA-256d(filter hash || previous filter header).
Hash256 filter_header(const Hash256& filter_hash, const Hash256& previous_header);

// Matching of many filters against one set of scripts.
class FilterMatcher {
 public:
  // Whether any script may be in the filter of the block; nothing when the
  // filter fails the size check or its coded set does not decode.
  std::optional<bool> match_any(ByteView filter, const Hash256& block_hash,
                                std::span<const Bytes> scripts);

 private:
  std::vector<std::uint32_t> bucket_starts_;
};

}  // namespace solvenby::basic_filter
