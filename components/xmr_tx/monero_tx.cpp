#include "xmr_tx/monero_tx.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/keccak.h"
#include "consensus/pow/monero_proof.h"

namespace solvenby::xmr_tx {

namespace {

constexpr const char* kTruncated = "truncated";

// A cursor over the input with the format's primitive reads. Each read
// returns false and leaves `error` set on failure. The common cases are
// read here; the rare ones and the failures go through the out-of-line
// paths below, so that the reads stay small enough to inline.
class Cursor {
 public:
  explicit Cursor(ByteView data) : data_(data) {}

  std::size_t position() const { return pos_; }
  // The bytes read since position `from`.
  ByteView consumed_since(std::size_t from) const { return data_.subspan(from, pos_ - from); }
  std::size_t remaining() const { return data_.size() - pos_; }
  const std::string& error() const { return error_; }

  bool varint(std::uint64_t& out) {
    if (std::size_t used = short_varint(data_.data() + pos_, remaining(), out)) {
      pos_ += used;
      return true;
    }
    return long_varint(out);
  }
  // Walks over n varints, each checked as varint() checks it. Where the
  // next eight bytes hold whole varints only, all wanted and all minimal,
  // they are taken at once: a byte below 0x80 ends a varint, and a varint
  // is non-minimal when a zero byte ends it after a continuation byte (one
  // within eight bytes is never over 64 bits). Everything else, malformed
  // varints included, goes one varint at a time.
  bool skip_varints(std::uint64_t n) {
    const std::uint8_t* const begin = data_.data();
    const std::uint8_t* const end = begin + data_.size();
    const std::uint8_t* p = begin + pos_;
    while (n > 0) {
      if constexpr (std::endian::native == std::endian::little) {
        if (end - p >= 8) {
          constexpr std::uint64_t kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
          std::uint64_t w;
          std::memcpy(&w, p, 8);
          const std::uint64_t ends = ~w & kHigh;
          const std::uint64_t nonzero = ((w & kLow) + kLow) & kHigh;
          const std::uint64_t bad_zero = ends & ~nonzero & ((w & kHigh) << 8);
          // One bit per byte: the multiply sums them into the top byte
          // (without needing the processor's own population count).
          const std::uint64_t count = ((ends >> 7) * 0x0101010101010101u) >> 56;
          if ((ends >> 63) != 0 && bad_zero == 0 && count <= n) {
            p += 8;
            n -= count;
            continue;
          }
        }
      }
      std::uint64_t v = 0;
      if (std::size_t used = short_varint(p, static_cast<std::size_t>(end - p), v)) {
        p += used;
      } else {
        pos_ = static_cast<std::size_t>(p - begin);
        if (!long_varint(v)) return false;
        p = begin + pos_;
      }
      --n;
    }
    pos_ = static_cast<std::size_t>(p - begin);
    return true;
  }
  bool byte(std::uint8_t& out) {
    if (remaining() < 1) return set(kTruncated);
    out = data_[pos_++];
    return true;
  }
  bool key(Hash32& out) {
    if (remaining() < 32) return set(kTruncated);
    std::memcpy(out.data(), data_.data() + pos_, 32);
    pos_ += 32;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > remaining()) return set(kTruncated);
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  bool take(std::uint64_t n, ByteView& out) {
    if (n > remaining()) return set(kTruncated);
    out = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  // n items of `each` bytes, with the product checked before the length.
  bool skip_items(std::uint64_t n, std::uint64_t each) {
    if (each != 0 && n > remaining() / each) return set(kTruncated);
    return skip(n * each);
  }
  // A count whose items take at least `min_each` bytes: a count the rest of
  // the input can't hold is "truncated" before anything is reserved.
  bool count(std::uint64_t& out, std::uint64_t min_each) {
    if (!varint(out)) return false;
    if (min_each != 0 && out > remaining() / min_each) return set(kTruncated);
    return true;
  }
  [[gnu::noinline]] bool set(const std::string& e) {
    error_ = e;
    return false;
  }
  [[gnu::noinline]] bool set(const char* e) {
    error_ = e;
    return false;
  }

 private:
  // A well-formed varint of one to three bytes at p (left bytes there):
  // its length, or 0 for the general reader to take, which also says what
  // is wrong with a bad one.
  static std::size_t short_varint(const std::uint8_t* p, std::size_t left, std::uint64_t& out) {
    if (left >= 1 && p[0] < 0x80) {
      out = p[0];
      return 1;
    }
    if (left >= 2 && p[1] < 0x80) {
      if (p[1] == 0) return 0;  // non-minimal
      out = std::uint64_t{p[0] & 0x7Fu} | std::uint64_t{p[1]} << 7;
      return 2;
    }
    if (left >= 3 && p[1] >= 0x80 && p[2] < 0x80) {
      if (p[2] == 0) return 0;  // non-minimal
      out = std::uint64_t{p[0] & 0x7Fu} | std::uint64_t{p[1] & 0x7Fu} << 7 | std::uint64_t{p[2]} << 14;
      return 3;
    }
    return 0;
  }
  [[gnu::noinline]] bool long_varint(std::uint64_t& out) {
    codec::Reader r(data_.subspan(pos_));
    auto v = monero::read_varint(r);
    if (!v) return set(v.error().text.empty() ? kTruncated : v.error().text);
    pos_ += r.position();
    out = *v;
    return true;
  }

  ByteView data_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool read_prefix(Cursor& c, TxPrefixView& p, RecordArena& arena) {
  if (!c.varint(p.version)) return false;
  if (p.version != 1 && p.version != 2) return c.set("a transaction version other than 1 or 2");
  if (!c.varint(p.unlock_time)) return false;
  std::uint64_t n_in = 0;
  if (!c.count(n_in, 2)) return false;
  InputView* const inputs = arena.room<InputView>(static_cast<std::size_t>(n_in));
  for (std::size_t i = 0; i < n_in; ++i) {
    // Made in place: a record written field by field and then copied whole
    // would stall the copy on the narrow writes.
    InputView& in = *std::construct_at(inputs + i);
    std::uint8_t tag = 0;
    if (!c.byte(tag)) return false;
    if (tag == 0xFF) {
      in.generating = true;
      if (!c.varint(in.height)) return false;
    } else if (tag == 0x02) {
      if (!c.varint(in.amount)) return false;
      if (!c.count(in.ring_size, 1)) return false;
      const std::size_t from = c.position();
      if (!c.skip_varints(in.ring_size)) return false;
      in.key_offsets = c.consumed_since(from);
      if (!c.key(in.key_image)) return false;
    } else {
      return c.set("an input type not in the format table");
    }
  }
  p.inputs = {inputs, static_cast<std::size_t>(n_in)};
  std::uint64_t n_out = 0;
  if (!c.count(n_out, 34)) return false;
  TxOutput* const outputs = arena.room<TxOutput>(static_cast<std::size_t>(n_out));
  for (std::size_t i = 0; i < n_out; ++i) {
    TxOutput& o = *std::construct_at(outputs + i);
    if (!c.varint(o.amount)) return false;
    std::uint8_t tag = 0;
    if (!c.byte(tag)) return false;
    if (tag != 0x02 && tag != 0x03) return c.set("an output type not in the format table");
    if (!c.key(o.key)) return false;
    if (tag == 0x03) {
      std::uint8_t t = 0;
      if (!c.byte(t)) return false;
      o.view_tag = t;
    }
  }
  p.outputs = {outputs, static_cast<std::size_t>(n_out)};
  std::uint64_t n_extra = 0;
  if (!c.count(n_extra, 1)) return false;
  return c.take(n_extra, p.extra);
}

// The ring size of the first input, the format's "mixin + 1" for every
// input's proofs (0 when the first input is not a spend).
std::uint64_t ring_size(const TxPrefixView& p) {
  if (p.inputs.empty() || p.inputs.front().generating) return 0;
  return p.inputs.front().ring_size;
}

bool read_rct_base(Cursor& c, TxView& tx) {
  std::uint8_t type = 0;
  if (!c.byte(type)) return false;
  if (type > 6) return c.set("a RingCT type not in the format table");
  tx.rct_type = static_cast<RctType>(type);
  if (tx.rct_type == RctType::Null) return true;
  if (!c.varint(tx.fee)) return false;
  const std::uint64_t n_in = tx.prefix.inputs.size();
  const std::uint64_t n_out = tx.prefix.outputs.size();
  if (tx.rct_type == RctType::Simple && !c.skip_items(n_in, 32)) return false;  // pseudo-outputs
  // Amounts: 8 bytes each from type 4 on, else 64 (each size a constant,
  // so that the bound is a multiplication rather than a division).
  const bool short_ecdh = type >= 4;
  if (!(short_ecdh ? c.skip_items(n_out, 8) : c.skip_items(n_out, 64))) return false;
  return c.skip_items(n_out, 32);                                // output commitments
}

bool skip_key_vector(Cursor& c) {
  std::uint64_t n = 0;
  if (!c.count(n, 32)) return false;
  return c.skip_items(n, 32);
}

bool read_rct_prunable(Cursor& c, const TxView& tx) {
  const RctType t = tx.rct_type;
  if (t == RctType::Null) return true;
  const std::uint64_t n_in = tx.prefix.inputs.size();
  const std::uint64_t n_out = tx.prefix.outputs.size();
  const std::uint64_t ring = ring_size(tx.prefix);
  if (t == RctType::BulletproofPlus) {
    std::uint64_t n = 0;
    if (!c.count(n, 6 * 32 + 2)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!c.skip(6 * 32) || !skip_key_vector(c) || !skip_key_vector(c)) return false;
    }
  } else if (t == RctType::Bulletproof || t == RctType::Bulletproof2 || t == RctType::Clsag) {
    std::uint64_t n = 0;
    if (t == RctType::Bulletproof) {
      std::uint8_t b[4];
      for (auto& x : b) {
        if (!c.byte(x)) return false;
      }
      n = std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
          std::uint64_t{b[3]} << 24;
      if (n > c.remaining() / (9 * 32 + 2)) return c.set(kTruncated);
    } else if (!c.count(n, 9 * 32 + 2)) {
      return false;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!c.skip(6 * 32) || !skip_key_vector(c) || !skip_key_vector(c) || !c.skip(3 * 32))
        return false;
    }
  } else {
    // Borromean range signatures: 64 + 64 + 1 keys of the signature and 64
    // commitments per output.
    if (!c.skip_items(n_out, (64 * 3 + 1) * 32)) return false;
  }
  if (t == RctType::Clsag || t == RctType::BulletproofPlus) {
    // One CLSAG per input: a scalar per ring member, c1 and D.
    if (ring > c.remaining() / 32) return c.set(kTruncated);
    if (!c.skip_items(n_in, (ring + 2) * 32)) return false;
  } else if (t == RctType::Full) {
    // One MLSAG over every input plus the commitment row.
    if (ring > c.remaining() / 32 / (n_in + 1)) return c.set(kTruncated);
    if (!c.skip_items(ring * (n_in + 1), 32) || !c.skip(32)) return false;
  } else {
    // One MLSAG per input: two keys per ring member and cc.
    if (ring > c.remaining() / 64) return c.set(kTruncated);
    if (!c.skip_items(n_in, (ring * 2 + 1) * 32)) return false;
  }
  if (t != RctType::Full && t != RctType::Simple && !c.skip_items(n_in, 32)) return false;
  return true;
}

// Reads into `tx` and gives the bytes used in `consumed`; false leaves the
// failure in the cursor.
bool read_tx_into(Cursor& c, ByteView data, bool pruned, RecordArena& arena, TxView& tx,
                  std::size_t& consumed) {
  tx.pruned = pruned;
  // Every field is written, so that a record read into again holds only
  // what this read found.
  tx.rct_type = RctType::Null;
  tx.fee = 0;
  tx.base_len = 0;
  if (!read_prefix(c, tx.prefix, arena)) return false;
  tx.prefix_len = c.position();
  if (tx.prefix.version == 1) {
    if (!pruned) {
      // Ring signatures: per spending input, 64 bytes per ring member.
      for (const InputView& in : tx.prefix.inputs) {
        if (!in.generating && !c.skip_items(in.ring_size, 64)) return false;
      }
    }
  } else {
    if (!read_rct_base(c, tx)) return false;
    tx.base_len = c.position() - tx.prefix_len;
    if (!pruned && !read_rct_prunable(c, tx)) return false;
  }
  consumed = c.position();
  tx.blob = data.first(consumed);
  return true;
}

Result<ReadTxView, std::string> read_tx(ByteView data, bool pruned, RecordArena& arena) {
  // Read straight into the result, never copied out of a temporary.
  Result<ReadTxView, std::string> res(std::in_place);
  Cursor c(data);
  if (!read_tx_into(c, data, pruned, arena, res->tx, res->consumed)) res = fail(c.error());
  return res;
}

// The owning reader: the borrowing one over a scratch arena, copied out.
Result<ReadTx, std::string> read_owned_tx(ByteView data, bool pruned) {
  RecordArena arena;
  auto v = read_tx(data, pruned, arena);
  if (!v) return fail(std::move(v).error());
  return ReadTx{to_owned(v->tx), v->consumed};
}

Hash32 keccak(ByteView data) { return keccak::keccak256(data); }

Hash32 keccak_concat(const Hash32& a, const Hash32& b, const Hash32& c) {
  std::uint8_t buf[96];
  std::memcpy(buf, a.data(), 32);
  std::memcpy(buf + 32, b.data(), 32);
  std::memcpy(buf + 64, c.data(), 32);
  return keccak(ByteView(buf, sizeof buf));
}

// The hashes over either form: both have the same fields and byte spans.
template <class Tx>
std::optional<Hash32> prunable_hash_of(const Tx& tx) {
  if (tx.version() != 2) return std::nullopt;
  if (tx.rct_type == RctType::Null) return Hash32{};
  if (tx.pruned) return std::nullopt;
  return keccak(tx.prunable_bytes());
}

template <class Tx>
std::optional<Hash32> transaction_hash_of(const Tx& tx, const std::optional<Hash32>& given_prunable) {
  if (tx.version() == 1) {
    if (tx.pruned) return std::nullopt;
    return keccak(tx.blob);
  }
  std::optional<Hash32> p = prunable_hash_of(tx);
  if (!p) p = given_prunable;
  if (!p) return std::nullopt;
  return keccak_concat(keccak(tx.prefix_bytes()), keccak(tx.base_bytes()), *p);
}

template <class Tx>
std::optional<std::uint64_t> number_of(const Tx& miner_tx) {
  if (miner_tx.prefix.inputs.size() != 1) return std::nullopt;
  if constexpr (std::is_same_v<Tx, TxView>) {
    const InputView& in = miner_tx.prefix.inputs.front();
    if (!in.generating) return std::nullopt;
    return in.height;
  } else {
    const auto* g = std::get_if<InputGen>(&miner_tx.prefix.inputs.front());
    if (!g) return std::nullopt;
    return g->height;
  }
}

Hash32 block_hash_of(ByteView header_blob, const Hash32& miner, std::span<const Hash32> tx_hashes) {
  std::vector<Hash256> leaves;
  leaves.reserve(tx_hashes.size() + 1);
  auto to256 = [](const Hash32& h) {
    Hash256 out{};
    std::memcpy(out.bytes.data(), h.data(), 32);
    return out;
  };
  leaves.push_back(to256(miner));
  for (const Hash32& h : tx_hashes) leaves.push_back(to256(h));
  const Hash256 root = monero::tree_hash(leaves);
  codec::Writer blob;
  blob.put(header_blob);
  blob.put(ByteView(root.data(), 32));
  monero::write_varint(blob, leaves.size());
  codec::Writer framed;
  monero::write_varint(framed, blob.size());
  framed.put(blob.view());
  return keccak(framed.view());
}

}  // namespace

void* RecordArena::allocate_slow(std::size_t bytes) {
  // A large record list has a block of its own; the rest of the current
  // chunk stays in use.
  if (bytes > kChunk / 4) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    return chunks_.back().get();
  }
  chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunk));
  next_ = chunks_.back().get() + bytes;
  left_ = kChunk - bytes;
  return chunks_.back().get();
}

