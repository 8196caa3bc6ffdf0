// Monero's transactions and blocks as the daemon sends them: the readers of
// the standard binary forms (a whole transaction, a pruned one, a block) and
// the hashes that name them.
//
// A transaction is read as its prefix (version, unlock time, inputs,
// outputs, extra) and, for version 2, its RingCT base; a whole transaction
// also carries its signatures (version 1) or its prunable RingCT proofs
// (version 2), which are walked through to their end and kept as bytes for
// the hash, never interpreted. A pruned transaction is the prefix alone
// (version 1) or the prefix and the RingCT base (version 2).
//
// Each record comes in two forms. The owning form (Transaction, Block)
// holds copies of everything it read. The borrowing form (TxView,
// BlockView) is read in place: its byte fields are spans into the input,
// and its input, output, ring-offset and hash records live in a
// RecordArena the caller keeps; it is valid while both the input bytes and
// the arena are, and owns nothing. Both forms come from one parser, so they
// read the same bytes to the same records, and the hashes are the same.
//
// Every count read from the input is checked against the bytes left before
// anything is reserved, so a forged count ends in "truncated" and never in
// a large allocation. A reader reads from the front of its input and says
// how many bytes it used; callers decide what trailing bytes mean. Failures
// are texts. Pure functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::xmr_tx {

using Hash32 = std::array<std::uint8_t, 32>;

// The generating input of a miner transaction.
struct InputGen {
  std::uint64_t height = 0;
  bool operator==(const InputGen&) const = default;
};

// A spend of earlier outputs: the amount (0 under RingCT), the ring
// members as relative offsets and the key image.
struct InputToKey {
  std::uint64_t amount = 0;
  std::vector<std::uint64_t> key_offsets;
  Hash32 key_image{};
  bool operator==(const InputToKey&) const = default;
};

using TxInput = std::variant<InputGen, InputToKey>;

struct TxOutput {
  std::uint64_t amount = 0;
  Hash32 key{};
  std::optional<std::uint8_t> view_tag;  // the tagged form carries one
  bool operator==(const TxOutput&) const = default;
};

// RingCT types as the format numbers them.
enum class RctType : std::uint8_t {
  Null = 0,
  Full = 1,
  Simple = 2,
  Bulletproof = 3,
  Bulletproof2 = 4,
  Clsag = 5,
  BulletproofPlus = 6,
};

// What a transaction's unlock time means.
struct Timelock {
  enum class Kind : std::uint8_t { None, Block, Time };
  Kind kind = Kind::None;
  std::uint64_t value = 0;
};
// 0 is none, below 500,000,000 a block number, else a Unix time.
Timelock timelock_of(std::uint64_t unlock_time);

struct TxPrefix {
  std::uint64_t version = 0;
  std::uint64_t unlock_time = 0;
  std::vector<TxInput> inputs;
  std::vector<TxOutput> outputs;
  Bytes extra;
  bool operator==(const TxPrefix&) const = default;
};

struct Transaction {
  TxPrefix prefix;
  RctType rct_type = RctType::Null;  // Null for version 1
  std::uint64_t fee = 0;             // the RingCT fee; 0 for version 1 and Null
  bool pruned = false;
  // The bytes read, kept for the hashes: the prefix, then (version 2) the
  // RingCT base, then (whole form) signatures or prunable proofs.
  Bytes blob;
  std::size_t prefix_len = 0;
  std::size_t base_len = 0;  // 0 for version 1

  std::uint64_t version() const { return prefix.version; }
  bool is_miner() const {
    return !prefix.inputs.empty() && std::holds_alternative<InputGen>(prefix.inputs.front());
  }
  ByteView prefix_bytes() const { return ByteView(blob).first(prefix_len); }
  ByteView base_bytes() const { return ByteView(blob).subspan(prefix_len, base_len); }
  ByteView prunable_bytes() const { return ByteView(blob).subspan(prefix_len + base_len); }
};

// A transaction read from the front of its bytes, and how many it used.
struct ReadTx {
  Transaction tx;
  std::size_t consumed = 0;
};
// The whole form: version 1 with its ring signatures, version 2 with its
// prunable proofs.
Result<ReadTx, std::string> read_transaction(ByteView data);
// The pruned form: version 1's prefix, version 2's prefix and RingCT base.
Result<ReadTx, std::string> read_pruned_transaction(ByteView data);

// Keccak-256 of the prefix bytes.
Hash32 prefix_hash(const Transaction& tx);
// The hash of a version-2 transaction's prunable part: 32 zero bytes for
// RingCT type Null, else Keccak-256 of the proofs; nothing for a pruned or
// version-1 transaction.
std::optional<Hash32> prunable_hash(const Transaction& tx);
// The transaction's hash. Version 1: Keccak-256 of the whole form (nothing
// for a pruned one). Version 2: Keccak-256 of the prefix's hash, the base's
// hash and the prunable hash, which a pruned transaction takes from
// `given_prunable` (nothing when that is absent and the type is not Null).
std::optional<Hash32> transaction_hash(const Transaction& tx,
                                       const std::optional<Hash32>& given_prunable = {});

struct BlockHeader {
  std::uint64_t major_version = 0;
  std::uint64_t minor_version = 0;
  std::uint64_t timestamp = 0;
  Hash32 prev_id{};
  std::uint32_t nonce = 0;
};

struct Block {
  BlockHeader header;
  Bytes header_blob;       // the header's bytes as read
  Transaction miner_tx;    // whole form
  std::vector<Hash32> tx_hashes;

