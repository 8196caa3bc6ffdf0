/*
 * Builds serialized block filters, tests scripts against them, and holds the hash rules that chain
 * filters into headers. Building and matching derive the same key from the block hash, so a query
 * needs the hash of the block the filter was built for. Matching runs the size check, decodes the
 * set, indexes its sorted values by their top bits and looks each script up in one bucket. That
 * index is scratch memory, rebuilt for each filter that gets that far.
 */
#include "btc_sync/filters/basic_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "btc/primitives/transaction.h"
#include "common/hashes.h"
#include "consensus/block/block_filter.h"

namespace solvenby::basic_filter {

namespace {

std::array<std::uint8_t, 16> key_of(const Hash256& block_hash) {
  std::array<std::uint8_t, 16> key;
  std::copy_n(block_hash.bytes.begin(), 16, key.begin());
  return key;
}

}  // namespace

Bytes build(const std::vector<Bytes>& items, const Hash256& block_hash) {
  filter::ItemSet set;
  for (const Bytes& item : items)
    if (!item.empty()) set.insert(item);
  const BlockFilter coded = filter::build_keyed(set, key_of(block_hash));
  // The count is taken from the set, so dropped and repeated items are not in it; nine bytes is
  // the longest a CompactSize gets.
  codec::Writer w(coded.bytes.size() + 9);
  btc::compact_size::write(w, set.size());
  w.put(coded.bytes);
  return w.take();
}

std::vector<Bytes> block_items(const BtcBlock& block, const std::vector<Bytes>& spent) {
  std::vector<Bytes> items;
  for (const auto& tx : block.txs)
    for (const auto& out : tx.outputs)
      if (!out.script.empty() && out.script[0] != 0x6a) items.push_back(out.script);
  for (const Bytes& s : spent)
    if (!s.empty()) items.push_back(s);
  return items;
}

std::optional<Shape> size_check(ByteView filter) {
  codec::Reader r(filter);
  auto n = btc::compact_size::read(r, std::numeric_limits<std::uint64_t>::max());
  if (!n) return std::nullopt;  // empty, cut short or not in shortest form
  // Keeps the product below from wrapping: 20 times 2^60 would come out as 2^62.
  if (*n > std::numeric_limits<std::uint64_t>::max() / kMinElementBits) return std::nullopt;
  const std::uint64_t bits = std::uint64_t{r.remaining()} * 8;
  // A count of 1,000 needs 20,000 bits, so 2,500 bytes pass and 100 do not.
  if (bits < *n * kMinElementBits) return std::nullopt;
  return Shape{*n, r.rest()};
}

Hash256 filter_hash(ByteView filter) {
  return hashes::sha256d(filter);
}

Hash256 filter_header(const Hash256& hash, const Hash256& previous_header) {
  std::array<std::uint8_t, 64> buf;
  std::copy(hash.bytes.begin(), hash.bytes.end(), buf.begin());
  std::copy(previous_header.bytes.begin(), previous_header.bytes.end(), buf.begin() + 32);
  return hashes::sha256d(buf);
}

std::optional<bool> FilterMatcher::match_any(ByteView filter, const Hash256& block_hash,
                                             std::span<const Bytes> scripts) {
  const auto shape = size_check(filter);
  if (!shape) return std::nullopt;
  // Must come before the bucket sizing, where n - 1 would wrap at zero.
  if (shape->n == 0) return false;
  // The size check bounds N by the bytes (4,000,000 at most), far below 2^32.
  if (shape->n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(shape->n);
  const auto values = filter::decode_items(shape->coded, n);
  if (!values) return std::nullopt;
  // Asked after decoding, so a damaged filter is reported even with nothing to look for.
  if (scripts.empty()) return false;
  const std::uint64_t f = std::uint64_t{n} * filter::kM;
  // The sorted values fall into about one per bucket: a query value looks
  // at its bucket alone instead of searching the whole set.
  const unsigned bucket_bits = static_cast<unsigned>(std::bit_width(std::uint64_t{n} - 1));
  const std::size_t buckets = std::size_t{1} << bucket_bits;
  const unsigned value_bits = static_cast<unsigned>(std::bit_width(f - 1));
  // For n = 1,000 there are 1,024 buckets and f - 1 takes 30 bits, so shift is 20 and v >> shift
  // stays below 1,024.
  const unsigned shift = value_bits > bucket_bits ? value_bits - bucket_bits : 0;
  bucket_starts_.assign(buckets + 1, 0);
  std::size_t i = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_starts_[b] = static_cast<std::uint32_t>(i);
    while (i < values->size() && ((*values)[i] >> shift) == b) ++i;
  }
  // The closing entry gives the last bucket its end.
  bucket_starts_[buckets] = static_cast<std::uint32_t>(values->size());
  const auto key = key_of(block_hash);
  for (const Bytes& s : scripts) {
    const std::uint64_t v = filter::hash_to_range_keyed(key, s, f);
    const std::size_t b = static_cast<std::size_t>(v >> shift);
    for (std::uint32_t j = bucket_starts_[b]; j < bucket_starts_[b + 1]; ++j) {
      if ((*values)[j] == v) return true;
      if ((*values)[j] > v) break;
    }
  }
  return false;
}

}  // namespace solvenby::basic_filter
