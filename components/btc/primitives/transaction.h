// Bitcoin transactions (Litecoin's are the same): the consensus
// serialization with the segwit marker and flag when any input carries a
// witness, a bounded reader, and the transaction id (double SHA-256 of the
// serialization without witnesses). Hashes are kept in computed order; the
// display and stored order is reversed (display_hex). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"

namespace solvenby::btc {

// The largest serialization read (the consensus weight limit in bytes).
inline constexpr std::size_t kMaxTxBytes = 4'000'000;

struct OutPoint {
  Hash256 txid;  // computed order
  std::uint32_t vout = 0;

  bool is_null() const;  // zero txid and index 2^32 - 1
  auto operator<=>(const OutPoint&) const = default;
  bool operator==(const OutPoint&) const = default;
};

struct OutPointHasher {
  std::size_t operator()(const OutPoint& o) const noexcept {
    return Hash256Hasher{}(o.txid) ^ (std::size_t{o.vout} * 0x9e3779b97f4a7c15ULL);
  }
};

struct TxIn {
  OutPoint prevout;
  Bytes script_sig;
  std::uint32_t sequence = 0xffffffff;
  std::vector<Bytes> witness;
  bool operator==(const TxIn&) const = default;
};

struct TxOut {
  std::uint64_t value = 0;
  Bytes script;
  bool operator==(const TxOut&) const = default;
};

struct Transaction {
  std::int32_t version = 2;
  std::vector<TxIn> inputs;
  std::vector<TxOut> outputs;
  std::uint32_t lock_time = 0;

  bool has_witness() const;
  // With witnesses when any input has one.
  Bytes serialize() const;
  Bytes serialize_without_witness() const;
  Hash256 txid() const;
  // Exactly one input spending the null outpoint.
  bool is_coinbase() const;

  // One transaction from the front of the reader; what follows is left
  // unread. Refuses counts and lengths the input cannot hold, a marker
  // without flag 1, and a marked transaction whose witnesses are all empty.
  static Decoded<Transaction> read(codec::Reader& r);
  // read() that also gives the id, hashed from the bytes read less the
  // marker, flag and witnesses rather than from a new serialization.
  static Decoded<Transaction> read_with_txid(codec::Reader& r, Hash256& txid);
  // A whole serialization, nothing after it.
  static Decoded<Transaction> decode(ByteView data);

  bool operator==(const Transaction&) const = default;
};

// What read_tx_shape tells of a transaction: the number of its inputs,
// then each previous output; the number of its outputs, then each output
// (the script borrowed from the input).
class TxShapeVisitor {
 public:
  virtual void inputs(std::size_t n) = 0;
  virtual void prevout(const OutPoint& prevout) = 0;
  virtual void outputs(std::size_t n) = 0;
  virtual void output(std::uint64_t value, ByteView script) = 0;

 protected:
  ~TxShapeVisitor() = default;
};

// Transaction::read_with_txid without building the transaction: the same
// refusals, the same id, the same bytes consumed.
Decoded<void> read_tx_shape(codec::Reader& r, Hash256& txid, TxShapeVisitor& visitor);

// 64 lower-case hex digits of the bytes from last to first, and back.
std::string display_hex(const Hash256& h);
std::optional<Hash256> parse_display_hex(std::string_view text);

namespace compact_size {
void write(codec::Writer& w, std::uint64_t n);
// A canonical (shortest-form) compact size no larger than max.
Decoded<std::uint64_t> read(codec::Reader& r, std::uint64_t max);
}  // namespace compact_size

}  // namespace solvenby::btc