  // The height in the miner transaction's generating input, if it has one.
  std::optional<std::uint64_t> number() const;
};

struct ReadBlock {
  Block block;
  std::size_t consumed = 0;
};
// The header, the miner transaction (whole form, with exactly one
// generating input) and the list of the other transactions' hashes.
Result<ReadBlock, std::string> read_block(ByteView data);

// The block's id: Keccak-256 of the length-prefixed hashing blob (header,
// root of the tree over the miner transaction's hash and the other hashes,
// varint of the transaction count).
Hash32 block_hash(const Block& block);

// The whole form of a transaction as written (its bytes as read).
inline ByteView serialize(const Transaction& tx) { return tx.blob; }

// ---- the borrowing form ----

// Where the borrowing readers keep the records of what they read: memory
// taken in chunks, never moved while the arena lives and given back all at
// once when it ends. A chunk is 64 KiB, below the C library's threshold for
// mapping fresh pages, so chunks come from the heap and the slack it keeps
// (common/heap_slack.h): answer after answer reuses the same memory. Holds
// only trivially destructible records. Not thread-aware: one arena per
// reading thread.
class RecordArena {
 public:
  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // n records made empty (zeros, or their defaults); the caller has
  // bounded n by the input.
  template <class T>
  std::span<T> make(std::size_t n) {
    T* p = room<T>(n);
    std::uninitialized_value_construct_n(p, n);
    return {p, n};
  }
  // Room for n records, which the caller makes (std::construct_at) before
  // any is read; nullptr for none.
  template <class T>
  T* room(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(T) - alignof(std::max_align_t)) throw std::bad_alloc();
    return static_cast<T*>(allocate(n * sizeof(T)));
  }

 private:
  static constexpr std::size_t kChunk = (std::size_t{64} << 10) - 64;
  // Every size is rounded up to the strictest alignment, so every
  // allocation starts aligned.
  void* allocate(std::size_t bytes) {
    constexpr std::size_t a = alignof(std::max_align_t);
    bytes = (bytes + a - 1) & ~(a - 1);
    if (bytes <= left_) {
      void* p = next_;
      next_ += bytes;
      left_ -= bytes;
      return p;
    }
    return allocate_slow(bytes);
  }
  void* allocate_slow(std::size_t bytes);

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

// An input: a generating one (its height) or a spend (amount, the ring
// members as relative offsets, key image). The offsets stay as the
// ring_size varints they were read as (checked when read).
struct InputView {
  bool generating = false;
  std::uint64_t height = 0;
  std::uint64_t amount = 0;
  std::uint64_t ring_size = 0;
  ByteView key_offsets;
  Hash32 key_image{};

  // The offsets as numbers.
  std::vector<std::uint64_t> offsets() const;
};

struct TxPrefixView {
  std::uint64_t version = 0;
  std::uint64_t unlock_time = 0;
  std::span<const InputView> inputs;
  std::span<const TxOutput> outputs;
  ByteView extra;
};
// The same records, input by input and output by output.
bool operator==(const TxPrefixView& a, const TxPrefix& b);

// A transaction read in place; the fields mean what Transaction's do.
struct TxView {
  TxPrefixView prefix;
  RctType rct_type = RctType::Null;
  std::uint64_t fee = 0;
  bool pruned = false;
  ByteView blob;
  std::size_t prefix_len = 0;
  std::size_t base_len = 0;

  std::uint64_t version() const { return prefix.version; }
  bool is_miner() const { return !prefix.inputs.empty() && prefix.inputs.front().generating; }
  ByteView prefix_bytes() const { return blob.first(prefix_len); }
  ByteView base_bytes() const { return blob.subspan(prefix_len, base_len); }
  ByteView prunable_bytes() const { return blob.subspan(prefix_len + base_len); }
};

struct ReadTxView {
  TxView tx;
  std::size_t consumed = 0;
};
// The readers of the owning form, reading in place: every check and every
// failure text is the same.
Result<ReadTxView, std::string> read_transaction_view(ByteView data, RecordArena& arena);
Result<ReadTxView, std::string> read_pruned_transaction_view(ByteView data, RecordArena& arena);
// The pruned reader writing every field of `out` in place, for a caller
// that reads transaction after transaction into records it keeps: the
// bytes used, or the same failure (after which `out` holds nothing to use).
Result<std::size_t, std::string> read_pruned_transaction_view(ByteView data, RecordArena& arena,
                                                              TxView& out);

Hash32 prefix_hash(const TxView& tx);
std::optional<Hash32> prunable_hash(const TxView& tx);
std::optional<Hash32> transaction_hash(const TxView& tx,
                                       const std::optional<Hash32>& given_prunable = {});

struct BlockView {
  BlockHeader header;
  ByteView header_blob;
  TxView miner_tx;  // whole form
  std::span<const Hash32> tx_hashes;

  std::optional<std::uint64_t> number() const;
};

struct ReadBlockView {
  BlockView block;
  std::size_t consumed = 0;
};
Result<ReadBlockView, std::string> read_block_view(ByteView data, RecordArena& arena);
Hash32 block_hash(const BlockView& block);

// The view of an owned record, borrowing from it: its input records (and
// their offsets, written as varints) are made in `arena`, everything else
// is a span into `tx` or `block`.
TxView view_of(const Transaction& tx, RecordArena& arena);
BlockView view_of(const Block& block, RecordArena& arena);
// The owned copy of a view.
Transaction to_owned(const TxView& tx);
Block to_owned(const BlockView& block);

}  // namespace solvenby::xmr_tx
