/*
 * Reads, writes and identifies Bitcoin transactions in their network serialization. All reading
 * goes through walk_tx, which makes the checks and reports each part to a sink: one sink builds a
 * full Transaction, the other passes outpoints and outputs to a visitor. All writing goes through
 * write_tx, with or without witnesses. The id is the double SHA-256 of the form without witnesses,
 * made either by serializing again or by hashing the bytes just read. The two agree because
 * non-canonical lengths are refused.
 */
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

// Picks the shortest form that holds n, which read() below insists on. For example 252 is the
// single byte fc, 253 becomes fd fd 00, and 65536 becomes fe 00 00 01 00.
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

// Reads a compact size and refuses values above max, so callers can bound a length before using
// it.
Decoded<std::uint64_t> read(codec::Reader& r, std::uint64_t max) {
  const std::uint8_t first = SOLVENBY_TRY(codec::read_u8(r));
  std::uint64_t v = first;
  // The smallest value that justifies the width read. The bytes fd 01 00 give v = 1 with least =
  // 253 and are refused; otherwise one transaction could have several serializations, and the id
  // hashed from the bytes read could differ from txid().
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

// The witness argument must be true just when some input has a witness: walk_tx refuses a marked
// transaction whose witnesses are all empty.
void write_tx(codec::Writer& w, const Transaction& tx, bool witness) {
  put_u32(w, static_cast<std::uint32_t>(tx.version));
  if (witness) {
    // The marker stands where the input count would be. A reader can tell them apart because a
    // zero count is not accepted there.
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
    // No count of stacks is written, since there is one per input in input order. An input without
    // a witness still writes a zero, or the following stacks would shift to the wrong inputs.
    for (const TxIn& in : tx.inputs) {
      compact_size::write(w, in.witness.size());
      for (const Bytes& item : in.witness) put_vec(w, item);
    }
  }
  put_u32(w, tx.lock_time);
}

// A length-prefixed byte string the remaining input can hold, borrowed.
Decoded<ByteView> read_vec_view(codec::Reader& r) {
  const std::uint64_t n = SOLVENBY_TRY(compact_size::read(r, kMaxTxBytes));
  // Checked before the narrowing cast, so n is known to fit the bytes at hand. The view points
  // into the reader's input and is valid just as long as that input.
  if (n > r.remaining()) return fail(DecodeError::unexpected_end());
  return codec::read_bytes(r, static_cast<std::size_t>(n));
}

// A count of elements of at least `least` bytes each that the input can hold.
Decoded<std::size_t> read_counted(codec::Reader& r, std::size_t least) {
  const std::uint64_t n = SOLVENBY_TRY(compact_size::read(r, kMaxTxBytes));
  // Dividing avoids the overflow that n * least could have. With 100 bytes left and least = 41, at
  // most 2 elements pass, so a short input cannot make a sink allocate for a huge count. least
  // must not be zero.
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

// The size is tested first, which also guards inputs[0] when there are no inputs.
bool Transaction::is_coinbase() const {
  return inputs.size() == 1 && inputs[0].prevout.is_null();
}

namespace {

// Where the parts of a transaction read lie, as reader positions: what the
// id hashes is [start, start + 4) + [body, witness) + [lock_time, end).
struct ReadSpans {
  // For a marked transaction starting at 0, body is 6; otherwise it is 4. Without witnesses,
  // witness and lock_time are equal.
  std::size_t start = 0, body = 0, witness = 0, lock_time = 0, end = 0;
};

// One walk over a serialization with every refusal of Transaction::read;
// the sink is told each part as it is read (views into the input):
// version, inputs(n), input(i, prevout, script_sig, sequence), outputs(n),
// output(i, value, script), witness(i, n), witness_item(i, j, item),
// lock_time.
template <class Sink>
Decoded<void> walk_tx(codec::Reader& r, ReadSpans& at, Sink& sink) {
  at.start = r.position();
  // The sink is called as the walk proceeds, so it may already hold parts of a transaction that is
  // refused later. Callers must discard them on failure.
  sink.version(static_cast<std::int32_t>(SOLVENBY_TRY(codec::read_u32(r))));
  bool witness = false;
  // Looks ahead without consuming. A zero here is taken as the marker, so a transaction with no
  // inputs is never accepted: its next byte is either an unknown flag or leads to a marked
  // transaction without witnesses.
  if (r.remaining() >= 2 && r.rest()[0] == 0x00) {
    const std::uint8_t flag = r.rest()[1];
    if (flag != 0x01) return fail(DecodeError::invalid("unknown transaction flag"));
    SOLVENBY_TRY(codec::read_bytes(r, 2));
    witness = true;
  }
  at.body = r.position();
  // An input takes at least 41 bytes: 32 for the txid, 4 for vout, 1 for an empty script's length
  // and 4 for the sequence.
  const std::size_t n_in = SOLVENBY_TRY(read_counted(r, 41));
  sink.inputs(n_in);
  for (std::size_t i = 0; i < n_in; ++i) {
    OutPoint prevout;
    prevout.txid.bytes = SOLVENBY_TRY(codec::read_array<32>(r));
    prevout.vout = SOLVENBY_TRY(codec::read_u32(r));
    const ByteView script_sig = SOLVENBY_TRY(read_vec_view(r));
    const std::uint32_t sequence = SOLVENBY_TRY(codec::read_u32(r));
    sink.input(i, prevout, script_sig, sequence);
  }
  // An output takes at least 9 bytes: 8 for the value and 1 for the script length.
  const std::size_t n_out = SOLVENBY_TRY(read_counted(r, 9));
  sink.outputs(n_out);
  for (std::size_t i = 0; i < n_out; ++i) {
    const std::uint64_t value = SOLVENBY_TRY(codec::read_u64(r));
    sink.output(i, value, SOLVENBY_TRY(read_vec_view(r)));
  }
  at.witness = r.position();
  if (witness) {
    bool any = false;  // some input with at least one item
    for (std::size_t i = 0; i < n_in; ++i) {
      // Even an empty witness item has a length byte, hence a minimum of 1.
      const std::size_t items = SOLVENBY_TRY(read_counted(r, 1));
      any |= items != 0;
      sink.witness(i, items);
      for (std::size_t j = 0; j < items; ++j)
        sink.witness_item(i, j, SOLVENBY_TRY(read_vec_view(r)));
    }
    // Such a transaction has a shorter form without marker and flag; refusing this one keeps a
    // single serialization for each transaction.
    if (!any) return fail(DecodeError::invalid("witness flag without witnesses"));
  }
  at.lock_time = r.position();
  sink.lock_time(SOLVENBY_TRY(codec::read_u32(r)));
  at.end = r.position();
  return {};
}

// The sink that builds the Transaction.
struct BuildSink {
  Transaction tx;
  void version(std::int32_t v) { tx.version = v; }
  // Sizes the vector before the walk calls input(i), which indexes it without a check. outputs()
  // and witness() do the same for their parts.
  void inputs(std::size_t n) { tx.inputs.resize(n); }
  void input(std::size_t i, const OutPoint& prevout, ByteView script_sig, std::uint32_t sequence) {
    TxIn& in = tx.inputs[i];
    in.prevout = prevout;
    // The walk hands out views into the input, so the bytes are copied to let the transaction
    // outlive it.
    in.script_sig.assign(script_sig.begin(), script_sig.end());
    in.sequence = sequence;
  }
  void outputs(std::size_t n) { tx.outputs.resize(n); }
  void output(std::size_t i, std::uint64_t value, ByteView script) {
    tx.outputs[i].value = value;
    tx.outputs[i].script.assign(script.begin(), script.end());
  }
  void witness(std::size_t i, std::size_t n) { tx.inputs[i].witness.resize(n); }
  void witness_item(std::size_t i, std::size_t j, ByteView item) {
    tx.inputs[i].witness[j].assign(item.begin(), item.end());
  }
  void lock_time(std::uint32_t t) { tx.lock_time = t; }
};

// The sink that passes the previous outputs and outputs on.
struct ShapeSink {
  // Held by reference, so the visitor must live through the walk. The script views it receives
  // still point into the input, and a visitor that keeps them must copy the bytes.
  TxShapeVisitor& to;
  void version(std::int32_t) {}
  void inputs(std::size_t n) { to.inputs(n); }
  void input(std::size_t, const OutPoint& prevout, ByteView, std::uint32_t) { to.prevout(prevout); }
  void outputs(std::size_t n) { to.outputs(n); }
  void output(std::size_t, std::uint64_t value, ByteView script) { to.output(value, script); }
  void witness(std::size_t, std::size_t) {}
  void witness_item(std::size_t, std::size_t, ByteView) {}
  void lock_time(std::uint32_t) {}
};

// The id of the bytes a walk read: hashed in place, less the marker, flag
// and witnesses.
Hash256 txid_of_read(ByteView all, std::size_t base, const ReadSpans& at) {
  // Spans are reader positions, while all begins where the reader stood at base, so base is
  // subtracted to get an offset.
  auto span = [&](std::size_t from, std::size_t to) { return all.subspan(from - base, to - from); };
  // With no marker and no witness bytes the three parts are adjacent, and the whole range can be
  // hashed in one call.
  if (at.body == at.start + 4 && at.witness == at.lock_time)
    return hashes::sha256d(span(at.start, at.end));
  hashes::Sha256 h;
  h.update(span(at.start, at.start + 4))
      .update(span(at.body, at.witness))
      .update(span(at.lock_time, at.end));
  // Hashing the first digest again gives the same result as sha256d over the three parts joined
  // together, without copying them into one buffer.
  return hashes::sha256(h.finish().bytes);
}

}  // namespace

Decoded<Transaction> Transaction::read(codec::Reader& r) {
  ReadSpans at;
  BuildSink sink;
  SOLVENBY_TRY(walk_tx(r, at, sink));
  return std::move(sink.tx);
}

Decoded<Transaction> Transaction::read_with_txid(codec::Reader& r, Hash256& txid) {
  // Both must be taken before the walk, which moves the reader past the bytes to be hashed.
  const ByteView all = r.rest();
  const std::size_t base = r.position();
  ReadSpans at;
  BuildSink sink;
  SOLVENBY_TRY(walk_tx(r, at, sink));
  // Counts and lengths are canonical, so the bytes read less the witness
  // parts are the serialization the id hashes.
  txid = txid_of_read(all, base, at);
  return std::move(sink.tx);
}

// Gives the id without building a Transaction. The txid is set after a complete walk and stays as
// it was on a refusal, but the visitor may by then have received some parts, so its owner must
// undo them.
Decoded<void> read_tx_shape(codec::Reader& r, Hash256& txid, TxShapeVisitor& visitor) {
  const ByteView all = r.rest();
  const std::size_t base = r.position();
  ReadSpans at;
  ShapeSink sink{visitor};
  SOLVENBY_TRY(walk_tx(r, at, sink));
  txid = txid_of_read(all, base, at);
  return {};
}

// Takes a buffer that holds exactly one transaction: the total size is limited up front, and bytes
// left at the end are an error. read() has neither rule and suits several transactions in a row.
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
  // Upper-case letters keep the value 0xff, so parse_display_hex refuses them and each hash has
  // one accepted text.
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
    // A plain char may be negative, and the cast keeps the table index within 0 to 255.
    const std::uint8_t hi = kNibble[static_cast<unsigned char>(text[2 * i])];
    const std::uint8_t lo = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    // Valid digits are at most 0x0f and leave the high bits clear, while 0xff sets them. Errors
    // gather in bad and are tested once after the loop, before h is returned.
    bad |= static_cast<std::uint8_t>((hi | lo) & 0xf0);
    // Undoes the reversal of display_hex: the first two characters fill byte 31. Text starting
    // with "4a5e" gives bytes[31] = 0x4a and bytes[30] = 0x5e.
    h.bytes[31 - i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0f));
  }
  if (bad != 0) return std::nullopt;
  return h;
}

}  // namespace solvenby::btc
