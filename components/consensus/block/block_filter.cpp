#include "consensus/block/block_filter.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "consensus/block/block.h"

namespace solvenby {
namespace filter {
namespace {

// Bits packed from the most significant bit of each byte. Up to 32 bits go
// in at a time through a small accumulator, so a code costs a few shifts
// rather than one call per bit.
class BitWriter {
 public:
  void bits(std::uint64_t v, unsigned count) {  // count <= 32
    acc_ = acc_ << count | (v & ((std::uint64_t{1} << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
    acc_ &= (std::uint64_t{1} << pending_) - 1;
  }
  // q one-bits, then a zero-bit.
  void unary(std::uint64_t q) {
    for (; q >= 31; q -= 31) bits(0x7FFFFFFF, 31);
    bits(((std::uint64_t{1} << q) - 1) << 1, static_cast<unsigned>(q) + 1);
  }
  // One Golomb-Rice coded delta: its quotient by 2^kP in unary, then its
  // low kP bits.
  void golomb(std::uint64_t d) {
    unary(d >> kP);
    bits(d, kP);
  }
  // The bits written so far.
  std::size_t bit_count() const { return out_.size() * 8 + pending_; }
  // Appends the first `count` bits of `in` (packed as this writer packs).
  void append(ByteView in, std::size_t count) {
    std::size_t i = 0;
    for (; count >= 32; count -= 32, i += 4)
      bits(std::uint64_t{in[i]} << 24 | std::uint64_t{in[i + 1]} << 16 |
               std::uint64_t{in[i + 2]} << 8 | in[i + 3],
           32);
    for (; count >= 8; count -= 8) bits(in[i++], 8);
    if (count > 0) bits(in[i] >> (8 - count), static_cast<unsigned>(count));
  }
  Bytes take() {
    if (pending_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
    pending_ = 0;
    acc_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;  // bits in acc_ not yet written, always below 8 between calls
};

class BitReader {
 public:
  explicit BitReader(ByteView in) : in_(in), total_(in.size() * 8) {}
  // Counts one-bits up to and past the next zero-bit; false when the input
  // ends first.
  bool unary(std::uint64_t& q) {
    q = 0;
    while (pos_ < total_) {
      const unsigned off = pos_ % 8;
      const unsigned avail = 8 - off;
      const auto byte = static_cast<std::uint8_t>(in_[pos_ / 8] << off);
      const unsigned ones = static_cast<unsigned>(std::countl_one(byte));
      if (ones >= avail) {
        q += avail;
        pos_ += avail;
        continue;
      }
      q += ones;
      pos_ += ones + 1;
      return true;
    }
    return false;
  }
  bool bits(unsigned count, std::uint64_t& out) {  // count <= 57
    if (total_ - pos_ < count) return false;
    out = 0;
    while (count > 0) {
      const unsigned off = pos_ % 8;
      const unsigned take = std::min(count, 8 - off);
      const unsigned byte = in_[pos_ / 8];
      out = out << take | ((byte >> (8 - off - take)) & ((1u << take) - 1));
      pos_ += take;
      count -= take;
    }
    return true;
  }

 private:
  ByteView in_;
  std::size_t total_;
  std::size_t pos_ = 0;
};

}  // namespace

std::array<std::uint8_t, 16> block_key(const Hash256& key_source) {
  Hash256 t = hashes::tagged_hash("SLVB/filter-key/v1", key_source.bytes);
  std::array<std::uint8_t, 16> key;
  std::copy_n(t.bytes.begin(), 16, key.begin());
  return key;
}

namespace {

// SipHash-2-4 of an item, its output read little-endian.
std::uint64_t item_hash(const std::array<std::uint8_t, 16>& key, ByteView item) {
  static_assert(crypto_shorthash_siphash24_KEYBYTES == 16);
  std::uint8_t out[crypto_shorthash_siphash24_BYTES];
  crypto_shorthash_siphash24(out, item.data(), item.size(), key.data());
  std::uint64_t h = 0;
  for (int i = 7; i >= 0; --i) h = h << 8 | out[i];
  return h;
}

// The value of a hash in [0, f).
std::uint64_t to_range(std::uint64_t hash, std::uint64_t f) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(hash) * f) >> 64);
}

}  // namespace

std::uint64_t hash_to_range_keyed(const std::array<std::uint8_t, 16>& key, ByteView item,
                                  std::uint64_t f) {
  return to_range(item_hash(key, item), f);
}

std::uint64_t hash_to_range(const Hash256& key_source, ByteView item, std::uint64_t f) {
  return hash_to_range_keyed(block_key(key_source), item, f);
}

namespace {

// Codes the ascending values of `n` items into a filter.
BlockFilter code_sorted_values(const std::vector<std::uint64_t>& values, std::uint32_t n) {
  BlockFilter out;
  out.n = n;
  BitWriter w;
  std::uint64_t prev = 0;
  for (std::uint64_t v : values) {
    w.golomb(v - prev);
    prev = v;
  }
  out.bytes = w.take();
  return out;
}

// Codes the values of `n` items (any order) into a filter.
BlockFilter code_values(std::vector<std::uint64_t>& values, std::uint32_t n) {
  std::sort(values.begin(), values.end());
  return code_sorted_values(values, n);
}

// A block's item held in place: a 32-byte lock id or a 36-byte outpoint.
// Without member initializers, so that a block's worth (a megabyte for a
// full block) can be allocated without being cleared first: put_items sets
// every field, and only the first `len` bytes are ever read.
struct InlineItem {
  std::uint64_t prefix;  // the first 8 bytes, to order mostly by one compare
  std::array<std::uint8_t, 36> bytes;
  std::uint8_t len;
  ByteView view() const { return ByteView(bytes.data(), len); }
};

// Items are ordered by prefix, then length, then bytes: any strict order
// serves for finding duplicates.
bool item_less(const InlineItem& a, const InlineItem& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (a.len != b.len) return a.len < b.len;
  return std::memcmp(a.bytes.data(), b.bytes.data(), a.len) < 0;
}

bool item_equal(const InlineItem& a, const InlineItem& b) {
  return a.prefix == b.prefix && a.len == b.len &&
         std::memcmp(a.bytes.data(), b.bytes.data(), a.len) == 0;
}

// The number of items a transaction gives (before duplicates collapse).
std::size_t item_count(const Transaction& tx) {
  std::size_t n = tx.inputs.size();
  for (const TxOutput& o : tx.outputs)
    if (!o.kind.is<OutputKind::Data>()) ++n;
  return n;
}

// Writes a transaction's items (item_count(tx) of them) from `out` on; returns
// the end of them.
InlineItem* put_items(const Transaction& tx, InlineItem* out) {
  for (const TxOutput& o : tx.outputs) {
    // Data outputs carry an all-zero placeholder lock that pays no one.
    if (o.kind.is<OutputKind::Data>()) continue;
    InlineItem& it = *out++;
    std::copy(o.lock.bytes.begin(), o.lock.bytes.end(), it.bytes.begin());
    it.len = 32;
    std::memcpy(&it.prefix, it.bytes.data(), 8);
  }
  for (const TxInput& in : tx.inputs) {
    // The outpoint's encoding: txid, then the index little-endian.
    InlineItem& it = *out++;
    std::copy(in.prevout.txid.bytes.begin(), in.prevout.txid.bytes.end(), it.bytes.begin());
    for (int i = 0; i < 4; ++i) {
      it.bytes[32 + i] = static_cast<std::uint8_t>(in.prevout.index >> (8 * i));
    }
    it.len = 36;
    std::memcpy(&it.prefix, it.bytes.data(), 8);
  }
  return out;
}

// Writes the items of transactions [lo, hi) from `out` on.
void put_items_range(const std::vector<Transaction>& txs, std::size_t lo, std::size_t hi,
                     InlineItem* out) {
  for (std::size_t t = lo; t < hi; ++t) out = put_items(txs[t], out);
}

// Transactions are gathered in at most this many groups on a loop, each of
// about kItemsPerPart items at least: a group's share of the bucket counts
// costs as much as hashing a few hundred items, so a small block gets few.
constexpr std::size_t kGatherParts = 64;
constexpr std::size_t kItemsPerPart = 256;

// The groups for a block's transactions: one without a loop (none without
// transactions), else from the bound on their items.
std::size_t filter_parts(const Block& block, const parallel::Loop& loop) {
  const std::size_t txs = block.transactions.size();
  if (txs == 0) return 0;
  if (!loop) return 1;
  return std::clamp<std::size_t>(item_bound(block) / kItemsPerPart, 1, std::min(kGatherParts, txs));
}
// Hash buckets are sorted in this many groups on a loop.
constexpr std::size_t kSortParts = 64;

// The distinct items of a block, in item_less order, without a node
// allocation per item; gathered and sorted through `loop` when it is set.
std::vector<InlineItem> block_items(const Block& block, const parallel::Loop& loop) {
  const auto& txs = block.transactions;
  std::vector<std::size_t> offset(txs.size() + 1, 0);
  for (std::size_t t = 0; t < txs.size(); ++t) offset[t + 1] = offset[t] + item_count(txs[t]);
  std::vector<InlineItem> out(offset.back());
  const std::size_t parts = loop ? std::min(kGatherParts, txs.size()) : (txs.empty() ? 0 : 1);
  parallel::run(loop, parts, [&](std::size_t k) {
    const auto [lo, hi] = parallel::part(txs.size(), parts, k);
    for (std::size_t t = lo; t < hi; ++t) put_items(txs[t], out.data() + offset[t]);
  });
  parallel::sort(out, item_less, loop);
  out.erase(std::unique(out.begin(), out.end(), item_equal), out.end());
  return out;
}

// An item's SipHash and where the item sits among the gathered ones.
struct HashedItem {
  std::uint64_t hash;
  std::uint32_t item;
};

// On a loop the values are coded in this many runs, once there are enough.
constexpr std::size_t kCodeParts = 16;
constexpr std::size_t kCodeSerialBelow = 4096;

// Buckets of hashed items by their top byte, sorted one by one.
constexpr std::size_t kBuckets = 256;

// The block's filter with one hash per item: the value of an item in [0, F)
// is the high half of its SipHash times F, which never decreases as the hash
// grows, so ordering the items by hash orders their values and brings equal
// items together, whatever F the distinct count then gives. Items of equal
// hash are ordered by item_less, so duplicates sit side by side and
// collapse; distinct items of equal hash both stay. The items are gathered
// side by side first: hashing them there is several times faster than
// hashing them where they sit in the transactions.
BlockFilter filter_of(const Block& block, const parallel::Loop& loop) {
  const auto& txs = block.transactions;
  const std::size_t parts = filter_parts(block, loop);
  // Five rounds: each part of the transactions has its items counted;
  // gathered, hashed and counted by bucket; then spread into the buckets,
  // each part in its own place; then each bucket is sorted and its
  // duplicates dropped; then runs of buckets are coded. Only prefix sums
  // over parts and buckets and the joining of the coded runs stay on the
  // calling thread.
  std::vector<std::size_t> part_start(parts + 1, 0);
  parallel::run(loop, parts, [&](std::size_t k) {
    const auto [lo, hi] = parallel::part(txs.size(), parts, k);
    std::size_t count = 0;
    for (std::size_t t = lo; t < hi; ++t) count += item_count(txs[t]);
    part_start[k + 1] = count;
  });
  for (std::size_t k = 0; k < parts; ++k) part_start[k + 1] += part_start[k];
  const std::size_t total = part_start[parts];
  const std::unique_ptr<InlineItem[]> items(new InlineItem[total]);
  const std::unique_ptr<HashedItem[]> hashed(new HashedItem[total]);
  // bucket_at[k * kBuckets + b]: items of part k in bucket b, then where
  // the first of them goes.
  std::vector<std::size_t> bucket_at(parts * kBuckets, 0);
  const auto key = block_key(block.header.prev_id);
  parallel::run(loop, parts, [&](std::size_t k) {
    const auto [lo, hi] = parallel::part(txs.size(), parts, k);
    put_items_range(txs, lo, hi, items.get() + part_start[k]);
    std::size_t* counts = bucket_at.data() + k * kBuckets;
    for (std::size_t i = part_start[k]; i < part_start[k + 1]; ++i) {
      const std::uint64_t h = item_hash(key, items[i].view());
      hashed[i] = HashedItem{h, static_cast<std::uint32_t>(i)};
      ++counts[h >> 56];
    }
  });

  // Bucketed by the top byte of the hash, each bucket sorted on its own;
  // within a bucket the parts keep their order.
  // Both passes walk the counts part by part, as they lie in memory: a
  // bucket-by-bucket walk strides across every part's row and costs more
  // than the small block it serves.
  std::vector<std::size_t> start(kBuckets + 1, 0);
  for (std::size_t k = 0; k < parts; ++k)
    for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += bucket_at[k * kBuckets + b];
  for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < parts; ++k) {
      for (std::size_t b = 0; b < kBuckets; ++b) {
        const std::size_t c = bucket_at[k * kBuckets + b];
        bucket_at[k * kBuckets + b] = next[b];
        next[b] += c;
      }
    }
  }
  const std::unique_ptr<HashedItem[]> order(new HashedItem[total]);
  parallel::run(loop, parts, [&](std::size_t k) {
    std::size_t* at = bucket_at.data() + k * kBuckets;
    for (std::size_t i = part_start[k]; i < part_start[k + 1]; ++i)
      order[at[hashed[i].hash >> 56]++] = hashed[i];
  });
  const auto less = [&](const HashedItem& a, const HashedItem& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return item_less(items[a.item], items[b.item]);
  };
  // Each bucket sorted, then its duplicates collapsed to its front: an
  // equal item has an equal hash, so it sits in the same bucket, next.
  std::vector<std::size_t> kept(kBuckets);
  const std::size_t sort_parts = loop ? kSortParts : 1;
  parallel::run(loop, sort_parts, [&](std::size_t k) {
    const auto [lo, hi] = parallel::part(kBuckets, sort_parts, k);
    for (std::size_t b = lo; b < hi; ++b) {
      HashedItem* const first = order.get() + start[b];
      HashedItem* const last = order.get() + start[b + 1];
      std::sort(first, last, less);
      std::size_t d = 0;
      for (const HashedItem* h = first; h != last; ++h) {
        if (d > 0 && first[d - 1].hash == h->hash &&
            item_equal(items[first[d - 1].item], items[h->item]))
          continue;
        first[d++] = *h;
      }
      kept[b] = d;
    }
  });
  std::size_t distinct = 0;
  for (std::size_t k : kept) distinct += k;
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(distinct, std::numeric_limits<std::uint32_t>::max()));
  const std::uint64_t f = static_cast<std::uint64_t>(n) * kM;

