// The chain's transaction and its parts: outpoints, outputs and their kinds,
// version-3 extension entries, the stored record of an unspent coin and the
// in-memory coin view that validation reads.
//
// Encodings are byte-exact consensus (little-endian integers, u32 counts and
// lengths). `encode_base` leaves the witnesses out and is what the txid
// commits to; `encode` appends one witness per input. Decoders check every
// count and length against its cap before allocating, reserve no more than
// the remaining input can hold, and return the first DecodeError. The
// transaction decoder does not check for bytes after the last witness: a
// caller that owns the whole buffer uses codec::decode_whole.
//
// All values are plain data; a CoinView is not synchronised (one owner at a
// time, or a read-only view shared by readers).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/primitives/witness.h"

namespace solvenby {

namespace tx_limits {
inline constexpr std::uint32_t kMaxInputs = 2000;
inline constexpr std::uint32_t kMaxOutputs = 2000;
inline constexpr std::uint32_t kMaxExtensions = 8;
inline constexpr std::uint32_t kMaxExtensionData = 1024;         // per entry, inside a transaction
inline constexpr std::uint32_t kMaxWireExtensionData = 1000000;  // stand-alone entries
inline constexpr std::uint32_t kMaxDataPayload = 80;
inline constexpr std::uint32_t kMaxExtensionPayload = 64;
}  // namespace tx_limits

// A transaction output named by the id of its transaction and its index.
// Encoded as 36 bytes, txid first. Ordered by txid byte-wise, then by index.
struct OutPoint {
  Hash256 txid{};
  std::uint32_t index = 0;

  void encode(codec::Writer& w) const;
  static Decoded<OutPoint> decode(codec::Reader& r);

  auto operator<=>(const OutPoint&) const = default;
  bool operator==(const OutPoint&) const = default;
};

// For hash sets of outpoints: txids are hashes, so their leading bytes spread.
struct OutPointHasher {
  std::size_t operator()(const OutPoint& o) const noexcept {
    return Hash256Hasher{}(o.txid) ^ (static_cast<std::size_t>(o.index) * 0x9e3779b97f4a7c15ull);
  }
};

// What an output is, beyond its amount and lock: a tag byte and its fields.
struct OutputKind {
  struct Payment {
    bool operator==(const Payment&) const = default;
  };
  // Wire order: voting key, reward lock, finality key, deposit signature.
  struct Stake {
    PublicKey voting_key{};
    Hash256 reward_lock{};
    std::array<std::uint8_t, 48> finality_key{};
    std::array<std::uint8_t, 96> deposit_signature{};
    bool operator==(const Stake&) const = default;
  };
  struct Unbonding {
    bool operator==(const Unbonding&) const = default;
  };
  // An opaque payload of at most 80 bytes; never spendable.
  struct Data {
    Bytes payload;
    bool operator==(const Data&) const = default;
  };
  // Tags 0x04..0xFF: the tag is the extension's type (callers keep it at 4
  // or above), the payload at most 64 bytes; no further meaning.
  struct Extension {
    std::uint8_t type = 4;
    Bytes payload;
    bool operator==(const Extension&) const = default;
  };

  std::variant<Payment, Stake, Unbonding, Data, Extension> value;

  OutputKind() = default;
  template <class K>
  requires std::is_constructible_v<decltype(value), K&&> OutputKind(K&& k)
      : value(std::forward<K>(k)) {}  // NOLINT: implicit by design

  std::uint8_t tag() const;
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(value);
  }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&value);
  }

  void encode(codec::Writer& w) const;
  static Decoded<OutputKind> decode(codec::Reader& r);
  bool operator==(const OutputKind&) const = default;
};

struct TxOutput {
  std::uint64_t amount = 0;  // base units
  Hash256 lock{};            // lock id of the spend condition
  OutputKind kind;

  // u64 amount, 32-byte lock, kind.
  void encode(codec::Writer& w) const;
  static Decoded<TxOutput> decode(codec::Reader& r);
  bool operator==(const TxOutput&) const = default;
};

// Data outputs: amount 0, all-zero lock, kind Data.
struct DataOutput {
  // The complete output for a payload; nothing when it is over 80 bytes.
  static std::optional<TxOutput> create(ByteView payload);
  // The payload of a data output; nothing for any other kind.
  static std::optional<ByteView> payload(const TxOutput& out);
};

// A version-3 extension entry: u32 type, u32 length, data.
struct ExtensionEntry {
  std::uint32_t type = 0;
  Bytes data;