Timelock timelock_of(std::uint64_t unlock_time) {
  if (unlock_time == 0) return {};
  if (unlock_time < 500'000'000) return {Timelock::Kind::Block, unlock_time};
  return {Timelock::Kind::Time, unlock_time};
}

Result<ReadTx, std::string> read_transaction(ByteView data) { return read_owned_tx(data, false); }

Result<ReadTx, std::string> read_pruned_transaction(ByteView data) {
  return read_owned_tx(data, true);
}

Result<ReadTxView, std::string> read_transaction_view(ByteView data, RecordArena& arena) {
  return read_tx(data, false, arena);
}

Result<ReadTxView, std::string> read_pruned_transaction_view(ByteView data, RecordArena& arena) {
  return read_tx(data, true, arena);
}

Result<std::size_t, std::string> read_pruned_transaction_view(ByteView data, RecordArena& arena,
                                                              TxView& out) {
  Cursor c(data);
  std::size_t consumed = 0;
  if (!read_tx_into(c, data, true, arena, out, consumed)) return fail(c.error());
  return consumed;
}

Hash32 prefix_hash(const Transaction& tx) { return keccak(tx.prefix_bytes()); }
Hash32 prefix_hash(const TxView& tx) { return keccak(tx.prefix_bytes()); }

std::optional<Hash32> prunable_hash(const Transaction& tx) { return prunable_hash_of(tx); }
std::optional<Hash32> prunable_hash(const TxView& tx) { return prunable_hash_of(tx); }