  // The distinct values coded in runs of whole buckets, each run from the
  // last value before it, then joined bit by bit: the same bits as one pass.
  // rank[g]: the distinct items before run g; last[g]: the hash of the last
  // of them.
  const std::size_t code_parts = loop && n >= kCodeSerialBelow ? kCodeParts : 1;
  std::vector<std::size_t> rank(code_parts);
  std::vector<std::optional<std::uint64_t>> last(code_parts);
  {
    std::size_t r = 0;
    std::optional<std::uint64_t> h;
    for (std::size_t g = 0; g < code_parts; ++g) {
      rank[g] = r;
      last[g] = h;
      const auto [lo, hi] = parallel::part(kBuckets, code_parts, g);
      for (std::size_t b = lo; b < hi; ++b) {
        if (kept[b] == 0) continue;
        r += kept[b];
        h = order[start[b] + kept[b] - 1].hash;
      }
    }
  }
  std::vector<std::size_t> run_bits(code_parts);
  std::vector<Bytes> run_bytes(code_parts);
  parallel::run(loop, code_parts, [&](std::size_t g) {
    const auto [lo, hi] = parallel::part(kBuckets, code_parts, g);
    std::uint64_t prev = last[g] ? to_range(*last[g], f) : 0;
    std::size_t r = rank[g];
    BitWriter w;
    for (std::size_t b = lo; b < hi && r < n; ++b) {
      for (std::size_t i = start[b]; i < start[b] + kept[b] && r < n; ++i, ++r) {
        const std::uint64_t v = to_range(order[i].hash, f);
        w.golomb(v - prev);
        prev = v;
      }
    }
    run_bits[g] = w.bit_count();
    run_bytes[g] = w.take();
  });
  BlockFilter out;
  out.n = n;
  if (code_parts == 1) {
    out.bytes = std::move(run_bytes[0]);
  } else {
    BitWriter all;
    for (std::size_t g = 0; g < code_parts; ++g) all.append(run_bytes[g], run_bits[g]);
    out.bytes = all.take();
  }
  return out;
}

}  // namespace

BlockFilter build_keyed(const ItemSet& items, const std::array<std::uint8_t, 16>& key) {
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(items.size(), std::numeric_limits<std::uint32_t>::max()));
  const std::uint64_t f = static_cast<std::uint64_t>(n) * kM;
  std::vector<std::uint64_t> values;
  values.reserve(n);
  for (const Bytes& item : items) {
    if (values.size() == n) break;
    values.push_back(hash_to_range_keyed(key, item, f));
  }
  return code_values(values, n);
}