  void encode(codec::Writer& w) const;
  // Stand-alone entries (wire lists) may carry up to 1,000,000 data bytes;
  // inside a transaction the cap is 1,024.
  static Decoded<ExtensionEntry> decode(codec::Reader& r,
                                        std::uint32_t max_data = tx_limits::kMaxWireExtensionData);
  bool operator==(const ExtensionEntry&) const = default;
};

// An input: the outpoint it spends (part of the txid) and its witness (not).
struct TxInput {
  OutPoint prevout{};
  Witness witness;
  bool operator==(const TxInput&) const = default;
};

struct Transaction {
  std::uint32_t version = 2;
  std::vector<TxInput> inputs;  // empty only in a coinbase
  std::vector<TxOutput> outputs;
  std::uint32_t lock_time = 0;
  std::vector<ExtensionEntry> extensions;  // written only when version is 3

  bool is_coinbase() const { return inputs.empty(); }
  // Whether an extension entry carries a service-node record (type 2) or a
  // delegation list (type 3).
  bool carries_records() const;
  // Whether an output is an unbonding output.
  bool creates_unbonding() const;

  // Without witnesses: version, outpoints, outputs, lock time and, for
  // version 3 only, the extension entries.
  void encode_base(codec::Writer& w) const;
  Bytes encode_base() const;
  // The base encoding, then one witness per input (with its kind byte for
  // version 3, the key witness alone otherwise).
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Reads the full encoding with the caps above (2,000 outpoints, 2,000
  // outputs, 8 extensions of at most 1,024 bytes, the witness caps).
  static Decoded<Transaction> decode(codec::Reader& r);

  // tagged_hash("SLVB/txid/v1", encode_base) and
  // tagged_hash("SLVB/wtxid/v1", encode).
  Hash256 txid() const;
  Hash256 wtxid() const;
  // Both ids from one pass over the encoding, for callers needing the two.
  struct Ids {
    Hash256 txid;
    Hash256 wtxid;
  };
  Ids ids() const;
  // Length of `encode`, computed without building it.
  std::size_t encoded_size() const;

  // Signature hashes: tagged hash over u32 network magic, the spending
  // transaction's txid, u32 input index and the spent output's encoding;
  // v2 appends the u8 branch index, v3 the u8 hash-lock path (0 claim,
  // 1 refund).
  static Hash256 sighash_v1(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                            const TxOutput& spent);
  static Hash256 sighash_v2(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                            const TxOutput& spent, std::uint8_t branch_index);
  static Hash256 sighash_v3(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                            const TxOutput& spent, std::uint8_t path);

  bool operator==(const Transaction&) const = default;
};

// The stored record of an unspent output: the output, the height of the
// block that created it, and whether that was a coinbase (flag byte 0 or 1).
struct Coin {
  TxOutput output;
  std::uint64_t height = 0;
  bool coinbase = false;

  void encode(codec::Writer& w) const;
  static Decoded<Coin> decode(codec::Reader& r);
  bool operator==(const Coin&) const = default;
};

// An ordered map from outpoint to a coin or a spent mark. Transaction
// validation only reads it; block connection changes it.
class CoinView {
 public:
  // An entry: a coin, or nothing for a spent mark.
  using Entry = std::optional<Coin>;

  // A copy of the stored coin; nothing for no entry or a spent mark.
  std::optional<Coin> get(const OutPoint& op) const;
  // The stored coin itself, valid until the view next changes; null for no
  // entry or a spent mark.
  const Coin* find(const OutPoint& op) const;
  // Inserts the coin, replacing any previous entry.
  void add(const OutPoint& op, Coin coin);
  // Sets a spent mark, replacing any previous entry.
  void mark_spent(const OutPoint& op);
  // Removes the entry; returns the coin it held, or nothing (no entry, or a
  // spent mark).
  std::optional<Coin> spend(const OutPoint& op);
  // Inserts the coin, replacing any previous entry, and returns that entry
  // (nothing when there was none), in one lookup.
  std::optional<Entry> exchange(const OutPoint& op, Coin coin);
  // Removes the entry and returns it; nothing when there was none.
  std::optional<Entry> take(const OutPoint& op);
  // Writes every entry of `changes` into this view: coins are added, spent
  // marks remove the outpoint.
  void apply(const CoinView& changes);

  // Fills `undo` with the inverse of a block's coin changes: first every
  // spent coin under its outpoint, then a spent mark on every output of
  // every transaction of the block, in block order.
  static void undo_block(std::span<const Transaction> txs,
                         std::span<const std::pair<OutPoint, Coin>> spent, CoinView& undo);

  const std::map<OutPoint, Entry>& entries() const { return map_; }
  std::size_t size() const { return map_.size(); }

 private:
  std::map<OutPoint, Entry> map_;
};

}  // namespace solvenby