std::optional<Hash32> transaction_hash(const Transaction& tx,
                                       const std::optional<Hash32>& given_prunable) {
  return transaction_hash_of(tx, given_prunable);
}
std::optional<Hash32> transaction_hash(const TxView& tx, const std::optional<Hash32>& given_prunable) {
  return transaction_hash_of(tx, given_prunable);
}

std::optional<std::uint64_t> Block::number() const { return number_of(miner_tx); }
std::optional<std::uint64_t> BlockView::number() const { return number_of(miner_tx); }

Result<ReadBlockView, std::string> read_block_view(ByteView data, RecordArena& arena) {
  Cursor c(data);
  ReadBlockView out;
  BlockView& b = out.block;
  if (!c.varint(b.header.major_version) || !c.varint(b.header.minor_version) ||
      !c.varint(b.header.timestamp) || !c.key(b.header.prev_id)) {
    return fail(c.error());
  }
  std::uint8_t n[4];
  for (auto& x : n) {
    if (!c.byte(x)) return fail(c.error());
  }
  b.header.nonce = std::uint32_t{n[0]} | std::uint32_t{n[1]} << 8 | std::uint32_t{n[2]} << 16 |
                   std::uint32_t{n[3]} << 24;
  const std::size_t header_len = c.position();
  b.header_blob = data.first(header_len);
  auto miner = read_tx(data.subspan(header_len), false, arena);
  if (!miner) return fail("miner transaction: " + miner.error());
  b.miner_tx = miner->tx;
  if (!b.number()) return fail(std::string("a miner transaction without exactly one generating input"));
  Cursor rest(data.subspan(header_len + miner->consumed));
  std::uint64_t count = 0;
  if (!rest.count(count, 32)) return fail(rest.error());
  Hash32* const hashes = arena.room<Hash32>(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    Hash32 h;
    if (!rest.key(h)) return fail(rest.error());
    std::construct_at(hashes + i, h);
  }
  b.tx_hashes = {hashes, static_cast<std::size_t>(count)};
  out.consumed = header_len + miner->consumed + rest.position();
  return out;
}

