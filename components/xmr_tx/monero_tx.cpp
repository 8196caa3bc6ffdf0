#include "xmr_tx/monero_tx.h"

#include <cstring>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/keccak.h"
#include "consensus/pow/monero_proof.h"

namespace solvenby::xmr_tx {

namespace {

constexpr const char* kTruncated = "truncated";

// A cursor over the input with the format's primitive reads. Each read
// returns false and leaves `error` set on failure.
class Cursor {
 public:
  explicit Cursor(ByteView data) : r_(data) {}

  std::size_t position() const { return r_.position(); }
  std::size_t remaining() const { return r_.remaining(); }
  const std::string& error() const { return error_; }

  bool varint(std::uint64_t& out) {
    // One-byte values, the common case, without the general reader.
    const ByteView rest = r_.rest();
    if (!rest.empty() && rest[0] < 0x80) {
      ByteView b;
      r_.take(1, b);
      out = b[0];
      return true;
    }
    auto v = monero::read_varint(r_);
    if (!v) return set(v.error().text.empty() ? kTruncated : v.error().text);
    out = *v;
    return true;
  }
  bool byte(std::uint8_t& out) {
    ByteView b;
    if (!r_.take(1, b)) return set(kTruncated);
    out = b[0];
    return true;
  }
  bool key(Hash32& out) {
    ByteView b;
    if (!r_.take(32, b)) return set(kTruncated);
    std::memcpy(out.data(), b.data(), 32);
    return true;
  }
  bool skip(std::uint64_t n) {
    ByteView b;
    if (n > r_.remaining() || !r_.take(static_cast<std::size_t>(n), b)) return set(kTruncated);
    return true;
  }
  bool copy(std::uint64_t n, Bytes& out) {
    ByteView b;
    if (n > r_.remaining() || !r_.take(static_cast<std::size_t>(n), b)) return set(kTruncated);
    out.assign(b.begin(), b.end());
    return true;
  }
  // n items of `each` bytes, with the product checked before the length.
  bool skip_items(std::uint64_t n, std::uint64_t each) {
    if (each != 0 && n > r_.remaining() / each) return set(kTruncated);
    return skip(n * each);
  }
  // A count whose items take at least `min_each` bytes: a count the rest of
  // the input can't hold is "truncated" before anything is reserved.
  bool count(std::uint64_t& out, std::uint64_t min_each) {
    if (!varint(out)) return false;
    if (min_each != 0 && out > r_.remaining() / min_each) return set(kTruncated);
    return true;
  }
  bool set(const std::string& e) {
    error_ = e;
    return false;
  }

