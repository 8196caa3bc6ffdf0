#include "btc/primitives/transaction.h"

#include <algorithm>
#include <array>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::btc {

bool OutPoint::is_null() const {
  return txid.is_zero() && vout == 0xffffffff;
}

namespace compact_size {

void write(codec::Writer& w, std::uint64_t n) {
  auto put_le = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.put_byte(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  if (n < 0xfd) {
    w.put_byte(static_cast<std::uint8_t>(n));
  } else if (n <= 0xffff) {
    w.put_byte(0xfd);
    put_le(n, 2);
  } else if (n <= 0xffffffff) {
    w.put_byte(0xfe);
    put_le(n, 4);
  } else {
    w.put_byte(0xff);
    put_le(n, 8);
  }
}

Decoded<std::uint64_t> read(codec::Reader& r, std::uint64_t max) {
  const std::uint8_t first = SOLVENBY_TRY(codec::read_u8(r));
  std::uint64_t v = first;
  std::uint64_t least = 0;
  if (first == 0xfd) {
    v = SOLVENBY_TRY(codec::read_u16(r));
    least = 0xfd;
  } else if (first == 0xfe) {
    v = SOLVENBY_TRY(codec::read_u32(r));
    least = 0x10000;
  } else if (first == 0xff) {
    v = SOLVENBY_TRY(codec::read_u64(r));
    least = 0x100000000;
  }
  if (v < least) return fail(DecodeError::invalid("non-canonical compact size"));
  if (v > max) return fail(DecodeError::too_long(v, max));
  return v;
}

}  // namespace compact_size

namespace {

void put_u32(codec::Writer& w, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) w.put_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(codec::Writer& w, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) w.put_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_vec(codec::Writer& w, ByteView v) {
  compact_size::write(w, v.size());
  w.put(v);
}

void write_tx(codec::Writer& w, const Transaction& tx, bool witness) {
  put_u32(w, static_cast<std::uint32_t>(tx.version));
  if (witness) {
    w.put_byte(0x00);
    w.put_byte(0x01);
  }
  compact_size::write(w, tx.inputs.size());
  for (const TxIn& in : tx.inputs) {
    w.put(in.prevout.txid.view());
    put_u32(w, in.prevout.vout);
    put_vec(w, in.script_sig);
    put_u32(w, in.sequence);
  }
  compact_size::write(w, tx.outputs.size());
  for (const TxOut& out : tx.outputs) {
    put_u64(w, out.value);
    put_vec(w, out.script);
  }
  if (witness) {
    for (const TxIn& in : tx.inputs) {
      compact_size::write(w, in.witness.size());
      for (const Bytes& item : in.witness) put_vec(w, item);
    }
  }
  put_u32(w, tx.lock_time);
}

// A length-prefixed byte string the remaining input can hold.
Decoded<Bytes> read_vec(codec::Reader& r) {
  const std::uint64_t n = SOLVENBY_TRY(compact_size::read(r, kMaxTxBytes));
  if (n > r.remaining()) return fail(DecodeError::unexpected_end());
  const ByteView v = SOLVENBY_TRY(codec::read_bytes(r, static_cast<std::size_t>(n)));
  return Bytes(v.begin(), v.end());
}

// A count of elements of at least `least` bytes each that the input can hold.
Decoded<std::size_t> read_counted(codec::Reader& r, std::size_t least) {
  const std::uint64_t n = SOLVENBY_TRY(compact_size::read(r, kMaxTxBytes));
  if (n > r.remaining() / least) return fail(DecodeError::unexpected_end());
  return static_cast<std::size_t>(n);
}

}  // namespace

bool Transaction::has_witness() const {
  return std::any_of(inputs.begin(), inputs.end(),
                     [](const TxIn& in) { return !in.witness.empty(); });
}

Bytes Transaction::serialize() const {
  codec::Writer w;
  write_tx(w, *this, has_witness());
  return w.take();
}

Bytes Transaction::serialize_without_witness() const {
  codec::Writer w;
  write_tx(w, *this, false);
  return w.take();
}

Hash256 Transaction::txid() const {
  return hashes::sha256d(serialize_without_witness());
}

bool Transaction::is_coinbase() const {
  return inputs.size() == 1 && inputs[0].prevout.is_null();
}

Decoded<Transaction> Transaction::read(codec::Reader& r) {
  Transaction tx;
  tx.version = static_cast<std::int32_t>(SOLVENBY_TRY(codec::read_u32(r)));
  bool witness = false;
  if (r.remaining() >= 2 && r.rest()[0] == 0x00) {
    const std::uint8_t flag = r.rest()[1];
    if (flag != 0x01) return fail(DecodeError::invalid("unknown transaction flag"));
    SOLVENBY_TRY(codec::read_bytes(r, 2));
    witness = true;
  }
  const std::size_t n_in = SOLVENBY_TRY(read_counted(r, 41));
  tx.inputs.resize(n_in);
  for (TxIn& in : tx.inputs) {
    const auto id = SOLVENBY_TRY(codec::read_array<32>(r));
    in.prevout.txid.bytes = id;
    in.prevout.vout = SOLVENBY_TRY(codec::read_u32(r));
    in.script_sig = SOLVENBY_TRY(read_vec(r));
    in.sequence = SOLVENBY_TRY(codec::read_u32(r));
  }
  const std::size_t n_out = SOLVENBY_TRY(read_counted(r, 9));
  tx.outputs.resize(n_out);
  for (TxOut& out : tx.outputs) {
    out.value = SOLVENBY_TRY(codec::read_u64(r));
    out.script = SOLVENBY_TRY(read_vec(r));
  }
  if (witness) {
    for (TxIn& in : tx.inputs) {
      const std::size_t items = SOLVENBY_TRY(read_counted(r, 1));
      in.witness.resize(items);
      for (Bytes& item : in.witness) item = SOLVENBY_TRY(read_vec(r));
    }
    if (!tx.has_witness()) return fail(DecodeError::invalid("witness flag without witnesses"));
  }
  tx.lock_time = SOLVENBY_TRY(codec::read_u32(r));
  return tx;
}

Decoded<Transaction> Transaction::decode(ByteView data) {
  if (data.size() > kMaxTxBytes) return fail(DecodeError::too_long(data.size(), kMaxTxBytes));
  codec::Reader r(data);
  Transaction tx = SOLVENBY_TRY(read(r));
  SOLVENBY_TRY(codec::expect_end(r));
  return tx;
}

std::string display_hex(const Hash256& h) {
  std::array<std::uint8_t, 32> rev;
  std::reverse_copy(h.bytes.begin(), h.bytes.end(), rev.begin());
  return hex::encode(rev);
}

namespace {

// The value of a lower-case hex digit, or 0xff.
constexpr std::array<std::uint8_t, 256> kNibble = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xff);
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) t['a' + i] = static_cast<std::uint8_t>(10 + i);
  return t;
}();

}  // namespace

std::optional<Hash256> parse_display_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Hash256 h;
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::uint8_t hi = kNibble[static_cast<unsigned char>(text[2 * i])];
    const std::uint8_t lo = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= static_cast<std::uint8_t>((hi | lo) & 0xf0);
    h.bytes[31 - i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0f));
  }
  if (bad != 0) return std::nullopt;
  return h;
}

}  // namespace solvenby::btc