Result<ReadBlock, std::string> read_block(ByteView data) {
  RecordArena arena;
  auto v = read_block_view(data, arena);
  if (!v) return fail(std::move(v).error());
  return ReadBlock{to_owned(v->block), v->consumed};
}

Hash32 block_hash(const Block& block) {
  return block_hash_of(block.header_blob, *transaction_hash(block.miner_tx), block.tx_hashes);
}

Hash32 block_hash(const BlockView& block) {
  return block_hash_of(block.header_blob, *transaction_hash(block.miner_tx), block.tx_hashes);
}

std::vector<std::uint64_t> InputView::offsets() const {
  // Read before: each varint reads again, and there are ring_size of them.
  std::vector<std::uint64_t> out(static_cast<std::size_t>(ring_size));
  Cursor c(key_offsets);
  for (std::uint64_t& o : out) {
    if (!c.varint(o)) break;
  }
  return out;
}

bool operator==(const TxPrefixView& a, const TxPrefix& b) {
  if (a.version != b.version || a.unlock_time != b.unlock_time ||
      a.inputs.size() != b.inputs.size() || !std::ranges::equal(a.outputs, b.outputs) ||
      !std::ranges::equal(a.extra, b.extra)) {
    return false;
  }
  for (std::size_t i = 0; i < a.inputs.size(); ++i) {
    const InputView& x = a.inputs[i];
    if (x.generating) {
      const auto* g = std::get_if<InputGen>(&b.inputs[i]);
      if (!g || g->height != x.height) return false;
    } else {
      const auto* k = std::get_if<InputToKey>(&b.inputs[i]);
      if (!k || k->amount != x.amount || k->key_image != x.key_image ||
          k->key_offsets != x.offsets()) {
        return false;
      }
    }
  }
  return true;
}