BlockFilter build(const ItemSet& items, const Hash256& key_source) {
  return build_keyed(items, block_key(key_source));
}

Hash256 header(const Hash256& filter_id, const Hash256& previous_header) {
  return hashes::tagged_hasher("SLVB/filter-header/v1")
      .update(filter_id.bytes)
      .update(previous_header.bytes)
      .finish();
}

std::optional<std::vector<std::uint64_t>> decode_items(ByteView bytes, std::uint32_t n) {
  if ((8 * static_cast<std::uint64_t>(bytes.size())) / 20 < n) return std::nullopt;
  BitReader r(bytes);
  std::vector<std::uint64_t> out;
  out.reserve(n);
  std::uint64_t prev = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t q;
    if (!r.unary(q)) return std::nullopt;
    std::uint64_t rem;
    if (!r.bits(kP, rem)) return std::nullopt;
    // q is bounded by the input's bit count, so q << 19 cannot wrap.
    std::uint64_t d = (q << kP) + rem;
    const auto next = checked::add(prev, d);
    if (!next) return std::nullopt;
    prev = *next;
    out.push_back(prev);
  }
  return out;
}

std::size_t item_bound(const Block& block) {
  std::size_t n = 0;
  for (const Transaction& tx : block.transactions) n += tx.inputs.size() + tx.outputs.size();
  return n;
}

