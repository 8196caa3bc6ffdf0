/*
 * Builds, serialises and queries a compact probabilistic filter over a block's output locks and
 * spent outpoints. items() collects the byte strings, and build() derives a SipHash key for
 * build_keyed(), which hashes them into a range, sorts the results and writes the gaps as
 * Golomb-Rice codes. match_any() undoes the coding through decode_items() and searches for hashes
 * made with the same key and range, so both sides must agree on key source, item encoding, kM and
 * kP. header() chains a filter id to the previous filter header.
 */
#include "consensus/block_filter.h"

#include <sodium.h>

#include <algorithm>
#include <limits>

#include "common/hashes.h"
#include "consensus/block.h"

namespace solvenby {
namespace filter {
namespace {

// Fills bytes from the most significant bit down: writing 1, 0, 1 gives 0xA0. Unused low bits of
// the last byte stay zero.
class BitWriter {
 public:
  void bit(bool b) {
    if (used_ == 0) out_.push_back(0);
    if (b) out_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) % 8;
  }
  void bits(std::uint64_t v, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit((v >> i) & 1);
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

// Reads bits in the order BitWriter packs them. It holds a view, so the bytes must outlive the
// reader.
class BitReader {
 public:
  explicit BitReader(ByteView in) : in_(in) {}
  bool bit(bool& out) {
    if (pos_ >= in_.size() * 8) return false;
    out = (in_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return true;
  }
  bool bits(unsigned count, std::uint64_t& out) {
    out = 0;
    for (unsigned i = 0; i < count; ++i) {
      bool b;
      if (!bit(b)) return false;
      out = out << 1 | (b ? 1 : 0);
    }
    return true;
  }
  std::size_t bits_left() const { return in_.size() * 8 - pos_; }

 private:
  ByteView in_;
  std::size_t pos_ = 0;
};

}  // namespace

std::array<std::uint8_t, 16> block_key(const Hash256& key_source) {
  Hash256 t = hashes::tagged_hash("SLVB/filter-key/v1", key_source.bytes);
  std::array<std::uint8_t, 16> key;
  std::copy_n(t.bytes.begin(), 16, key.begin());
  return key;
}

std::uint64_t hash_to_range_keyed(const std::array<std::uint8_t, 16>& key, ByteView item,
                                  std::uint64_t f) {
  static_assert(crypto_shorthash_siphash24_KEYBYTES == 16);
  std::uint8_t out[crypto_shorthash_siphash24_BYTES];
  crypto_shorthash_siphash24(out, item.data(), item.size(), key.data());
  std::uint64_t h = 0;
  // Reads the digest as little-endian, out[7] becoming the top byte, so the value does not depend
  // on the host's byte order.
  for (int i = 7; i >= 0; --i) h = h << 8 | out[i];
  // Scales h from the full 64-bit range into [0, f) without a division: h = 2^63 and f = 1000 give
  // 500. The product needs 128 bits.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(h) * f) >> 64);
}

// Derives the key again on each call; loops over many items derive it once and use the keyed form.
std::uint64_t hash_to_range(const Hash256& key_source, ByteView item, std::uint64_t f) {
  return hash_to_range_keyed(block_key(key_source), item, f);
}

BlockFilter build_keyed(const ItemSet& items, const std::array<std::uint8_t, 16>& key) {
  BlockFilter out;
  std::size_t count = std::min<std::size_t>(items.size(), std::numeric_limits<std::uint32_t>::max());
  out.n = static_cast<std::uint32_t>(count);
  // The range grows with the item count, so a reader has to recompute it from the stored n.
  std::uint64_t f = static_cast<std::uint64_t>(out.n) * kM;
  std::vector<std::uint64_t> values;
  values.reserve(count);
  for (const Bytes& item : items) {
    if (values.size() == count) break;
    values.push_back(hash_to_range_keyed(key, item, f));
  }
  // The gaps below are unsigned: out of order, v - prev would wrap and the unary part would become
  // enormous.
  std::sort(values.begin(), values.end());
  BitWriter w;
  std::uint64_t prev = 0;
  for (std::uint64_t v : values) {
    std::uint64_t d = v - prev;
    prev = v;
    // The high part goes out in unary closed by a 0, then the low kP bits. With kP = 19, a gap of
    // 2^20 + 3 becomes 1, 1, 0 and then 3 in 19 bits. Equal hashes give a gap of 0, which still
    // takes 20 bits.
    for (std::uint64_t q = d >> kP; q > 0; --q) w.bit(true);
    w.bit(false);
    w.bits(d & ((1u << kP) - 1), kP);
  }
  out.bytes = w.take();
  return out;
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
  // An item takes at least 20 bits, so this ties the reservation below to the bytes received: 5
  // bytes hold 40 bits, and n = 3 is refused.
  if ((8 * static_cast<std::uint64_t>(bytes.size())) / 20 < n) return std::nullopt;
  BitReader r(bytes);
  std::vector<std::uint64_t> out;
  out.reserve(n);
  std::uint64_t prev = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t q = 0;
    for (;;) {
      bool b;
      if (!r.bit(b)) return std::nullopt;
      if (!b) break;
      ++q;
    }
    std::uint64_t rem;
    if (!r.bits(kP, rem)) return std::nullopt;
    // q is bounded by the input's bit count, so q << 19 cannot wrap.
    std::uint64_t d = (q << kP) + rem;
    // Tested before adding, because a wrapped sum would break the ascending order that match_any()
    // searches on.
    if (d > std::numeric_limits<std::uint64_t>::max() - prev) return std::nullopt;
    prev += d;
    out.push_back(prev);
  }
  return out;
}

ItemSet items(const Block& block) {
  ItemSet out;
  for (const Transaction& tx : block.transactions) {
    for (const TxOutput& o : tx.outputs) {
      // Data outputs carry an all-zero placeholder lock that pays no one.
      if (o.kind.is<OutputKind::Data>()) continue;
      out.emplace(o.lock.bytes.begin(), o.lock.bytes.end());
    }
    for (const TxInput& in : tx.inputs) {
      // The outpoint's encoding: txid, then the index little-endian.
      Bytes op(in.prevout.txid.bytes.begin(), in.prevout.txid.bytes.end());
      op.resize(36);
      for (int i = 0; i < 4; ++i) op[32 + i] = static_cast<std::uint8_t>(in.prevout.index >> (8 * i));
      out.insert(std::move(op));
    }
  }
  return out;
}

// The previous block's id is the key source, so match_any() must be given that same hash for this
// filter.
BlockFilter block_filter(const Block& block) { return build(items(block), block.header.prev_id); }

Hash256 root(const Block& block, const Hash256& previous_header) {
  return header(block_filter(block).id(), previous_header);
}

// A true answer may be a chance hit: n values fill at most n of n * kM slots, so an absent item
// matches about once in kM tries.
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

// Hashes the same fields in the same order as encode() writes them; keep the two in step.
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

// Bounds the byte length but does not compare n with it; decode_items() does that.
Decoded<BlockFilter> BlockFilter::decode(codec::Reader& r, std::uint32_t max_bytes) {
  BlockFilter f;
  f.n = SOLVENBY_TRY(codec::read_u32(r));
  f.bytes = SOLVENBY_TRY(codec::read_vec(r, max_bytes));
  return f;
}

}  // namespace solvenby