TxView view_of(const Transaction& tx, RecordArena& arena) {
  TxView v;
  v.prefix.version = tx.prefix.version;
  v.prefix.unlock_time = tx.prefix.unlock_time;
  const std::span<InputView> inputs = arena.make<InputView>(tx.prefix.inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const auto* g = std::get_if<InputGen>(&tx.prefix.inputs[i])) {
      inputs[i].generating = true;
      inputs[i].height = g->height;
    } else {
      const auto& k = std::get<InputToKey>(tx.prefix.inputs[i]);
      inputs[i].amount = k.amount;
      inputs[i].ring_size = k.key_offsets.size();
      codec::Writer w;
      for (std::uint64_t o : k.key_offsets) monero::write_varint(w, o);
      const std::span<std::uint8_t> bytes = arena.make<std::uint8_t>(w.size());
      std::ranges::copy(w.view(), bytes.begin());
      inputs[i].key_offsets = bytes;
      inputs[i].key_image = k.key_image;
    }
  }
  v.prefix.inputs = inputs;
  v.prefix.outputs = tx.prefix.outputs;
  v.prefix.extra = tx.prefix.extra;
  v.rct_type = tx.rct_type;
  v.fee = tx.fee;
  v.pruned = tx.pruned;
  v.blob = tx.blob;
  v.prefix_len = tx.prefix_len;
  v.base_len = tx.base_len;
  return v;
}