ItemSet items(const Block& block) {
  ItemSet out;
  for (const InlineItem& it : block_items(block, {}))
    out.emplace(it.view().begin(), it.view().end());
  return out;
}

BlockFilter block_filter(const Block& block) {
  // The same filter as build(items(block), prev_id), without the set.
  return filter_of(block, {});
}

BlockFilter block_filter(const Block& block, const parallel::Loop& loop) {
  return filter_of(block, loop);
}

Hash256 root(const Block& block, const Hash256& previous_header) {
  return header(block_filter(block).id(), previous_header);
}

Hash256 root(const Block& block, const Hash256& previous_header, const parallel::Loop& loop) {
  return header(block_filter(block, loop).id(), previous_header);
}

bool match_any(const BlockFilter& f, const Hash256& key_source, const std::vector<Bytes>& items) {
  if (f.n == 0 || items.empty()) return false;
  auto values = decode_items(f.bytes, f.n);
  if (!values) return false;
  auto key = block_key(key_source);
  std::uint64_t range = static_cast<std::uint64_t>(f.n) * kM;
  for (const Bytes& item : items) {
    if (std::binary_search(values->begin(), values->end(), hash_to_range_keyed(key, item, range)))
      return true;
  }
  return false;
}

}  // namespace filter

Hash256 BlockFilter::id() const {
  codec::Writer w(8 + bytes.size());
  codec::write_u32(w, n);
  codec::write_bytes(w, bytes);
  return hashes::tagged_hash("SLVB/filter/v1", w.view());
}

void BlockFilter::encode(codec::Writer& w) const {
  codec::write_u32(w, n);
  codec::write_bytes(w, bytes);
}

Decoded<BlockFilter> BlockFilter::decode(codec::Reader& r, std::uint32_t max_bytes) {
  BlockFilter f;
  f.n = SOLVENBY_TRY(codec::read_u32(r));
  f.bytes = SOLVENBY_TRY(codec::read_vec(r, max_bytes));
  return f;
}

}  // namespace solvenby