 private:
  codec::Reader r_;
  std::string error_;
};

bool read_prefix(Cursor& c, TxPrefix& p) {
  if (!c.varint(p.version)) return false;
  if (p.version != 1 && p.version != 2) return c.set("a transaction version other than 1 or 2");
  if (!c.varint(p.unlock_time)) return false;
  std::uint64_t n_in = 0;
  if (!c.count(n_in, 2)) return false;
  p.inputs.reserve(static_cast<std::size_t>(n_in));
  for (std::uint64_t i = 0; i < n_in; ++i) {
    std::uint8_t tag = 0;
    if (!c.byte(tag)) return false;
    if (tag == 0xFF) {
      InputGen g;
      if (!c.varint(g.height)) return false;
      p.inputs.emplace_back(g);
    } else if (tag == 0x02) {
      InputToKey k;
      if (!c.varint(k.amount)) return false;
      std::uint64_t n_off = 0;
      if (!c.count(n_off, 1)) return false;
      k.key_offsets.resize(static_cast<std::size_t>(n_off));
      for (auto& o : k.key_offsets) {
        if (!c.varint(o)) return false;
      }
      if (!c.key(k.key_image)) return false;
      p.inputs.emplace_back(std::move(k));
    } else {
      return c.set("an input type not in the format table");
    }
  }
  std::uint64_t n_out = 0;
  if (!c.count(n_out, 34)) return false;
  p.outputs.resize(static_cast<std::size_t>(n_out));
  for (TxOutput& o : p.outputs) {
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
  std::uint64_t n_extra = 0;
  if (!c.count(n_extra, 1)) return false;
  return c.copy(n_extra, p.extra);
}

// The ring size of the first input, the format's "mixin + 1" for every
// input's proofs (0 when the first input is not a spend).
std::uint64_t ring_size(const TxPrefix& p) {
  if (p.inputs.empty()) return 0;
  const auto* k = std::get_if<InputToKey>(&p.inputs.front());
  return k ? k->key_offsets.size() : 0;
}

bool read_rct_base(Cursor& c, Transaction& tx) {
  std::uint8_t type = 0;
  if (!c.byte(type)) return false;
  if (type > 6) return c.set("a RingCT type not in the format table");
  tx.rct_type = static_cast<RctType>(type);
  if (tx.rct_type == RctType::Null) return true;
  if (!c.varint(tx.fee)) return false;
  const std::uint64_t n_in = tx.prefix.inputs.size();
  const std::uint64_t n_out = tx.prefix.outputs.size();
  if (tx.rct_type == RctType::Simple && !c.skip_items(n_in, 32)) return false;  // pseudo-outputs
  const bool short_ecdh = type >= 4;
  if (!c.skip_items(n_out, short_ecdh ? 8 : 64)) return false;  // amounts
  return c.skip_items(n_out, 32);                                // output commitments
}

bool skip_key_vector(Cursor& c) {
  std::uint64_t n = 0;
  if (!c.count(n, 32)) return false;
  return c.skip_items(n, 32);
}

bool read_rct_prunable(Cursor& c, const Transaction& tx) {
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

Result<ReadTx, std::string> read_tx(ByteView data, bool pruned) {
  Cursor c(data);
  ReadTx out;
  Transaction& tx = out.tx;
  tx.pruned = pruned;
  if (!read_prefix(c, tx.prefix)) return fail(c.error());
  tx.prefix_len = c.position();
  if (tx.prefix.version == 1) {
    if (!pruned) {
      // Ring signatures: per spending input, 64 bytes per ring member.
      for (const TxInput& in : tx.prefix.inputs) {
        if (const auto* k = std::get_if<InputToKey>(&in)) {
          if (!c.skip_items(k->key_offsets.size(), 64)) return fail(c.error());
        }
      }
    }
  } else {
    if (!read_rct_base(c, tx)) return fail(c.error());
    tx.base_len = c.position() - tx.prefix_len;
    if (!pruned && !read_rct_prunable(c, tx)) return fail(c.error());
  }
  out.consumed = c.position();
  tx.blob.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(out.consumed));
  return out;
}

Hash32 keccak(ByteView data) { return keccak::keccak256(data); }

Hash32 keccak_concat(const Hash32& a, const Hash32& b, const Hash32& c) {
  std::uint8_t buf[96];
  std::memcpy(buf, a.data(), 32);
  std::memcpy(buf + 32, b.data(), 32);
  std::memcpy(buf + 64, c.data(), 32);
  return keccak(ByteView(buf, sizeof buf));
}

}  // namespace

Timelock timelock_of(std::uint64_t unlock_time) {
  if (unlock_time == 0) return {};
  if (unlock_time < 500'000'000) return {Timelock::Kind::Block, unlock_time};
  return {Timelock::Kind::Time, unlock_time};
}

Result<ReadTx, std::string> read_transaction(ByteView data) { return read_tx(data, false); }

Result<ReadTx, std::string> read_pruned_transaction(ByteView data) {
  return read_tx(data, true);
}

Hash32 prefix_hash(const Transaction& tx) { return keccak(tx.prefix_bytes()); }

std::optional<Hash32> prunable_hash(const Transaction& tx) {
  if (tx.version() != 2) return std::nullopt;
  if (tx.rct_type == RctType::Null) return Hash32{};
  if (tx.pruned) return std::nullopt;
  return keccak(tx.prunable_bytes());
}

std::optional<Hash32> transaction_hash(const Transaction& tx,
                                       const std::optional<Hash32>& given_prunable) {
  if (tx.version() == 1) {
    if (tx.pruned) return std::nullopt;
    return keccak(tx.blob);
  }
  std::optional<Hash32> p = prunable_hash(tx);
  if (!p) p = given_prunable;
  if (!p) return std::nullopt;
  return keccak_concat(prefix_hash(tx), keccak(tx.base_bytes()), *p);
}

std::optional<std::uint64_t> Block::number() const {
  if (miner_tx.prefix.inputs.size() != 1) return std::nullopt;
  const auto* g = std::get_if<InputGen>(&miner_tx.prefix.inputs.front());
  if (!g) return std::nullopt;
  return g->height;
}

Result<ReadBlock, std::string> read_block(ByteView data) {
  Cursor c(data);
  ReadBlock out;
  Block& b = out.block;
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
  b.header_blob.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(header_len));
  auto miner = read_transaction(data.subspan(header_len));
  if (!miner) return fail("miner transaction: " + miner.error());
  b.miner_tx = std::move(miner->tx);
  if (!b.number()) return fail(std::string("a miner transaction without exactly one generating input"));
  Cursor rest(data.subspan(header_len + miner->consumed));
  std::uint64_t count = 0;
  if (!rest.count(count, 32)) return fail(rest.error());
  b.tx_hashes.resize(static_cast<std::size_t>(count));
  for (Hash32& h : b.tx_hashes) {
    if (!rest.key(h)) return fail(rest.error());
  }
  out.consumed = header_len + miner->consumed + rest.position();
  return out;
}

Hash32 block_hash(const Block& block) {
  std::vector<Hash256> leaves;
  leaves.reserve(block.tx_hashes.size() + 1);
  const Hash32 miner = *transaction_hash(block.miner_tx);
  auto to256 = [](const Hash32& h) {
    Hash256 out{};
    std::memcpy(out.bytes.data(), h.data(), 32);
    return out;
  };
  leaves.push_back(to256(miner));
  for (const Hash32& h : block.tx_hashes) leaves.push_back(to256(h));
  const Hash256 root = monero::tree_hash(leaves);
  codec::Writer blob;
  blob.put(block.header_blob);
  blob.put(ByteView(root.data(), 32));
  monero::write_varint(blob, leaves.size());
  codec::Writer framed;
  monero::write_varint(framed, blob.size());
  framed.put(blob.view());
  return keccak(framed.view());
}

}  // namespace solvenby::xmr_tx