BlockView view_of(const Block& block, RecordArena& arena) {
  BlockView v;
  v.header = block.header;
  v.header_blob = block.header_blob;
  v.miner_tx = view_of(block.miner_tx, arena);
  v.tx_hashes = block.tx_hashes;
  return v;
}

Transaction to_owned(const TxView& v) {
  Transaction tx;
  tx.prefix.version = v.prefix.version;
  tx.prefix.unlock_time = v.prefix.unlock_time;
  tx.prefix.inputs.reserve(v.prefix.inputs.size());
  for (const InputView& in : v.prefix.inputs) {
    if (in.generating) {
      tx.prefix.inputs.emplace_back(InputGen{in.height});
    } else {
      tx.prefix.inputs.emplace_back(InputToKey{in.amount, in.offsets(), in.key_image});
    }
  }
  tx.prefix.outputs.assign(v.prefix.outputs.begin(), v.prefix.outputs.end());
  tx.prefix.extra.assign(v.prefix.extra.begin(), v.prefix.extra.end());
  tx.rct_type = v.rct_type;
  tx.fee = v.fee;
  tx.pruned = v.pruned;
  tx.blob.assign(v.blob.begin(), v.blob.end());
  tx.prefix_len = v.prefix_len;
  tx.base_len = v.base_len;
  return tx;
}

Block to_owned(const BlockView& v) {
  Block b;
  b.header = v.header;
  b.header_blob.assign(v.header_blob.begin(), v.header_blob.end());
  b.miner_tx = to_owned(v.miner_tx);
  b.tx_hashes.assign(v.tx_hashes.begin(), v.tx_hashes.end());
  return b;
}

}  // namespace solvenby::xmr_tx
